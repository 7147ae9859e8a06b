// WiFly Wi-Fi module on UART0 and the reset line P0.22: reset, command mode,
// command lines with reply capture, network join.
#pragma once

#include <stdint.h>

#include "wifi_settings.h"

#define WF_UART 0
#define WF_DEFAULT_BR 57600
#define WF_RST_PIN 22

#define WF_WLAN_SSID NERIFON_WLAN_SSID
#define WF_WLAN_PASS NERIFON_WLAN_KEY
#define WF_WLAN_AUTH_MODE_OPEN 0
#define WF_WLAN_AUTH_MODE_WEP 1
#define WF_WLAN_AUTH_MODE_WPA 2

// Reply time-outs, ms.
#define WF_DEFAULT_TIMEOUT 1000
#define WF_SET_TIMEOUT 50
#define WF_LONG_TIMEOUT 4000
#define WF_JOIN_TIMEOUT 10000
#define WF_DOUBLE_TIMEOUT 2000
#define WF_PING_TIMEOUT 1000   // per ping asked for
#define WF_REBOOT_TIMEOUT 4000

// Wait after the module's serial port is set up, and the reset pulse, ms.
#define WF_INIT_DELAY 3000
#define WF_RESET_PULSE 1000
// Guard time after "$$$", ms.
#define WF_ENTER_DELAY 300

// Command line buffers.
#define WF_COMMAND_SIZE 100
#define WF_SHORT_COMMAND_SIZE 25
#define WF_RESPONSE_SIZE 1000

// Actions.
#define WF_COM_ACT_ENTER "$$$"
#define WF_COM_ACT_EXIT "exit"
#define WF_COM_ACT_JOIN_SSID "join "
#define WF_COM_ACT_PING "ping %s %d"
#define WF_COM_ACT_SAVE "save"
#define WF_COM_ACT_REBOOT "reboot"
#define WF_COM_ACT_OPEN_RASP "open " NERIFON_RELAY_HOST " 8082"
#define WF_COM_ACT_CLOSE "close"

// Show and get.
#define WF_COM_SHOW_RSSI "show rssi"
#define WF_COM_SHOW_TIME "show time"
#define WF_COM_GET_IP "get ip a"
#define WF_COM_GET_WLAN "get wlan"

// Set.
#define WF_COM_SET_WLAN_KEY "set wlan key "
#define WF_COM_SET_WLAN_PHRASE "set wlan phrase "
#define WF_COM_SET_UART_BAUD "set uart baud %d"
#define WF_COM_SET_IP_PROTO_HTTP "set ip proto 18"
#define WF_COM_SET_DNS_NAME "set dns name %s"
#define WF_COM_SET_IP_DNS_RESOLV "set ip host 0"
#define WF_COM_SET_IP_REMOTE_HTTP "set ip remote 80"
#define WF_COM_SET_COM_REMOTE_ZERO "set com remote 0"
#define WF_COM_SET_OPTION_FORMAT_ZERO "set option format 0"

// Every capture writes at most 512 bytes into the response buffer.
uint32_t wiflySendCommand(const char* command, char* bufferResponse, uint16_t timeout);
void wiFlyReset(void);
uint32_t wiFlyInit(char* bufferResponse);
uint32_t wiFlyEnter(char* bufferRespuesta);
// bufferResponse must hold WF_RESPONSE_SIZE bytes. A key line or join line
// that would not fit its command buffer is not sent.
void wiFlyJoinWLAN(char* bufferResponse, const char* ssid, int authmode, const char* pass);
// The six settings under which the module reaches a host by its DNS name
// (HTTP protocol, the name, resolution by DNS, remote port 80, com remote 0,
// option format 0), each with the set time-out; the name line is formatted
// in the caller's comando.
void wiFlySetHostSettings(char* bufferResponse, char* comando, uint16_t sizeComando, const char* dnsName);

// Not used by the firmware. exit, show and get wait WF_DEFAULT_TIMEOUT; a
// ping WF_DEFAULT_TIMEOUT plus WF_PING_TIMEOUT per ping, at most 65535 ms.
uint32_t wiFlyExit(char* bufferResponse);
// Sends nothing and returns 0 when the ping line does not fit its buffer.
uint32_t wiFlyPing(char* bufferRespuesta, const char* ip, int numPings);
uint32_t wiFlyShowRSSI(char* bufferResponse);
uint32_t wiFlyGetIP(char* bufferResponse);
uint32_t wiFlyGetChannel(char* bufferResponse);
uint32_t wiFlyShowUpTime(char* bufferResponse);
// "set uart baud", "save" (WF_DEFAULT_TIMEOUT), "reboot" (WF_REBOOT_TIMEOUT);
// returns the length of the answer to "reboot", the one left in the buffer.
uint32_t wiFlySetBaudRate(char* bufferResponse, uint16_t newBaudRate);
