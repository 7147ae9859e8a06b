/* Host link: gathers the static data of the firmware libraries (fw_*) into
   sections of their own, so that the virtual board's power-on reset can
   restore their initial values and zero the rest, as the chip's reset
   handler does. */
SECTIONS
{
  .fw_data : {
    PROVIDE(__fw_data_start = .);
    *libfw_*.a:*(.data .data._* .data.rel .data.rel._* .data.rel.local .data.rel.local.*)
    PROVIDE(__fw_data_end = .);
  }
}
INSERT AFTER .data;
SECTIONS
{
  .fw_bss (NOLOAD) : {
    PROVIDE(__fw_bss_start = .);
    *libfw_*.a:*(.bss .bss.*)
    PROVIDE(__fw_bss_end = .);
  }
}
INSERT AFTER .bss;
