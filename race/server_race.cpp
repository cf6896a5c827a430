#include "race/server_race.h"

int              server_socket = -1;
int              own_slot = NO_SLOT;
uint32_t         race_id = 0;
int              server_time_limit = 0;
int              server_laps = 0;
int              server_start_tic = 0;
const char*      server_track_name = nullptr;
int              own_race_slot = NO_SLOT;
int              network_line_up[RIDER_SLOT_COUNT];
slot_info_record slot_info[RIDER_SLOT_COUNT];
int              last_state_tic[RIDER_SLOT_COUNT];
int              slot_ping[RIDER_SLOT_COUNT];
int              latest_server_tic = 0;
int              server_tic = 0;
int              last_sent_gates = 0;
float            off_course_bias = 10.0f;
float            off_course_scale = 1.5f;
