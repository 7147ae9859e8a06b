// Module network set-up: reset, command mode, join, IP settings.
#include "config.h"

#include <stdio.h>

#include "SerOut.h"
#include "WiFly.h"

static_assert(sizeof(WF_COM_SET_DNS_NAME) - 2 + sizeof(ES_DNS_RASP) <= WF_COMMAND_SIZE,
              "DNS name line must fit its buffer");

void serverConf(void) {
    char comando[WF_COMMAND_SIZE];
    char bufferRespuesta[WF_RESPONSE_SIZE];

    bufferClear(comando, sizeof comando);
    bufferClear(bufferRespuesta, sizeof bufferRespuesta);
    wiFlyInit(bufferRespuesta);
    wiFlyEnter(bufferRespuesta);
    wiFlyJoinWLAN(bufferRespuesta, WF_WLAN_SSID, WF_WLAN_AUTH_MODE_WEP, WF_WLAN_PASS);
    wiflySendCommand(WF_COM_SET_IP_PROTO_HTTP, bufferRespuesta, WF_SET_TIMEOUT);
    snprintf(comando, sizeof comando, WF_COM_SET_DNS_NAME, ES_DNS_RASP);
    wiflySendCommand(comando, bufferRespuesta, WF_SET_TIMEOUT);
    wiflySendCommand(WF_COM_SET_IP_DNS_RESOLV, bufferRespuesta, WF_SET_TIMEOUT);
    wiflySendCommand(WF_COM_SET_IP_REMOTE_HTTP, bufferRespuesta, WF_SET_TIMEOUT);
    wiflySendCommand(WF_COM_SET_COM_REMOTE_ZERO, bufferRespuesta, WF_SET_TIMEOUT);
    wiflySendCommand(WF_COM_SET_OPTION_FORMAT_ZERO, bufferRespuesta, WF_SET_TIMEOUT);
}
