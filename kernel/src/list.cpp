// The scheduler's circular lists (see list.h).
#include "list.h"

void vListInitialise(xList* pxList) {
    pxList->pxIndex = reinterpret_cast<xListItem*>(&pxList->xListEnd);
    pxList->xListEnd.xItemValue = portMAX_DELAY;
    pxList->xListEnd.pxNext = reinterpret_cast<xListItem*>(&pxList->xListEnd);
    pxList->xListEnd.pxPrevious = reinterpret_cast<xListItem*>(&pxList->xListEnd);
    pxList->uxNumberOfItems = 0;
}

void vListInitialiseItem(xListItem* pxItem) { pxItem->pvContainer = NULL; }

static void prvLinkAfter(xList* pxList, xListItem* pxPosition, xListItem* pxNewListItem) {
    pxNewListItem->pxNext = pxPosition->pxNext;
    pxNewListItem->pxPrevious = pxPosition;
    pxPosition->pxNext->pxPrevious = pxNewListItem;
    pxPosition->pxNext = pxNewListItem;
    pxNewListItem->pvContainer = pxList;
    pxList->uxNumberOfItems = pxList->uxNumberOfItems + 1;
}

void vListInsertEnd(xList* pxList, xListItem* pxNewListItem) {
    prvLinkAfter(pxList, pxList->pxIndex->pxPrevious, pxNewListItem);
}

void vListInsert(xList* pxList, xListItem* pxNewListItem) {
    const portTickType xValue = pxNewListItem->xItemValue;
    xListItem* pxPosition = reinterpret_cast<xListItem*>(&pxList->xListEnd);
    // The end marker holds the largest value: an item of that value goes last.
    if (xValue != portMAX_DELAY) {
        while (pxPosition->pxNext->xItemValue <= xValue) pxPosition = pxPosition->pxNext;
    } else {
        pxPosition = pxList->xListEnd.pxPrevious;
    }
    prvLinkAfter(pxList, pxPosition, pxNewListItem);
}

unsigned portBASE_TYPE uxListRemove(xListItem* pxItemToRemove) {
    xList* pxList = pxItemToRemove->pvContainer;
    pxItemToRemove->pxNext->pxPrevious = pxItemToRemove->pxPrevious;
    pxItemToRemove->pxPrevious->pxNext = pxItemToRemove->pxNext;
    if (pxList->pxIndex == pxItemToRemove) pxList->pxIndex = pxItemToRemove->pxPrevious;
    pxItemToRemove->pvContainer = NULL;
    pxList->uxNumberOfItems = pxList->uxNumberOfItems - 1;
    return pxList->uxNumberOfItems;
}

void* pvListGetOwnerOfNextEntry(xList* pxList) {
    xListItem* const pxEnd = reinterpret_cast<xListItem*>(&pxList->xListEnd);
    pxList->pxIndex = pxList->pxIndex->pxNext;
    if (pxList->pxIndex == pxEnd) pxList->pxIndex = pxList->pxIndex->pxNext;
    return pxList->pxIndex->pvOwner;
}
