# Wi-Fi and server build settings. Each is checked here and written into a
# generated header of the build tree, never onto a compiler command line, so
# the network key stays out of build logs. No message below prints a value.
include_guard(GLOBAL)

set(NERIFON_WLAN_SSID "bya" CACHE STRING "Wireless network name (three characters)")
set(NERIFON_WLAN_KEY "e4b37b4e7d65a457b275313bb6f" CACHE STRING "WEP key (27 lower-case hexadecimal characters)")
set(NERIFON_RELAY_HOST "relay.boya.local" CACHE STRING "Relay server host name")
set(NERIFON_LAB_HOST "lab.boya.local" CACHE STRING "Lab data service host name")

string(LENGTH "${NERIFON_WLAN_SSID}" _nerifon_ssid_len)
if(NOT _nerifon_ssid_len EQUAL 3 OR NOT NERIFON_WLAN_SSID MATCHES "^[A-Za-z0-9_.-]+$")
  message(FATAL_ERROR "NERIFON_WLAN_SSID must be exactly three characters "
                      "(letters, digits, '_', '.', '-'); it has ${_nerifon_ssid_len}")
endif()

string(LENGTH "${NERIFON_WLAN_KEY}" _nerifon_key_len)
if(NOT NERIFON_WLAN_KEY MATCHES "^[0-9a-f]+$" OR NOT _nerifon_key_len EQUAL 27)
  message(FATAL_ERROR "NERIFON_WLAN_KEY must be exactly 27 lower-case hexadecimal "
                      "characters (0-9, a-f); the value given has ${_nerifon_key_len} "
                      "characters and is not shown")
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
