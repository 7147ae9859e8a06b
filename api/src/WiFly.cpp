// WiFly command driver.
#include "WiFly.h"

#include <stdio.h>
#include <string.h>

#include "SerOut.h"
#include "chip/lpc17xx_gpio.h"
#include "chip/lpc17xx_pincon.h"
#include "uart.h"

namespace {

// P0.16 to P0.31 are selected in PINSEL1.
static_assert(WF_RST_PIN >= lpc17xx::PINSEL_PINS_PER_REG && WF_RST_PIN < 2 * lpc17xx::PINSEL_PINS_PER_REG,
              "reset line must be selected in PINSEL1");
constexpr uint32_t RST_PINSEL_SHIFT = (WF_RST_PIN % lpc17xx::PINSEL_PINS_PER_REG) * lpc17xx::PINSEL_FIELD_BITS;
constexpr uint32_t RST_PINSEL_MASK = lpc17xx::PINSEL_FIELD_MASK << RST_PINSEL_SHIFT;
static_assert(WF_RST_PIN != 22 || RST_PINSEL_MASK == (0x3u << 12), "P0.22 is PINSEL1 bits 13:12");
constexpr uint32_t RST_PIN_BIT = 1u << WF_RST_PIN;

static_assert(sizeof(WF_COM_SET_WLAN_KEY WF_WLAN_PASS) <= WF_COMMAND_SIZE, "WEP key line must fit its buffer");
static_assert(sizeof(WF_COM_ACT_JOIN_SSID WF_WLAN_SSID) <= WF_COMMAND_SIZE, "join line must fit its buffer");
// "%d" becomes at most the five digits of a 16-bit rate.
static_assert(sizeof(WF_COM_SET_UART_BAUD) - 2 + 5 <= WF_SHORT_COMMAND_SIZE, "baud rate line must fit its buffer");

// prefix followed by text into command, if the whole line fits.
bool buildLine(char* command, const char* prefix, const char* text) {
    if (text == nullptr || strlen(prefix) + strlen(text) >= WF_COMMAND_SIZE) {
        return false;
    }
    strcpy(command, prefix);
    strcat(command, text);
    return true;
}

}  // namespace

uint32_t wiflySendCommand(const char* command, char* bufferResponse, uint16_t timeout) {
    SerOutln(WF_UART, command);
    return UARTScanf(WF_UART, bufferResponse, timeout);
}

void wiFlyReset(void) {
    lpc17xx::PINSEL1.clear(RST_PINSEL_MASK);
    lpc17xx::FIO0DIR.set(RST_PIN_BIT);
    lpc17xx::FIO0CLR.write(RST_PIN_BIT);
    delayMs(WF_RESET_PULSE);
    lpc17xx::FIO0SET.write(RST_PIN_BIT);
}

uint32_t wiFlyInit(char* bufferResponse) {
    UARTClear(WF_UART);
    UARTInit(WF_UART, WF_DEFAULT_BR);
    delayMs(WF_INIT_DELAY);
    wiFlyReset();
    return UARTScanf(WF_UART, bufferResponse, WF_LONG_TIMEOUT);
}

uint32_t wiFlyEnter(char* bufferRespuesta) {
    SerOut(WF_UART, WF_COM_ACT_ENTER);
    delayMs(WF_ENTER_DELAY);
    return UARTScanf(WF_UART, bufferRespuesta, WF_LONG_TIMEOUT);
}

void wiFlyJoinWLAN(char* bufferResponse, const char* ssid, int authmode, const char* pass) {
    char command[WF_COMMAND_SIZE];

    bufferClear(command, sizeof command);
    const char* prefix = nullptr;
    if (authmode == WF_WLAN_AUTH_MODE_WEP) {
        prefix = WF_COM_SET_WLAN_KEY;
    } else if (authmode == WF_WLAN_AUTH_MODE_WPA) {
        prefix = WF_COM_SET_WLAN_PHRASE;
    }
    if (prefix != nullptr && buildLine(command, prefix, pass)) {
        wiflySendCommand(command, bufferResponse, WF_SET_TIMEOUT);
    }

    bufferClear(command, sizeof command);
    bufferClear(bufferResponse, WF_RESPONSE_SIZE);
    if (buildLine(command, WF_COM_ACT_JOIN_SSID, ssid)) {
        wiflySendCommand(command, bufferResponse, WF_JOIN_TIMEOUT);
    }
}

uint32_t wiFlyExit(char* bufferResponse) {
    return wiflySendCommand(WF_COM_ACT_EXIT, bufferResponse, WF_DEFAULT_TIMEOUT);
}

uint32_t wiFlyPing(char* bufferRespuesta, const char* ip, int numPings) {
    char command[WF_SHORT_COMMAND_SIZE];
    const int length = snprintf(command, sizeof command, WF_COM_ACT_PING, ip, numPings);
    if (length < 0 || static_cast<uint32_t>(length) >= sizeof command) {
        return 0;
    }
    // Compared before multiplying, so that a large count cannot wrap the product.
    constexpr uint32_t maxPings = (UINT16_MAX - WF_DEFAULT_TIMEOUT) / WF_PING_TIMEOUT;
    uint32_t timeout = UINT16_MAX;
    if (numPings <= 0) {
        timeout = WF_DEFAULT_TIMEOUT;
    } else if (static_cast<uint32_t>(numPings) <= maxPings) {
        timeout = WF_DEFAULT_TIMEOUT + static_cast<uint32_t>(numPings) * WF_PING_TIMEOUT;
    }
    return wiflySendCommand(command, bufferRespuesta, static_cast<uint16_t>(timeout));
}

uint32_t wiFlyShowRSSI(char* bufferResponse) {
    return wiflySendCommand(WF_COM_SHOW_RSSI, bufferResponse, WF_DEFAULT_TIMEOUT);
}

uint32_t wiFlyGetIP(char* bufferResponse) {
    return wiflySendCommand(WF_COM_GET_IP, bufferResponse, WF_DEFAULT_TIMEOUT);
}

uint32_t wiFlyGetChannel(char* bufferResponse) {
    return wiflySendCommand(WF_COM_GET_WLAN, bufferResponse, WF_DEFAULT_TIMEOUT);
}

uint32_t wiFlyShowUpTime(char* bufferResponse) {
    return wiflySendCommand(WF_COM_SHOW_TIME, bufferResponse, WF_DEFAULT_TIMEOUT);
}

uint32_t wiFlySetBaudRate(char* bufferResponse, uint16_t newBaudRate) {
    char command[WF_SHORT_COMMAND_SIZE];
    snprintf(command, sizeof command, WF_COM_SET_UART_BAUD, newBaudRate);
    wiflySendCommand(command, bufferResponse, WF_SET_TIMEOUT);
    wiflySendCommand(WF_COM_ACT_SAVE, bufferResponse, WF_DEFAULT_TIMEOUT);
    return wiflySendCommand(WF_COM_ACT_REBOOT, bufferResponse, WF_REBOOT_TIMEOUT);
}

void wiFlySetHostSettings(char* bufferResponse, char* comando, uint16_t sizeComando, const char* dnsName) {
    wiflySendCommand(WF_COM_SET_IP_PROTO_HTTP, bufferResponse, WF_SET_TIMEOUT);
    snprintf(comando, sizeComando, WF_COM_SET_DNS_NAME, dnsName);
    wiflySendCommand(comando, bufferResponse, WF_SET_TIMEOUT);
    wiflySendCommand(WF_COM_SET_IP_DNS_RESOLV, bufferResponse, WF_SET_TIMEOUT);
    wiflySendCommand(WF_COM_SET_IP_REMOTE_HTTP, bufferResponse, WF_SET_TIMEOUT);
    wiflySendCommand(WF_COM_SET_COM_REMOTE_ZERO, bufferResponse, WF_SET_TIMEOUT);
    wiflySendCommand(WF_COM_SET_OPTION_FORMAT_ZERO, bufferResponse, WF_SET_TIMEOUT);
}
