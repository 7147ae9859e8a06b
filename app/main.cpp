// Application start-up: sensor tables, console, reading queue, the two
// tasks, then the kernel.
#include "main.h"

#include "task.h"
#include "traceOut.h"

#define LONGITUD_COLA 5
#define PRIORIDAD_LECTURA 2
#define PRIORIDAD_ENVIO 3
#define PILA_TAREA 500

int32_t idsSensores[NUM_SENSORES];
uint32_t adc_result[NUM_SENSORES][2];
float voltage;
float temperatura;
xQueueHandle xQueueCola;

int main(void) {
    idsSensores[0] = ID_SENSOR_TEMPERATURA;
    for (int i = 1; i < NUM_SENSORES; i++) idsSensores[i] = 0;
    for (int i = 0; i < NUM_SENSORES; i++) adc_result[i][0] = (uint32_t)idsSensores[i];

    traceOutInit();
    traceOut("Arrancando Sistema Adquisicion Boya ....");

    xQueueCola = xQueueCreate(LONGITUD_COLA, sizeof(float));
    if (xQueueCola != NULL) {
        xTaskCreate(vRunReadSensors, "Tarea Lectura Sensores Boya", PILA_TAREA, NULL, PRIORIDAD_LECTURA, NULL);
        xTaskCreate(vRunSendDataSensors, "Tarea Envio Sensores Boya", PILA_TAREA, NULL, PRIORIDAD_ENVIO, NULL);
    } else {
        traceOut("No se ha podido crear la cola para el intercambio de lecturas sensores entre tareas.");
    }

    vTaskStartScheduler();
    for (;;) {
    }
}

void vApplicationIdleHook(void) {}

void vApplicationTickHook(void) {}

void vApplicationMallocFailedHook(void) {
    for (;;) {
    }
}
