# Clock set-up and the core clock variable, for the image and the host.
nerifon_firmware_library(fw_app_system ${CMAKE_CURRENT_LIST_DIR}/system_LPC17xx.cpp)
target_link_libraries(fw_app_system PUBLIC fw_chip)
