/* Places the three areas of the lab program where its org lines put them:
   variables in on-chip RAM (reserved only), code and tables in flash, the
   interrupt vectors at the top of memory. */
ENTRY(start)
SECTIONS {
  .bss 0x0800 (NOLOAD) : { *(.bss) }
  .text 0x8000 : { *(.text) }
  .vectors 0xFFE0 : { *(.vectors) }
}
