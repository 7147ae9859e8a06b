# Reset and vector table of the chip image (target only).
if(NERIFON_TARGET)
  nerifon_firmware_library(fw_app_startup OUTSIDE_IMAGE ${CMAKE_CURRENT_LIST_DIR}/cr_startup_lpc17.cpp)
  target_link_libraries(fw_app_startup PUBLIC chip_headers)
endif()
