// Doubly linked lists of the scheduler: each list is circular through an end
// marker whose value is the largest possible, so sorted insertion stops there.
#ifndef LIST_H
#define LIST_H

#include "FreeRTOS.h"

struct xLIST;

struct xLIST_ITEM {
    portTickType xItemValue;
    xLIST_ITEM* pxNext;
    xLIST_ITEM* pxPrevious;
    void* pvOwner;
    xLIST* pvContainer;
};
typedef xLIST_ITEM xListItem;

struct xMINI_LIST_ITEM {
    portTickType xItemValue;
    xLIST_ITEM* pxNext;
    xLIST_ITEM* pxPrevious;
};
typedef xMINI_LIST_ITEM xMiniListItem;

struct xLIST {
    volatile unsigned portBASE_TYPE uxNumberOfItems;
    xListItem* pxIndex;
    xMiniListItem xListEnd;
};
typedef xLIST xList;

#define listSET_LIST_ITEM_OWNER(pxItem, pxOwner) ((pxItem)->pvOwner = static_cast<void*>(pxOwner))
#define listGET_LIST_ITEM_OWNER(pxItem) ((pxItem)->pvOwner)
#define listSET_LIST_ITEM_VALUE(pxItem, xValue) ((pxItem)->xItemValue = (xValue))
#define listGET_LIST_ITEM_VALUE(pxItem) ((pxItem)->xItemValue)
#define listLIST_IS_EMPTY(pxList) ((pxList)->uxNumberOfItems == 0)
#define listCURRENT_LIST_LENGTH(pxList) ((pxList)->uxNumberOfItems)
#define listGET_HEAD_ENTRY(pxList) ((pxList)->xListEnd.pxNext)
#define listGET_OWNER_OF_HEAD_ENTRY(pxList) ((pxList)->xListEnd.pxNext->pvOwner)
#define listIS_CONTAINED_WITHIN(pxList, pxItem) ((pxItem)->pvContainer == (pxList))

void vListInitialise(xList* pxList);
void vListInitialiseItem(xListItem* pxItem);
// Inserts before the list's index, so that the item is the last one a walk
// with listGET_OWNER_OF_NEXT_ENTRY reaches.
void vListInsertEnd(xList* pxList, xListItem* pxNewListItem);
// Inserts in ascending order of value, after the items of equal value.
void vListInsert(xList* pxList, xListItem* pxNewListItem);
// Removes the item from the list it is in; returns that list's new length.
unsigned portBASE_TYPE uxListRemove(xListItem* pxItemToRemove);
// Advances the list's index (skipping the end marker) and returns the owner.
void* pvListGetOwnerOfNextEntry(xList* pxList);

#define listGET_OWNER_OF_NEXT_ENTRY(pxTCB, pxList) ((pxTCB) = pvListGetOwnerOfNextEntry(pxList))

#endif
