/*
 * Holds the storage of the live ranking and its entry count.
 */
#include "sim/running_order.h"

running_order_entry running_order[MAX_RIDER_SLOTS];
int                 running_count;
