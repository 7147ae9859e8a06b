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
    float num;
    portBASE_TYPE xStatus;
    const portTickType xTicksToWait = 60000;

    for (;;) {
        xStatus = xQueueReceive(xQueueCola, &num, xTicksToWait);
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
