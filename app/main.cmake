# The application: start-up, shared state and the two tasks.
nerifon_firmware_library(fw_app_main
  ${CMAKE_CURRENT_LIST_DIR}/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sampling_task.cpp
  ${CMAKE_CURRENT_LIST_DIR}/upload_task.cpp)
target_include_directories(fw_app_main PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(fw_app_main PUBLIC fw_api_wifi fw_api_serial fw_api_adc fw_kernel)
if(NERIFON_HOST)
  # On the host the firmware's entry point sits beside the program's own main.
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/main.cpp PROPERTIES COMPILE_DEFINITIONS main=firmware_main)
endif()
