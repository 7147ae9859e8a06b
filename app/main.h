// Shared state of the acquisition application and its two tasks.
#pragma once

#include <stdint.h>

#include "FreeRTOS.h"
#include "queue.h"

#define NUM_SENSORES 5
#define SENSOR_TEMPERATURA 0
#define ID_SENSOR_TEMPERATURA 5

extern int32_t idsSensores[NUM_SENSORES];
// Per slot: element 0 the sensor identifier, element 1 its last raw sample.
extern uint32_t adc_result[NUM_SENSORES][2];
extern float voltage;
extern float temperatura;
extern xQueueHandle xQueueCola;

void vRunReadSensors(void* pvParameters);
void vRunSendDataSensors(void* pvParameters);
