/* One 64 KB segment, CS = DS = ES = SS, offset 0 at the start of the load image: code,
   data, then bss, the 20,000-byte stack and the heap, which gets what DOS gives up to
   10,000 bytes. The MZ header is written here: no relocations, the image padded to whole
   512-byte pages, minimum allocation up to the stack's top, maximum up to the heap's end,
   so DOS leaves the rest of conventional memory to the player. */
ENTRY(_start)

HEADER_BYTES = 32;
STACK_BYTES = 20000;
HEAP_BYTES = 10000;

SECTIONS
{
  .header 0x100000 : AT(0)
  {
    SHORT(0x5A4D)                                         /* "MZ" */
    SHORT((__image_end + HEADER_BYTES) % 512)             /* bytes in the last page */
    SHORT((__image_end + HEADER_BYTES + 511) / 512)       /* pages */
    SHORT(0)                                              /* relocations */
    SHORT(HEADER_BYTES / 16)                              /* header paragraphs */
    SHORT((__stack_top - __image_end + 15) / 16)          /* minimum allocation */
    SHORT((__heap_limit - __image_end + 15) / 16)         /* maximum allocation */
    SHORT(0)                                              /* SS, relative */
    SHORT(__stack_top)                                    /* SP */
    SHORT(0)                                              /* checksum */
    SHORT(_start)                                         /* IP */
    SHORT(0)                                              /* CS, relative */
    SHORT(0x1C)                                           /* relocation table */
    SHORT(0)                                              /* overlay */
    LONG(0)                                               /* to 32 bytes */
  }

  .text 0 : AT(HEADER_BYTES)
  {
    KEEP(*(.text.startup))
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .init_array :
  {
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  }
  /* The shade screen's capture is module state the program resets before it draws: it
     needs no 4,000 bytes in the file, and starts in bss (the one .data.Sh* section). */
  .data : { *(.data .data.[!S]* .data.S[!h]*) }
  /* The load image ends on a page boundary of the file: the build pads the file with
     zeros to there, and bss may begin within that padding, which start-up clears. */
  __image_end = ((. + HEADER_BYTES + 511) & ~511) - HEADER_BYTES;

  .bss (NOLOAD) : ALIGN(16)
  {
    __bss_start = .;
    *(.bss .bss.*) *(COMMON)
    __shade_start = .;
    *(.data.Sh*)
    __shade_end = .;
    . = ALIGN(16);
    __bss_end = .;
  }
  .stack (NOLOAD) :
  {
    . += STACK_BYTES;
    . = ALIGN(16);
  }
  __stack_top = .;
  __heap_start = .;
  __heap_limit = __heap_start + HEAP_BYTES;

  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.debug*) }
}
ASSERT(__shade_end - __shade_start == 0 || __shade_end - __shade_start == 4000, "bss takes the shade screen's capture and nothing else of .data")
ASSERT(__heap_limit <= 0x10000, "code, data, stack and heap must fit one 64 KB segment")
