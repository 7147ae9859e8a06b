# Serial core, console and analog input drivers.
set(serial_dir ${CMAKE_CURRENT_LIST_DIR})

nerifon_firmware_library(fw_api_uart ${serial_dir}/src/uart.cpp)
target_include_directories(fw_api_uart PUBLIC ${serial_dir}/inc)
target_link_libraries(fw_api_uart PUBLIC fw_chip)

nerifon_firmware_library(fw_api_adc ${serial_dir}/src/adc.cpp)
target_include_directories(fw_api_adc PUBLIC ${serial_dir}/inc)
target_link_libraries(fw_api_adc PUBLIC fw_chip)
