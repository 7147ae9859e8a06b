# Wi-Fi and server build settings. Each is checked here and written into a
# generated header of the build tree, never onto a compiler command line, so
# the network key stays out of build logs. No message below prints a value.
include_guard(GLOBAL)

set(NERIFON_WLAN_SSID "bya" CACHE STRING "Wireless network name (1 to 32 characters)")
set(NERIFON_WLAN_KEY "e4b37b4e7d65a457b275313bb6f" CACHE STRING
    "WEP key in hexadecimal (10 or 26 digits for a real module; the development key has 27)")
set(NERIFON_RELAY_HOST "relay.boya.local" CACHE STRING "Relay server host name")
set(NERIFON_LAB_HOST "lab.boya.local" CACHE STRING "Lab data service host name")

# The key line and the join line are built in the WiFly driver's command
# buffer: its size and the key command's text come from the driver's header.
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../api/inc/WiFly.h" _nerifon_size_line REGEX "^#define WF_COMMAND_SIZE [0-9]+$")
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../api/inc/WiFly.h" _nerifon_key_line REGEX "^#define WF_COM_SET_WLAN_KEY \"[^\"]*\"$")
string(REGEX REPLACE "^#define WF_COMMAND_SIZE " "" _nerifon_command_size "${_nerifon_size_line}")
string(REGEX REPLACE "^#define WF_COM_SET_WLAN_KEY \"([^\"]*)\"$" "\\1" _nerifon_key_command "${_nerifon_key_line}")
if(NOT _nerifon_command_size OR NOT _nerifon_key_line)
  message(FATAL_ERROR "api/inc/WiFly.h no longer defines WF_COMMAND_SIZE and WF_COM_SET_WLAN_KEY as this file reads them")
endif()
string(LENGTH "${_nerifon_key_command}" _nerifon_key_command_len)
math(EXPR _nerifon_key_max "${_nerifon_command_size} - ${_nerifon_key_command_len} - 1")

# A network name of 1 to 32 characters: printable, without a blank (the
# module's join command ends the name there) or a quote or backslash.
string(LENGTH "${NERIFON_WLAN_SSID}" _nerifon_ssid_len)
if(_nerifon_ssid_len LESS 1 OR _nerifon_ssid_len GREATER 32 OR NOT NERIFON_WLAN_SSID MATCHES "^[]!#-[^-~]+$")
  message(FATAL_ERROR "NERIFON_WLAN_SSID must be 1 to 32 printable characters without blanks, "
                      "quotes or backslashes; it has ${_nerifon_ssid_len} characters")
endif()

string(LENGTH "${NERIFON_WLAN_KEY}" _nerifon_key_len)
if(NOT NERIFON_WLAN_KEY MATCHES "^[0-9a-fA-F]+$" OR _nerifon_key_len GREATER _nerifon_key_max)
  message(FATAL_ERROR "NERIFON_WLAN_KEY must be 1 to ${_nerifon_key_max} hexadecimal digits "
                      "(what the driver's command line holds); the value given has "
                      "${_nerifon_key_len} characters and is not shown")
endif()
if(NOT _nerifon_key_len EQUAL 10 AND NOT _nerifon_key_len EQUAL 26)
  message(WARNING "NERIFON_WLAN_KEY has ${_nerifon_key_len} hexadecimal digits: a WEP key has 10 (64-bit) "
                  "or 26 (128-bit), and a module that checks the key refuses any other length, so the "
                  "buoy would not join the network")
endif()

foreach(_nerifon_host NERIFON_RELAY_HOST NERIFON_LAB_HOST)
  if(NOT ${_nerifon_host} MATCHES "^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?$")
    message(FATAL_ERROR "${_nerifon_host} must be a host name (letters, digits, '.', '-')")
  endif()
endforeach()

set(NERIFON_SETTINGS_DIR ${CMAKE_BINARY_DIR}/generated/wifi)
file(CONFIGURE OUTPUT ${NERIFON_SETTINGS_DIR}/wifi_settings.h @ONLY CONTENT [[
// Generated from the build settings; do not edit.
#pragma once

#define NERIFON_WLAN_SSID "@NERIFON_WLAN_SSID@"
#define NERIFON_WLAN_KEY "@NERIFON_WLAN_KEY@"
#define NERIFON_RELAY_HOST "@NERIFON_RELAY_HOST@"
#define NERIFON_LAB_HOST "@NERIFON_LAB_HOST@"
]])
