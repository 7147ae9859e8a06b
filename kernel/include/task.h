// Tasks, the scheduler, delays and the tick.
#ifndef TASK_H
#define TASK_H

#include "FreeRTOS.h"
#include "list.h"

typedef void* xTaskHandle;

typedef struct xTIME_OUT {
    portBASE_TYPE xOverflowCount;
    portTickType xTimeOnEntering;
} xTimeOutType;

typedef struct xMEMORY_REGION {
    void* pvBaseAddress;
    unsigned long ulLengthInBytes;
    unsigned long ulParameters;
} xMemoryRegion;

#define tskIDLE_PRIORITY ((unsigned portBASE_TYPE)0U)
#define tskSTACK_FILL_BYTE (0xA5U)
#define tskIDLE_TASK_NAME "IDLE"

#define taskYIELD() portYIELD()
#define taskENTER_CRITICAL() portENTER_CRITICAL()
#define taskEXIT_CRITICAL() portEXIT_CRITICAL()
#define taskDISABLE_INTERRUPTS() portDISABLE_INTERRUPTS()
#define taskENABLE_INTERRUPTS() portENABLE_INTERRUPTS()

#define taskSCHEDULER_NOT_STARTED 0
#define taskSCHEDULER_RUNNING 1
#define taskSCHEDULER_SUSPENDED 2

signed portBASE_TYPE xTaskGenericCreate(pdTASK_CODE pxTaskCode, const signed char* const pcName,
                                        unsigned short usStackDepth, void* pvParameters,
                                        unsigned portBASE_TYPE uxPriority, xTaskHandle* pxCreatedTask,
                                        portSTACK_TYPE* puxStackBuffer, const xMemoryRegion* const xRegions);

#define xTaskCreate(pvTaskCode, pcName, usStackDepth, pvParameters, uxPriority, pxCreatedTask)           \
    xTaskGenericCreate((pvTaskCode), reinterpret_cast<const signed char*>(pcName), (usStackDepth),     \
                       (pvParameters), (uxPriority), (pxCreatedTask), NULL, NULL)

void vTaskDelete(xTaskHandle pxTaskToDelete);
void vTaskDelay(portTickType xTicksToDelay);
void vTaskDelayUntil(portTickType* const pxPreviousWakeTime, portTickType xTimeIncrement);
unsigned portBASE_TYPE uxTaskPriorityGet(xTaskHandle pxTask);
void vTaskPrioritySet(xTaskHandle pxTask, unsigned portBASE_TYPE uxNewPriority);
void vTaskSuspend(xTaskHandle pxTaskToSuspend);
void vTaskResume(xTaskHandle pxTaskToResume);
portBASE_TYPE xTaskResumeFromISR(xTaskHandle pxTaskToResume);

void vTaskStartScheduler(void);
void vTaskEndScheduler(void);
void vTaskSuspendAll(void);
signed portBASE_TYPE xTaskResumeAll(void);
portBASE_TYPE xTaskGetSchedulerState(void);

portTickType xTaskGetTickCount(void);
portTickType xTaskGetTickCountFromISR(void);
unsigned portBASE_TYPE uxTaskGetNumberOfTasks(void);
signed char* pcTaskGetTaskName(xTaskHandle xTaskToQuery);
unsigned portBASE_TYPE uxTaskGetStackHighWaterMark(xTaskHandle xTask);
xTaskHandle xTaskGetCurrentTaskHandle(void);

// Port interface (see portable.h).
extern "C" void* volatile pxCurrentTCB;
extern "C" void vTaskSwitchContext(void);
extern "C" portBASE_TYPE xTaskIncrementTick(void);
void vTaskStepTick(portTickType xTicksToJump);
portTickType xTaskGetExpectedIdleTime(void);

// Used by the queues.
void vTaskPlaceOnEventList(xList* const pxEventList, portTickType xTicksToWait);
signed portBASE_TYPE xTaskRemoveFromEventList(const xList* const pxEventList);
void vTaskSetTimeOutState(xTimeOutType* const pxTimeOut);
portBASE_TYPE xTaskCheckForTimeOut(xTimeOutType* const pxTimeOut, portTickType* const pxTicksToWait);
void vTaskMissedYield(void);
void vTaskPriorityInherit(xTaskHandle pxMutexHolder);
void vTaskPriorityDisinherit(xTaskHandle pxMutexHolder);

#endif
