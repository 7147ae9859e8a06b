// Server client: the upload requests to the relay server and the feed value
// query of the lab data service, sent through the WiFly module.
#pragma once

#include <stdint.h>

#include "wifi_settings.h"

#define QL_NID "480213"
#define QL_LOCAL_IP "192.168.1.8"
#define QL_APP "Boya"
#define QL_HOST_RASP NERIFON_RELAY_HOST
#define QL_DNS NERIFON_LAB_HOST
#define QL_HOST NERIFON_LAB_HOST

#define QL_COMMAND_SIZE 110
#define QL_VALUE_SIZE 9
// Bound of the identifier text, terminator included: six digits at most.
#define QL_ID_SIZE 7
#define QL_CONF_COMMAND_SIZE 100
#define QL_FEED_COMMAND_SIZE 170
#define QL_FEED_RESPONSE_SIZE 300
// Readings are sent within the sensor's range; beyond it they are clamped.
#define QL_READING_MIN (-50.0f)
#define QL_READING_MAX (280.0f)

void quelionOpen(void);
void quelionSendDatof(const float* dato);
void quelionSendDato(uint16_t dato);
void sendDatoBBDDf(uint32_t idSensor, const float* dato);
void quelionClose(void);
// bufferRespuesta must hold a whole capture (512 bytes).
void quelionConf(char* bufferRespuesta);
uint32_t quelionGetDato(void);

// The pieces of the operations above. Value texts go into a QL_VALUE_SIZE
// buffer. The builders return the request's length, or 0 with an empty
// buffer when it does not fit in size bytes.
void quelionValuef(char* tmp_buffer, float dato);
void quelionValue(char* tmp_buffer, uint16_t dato);
uint32_t quelionStatsRequest(char* comando, uint32_t size, const char* valor, const char* host);
uint32_t quelionBBDDRequest(char* comando, uint32_t size, uint32_t idSensor, const char* valor, const char* host);
uint32_t quelionFeedRequest(char* comando, uint32_t size, const char* host);
