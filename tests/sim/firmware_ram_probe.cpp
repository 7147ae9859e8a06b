// Stands in for firmware static data: built into a fw_ library.
int fw_probe_initialised = 42;
int fw_probe_zeroed;
const char* fw_probe_pointer = "text";
