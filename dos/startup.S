// Start-up: DOS enters with CS:IP and SS:SP from the header and DS = ES = the PSP.
// Every segment register becomes the program's one segment, the stack pointer loses any
// high bits (clang's code uses ESP), and bss is cleared. Before any 386 instruction the
// processor is checked: an 8086 or 286 gets a message and exit code 2. V86 mode (EMM386,
// a Windows DOS box) is refused the same way, since it cannot give unreal mode. Then the
// data segments get a 4 GB limit (unreal mode), so that plain 32-bit offsets from our
// segment reach the whole first megabyte, and C++ takes over.

    .code16
    .section .text.startup, "ax"
    .globl _start
_start:
    mov %cs, %ax
    mov %ax, %ds
    mov %es, dos_psp_segment
    mov %ax, %es
    cli
    mov %ax, %ss
    mov $__stack_top, %sp
    sti
    cld

    // 8086: flag bits 12-15 always set. 286 in real mode: always clear.
    pushfw
    popw %ax
    mov %ax, %cx
    and $0x0FFF, %ax
    pushw %ax
    popfw
    pushfw
    popw %ax
    and $0xF000, %ax
    cmp $0xF000, %ax
    je .Lnot386
    mov %cx, %ax
    or $0xF000, %ax
    pushw %ax
    popfw
    pushfw
    popw %ax
    pushw %cx
    popfw
    test $0xF000, %ax
    jz .Lnot386

    smsw %ax
    test $1, %al
    jnz .Lv86

    movzwl %sp, %esp
    xor %ebp, %ebp

    // Clear bss.
    mov $__bss_start, %di
    mov $__bss_end, %cx
    sub %di, %cx
    xor %al, %al
    rep stosb

#ifndef BBSAD_DOS_NO_UNREAL_ENTRY
    calll DosEnterUnrealMode
#endif
    calll DosMain
    // DosMain never returns.
    hlt

.Lnot386:
    mov $not386_message, %dx
    jmp .Lrefuse
.Lv86:
    mov $v86_message, %dx
.Lrefuse:
    mov $0x09, %ah
    int $0x21
    mov $0x4C02, %ax
    int $0x21

// Protected mode for just long enough to load DS, ES, FS and GS from a flat 4 GB data
// descriptor; back in real mode the processor keeps those limits while the segment
// registers are loaded with real-mode values again. Interrupts stay off meanwhile.
    .text
    .globl DosEnterUnrealMode
DosEnterUnrealMode:
    pushfl
    pushl %ebx
    xorl %eax, %eax
    mov %ds, %ax
    shll $4, %eax
    addl $unreal_gdt, %eax
    movl %eax, unreal_gdt_base
    cli
    lgdtl unreal_gdt_pointer
    movl %cr0, %eax
    orb $1, %al
    movl %eax, %cr0
    jmp 1f
1:  mov $8, %bx
    mov %bx, %ds
    mov %bx, %es
    mov %bx, %fs
    mov %bx, %gs
    andb $0xFE, %al
    movl %eax, %cr0
    jmp 2f
2:  mov %cs, %bx
    mov %bx, %ds
    mov %bx, %es
    mov %bx, %fs
    mov %bx, %gs
    movb $1, dos_unreal_mode
    popl %ebx
    popfl
    retl

    .data
    .globl dos_psp_segment
dos_psp_segment:
    .word 0
    .globl dos_unreal_mode
dos_unreal_mode:
    .byte 0
    .balign 8
unreal_gdt:
    .quad 0
    // Data, base 0, limit 4 GB in pages, writable, present.
    .quad 0x00CF92000000FFFF
unreal_gdt_pointer:
    .word 15
unreal_gdt_base:
    .long 0
not386_message:
    .ascii "BBSAD needs a 386 or later.\r\n$"
v86_message:
    .ascii "BBSAD needs the processor in real mode: run it without EMM386 or a Windows DOS box.\r\n$"
