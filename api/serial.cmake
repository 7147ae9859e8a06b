# Serial core, console and analog input drivers.
set(serial_dir ${CMAKE_CURRENT_LIST_DIR})

nerifon_firmware_library(fw_api_uart ${serial_dir}/src/uart.cpp)
target_include_directories(fw_api_uart PUBLIC ${serial_dir}/inc)
target_link_libraries(fw_api_uart PUBLIC fw_chip)

nerifon_firmware_library(fw_api_adc ${serial_dir}/src/adc.cpp)
target_include_directories(fw_api_adc PUBLIC ${serial_dir}/inc)
target_link_libraries(fw_api_adc PUBLIC fw_chip)

nerifon_firmware_library(fw_api_serial ${serial_dir}/src/SerOut.cpp ${serial_dir}/src/traceOut.cpp)
target_include_directories(fw_api_serial PUBLIC ${serial_dir}/inc)
target_link_libraries(fw_api_serial PUBLIC fw_api_uart fw_kernel)
