// Network set-up of the WiFly module before each upload.
#pragma once

#include "quelion.h"
#include "wifi_settings.h"

#define ES_DNS_RASP NERIFON_RELAY_HOST
#define ES_HOST_RASP NERIFON_RELAY_HOST
#define ES_DNS NERIFON_LAB_HOST
#define ES_HOST NERIFON_LAB_HOST
// Stats request templates; '$' stands for the request line's space.
#define ES_GET "GET$/rest/stats?nid=" QL_NID "&ip=192.168.1.50&app=test&data="
#define ES_GET_RASP "GET$/rest/stats?nid=" QL_NID "&ip=192.168.1.60&app=test&data="

void serverConf(void);
