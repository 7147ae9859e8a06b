/* LPC1768: 512 KiB flash from 0, 32 KiB local SRAM from 0x10000000. */

MEMORY
{
    FLASH (rx)  : ORIGIN = 0x00000000, LENGTH = 512K
    RAM   (rwx) : ORIGIN = 0x10000000, LENGTH = 32K
}

_vStackTop = ORIGIN(RAM) + LENGTH(RAM);
/* 2 KiB kept for the main stack: the C library heap stops below it. An
   address, not a size, so that no code address takes its name. */
_vMainStackLimit = _vStackTop - 2K;

INCLUDE image_sections.ld
