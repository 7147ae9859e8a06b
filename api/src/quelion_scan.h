// The feed reply scan of the server client, apart from the query that sends
// the request, so that it can be tried on any captured text.
#pragma once

#include <stdint.h>

// Keeps the first QL_FEED_RESPONSE_SIZE - 1 characters of the zero-terminated
// capture in bufferRespuesta (QL_FEED_RESPONSE_SIZE bytes) and returns the
// feed value found there, or 0.
uint32_t quelionFeedScan(char* bufferRespuesta, const char* captura);
