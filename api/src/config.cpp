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
    wiFlySetHostSettings(bufferRespuesta, comando, sizeof comando, ES_DNS_RASP);
}
