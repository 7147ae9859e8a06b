/* QEMU mps2-an385: code in the ZBT SRAM at 0, data in the SRAM at 0x20000000. */

MEMORY
{
    FLASH (rx)  : ORIGIN = 0x00000000, LENGTH = 4M
    RAM   (rwx) : ORIGIN = 0x20000000, LENGTH = 64K
}

_vStackTop = ORIGIN(RAM) + LENGTH(RAM);
/* 2 KiB kept for the main stack: the C library heap stops below it. An
   address, not a size, so that no code address takes its name. */
_vMainStackLimit = _vStackTop - 2K;

INCLUDE image_sections.ld
