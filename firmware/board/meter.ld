/* Link map of a board image: loaded by the boot monitor at 0x0C100000 and entered at main.
 * There is no start-up code, so .bss is laid out inside the loaded image as zeros, and
 * static constructors are refused. */
ENTRY(main)

MEMORY
{
  SDRAM (rwx) : ORIGIN = 0x0C100000, LENGTH = 0x006FF000 /* up to the mode stacks */
}

SECTIONS
{
  .text : {
    *(.text.main)
    *(.text .text.*)
    *(.glue_7 .glue_7t .vfp11_veneer .v4_bx)
  } > SDRAM

  .rodata : ALIGN(4) {
    *(.rodata .rodata.*)
  } > SDRAM

  .init_array : { KEEP(*(.init_array*)) KEEP(*(.ctors*)) } > SDRAM
  ASSERT(SIZEOF(.init_array) == 0, "static constructors are not allowed: use constinit/constexpr data")

  /* Data and zero-initialised data in one loaded section: statics are zero at load. */
  .data : ALIGN(4) {
    LONG(0)                     /* keeps the section loaded even when it holds only zeros */
    *(.data .data.*)
    . = ALIGN(4);
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(4);
    __bss_end = .;
  } > SDRAM

  /* The LCD frame buffer: 4-byte aligned, inside one 4 MB region, below 0x10000000. */
  .lcd_buffer : ALIGN(4) {
    __lcd_buffer_start = .;
    KEEP(*(.lcd_buffer))
    __lcd_buffer_end = .;
  } > SDRAM
  ASSERT(!DEFINED(lcd_buffer) || (__lcd_buffer_end - __lcd_buffer_start == 38400), "lcd_buffer must be placed in .lcd_buffer (LCD_BUFFER_PLACEMENT)")
  ASSERT((__lcd_buffer_start & 3) == 0, "lcd_buffer must be 4-byte aligned")
  ASSERT((__lcd_buffer_start >> 22) == (__lcd_buffer_end >> 22), "lcd_buffer must lie in one 4 MB region")
  ASSERT(__lcd_buffer_end <= 0x10000000, "lcd_buffer must lie below 0x10000000")

  __image_end = .;

  /DISCARD/ : { *(.ARM.exidx*) *(.ARM.extab*) *(.comment) *(.note*) }
}
