# Chip build: small images of our own that the image core tests run.
set(image_core_images_dir ${CMAKE_CURRENT_LIST_DIR}/images)

function(nerifon_image_core_test_image name)
  add_executable(${name} ${image_core_images_dir}/${name}.cpp $<TARGET_OBJECTS:fw_app_startup>)
  target_link_libraries(${name} PRIVATE -Wl,--start-group ${ARGN} fw_app_system fw_chip -Wl,--end-group chip_headers)
  nerifon_image_link_options(${name} ${NERIFON_LINKER_DIR}/lpc1768.ld)
endfunction()

nerifon_image_core_test_image(exceptions)
nerifon_image_core_test_image(fault_unmapped fw_kernel fw_kernel_port_cm3)
nerifon_image_core_test_image(fault_stack fw_kernel fw_kernel_port_cm3)
foreach(name fault_flash_write fault_undefined fault_coprocessor fault_unmodelled)
  nerifon_image_core_test_image(${name} fw_kernel fw_kernel_port_cm3)
endforeach()
