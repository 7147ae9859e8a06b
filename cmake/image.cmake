# Chip build: the flashable Nerifon image and the kernel test image for QEMU.

set(NERIFON_LINKER_DIR ${CMAKE_CURRENT_LIST_DIR})

# The boot checksum patcher, compiled for the build machine.
find_program(NERIFON_HOST_CXX NAMES c++ g++ clang++ REQUIRED)
set(lpc_checksum_dir ${PROJECT_SOURCE_DIR}/tools/checksum)
set(lpc_checksum_sources ${lpc_checksum_dir}/main.cpp ${lpc_checksum_dir}/vector_checksum.cpp)
set(lpc_checksum_exe ${CMAKE_BINARY_DIR}/host-tools/lpc-checksum)
add_custom_command(
  OUTPUT ${lpc_checksum_exe}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host-tools
  COMMAND ${NERIFON_HOST_CXX} -std=c++20 -O2 -Wall -Wextra -Werror -I${lpc_checksum_dir}
          ${lpc_checksum_sources} -o ${lpc_checksum_exe}
  DEPENDS ${lpc_checksum_sources} ${lpc_checksum_dir}/vector_checksum.h
  COMMENT "Building the host tool lpc-checksum")
add_custom_target(lpc_checksum_host DEPENDS ${lpc_checksum_exe})

# The memory and stack figures of the image: the compiler's reports of every
# firmware object, read by a host tool of ours.
set(NERIFON_STACK_REPORT_FLAGS -fstack-usage -fcallgraph-info=su)
set(stack_report_dir ${PROJECT_SOURCE_DIR}/tools/stack_report)

# Link options of every image: our start-up instead of the C library's, the
# double-precision printf and the integer-only scanf of picolibc.
function(nerifon_image_link_options target script)
  set_target_properties(${target} PROPERTIES SUFFIX .elf LINK_DEPENDS
    "${script};${NERIFON_LINKER_DIR}/image_sections.ld")
  target_link_options(${target} PRIVATE
    -nostartfiles
    -T${script} -L${NERIFON_LINKER_DIR}
    -Wl,--undefined=g_pfnVectors
    -Wl,--defsym=vfprintf=__d_vfprintf -Wl,--defsym=vfscanf=__i_vfscanf
    -Wl,-Map=$<TARGET_FILE_DIR:${target}>/${target}.map
    -Wl,--print-memory-usage)
endfunction()

nerifon_image_libraries(nerifon_libraries)
# Stack usage and call graph reports beside each firmware object.
foreach(t ${nerifon_libraries} fw_app_startup)
  target_compile_options(${t} PRIVATE ${NERIFON_STACK_REPORT_FLAGS})
endforeach()
add_executable(Nerifon $<TARGET_OBJECTS:fw_app_startup>)
# One archive group: the modules call each other in every direction.
target_link_libraries(Nerifon PRIVATE -Wl,--start-group ${nerifon_libraries} -Wl,--end-group)
nerifon_image_link_options(Nerifon ${NERIFON_LINKER_DIR}/lpc1768.ld)

add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/Nerifon.bin ${CMAKE_BINARY_DIR}/Nerifon.hex
  COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:Nerifon> ${CMAKE_BINARY_DIR}/Nerifon.bin
  COMMAND ${lpc_checksum_exe} ${CMAKE_BINARY_DIR}/Nerifon.bin
  COMMAND ${CMAKE_OBJCOPY} -I binary -O ihex ${CMAKE_BINARY_DIR}/Nerifon.bin ${CMAKE_BINARY_DIR}/Nerifon.hex
  COMMAND ${CMAKE_SIZE} $<TARGET_FILE:Nerifon>
  DEPENDS Nerifon lpc_checksum_host ${lpc_checksum_exe}
  COMMENT "Nerifon.bin and Nerifon.hex with the boot checksum")
add_custom_target(Nerifon_image ALL DEPENDS ${CMAKE_BINARY_DIR}/Nerifon.bin ${CMAKE_BINARY_DIR}/Nerifon.hex)

include(${stack_report_dir}/figures.cmake)
nerifon_image_figures(Nerifon "${nerifon_libraries};fw_app_startup")

include(${PROJECT_SOURCE_DIR}/tests/qemu/image.cmake)
include(${PROJECT_SOURCE_DIR}/tests/image_core/images.cmake)

# Build test: the image once more, its kernel calling every application hook
# (rtos_config/all_hooks). It links only if the hooks the application defines
# are the ones the kernel calls.
nerifon_kernel_library(fw_kernel_all_hooks rtos_config_all_hooks OUTSIDE_IMAGE)
list(TRANSFORM nerifon_libraries REPLACE "^fw_kernel$" fw_kernel_all_hooks OUTPUT_VARIABLE all_hooks_libraries)
add_executable(Nerifon_all_hooks $<TARGET_OBJECTS:fw_app_startup>)
target_link_libraries(Nerifon_all_hooks PRIVATE -Wl,--start-group ${all_hooks_libraries} -Wl,--end-group)
nerifon_image_link_options(Nerifon_all_hooks ${NERIFON_LINKER_DIR}/lpc1768.ld)
