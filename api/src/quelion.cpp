// Server client: upload requests and the feed value query.
#include "quelion.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "SerOut.h"
#include "WiFly.h"
#include "quelion_scan.h"
#include "uart.h"

#define QL_STATS_PATH "GET /quel/rest/stats?nid="
#define QL_BBDD_PATH "GET /Tidelog/REST/WebService/SetSensorValueById?id="
#define QL_FEED_PATH "GET /rest/feed"
#define QL_HTTP_VERSION " HTTP/1.1"
#define QL_HOST_HEADER "Host: "
#define QL_CRLF "\r\n"
#define QL_FEED_ACCEPT "Accept: text/html,application/xhtml+xml,application/xml"
#define QL_FEED_LANGUAGE "Accept-Language: es-ES,es"
#define QL_FEED_CONNECTION "Connection: keep-alive"
#define QL_FEED_MARK "<html>"
#define QL_FEED_TITLE "<title>Quelion Feed</title><body><h1>"
// The mark and any white space; "%n" gives where the title starts.
#define QL_FEED_PATTERN QL_FEED_MARK " %n"

namespace {

constexpr uint32_t QL_VALUE_MAX_LENGTH = QL_VALUE_SIZE - 1;
constexpr uint32_t QL_ID_MAX_LENGTH = QL_ID_SIZE - 1;

static_assert(sizeof(QL_NID) - 1 == 6, "node identifier has six digits");
// The longest value text: "%.4f" of -50 or 280.
static_assert(sizeof("-50.0000") - 1 == QL_VALUE_MAX_LENGTH && sizeof("280.0000") - 1 == QL_VALUE_MAX_LENGTH);
static_assert(sizeof(QL_STATS_PATH QL_NID "&ip=" QL_LOCAL_IP "&app=" QL_APP "&data=" QL_HTTP_VERSION QL_CRLF
                         QL_HOST_HEADER QL_HOST_RASP QL_CRLF QL_CRLF) +
                      QL_VALUE_MAX_LENGTH <=
                  QL_COMMAND_SIZE,
              "stats request must fit comando for the relay host name");
static_assert(sizeof(QL_BBDD_PATH "&value=" QL_HTTP_VERSION QL_CRLF QL_HOST_HEADER QL_HOST_RASP QL_CRLF QL_CRLF) +
                      QL_ID_MAX_LENGTH + QL_VALUE_MAX_LENGTH <=
                  QL_COMMAND_SIZE,
              "sensor-database request must fit comando for the relay host name");
static_assert(sizeof(QL_FEED_PATH QL_HTTP_VERSION QL_CRLF QL_HOST_HEADER QL_HOST QL_CRLF QL_FEED_ACCEPT QL_CRLF
                         QL_FEED_LANGUAGE QL_CRLF QL_FEED_CONNECTION QL_CRLF QL_CRLF QL_CRLF) <= QL_FEED_COMMAND_SIZE,
              "feed request must fit comando for the lab host name");
static_assert(sizeof(WF_COM_SET_DNS_NAME) - 2 + sizeof(QL_DNS) <= QL_CONF_COMMAND_SIZE,
              "DNS name line must fit its buffer");

constexpr bool sameText(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}
static_assert(sameText(WF_COM_ACT_OPEN_RASP, "open " QL_HOST_RASP " 8082"), "open command names the relay host");

// Appends the pieces in order into a zeroed comando; 0 and an empty comando
// if they do not fit with the terminator.
uint32_t buildRequest(char* comando, uint32_t size, const char* const* pieces, uint32_t count) {
    memset(comando, 0, size);
    uint32_t length = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t n = strlen(pieces[i]);
        if (n >= size - length) {
            memset(comando, 0, size);
            return 0;
        }
        memcpy(comando + length, pieces[i], n);
        length += static_cast<uint32_t>(n);
    }
    return length;
}

// Sends one request or command line; the reply is discarded.
void sendDiscarding(const char* comando) {
    char bufferRespuesta[WF_RESPONSE_SIZE];
    bufferClear(bufferRespuesta, sizeof bufferRespuesta);
    wiflySendCommand(comando, bufferRespuesta, WF_DOUBLE_TIMEOUT);
    bufferClear(bufferRespuesta, sizeof bufferRespuesta);
}

// The number after the feed line's h1 tag as "%d" reads it, as a 32-bit
// pattern; 0 without one. strtoll, unlike "%d", defines what a number beyond
// the int range gives: it is held at the nearest end of the range.
uint32_t feedNumber(const char* linea) {
    int inicio = -1;
    // %n is not counted: inicio alone tells whether the mark was there.
    (void)sscanf(linea, QL_FEED_PATTERN, &inicio);
    if (inicio < 0) {
        return 0;
    }
    // The title must stand as it is written: in a format its blank would
    // take any run of white space, or none.
    const char* titulo = linea + inicio;
    if (strncmp(titulo, QL_FEED_TITLE, strlen(QL_FEED_TITLE)) != 0) {
        return 0;
    }
    const char* numero = titulo + strlen(QL_FEED_TITLE);
    char* fin = nullptr;
    long long valor = strtoll(numero, &fin, 10);
    if (fin == numero) {
        return 0;
    }
    if (valor > INT32_MAX) {
        valor = INT32_MAX;
    } else if (valor < INT32_MIN) {
        valor = INT32_MIN;
    }
    return static_cast<uint32_t>(static_cast<int32_t>(valor));
}

}  // namespace

uint32_t quelionFeedScan(char* bufferRespuesta, const char* captura) {
    uint32_t dato = 0;
    const char* p2 = QL_CRLF;
    const char* marca = QL_FEED_MARK;

    bufferClear(bufferRespuesta, QL_FEED_RESPONSE_SIZE);
    const void* end = memchr(captura, '\0', QL_FEED_RESPONSE_SIZE - 1);
    const size_t kept = end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - captura)
                                       : QL_FEED_RESPONSE_SIZE - 1;
    memcpy(bufferRespuesta, captura, kept);

    // The first line is the status line and is passed over.
    char* p1 = strtok(bufferRespuesta, p2);
    if (p1 == nullptr) {
        return 0;
    }
    while ((p1 = strtok(nullptr, p2)) != nullptr) {
        if (strncmp(p1, marca, strlen(marca)) == 0) {
            dato = feedNumber(p1);
            break;
        }
    }
    return dato;
}

void quelionValuef(char* tmp_buffer, float dato) {
    if (dato < QL_READING_MIN) {
        dato = QL_READING_MIN;
    } else if (dato > QL_READING_MAX) {
        dato = QL_READING_MAX;
    }
    bufferClear(tmp_buffer, QL_VALUE_SIZE);
    snprintf(tmp_buffer, QL_VALUE_SIZE, "%.4f", static_cast<double>(dato));
}

void quelionValue(char* tmp_buffer, uint16_t dato) {
    bufferClear(tmp_buffer, QL_VALUE_SIZE);
    snprintf(tmp_buffer, QL_VALUE_SIZE, "%d", static_cast<int>(dato));
}

uint32_t quelionStatsRequest(char* comando, uint32_t size, const char* valor, const char* host) {
    const char* const pieces[] = {QL_STATS_PATH, QL_NID,          "&ip=",   QL_LOCAL_IP, "&app=",
                                  QL_APP,        "&data=",        valor,    QL_HTTP_VERSION, QL_CRLF,
                                  QL_HOST_HEADER, host,           QL_CRLF,  QL_CRLF};
    return buildRequest(comando, size, pieces, sizeof pieces / sizeof pieces[0]);
}

uint32_t quelionBBDDRequest(char* comando, uint32_t size, uint32_t idSensor, const char* valor, const char* host) {
    char tmp_buffer[QL_VALUE_SIZE];
    bufferClear(tmp_buffer, sizeof tmp_buffer);
    // Cut on purpose: an identifier of seven or more digits gives its first six.
    if (snprintf(tmp_buffer, QL_ID_SIZE, "%lu", static_cast<unsigned long>(idSensor)) < 0) {
        tmp_buffer[0] = '\0';
    }
    const char* const pieces[] = {QL_BBDD_PATH, tmp_buffer,     "&value=", valor,   QL_HTTP_VERSION,
                                  QL_CRLF,      QL_HOST_HEADER, host,      QL_CRLF, QL_CRLF};
    return buildRequest(comando, size, pieces, sizeof pieces / sizeof pieces[0]);
}

uint32_t quelionFeedRequest(char* comando, uint32_t size, const char* host) {
    const char* const pieces[] = {QL_FEED_PATH,     QL_HTTP_VERSION, QL_CRLF,    QL_HOST_HEADER,     host,
                                  QL_CRLF,          QL_FEED_ACCEPT,  QL_CRLF,    QL_FEED_LANGUAGE,   QL_CRLF,
                                  QL_FEED_CONNECTION, QL_CRLF,       QL_CRLF,    QL_CRLF};
    return buildRequest(comando, size, pieces, sizeof pieces / sizeof pieces[0]);
}

void quelionOpen(void) {
    sendDiscarding(WF_COM_ACT_OPEN_RASP);
}

void quelionClose(void) {
    sendDiscarding(WF_COM_ACT_CLOSE);
}

void quelionSendDatof(const float* dato) {
    char comando[QL_COMMAND_SIZE];
    char tmp_buffer[QL_VALUE_SIZE];
    quelionValuef(tmp_buffer, *dato);
    if (quelionStatsRequest(comando, sizeof comando, tmp_buffer, QL_HOST_RASP) != 0) {
        sendDiscarding(comando);
    }
}

void quelionSendDato(uint16_t dato) {
    char comando[QL_COMMAND_SIZE];
    char tmp_buffer[QL_VALUE_SIZE];
    quelionValue(tmp_buffer, dato);
    if (quelionStatsRequest(comando, sizeof comando, tmp_buffer, QL_HOST_RASP) != 0) {
        sendDiscarding(comando);
    }
}

void sendDatoBBDDf(uint32_t idSensor, const float* dato) {
    char comando[QL_COMMAND_SIZE];
    char tmp_buffer[QL_VALUE_SIZE];
    quelionValuef(tmp_buffer, *dato);
    if (quelionBBDDRequest(comando, sizeof comando, idSensor, tmp_buffer, QL_HOST_RASP) != 0) {
        sendDiscarding(comando);
    }
}

void quelionConf(char* bufferRespuesta) {
    char comando[QL_CONF_COMMAND_SIZE];
    bufferClear(comando, sizeof comando);
    wiFlySetHostSettings(bufferRespuesta, comando, sizeof comando, QL_DNS);
}

uint32_t quelionGetDato(void) {
    char comando[QL_FEED_COMMAND_SIZE];
    char bufferRespuesta[QL_FEED_RESPONSE_SIZE];
    // The capture writes up to a whole receive buffer; only its head is kept.
    char captura[BUFSIZE];
    bufferClear(comando, sizeof comando);
    bufferClear(bufferRespuesta, sizeof bufferRespuesta);
    bufferClear(captura, sizeof captura);
    if (quelionFeedRequest(comando, sizeof comando, QL_HOST) == 0) {
        return 0;
    }
    wiflySendCommand(comando, captura, WF_DOUBLE_TIMEOUT);
    return quelionFeedScan(bufferRespuesta, captura);
}
