# WiFly driver, module network set-up and the server client.
include(${PROJECT_SOURCE_DIR}/cmake/build_settings.cmake)

nerifon_firmware_library(fw_api_wifi
  ${CMAKE_CURRENT_LIST_DIR}/src/WiFly.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/config.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/quelion.cpp)
target_include_directories(fw_api_wifi PUBLIC ${CMAKE_CURRENT_LIST_DIR}/inc ${NERIFON_SETTINGS_DIR})
target_link_libraries(fw_api_wifi PUBLIC fw_api_serial chip_headers)
