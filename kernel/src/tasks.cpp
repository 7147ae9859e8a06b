// The scheduler: ready lists by priority, delayed lists for the two halves
// of the 32-bit tick count, and the tick.
#include <string.h>

#include "FreeRTOS.h"
#include "task.h"
#include "tcb.h"

extern "C" {
// Decides which task runs next by moving each task's two list items between shared state lists,
// then pointing pxCurrentTCB at a task from the highest non-empty ready list. The generic item
// records whether a task is ready, delayed, suspended or awaiting termination; the event item
// links it to a queue's waiting list or to the pending-ready list. Task-level calls such as
// vTaskDelay change the lists inside a critical section and request a yield, and
// vTaskSwitchContext then makes the choice. Ticks and wake-ups that arrive while the scheduler is
// suspended are held back until the outermost xTaskResumeAll replays them.
void* volatile pxCurrentTCB = NULL;
}

namespace {

// A context frame of the Cortex-M3 takes 16 words; no task gets less.
constexpr unsigned short tskMINIMUM_STACK_DEPTH = 16;

xList pxReadyTasksLists[configMAX_PRIORITIES];
xList xDelayedTaskList1;
xList xDelayedTaskList2;
xList* pxDelayedTaskList;
xList* pxOverflowDelayedTaskList;
// Linked through the event item, because a task waiting here still has its generic item in a
// delayed or suspended list.
xList xPendingReadyList;
// Deleted tasks stay here, still allocated and still counted, until the idle task frees them.
xList xTasksWaitingTermination;
xList xSuspendedTaskList;

volatile unsigned portBASE_TYPE uxTasksDeleted;
unsigned portBASE_TYPE uxCurrentNumberOfTasks;
volatile portTickType xTickCount;
// Upper bound on the highest ready priority: adding a task raises it and only
// prvSelectHighestPriorityTask lowers it, so between switches the list it names may be empty.
unsigned portBASE_TYPE uxTopReadyPriority;
signed portBASE_TYPE xSchedulerRunning;
// Nesting depth, not a flag: two vTaskSuspendAll calls need two xTaskResumeAll calls before
// switching resumes.
unsigned portBASE_TYPE uxSchedulerSuspended;
unsigned portBASE_TYPE uxMissedTicks;
portBASE_TYPE xMissedYield;
portBASE_TYPE xNumOfOverflows;
unsigned portBASE_TYPE uxTaskNumber;

tskTCB* prvCurrent() { return static_cast<tskTCB*>(pxCurrentTCB); }

// NULL means the running task, so the result is still NULL when no task is current; callers check
// for that.
tskTCB* prvGetTCBFromHandle(xTaskHandle h) { return h == NULL ? prvCurrent() : static_cast<tskTCB*>(h); }

unsigned portBASE_TYPE prvCurrentPriority() {
    tskTCB* const pxTCB = prvCurrent();
    return pxTCB == NULL ? tskIDLE_PRIORITY : pxTCB->uxPriority;
}

void prvYieldIfRunning() {
    if (xSchedulerRunning != pdFALSE) portYIELD_WITHIN_API();
}

void prvAddTaskToReadyQueue(tskTCB* pxTCB) {
    if (pxTCB->uxPriority > uxTopReadyPriority) uxTopReadyPriority = pxTCB->uxPriority;
    vListInsertEnd(&pxReadyTasksLists[pxTCB->uxPriority], &pxTCB->xGenericListItem);
    traceMOVED_TASK_TO_READY_STATE(pxTCB);
}

void prvInitialiseTaskLists() {
    for (unsigned portBASE_TYPE uxPriority = 0; uxPriority < configMAX_PRIORITIES; ++uxPriority) {
        vListInitialise(&pxReadyTasksLists[uxPriority]);
    }
    vListInitialise(&xDelayedTaskList1);
    vListInitialise(&xDelayedTaskList2);
    vListInitialise(&xPendingReadyList);
    vListInitialise(&xTasksWaitingTermination);
    vListInitialise(&xSuspendedTaskList);
    pxDelayedTaskList = &xDelayedTaskList1;
    pxOverflowDelayedTaskList = &xDelayedTaskList2;
}

// Walks down from the upper bound to the first non-empty list. Taking the next entry advances that
// list's own index, which gives tasks of equal priority their turns. If no task is ready,
// pxCurrentTCB keeps its value.
void prvSelectHighestPriorityTask() {
    while (listLIST_IS_EMPTY(&pxReadyTasksLists[uxTopReadyPriority]) && uxTopReadyPriority > 0) --uxTopReadyPriority;
    if (!listLIST_IS_EMPTY(&pxReadyTasksLists[uxTopReadyPriority])) {
        listGET_OWNER_OF_NEXT_ENTRY(pxCurrentTCB, &pxReadyTasksLists[uxTopReadyPriority]);
    }
}

// Moves the running task from the ready list to the delayed lists. Wake
// times that wrapped past 0 wait in the overflow list until the tick count
// wraps too.
void prvAddCurrentTaskToDelayedList(portTickType xTimeToWake) {
    tskTCB* const pxTCB = prvCurrent();
    uxListRemove(&pxTCB->xGenericListItem);
    // The wake time must be set before the insert, since vListInsert sorts by it and the tick
    // handler looks only at the head.
    listSET_LIST_ITEM_VALUE(&pxTCB->xGenericListItem, xTimeToWake);
    // At tick 0xFFFFFFF0 a delay of 0x20 gives wake time 0x10, which is below the tick count and
    // so goes to the overflow list.
    if (xTimeToWake < xTickCount) {
        vListInsert(pxOverflowDelayedTaskList, &pxTCB->xGenericListItem);
    } else {
        vListInsert(pxDelayedTaskList, &pxTCB->xGenericListItem);
    }
    traceTASK_LEFT_READY_STATE(pxTCB);
}

// Called when the tick count wraps. The delayed list is empty by then, as its wake times were all
// reached before the wrap, so it can serve as the new overflow list.
void prvSwitchDelayedLists() {
    xList* const pxTemp = pxDelayedTaskList;
    pxDelayedTaskList = pxOverflowDelayedTaskList;
    pxOverflowDelayedTaskList = pxTemp;
    ++xNumOfOverflows;
}

// Ticks from now until the first delayed task is due; portMAX_DELAY if none.
portTickType prvTicksToNextUnblock() {
    if (!listLIST_IS_EMPTY(pxDelayedTaskList)) {
        return listGET_LIST_ITEM_VALUE(listGET_HEAD_ENTRY(pxDelayedTaskList)) - xTickCount;
    }
    if (!listLIST_IS_EMPTY(pxOverflowDelayedTaskList)) {
        // Unsigned subtraction stays right across the wrap: wake time 0x10 less tick 0xFFFFFFF0 is
        // 0x20 ticks.
        return listGET_LIST_ITEM_VALUE(listGET_HEAD_ENTRY(pxOverflowDelayedTaskList)) - xTickCount;
    }
    return portMAX_DELAY;
}

void prvDeleteTCB(tskTCB* pxTCB) {
    if (pxTCB->ucStackIsStatic == 0) vPortFree(pxTCB->pxStack);
    vPortFree(pxTCB);
}

// Runs in the idle task because a task that deletes itself still needs its stack until it is
// switched out. The record is unlinked inside the critical section, and the memory is freed after
// it to keep interrupts masked only briefly.
void prvCheckTasksWaitingTermination() {
    while (uxTasksDeleted > 0) {
        taskENTER_CRITICAL();
        tskTCB* const pxTCB = static_cast<tskTCB*>(listGET_OWNER_OF_HEAD_ENTRY(&xTasksWaitingTermination));
        uxListRemove(&pxTCB->xGenericListItem);
        --uxCurrentNumberOfTasks;
        uxTasksDeleted = uxTasksDeleted - 1;
        taskEXIT_CRITICAL();
        prvDeleteTCB(pxTCB);
    }
}

void prvIdleTask(void*) {
    for (;;) {
        prvCheckTasksWaitingTermination();
#if configUSE_PREEMPTION == 0 || configIDLE_SHOULD_YIELD == 1
        if (listCURRENT_LIST_LENGTH(&pxReadyTasksLists[tskIDLE_PRIORITY]) > 1) taskYIELD();
#endif
#if configUSE_IDLE_HOOK == 1
        vApplicationIdleHook();
#endif
        portIDLE_WAIT(xTaskGetExpectedIdleTime());
    }
}

// Takes the task off its state list and off any queue's waiting list.
void prvDetach(tskTCB* pxTCB) {
    uxListRemove(&pxTCB->xGenericListItem);
    // A NULL container means the item is in no list, and removing it then would follow an invalid
    // pointer.
    if (pxTCB->xEventListItem.pvContainer != NULL) uxListRemove(&pxTCB->xEventListItem);
}

void prvUnblock(tskTCB* pxTCB) {
    prvDetach(pxTCB);
    prvAddTaskToReadyQueue(pxTCB);
}

// Readies a task that waits on no queue; while the scheduler is suspended it
// waits in the pending-ready list instead.
void prvReadyOrPend(tskTCB* pxTCB) {
    if (uxSchedulerSuspended == 0) {
        uxListRemove(&pxTCB->xGenericListItem);
        prvAddTaskToReadyQueue(pxTCB);
    } else {
        // Only the event item is used, so the caller must have taken it off any other list first.
        // The generic item stays where it is until xTaskResumeAll calls prvUnblock, which removes
        // both.
        vListInsertEnd(&xPendingReadyList, &pxTCB->xEventListItem);
    }
}

}  // namespace

// Allocates the record and, unless the caller passes a buffer, the stack, then fills both in
// before the critical section makes the task visible to the scheduler. A priority above the top is
// lowered to it, not refused: with 5 priorities, 9 becomes 4.
signed portBASE_TYPE xTaskGenericCreate(pdTASK_CODE pxTaskCode, const signed char* const pcName,
                                        unsigned short usStackDepth, void* pvParameters,
                                        unsigned portBASE_TYPE uxPriority, xTaskHandle* pxCreatedTask,
                                        portSTACK_TYPE* puxStackBuffer, const xMemoryRegion* const xRegions) {
    (void)xRegions;
    if (pxTaskCode == NULL || usStackDepth < tskMINIMUM_STACK_DEPTH) return errCOULD_NOT_ALLOCATE_REQUIRED_MEMORY;
    if (uxPriority >= configMAX_PRIORITIES) uxPriority = configMAX_PRIORITIES - 1;

    tskTCB* const pxNewTCB = static_cast<tskTCB*>(pvPortMalloc(sizeof(tskTCB)));
    if (pxNewTCB == NULL) return errCOULD_NOT_ALLOCATE_REQUIRED_MEMORY;
    pxNewTCB->ucStackIsStatic = puxStackBuffer != NULL ? 1 : 0;
    pxNewTCB->pxStack = puxStackBuffer != NULL
                            ? puxStackBuffer
                            : static_cast<portSTACK_TYPE*>(pvPortMalloc(usStackDepth * sizeof(portSTACK_TYPE)));
    if (pxNewTCB->pxStack == NULL) {
        // The record is the only thing allocated at this point, so freeing it undoes the call
        // completely.
        vPortFree(pxNewTCB);
        return errCOULD_NOT_ALLOCATE_REQUIRED_MEMORY;
    }
    // The fill pattern is what uxTaskGetStackHighWaterMark later counts, so it has to be laid down
    // before the first frame is built.
    memset(pxNewTCB->pxStack, tskSTACK_FILL_BYTE, usStackDepth * sizeof(portSTACK_TYPE));

    size_t x = 0;
    if (pcName != NULL) {
        // Stops one short of the array to leave room for the terminator; longer names are cut, and
        // a NULL name becomes an empty string.
        for (; x < configMAX_TASK_NAME_LEN - 1 && pcName[x] != 0; ++x) pxNewTCB->pcTaskName[x] = pcName[x];
    }
    pxNewTCB->pcTaskName[x] = 0;
    pxNewTCB->uxPriority = uxPriority;
    pxNewTCB->uxBasePriority = uxPriority;
    vListInitialiseItem(&pxNewTCB->xGenericListItem);
    vListInitialiseItem(&pxNewTCB->xEventListItem);
    listSET_LIST_ITEM_OWNER(&pxNewTCB->xGenericListItem, pxNewTCB);
    listSET_LIST_ITEM_OWNER(&pxNewTCB->xEventListItem, pxNewTCB);
    // Event lists sort in ascending order, so the priority is inverted to put the most urgent
    // waiter at the head: with 5 priorities, priority 4 gets value 1 and priority 0 gets value 5.
    listSET_LIST_ITEM_VALUE(&pxNewTCB->xEventListItem, configMAX_PRIORITIES - uxPriority);

    portSTACK_TYPE* pxTopOfStack = pxNewTCB->pxStack + (usStackDepth - 1);
    // Rounds down, never up, so the aligned address cannot pass the end of the stack. With 8-byte
    // alignment, a last word at 0x2000023C gives 0x20000238.
    pxTopOfStack = reinterpret_cast<portSTACK_TYPE*>(reinterpret_cast<uintptr_t>(pxTopOfStack) &
                                                     ~static_cast<uintptr_t>(portBYTE_ALIGNMENT - 1));
    pxNewTCB->pxTopOfStack = pxPortInitialiseStack(pxTopOfStack, pxTaskCode, pvParameters);

    taskENTER_CRITICAL();
    ++uxCurrentNumberOfTasks;
    // The lists are set up with the first task, and this must precede prvAddTaskToReadyQueue
    // below.
    if (uxCurrentNumberOfTasks == 1) prvInitialiseTaskLists();
    // Before the start, the current task follows the highest priority created so far, and the
    // latest one wins a tie.
    if (pxCurrentTCB == NULL || (xSchedulerRunning == pdFALSE && prvCurrentPriority() <= uxPriority)) {
        pxCurrentTCB = pxNewTCB;
    }
    pxNewTCB->uxTCBNumber = uxTaskNumber++;
    prvAddTaskToReadyQueue(pxNewTCB);
    // Stored before the yield, so the handle is already valid if the new task runs ahead of its
    // creator.
    if (pxCreatedTask != NULL) *pxCreatedTask = pxNewTCB;
    if (xSchedulerRunning != pdFALSE && prvCurrentPriority() < uxPriority) portYIELD_WITHIN_API();
    taskEXIT_CRITICAL();
    return pdPASS;
}

// Only moves the task to the termination list; prvCheckTasksWaitingTermination releases the memory
// later. Memory therefore comes back only once the idle task gets to run.
void vTaskDelete(xTaskHandle pxTaskToDelete) {
    taskENTER_CRITICAL();
    tskTCB* const pxTCB = prvGetTCBFromHandle(pxTaskToDelete);
    if (pxTCB != NULL) {
        prvDetach(pxTCB);
        vListInsertEnd(&xTasksWaitingTermination, &pxTCB->xGenericListItem);
        traceTASK_LEFT_READY_STATE(pxTCB);
        uxTasksDeleted = uxTasksDeleted + 1;
        if (pxTCB == prvCurrent()) prvYieldIfRunning();
    }
    taskEXIT_CRITICAL();
}

// The wake time counts from now, so a loop built on this drifts by its own run time;
// vTaskDelayUntil avoids that. A delay of 0 leaves the task ready and merely lets others of its
// priority run.
void vTaskDelay(portTickType xTicksToDelay) {
    if (xSchedulerRunning == pdFALSE) return;
    taskENTER_CRITICAL();
    if (xTicksToDelay > 0) prvAddCurrentTaskToDelayedList(xTickCount + xTicksToDelay);
    portYIELD_WITHIN_API();
    taskEXIT_CRITICAL();
}

// Delays to a fixed grid instead of from the present tick. With a previous wake of 1000 and an
// increment of 10, a call at tick 1004 waits until 1010; a call at 1012 does not wait, but still
// stores 1010, so the next target is 1020.
void vTaskDelayUntil(portTickType* const pxPreviousWakeTime, portTickType xTimeIncrement) {
    if (pxPreviousWakeTime == NULL) return;
    taskENTER_CRITICAL();
    const portTickType xTimeToWake = *pxPreviousWakeTime + xTimeIncrement;
    bool xShouldDelay = false;
    if (xTickCount < *pxPreviousWakeTime) {
        // The tick count wrapped since the last wake: only a wake time that
        // wrapped as well and is still ahead makes the task wait.
        xShouldDelay = xTimeToWake < *pxPreviousWakeTime && xTimeToWake > xTickCount;
    } else {
        // With no wrap since the last wake, a wake time below the previous one has itself wrapped
        // and therefore lies ahead.
        xShouldDelay = xTimeToWake < *pxPreviousWakeTime || xTimeToWake > xTickCount;
    }
    *pxPreviousWakeTime = xTimeToWake;
    if (xShouldDelay && xSchedulerRunning != pdFALSE) prvAddCurrentTaskToDelayedList(xTimeToWake);
    prvYieldIfRunning();
    taskEXIT_CRITICAL();
}

unsigned portBASE_TYPE uxTaskPriorityGet(xTaskHandle pxTask) {
    taskENTER_CRITICAL();
    tskTCB* const pxTCB = prvGetTCBFromHandle(pxTask);
    const unsigned portBASE_TYPE uxReturn = pxTCB != NULL ? pxTCB->uxPriority : tskIDLE_PRIORITY;
    taskEXIT_CRITICAL();
    return uxReturn;
}

// Sets the base priority, and the effective one where inheritance allows. For a task with base 1
// lent priority 3, setting 2 changes only the base, while setting 4 changes both.
void vTaskPrioritySet(xTaskHandle pxTask, unsigned portBASE_TYPE uxNewPriority) {
    if (uxNewPriority >= configMAX_PRIORITIES) uxNewPriority = configMAX_PRIORITIES - 1;
    taskENTER_CRITICAL();
    tskTCB* const pxTCB = prvGetTCBFromHandle(pxTask);
    if (pxTCB != NULL && pxTCB->uxBasePriority != uxNewPriority) {
        const unsigned portBASE_TYPE uxOldPriority = pxTCB->uxPriority;
        // A priority raised by inheritance stays until the mutex is given,
        // unless the new one is higher still.
        if (pxTCB->uxBasePriority == pxTCB->uxPriority || uxNewPriority > pxTCB->uxPriority) {
            pxTCB->uxPriority = uxNewPriority;
        }
        pxTCB->uxBasePriority = uxNewPriority;
        listSET_LIST_ITEM_VALUE(&pxTCB->xEventListItem, configMAX_PRIORITIES - pxTCB->uxPriority);
        // The old priority picks the list to test, since the item is still queued under it. A
        // blocked task is in no ready list and takes up its new priority when it is next readied.
        if (listIS_CONTAINED_WITHIN(&pxReadyTasksLists[uxOldPriority], &pxTCB->xGenericListItem)) {
            uxListRemove(&pxTCB->xGenericListItem);
            prvAddTaskToReadyQueue(pxTCB);
        }
        // Lowering the running task may let another one in; any other task matters only if it now
        // ranks above the running one.
        const bool xYield = pxTCB == prvCurrent() ? pxTCB->uxPriority < uxOldPriority
                                                  : pxTCB->uxPriority > prvCurrentPriority();
        if (xYield) prvYieldIfRunning();
    }
    taskEXIT_CRITICAL();
}

void vTaskSuspend(xTaskHandle pxTaskToSuspend) {
    taskENTER_CRITICAL();
    tskTCB* const pxTCB = prvGetTCBFromHandle(pxTaskToSuspend);
    if (pxTCB != NULL) {
        prvDetach(pxTCB);
        vListInsertEnd(&xSuspendedTaskList, &pxTCB->xGenericListItem);
        traceTASK_LEFT_READY_STATE(pxTCB);
        if (pxTCB == prvCurrent()) {
            if (xSchedulerRunning != pdFALSE) {
                portYIELD_WITHIN_API();
            } else {
                // Clearing it first leaves NULL when no other task is ready, which vTaskResume and
                // xTaskGenericCreate take as a vacancy to fill.
                pxCurrentTCB = NULL;
                prvSelectHighestPriorityTask();
            }
        }
    }
    taskEXIT_CRITICAL();
}

namespace {
// Suspended by vTaskSuspend, not blocked without time-out on a queue.
bool prvTaskIsSuspended(const tskTCB* pxTCB) {
    // Both kinds of task share this list, so the event item tells them apart. A task already moved
    // to the pending-ready list also fails the test, so a second resume from an interrupt does not
    // insert it twice.
    return listIS_CONTAINED_WITHIN(&xSuspendedTaskList, &pxTCB->xGenericListItem) &&
           pxTCB->xEventListItem.pvContainer == NULL;
}
}  // namespace

void vTaskResume(xTaskHandle pxTaskToResume) {
    tskTCB* const pxTCB = static_cast<tskTCB*>(pxTaskToResume);
    if (pxTCB == NULL) return;
    taskENTER_CRITICAL();
    // Resuming does not nest: one call undoes any number of suspends, and a task that is not
    // suspended is left alone.
    if (pxTCB != prvCurrent() && prvTaskIsSuspended(pxTCB)) {
        uxListRemove(&pxTCB->xGenericListItem);
        prvAddTaskToReadyQueue(pxTCB);
        if (pxCurrentTCB == NULL) pxCurrentTCB = pxTCB;
        if (pxTCB->uxPriority >= prvCurrentPriority()) prvYieldIfRunning();
    }
    taskEXIT_CRITICAL();
}

portBASE_TYPE xTaskResumeFromISR(xTaskHandle pxTaskToResume) {
    tskTCB* const pxTCB = static_cast<tskTCB*>(pxTaskToResume);
    portBASE_TYPE xYieldRequired = pdFALSE;
    if (pxTCB == NULL) return xYieldRequired;
    const uint32_t ulMask = portSET_INTERRUPT_MASK_FROM_ISR();
    if (prvTaskIsSuspended(pxTCB)) {
        // No switch is asked for while the scheduler is suspended; xTaskResumeAll makes that
        // decision when it empties the pending list.
        if (uxSchedulerSuspended == 0 && pxTCB->uxPriority >= prvCurrentPriority()) xYieldRequired = pdTRUE;
        prvReadyOrPend(pxTCB);
    }
    portCLEAR_INTERRUPT_MASK_FROM_ISR(ulMask);
    return xYieldRequired;
}

// Creates the idle task first, so there is a task to run even when all others block. If that
// fails, the function returns with the scheduler not started.
void vTaskStartScheduler(void) {
    const signed portBASE_TYPE xReturn =
        xTaskCreate(prvIdleTask, tskIDLE_TASK_NAME, configMINIMAL_STACK_SIZE, NULL, tskIDLE_PRIORITY, NULL);
    if (xReturn != pdPASS) return;
    // No tick may arrive before the first task runs; the port drops the mask.
    portDISABLE_INTERRUPTS();
    xSchedulerRunning = pdTRUE;
    xTickCount = 0;
    // Starts the search from the top, so the selection below passes over each list down to the
    // first ready task.
    uxTopReadyPriority = configMAX_PRIORITIES - 1;
    prvSelectHighestPriorityTask();
    traceTASK_SWITCHED_IN();
    xPortStartScheduler();
}

void vTaskEndScheduler(void) {
    portDISABLE_INTERRUPTS();
    xSchedulerRunning = pdFALSE;
    vPortEndScheduler();
}

void vTaskSuspendAll(void) {
    taskENTER_CRITICAL();
    ++uxSchedulerSuspended;
    taskEXIT_CRITICAL();
}

// Undoes one vTaskSuspendAll; the outermost call catches up on what was held back. Returns pdTRUE
// if it has already requested a yield, so the caller need not ask for another.
signed portBASE_TYPE xTaskResumeAll(void) {
    signed portBASE_TYPE xAlreadyYielded = pdFALSE;
    taskENTER_CRITICAL();
    if (uxSchedulerSuspended > 0) --uxSchedulerSuspended;
    if (uxSchedulerSuspended == 0 && uxCurrentNumberOfTasks > 0) {
        bool xYieldRequired = false;
        // Pending tasks go first: prvUnblock takes them off the delayed list, so the tick replay
        // below does not meet them there.
        while (!listLIST_IS_EMPTY(&xPendingReadyList)) {
            tskTCB* const pxTCB = static_cast<tskTCB*>(listGET_OWNER_OF_HEAD_ENTRY(&xPendingReadyList));
            prvUnblock(pxTCB);
            if (pxTCB->uxPriority >= prvCurrentPriority()) xYieldRequired = true;
        }
        // Each missed tick is replayed singly, so delayed tasks wake in order and a wrap is
        // noticed. The count drops only after the call, as xTaskIncrementTick reads a non-zero
        // count as a replay and skips the tick hook.
        while (uxMissedTicks > 0) {
            if (xTaskIncrementTick() != pdFALSE) xYieldRequired = true;
            --uxMissedTicks;
        }
        if ((xYieldRequired || xMissedYield != pdFALSE) && xSchedulerRunning != pdFALSE) {
            xAlreadyYielded = pdTRUE;
            xMissedYield = pdFALSE;
            portYIELD_WITHIN_API();
        }
    }
    taskEXIT_CRITICAL();
    return xAlreadyYielded;
}

portBASE_TYPE xTaskGetSchedulerState(void) {
    if (xSchedulerRunning == pdFALSE) return taskSCHEDULER_NOT_STARTED;
    return uxSchedulerSuspended == 0 ? taskSCHEDULER_RUNNING : taskSCHEDULER_SUSPENDED;
}

portTickType xTaskGetTickCount(void) {
    taskENTER_CRITICAL();
    const portTickType xTicks = xTickCount;
    taskEXIT_CRITICAL();
    return xTicks;
}

portTickType xTaskGetTickCountFromISR(void) { return xTickCount; }

unsigned portBASE_TYPE uxTaskGetNumberOfTasks(void) { return uxCurrentNumberOfTasks; }

signed char* pcTaskGetTaskName(xTaskHandle xTaskToQuery) {
    tskTCB* const pxTCB = prvGetTCBFromHandle(xTaskToQuery);
    return pxTCB != NULL ? pxTCB->pcTaskName : NULL;
}

// Returns the smallest amount of stack left free so far, in words: with 4-byte words, 130
// untouched bytes give 32. The saved top of stack bounds the scan.
unsigned portBASE_TYPE uxTaskGetStackHighWaterMark(xTaskHandle xTask) {
    const tskTCB* const pxTCB = prvGetTCBFromHandle(xTask);
    if (pxTCB == NULL) return 0;
    // The stack grows down: untouched paint lies above its lowest word.
    const unsigned char* pucByte = reinterpret_cast<const unsigned char*>(pxTCB->pxStack);
    // The top of stack is volatile for the context switch; only its value is used.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast)
    const unsigned char* const pucTop = reinterpret_cast<const unsigned char*>(const_cast<const portSTACK_TYPE*>(pxTCB->pxTopOfStack));
    unsigned portBASE_TYPE uxCount = 0;
    while (pucByte < pucTop && *pucByte == tskSTACK_FILL_BYTE) {
        ++pucByte;
        ++uxCount;
    }
    return uxCount / sizeof(portSTACK_TYPE);
}

xTaskHandle xTaskGetCurrentTaskHandle(void) { return pxCurrentTCB; }

extern "C" void vTaskSwitchContext(void) {
    // The request is remembered instead of lost; xTaskResumeAll or a later tick acts on it.
    if (uxSchedulerSuspended != 0) {
        xMissedYield = pdTRUE;
        return;
    }
    xMissedYield = pdFALSE;
    prvSelectHighestPriorityTask();
    traceTASK_SWITCHED_IN();
}

// Advances time by one tick and returns pdTRUE if a switch is due. It takes no critical section
// itself, and xTaskResumeAll calls it from within one.
extern "C" portBASE_TYPE xTaskIncrementTick(void) {
    portBASE_TYPE xSwitchRequired = pdFALSE;
    if (uxSchedulerSuspended == 0) {
        xTickCount = xTickCount + 1;
        // The swap has to come before the loop below, so that wake times which wrapped are
        // compared with the wrapped tick count.
        if (xTickCount == 0) prvSwitchDelayedLists();
        while (!listLIST_IS_EMPTY(pxDelayedTaskList)) {
            xListItem* const pxHead = listGET_HEAD_ENTRY(pxDelayedTaskList);
            // The list is sorted by wake time, so the first task not yet due ends the search.
            if (listGET_LIST_ITEM_VALUE(pxHead) > xTickCount) break;
            tskTCB* const pxTCB = static_cast<tskTCB*>(listGET_LIST_ITEM_OWNER(pxHead));
            prvUnblock(pxTCB);
            if (pxTCB->uxPriority >= prvCurrentPriority()) xSwitchRequired = pdTRUE;
        }
        // Tasks of equal priority share the processor tick by tick, and a
        // task an interrupt readied without asking for a switch runs now.
        if (listCURRENT_LIST_LENGTH(&pxReadyTasksLists[prvCurrentPriority()]) > 1 ||
            uxTopReadyPriority > prvCurrentPriority()) {
            xSwitchRequired = pdTRUE;
        }
    } else {
        ++uxMissedTicks;
    }
#if configUSE_TICK_HOOK == 1
    // Once per tick interrupt, not again for the missed ticks counted in
    // when the scheduler resumes.
    if (uxSchedulerSuspended != 0 || uxMissedTicks == 0) vApplicationTickHook();
#endif
    if (xMissedYield != pdFALSE) xSwitchRequired = pdTRUE;
    return xSwitchRequired;
}

// Advances the count after a sleep without ticks. The jump stops one tick short of the next wake
// time, so that the ordinary tick reaches it and readies the task: with a task due in 10 ticks, a
// jump of 15 becomes 9.
void vTaskStepTick(portTickType xTicksToJump) {
    taskENTER_CRITICAL();
    const portTickType xLimit = prvTicksToNextUnblock();
    if (xLimit != portMAX_DELAY && xTicksToJump >= xLimit) xTicksToJump = xLimit - 1;
    const portTickType xOld = xTickCount;
    xTickCount = xOld + xTicksToJump;
    if (xTickCount < xOld) prvSwitchDelayedLists();
    taskEXIT_CRITICAL();
}

portTickType xTaskGetExpectedIdleTime(void) {
    taskENTER_CRITICAL();
    // No sleep while a task above idle is ready or running (the top ready
    // priority is never below the running task's), nor with the tick hook,
    // which must see every tick.
    const bool xBusy = configUSE_TICK_HOOK == 1 || uxTopReadyPriority > tskIDLE_PRIORITY ||
                       listCURRENT_LIST_LENGTH(&pxReadyTasksLists[tskIDLE_PRIORITY]) > 1 ||
                       !listLIST_IS_EMPTY(&xPendingReadyList);
    const portTickType xReturn = xBusy ? 0 : prvTicksToNextUnblock();
    taskEXIT_CRITICAL();
    return xReturn;
}

// Blocks the running task on a queue's list, with the event item there and the generic item
// tracking the time-out. An endless wait uses the suspended list, which the tick never examines.
// The caller must request the switch.
void vTaskPlaceOnEventList(xList* const pxEventList, portTickType xTicksToWait) {
    tskTCB* const pxTCB = prvCurrent();
    vListInsert(pxEventList, &pxTCB->xEventListItem);
    if (xTicksToWait == portMAX_DELAY) {
        uxListRemove(&pxTCB->xGenericListItem);
        vListInsertEnd(&xSuspendedTaskList, &pxTCB->xGenericListItem);
        traceTASK_LEFT_READY_STATE(pxTCB);
    } else {
        prvAddCurrentTaskToDelayedList(xTickCount + xTicksToWait);
    }
}

// Readies the head waiter, which has the highest priority. The list must not be empty, because the
// head is used unchecked.
signed portBASE_TYPE xTaskRemoveFromEventList(const xList* const pxEventList) {
    tskTCB* const pxTCB = static_cast<tskTCB*>(listGET_OWNER_OF_HEAD_ENTRY(pxEventList));
    uxListRemove(&pxTCB->xEventListItem);
    prvReadyOrPend(pxTCB);
    return pxTCB->uxPriority >= prvCurrentPriority() ? pdTRUE : pdFALSE;
}

void vTaskSetTimeOutState(xTimeOutType* const pxTimeOut) {
    pxTimeOut->xOverflowCount = xNumOfOverflows;
    pxTimeOut->xTimeOnEntering = xTickCount;
}

portBASE_TYPE xTaskCheckForTimeOut(xTimeOutType* const pxTimeOut, portTickType* const pxTicksToWait) {
    // Timed out unless the wait has no end, or time is left of it (a whole
    // wrap of the tick count since the start leaves none).
    portBASE_TYPE xReturn = pdTRUE;
    taskENTER_CRITICAL();
    const portTickType xElapsed = xTickCount - pxTimeOut->xTimeOnEntering;
    // After an ordinary wrap the tick count is still below the start, and the unsigned difference
    // holds. At or above the start with a changed overflow count, a full cycle has passed.
    const bool xWrapped = xNumOfOverflows != pxTimeOut->xOverflowCount && xTickCount >= pxTimeOut->xTimeOnEntering;
    if (*pxTicksToWait == portMAX_DELAY) {
        xReturn = pdFALSE;
    } else if (!xWrapped && xElapsed < *pxTicksToWait) {
        *pxTicksToWait -= xElapsed;
        // Restarts the measurement to match the reduced wait, or elapsed time would be counted
        // twice. Starting at 100 with 50 to wait, a check at 130 leaves 20 from 130.
        vTaskSetTimeOutState(pxTimeOut);
        xReturn = pdFALSE;
    }
    taskEXIT_CRITICAL();
    return xReturn;
}

void vTaskMissedYield(void) { xMissedYield = pdTRUE; }

// Lends the running task's priority to a lower-priority mutex holder. The base priority is
// untouched, which is how vTaskPriorityDisinherit knows what to return to.
void vTaskPriorityInherit(xTaskHandle pxMutexHolder) {
    tskTCB* const pxTCB = static_cast<tskTCB*>(pxMutexHolder);
    const unsigned portBASE_TYPE uxCurrent = prvCurrentPriority();
    if (pxTCB == NULL || pxTCB->uxPriority >= uxCurrent) return;
    listSET_LIST_ITEM_VALUE(&pxTCB->xEventListItem, configMAX_PRIORITIES - uxCurrent);
    // A ready holder must change lists along with its priority, and has to be found under the old
    // value first.
    if (listIS_CONTAINED_WITHIN(&pxReadyTasksLists[pxTCB->uxPriority], &pxTCB->xGenericListItem)) {
        uxListRemove(&pxTCB->xGenericListItem);
        pxTCB->uxPriority = uxCurrent;
        prvAddTaskToReadyQueue(pxTCB);
    } else {
        pxTCB->uxPriority = uxCurrent;
    }
}

void vTaskPriorityDisinherit(xTaskHandle pxMutexHolder) {
    tskTCB* const pxTCB = static_cast<tskTCB*>(pxMutexHolder);
    if (pxTCB == NULL || pxTCB->uxPriority == pxTCB->uxBasePriority) return;
    // Tested before the priority changes, since the lent priority names the list that holds the
    // task.
    const bool xReady = listIS_CONTAINED_WITHIN(&pxReadyTasksLists[pxTCB->uxPriority], &pxTCB->xGenericListItem);
    if (xReady) uxListRemove(&pxTCB->xGenericListItem);
    pxTCB->uxPriority = pxTCB->uxBasePriority;
    listSET_LIST_ITEM_VALUE(&pxTCB->xEventListItem, configMAX_PRIORITIES - pxTCB->uxPriority);
    if (xReady) prvAddTaskToReadyQueue(pxTCB);
    // A ready task that the lent priority kept out may run now.
    if (pxTCB == prvCurrent()) prvYieldIfRunning();
}
