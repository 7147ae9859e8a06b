// Upload task: one complete upload cycle per reading taken from the queue.
#include "FreeRTOS.h"
#include "config.h"
#include "main.h"
#include "queue.h"
#include "quelion.h"
#include "task.h"
#include "traceOut.h"

void vRunSendDataSensors(void* pvParameters) {
    (void)pvParameters;
    const portTickType xTicksToWait = 60000;

    for (;;) {
        float num = 0;
        const portBASE_TYPE xStatus = xQueueReceive(xQueueCola, &num, xTicksToWait);
        if (xStatus == pdPASS) {
            traceOutFloat("Recibido de la cola Sensor Temperatura --> %.2f Grados Centigrados", num);
            serverConf();
            quelionOpen();
            quelionSendDatof(&num);
            sendDatoBBDDf(adc_result[SENSOR_TEMPERATURA][0], &num);
            traceOutFloat("Enviado Sensor Temperatura --> %.2f Grados Centigrados", num);
            quelionClose();
        } else {
            traceOut("No se recibe ningun dato de la cola");
        }
    }
}
