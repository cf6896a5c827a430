// Offline values of the network client's state, so that race control links
// and runs before the client does; the client's own definitions replace
// these at link time.
#include "race/network_view_local.h"

__attribute__((weak)) int   server_socket = -1;
__attribute__((weak)) int   own_slot = NO_SLOT;
__attribute__((weak)) int   own_race_slot = NO_SLOT;
__attribute__((weak)) int   last_state_tic[RIDER_SLOT_COUNT];
__attribute__((weak)) float off_course_bias = 10.0f;
__attribute__((weak)) float off_course_scale = 1.5f;
__attribute__((weak)) int   viewed_slot = NO_SLOT;
