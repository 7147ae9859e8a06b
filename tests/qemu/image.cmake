# Chip build: the kernel test image for QEMU's mps2-an385 machine.
set(qemu_dir ${CMAKE_CURRENT_LIST_DIR})
add_executable(kernel_test_mps2
  ${qemu_dir}/kernel_test.cpp
  ${qemu_dir}/board.cpp
  ${qemu_dir}/semihosting.cpp
  $<TARGET_OBJECTS:fw_app_startup>)
target_include_directories(kernel_test_mps2 PRIVATE ${qemu_dir})
target_link_libraries(kernel_test_mps2 PRIVATE fw_kernel fw_kernel_port_cm3 chip_headers)
nerifon_image_link_options(kernel_test_mps2 ${qemu_dir}/mps2_an385.ld)
add_custom_command(TARGET kernel_test_mps2 POST_BUILD
  COMMAND ${CMAKE_SIZE} $<TARGET_FILE:kernel_test_mps2>)
