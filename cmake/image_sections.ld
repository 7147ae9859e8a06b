/* Sections of our images: vector table first in FLASH, initialised data
   copied from _etext to RAM at reset, zeroed data, then the C library heap
   from _pvHeapStart. The including script defines FLASH, RAM, _vStackTop and
   _vMainStackLimit. */

ENTRY(ResetISR)

SECTIONS
{
    .text :
    {
        KEEP(*(.isr_vector))
        *(.after_vectors*)
        *(.text*)
        *(.rodata*)
        . = ALIGN(4);

        /* Static constructors, run by the C library's start-up. */
        PROVIDE_HIDDEN(__preinit_array_start = .);
        KEEP(*(.preinit_array))
        PROVIDE_HIDDEN(__preinit_array_end = .);
        PROVIDE_HIDDEN(__init_array_start = .);
        KEEP(*(SORT(.init_array.*)))
        KEEP(*(.init_array))
        PROVIDE_HIDDEN(__init_array_end = .);
        . = ALIGN(4);
    } > FLASH

    /* Unwind tables of the C library (no exceptions of ours). */
    .ARM.extab : { *(.ARM.extab* .gnu.linkonce.armextab.*) } > FLASH
    .ARM.exidx :
    {
        __exidx_start = .;
        *(.ARM.exidx* .gnu.linkonce.armexidx.*)
        __exidx_end = .;
    } > FLASH

    . = ALIGN(4);
    _etext = .;

    /* Initialised data: runs in RAM, its image follows the code in flash.
       The C library's thread-local data comes last, inside the copied range. */
    .data : AT(_etext)
    {
        _data = .;
        *(vtable)
        *(.data*)
        . = ALIGN(8);
    } > RAM

    .tdata : AT(_etext + SIZEOF(.data))
    {
        __tls_block = .;
        *(.tdata .tdata.*)
        . = ALIGN(4);
    } > RAM
    _edata = .;

    /* Thread-local zeroed data takes no room of its own in the layout, so the
       zeroed range starts with it and .bss is placed after it. */
    _bss = .;
    .tbss (NOLOAD) : { *(.tbss .tbss.*) . = ALIGN(4); } > RAM

    .bss ADDR(.tbss) + SIZEOF(.tbss) (NOLOAD) :
    {
        *(.bss*)
        *(COMMON)
        . = ALIGN(4);
        _ebss = .;
    } > RAM

    /* One thread of the C library: its thread pointer sits one TCB (8 bytes)
       below the thread-local block. */
    __tls_tp = __tls_block - 8;

    /* The C library heap grows up from here towards the main stack and
       stops short of the room kept for it. */
    _pvHeapStart = _ebss;
    __heap_start = _pvHeapStart;
    __heap_end = _vMainStackLimit;

    /DISCARD/ : { *(.note.GNU-stack) }
}

ASSERT(_etext + (_edata - _data) <= ORIGIN(FLASH) + LENGTH(FLASH), "flash overflow")
ASSERT(_ebss <= _vMainStackLimit, "RAM overflow: no room left for the main stack")
ASSERT(ALIGNOF(.tdata) <= 8 && ALIGNOF(.tbss) <= 8, "thread-local alignment")
ASSERT(g_pfnVectors == ORIGIN(FLASH), "vector table must start the image")
