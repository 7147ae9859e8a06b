# The firmware's static libraries: every one is made by
# nerifon_firmware_library and named NERIFON_FIRMWARE_PREFIX* (fw_*). The rule
# is used from here, in three places:
#  - the host link gathers the static data of the archives lib<prefix>*.a for
#    the board's power-on reset (host_firmware_sections.ld.in, filled in below);
#  - the chip image links every firmware library (nerifon_image_libraries),
#  - except those made OUTSIDE_IMAGE: the start-up, whose objects the image
#    takes directly, and the kernel of the hooks' build test.
set(NERIFON_FIRMWARE_PREFIX fw_)

function(nerifon_firmware_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "OUTSIDE_IMAGE" "" "")
  if(NOT name MATCHES "^${NERIFON_FIRMWARE_PREFIX}")
    message(FATAL_ERROR "firmware library ${name}: the name must begin with ${NERIFON_FIRMWARE_PREFIX}")
  endif()
  add_library(${name} STATIC ${arg_UNPARSED_ARGUMENTS})
  if(NOT arg_OUTSIDE_IMAGE)
    set_property(GLOBAL APPEND PROPERTY NERIFON_IMAGE_LIBRARIES ${name})
  endif()
endfunction()

# The firmware libraries of the image, in the order they were made.
function(nerifon_image_libraries out)
  get_property(libraries GLOBAL PROPERTY NERIFON_IMAGE_LIBRARIES)
  set(${out} ${libraries} PARENT_SCOPE)
endfunction()

set(NERIFON_HOST_FIRMWARE_SECTIONS ${CMAKE_BINARY_DIR}/generated/host_firmware_sections.ld)
configure_file(${CMAKE_CURRENT_LIST_DIR}/host_firmware_sections.ld.in ${NERIFON_HOST_FIRMWARE_SECTIONS} @ONLY)
