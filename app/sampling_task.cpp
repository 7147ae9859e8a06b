// Sampling task: one temperature sample per 60 000-tick period, logged and
// queued for the upload task.
#include "FreeRTOS.h"
#include "SerOut.h"
#include "adc.h"
#include "main.h"
#include "queue.h"
#include "task.h"
#include "traceOut.h"

#define PERIODO_MUESTREO_MS 60000
#define PAUSA_ENVIO_MS 100
#define ESPERA_COLA_TICKS 10
#define RELOJ_ADC_HZ 2000000
#define CANAL_TEMPERATURA 0
#define VREF_MV 3300.0
#define CUENTAS_ADC 4095.0f
#define OFFSET_SENSOR_MV 500.0f
#define MV_POR_GRADO 10.0f

void vRunReadSensors(void* pvParameters) {
    (void)pvParameters;
    portTickType xLastWakeTime = xTaskGetTickCount();

    ADCInit(RELOJ_ADC_HZ);
    for (;;) {
        const uint32_t valor = ADC0Read(CANAL_TEMPERATURA);
        adc_result[SENSOR_TEMPERATURA][1] = valor;
        // The product is exact in double; the rest runs in float.
        voltage = (float)((double)valor * VREF_MV) / CUENTAS_ADC;
        temperatura = (voltage - OFFSET_SENSOR_MV) / MV_POR_GRADO;
        traceOutFloat("Leido Sensor Temperatura --> %.2f Grados Centigrados", temperatura);
        delayMs(PAUSA_ENVIO_MS);

        if (valor == 0 || xQueueCola == NULL) continue;

        if (xQueueSendToBack(xQueueCola, &temperatura, ESPERA_COLA_TICKS) == pdPASS) {
            delayMsUntil(PERIODO_MUESTREO_MS, &xLastWakeTime);
        } else {
            traceOut("Error -> No se ha podido añadir nuevo dato a la cola, aun despues de 10 ticks.");
        }
    }
}
