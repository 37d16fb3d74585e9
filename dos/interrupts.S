// Software interrupts called from C++, and the entries of the handlers this program puts
// on interrupt vectors.
//
// A hardware handler's entry saves every 32-bit register and the segment registers, loads
// DS and ES with the program's segment, switches to a private stack unless it interrupted
// one of our handlers (which already runs there), clears the direction flag and calls its
// C++ routine. A routine that returns non-zero in AL hands the interrupt on to the vector's
// previous owner (a far jump, so that owner's IRET goes back to the interrupted code).

    .code16
    .text

// void DosCall(uint8_t vector, Registers* registers), arguments on the stack.
// Registers: ax bx cx dx si di ds es flags, 16 bits each.
    .globl DosCall
DosCall:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 20(%esp), %eax
    movb %al, .Lvector
    jmp 1f              // the processor must not run a prefetched INT byte
1:  movl 24(%esp), %ebp
    pushw %ds
    pushw %es
    pushl %ebp
    movw 14(%ebp), %es
    movw 2(%ebp), %bx
    movw 4(%ebp), %cx
    movw 6(%ebp), %dx
    movw 8(%ebp), %si
    movw 10(%ebp), %di
    movw 0(%ebp), %ax
    movw 12(%ebp), %ds
    .byte 0xCD
.Lvector:
    .byte 0
    popl %ebp
    pushfw
    popw 16(%ebp)
    movw %ax, 0(%ebp)
    movw %bx, 2(%ebp)
    movw %cx, 4(%ebp)
    movw %dx, 6(%ebp)
    movw %si, 8(%ebp)
    movw %di, 10(%ebp)
    movw %ds, 12(%ebp)
    movw %es, 14(%ebp)
    popw %es
    popw %ds
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    retl

// Ctrl-Break from the BIOS: only noted; the console decides what it means.
    .globl DosBreakEntry
DosBreakEntry:
    movb $1, %cs:dos_break_pending
    iret

// DOS's critical-error call: the error code is kept and DOS is told to fail the call, so
// the program sees an error number instead of "Abort, Retry, Fail?".
    .globl DosCriticalErrorEntry
DosCriticalErrorEntry:
    pushw %ax
    mov %di, %ax
    movb %al, %cs:dos_critical_error
    movb $1, %cs:dos_critical_error_seen
    popw %ax
    movb $3, %al
    iret

// Ctrl-C seen by DOS during one of our calls: the run-time ends the program with 255.
    .globl DosControlCEntry
DosControlCEntry:
    cli
    mov %cs, %ax
    mov %ax, %ds
    mov %ax, %es
    mov %ax, %ss
    movl $isr_stack_top, %esp
    sti
    cld
    calll DosControlCExit
    hlt

.macro HANDLER entry, routine, previous
    .section .text.\entry, "ax"
    .weak \routine
    .globl \entry
\entry:
    pushal
    pushw %ds
    pushw %es
    pushw %fs
    pushw %gs
    mov %cs, %ax
    mov %ax, %ds
    mov %ax, %es
    incb isr_depth
    cmpb $1, isr_depth
    jne 1f
    movw %ss, isr_saved_ss
    movl %esp, isr_saved_esp
    mov %ax, %ss
    movl $isr_stack_top, %esp
1:  cld
    calll \routine
    cli
    cmpb $1, isr_depth
    jne 2f
    movw isr_saved_ss, %ss
    movl isr_saved_esp, %esp
2:  decb isr_depth
    testb %al, %al
    jnz 3f
    popw %gs
    popw %fs
    popw %es
    popw %ds
    popal
    iret
3:  popw %gs
    popw %fs
    popw %es
    popw %ds
    popal
    ljmpw *%cs:\previous
    .text
.endm

    HANDLER DosTimerEntry, DosTimerInterrupt, dos_timer_previous
    HANDLER DosSoundEntry, DosSoundInterrupt, dos_sound_previous
    // The test runner's: it holds their previous owners.
    .weak dos_tick_previous, dos_video_previous, dos_dos_previous
    HANDLER DosTickEntry, DosTickInterrupt, dos_tick_previous
    HANDLER DosVideoEntry, DosVideoInterrupt, dos_video_previous
    HANDLER DosDosEntry, DosDosInterrupt, dos_dos_previous

    .data
    .globl dos_break_pending, dos_critical_error, dos_critical_error_seen
    .globl dos_timer_previous, dos_sound_previous
dos_break_pending:
    .byte 0
dos_critical_error:
    .byte 0
dos_critical_error_seen:
    .byte 0
isr_depth:
    .byte 0
    .balign 4
dos_timer_previous:
    .long 0
dos_sound_previous:
    .long 0
isr_saved_esp:
    .long 0
isr_saved_ss:
    .word 0

    .bss
    .balign 16
isr_stack:
    .skip 1536
isr_stack_top:
