#include "net/client_state.h"

const char*    connect_target = nullptr;
int            connection_state = STATE_CONNECTING;
int            server_socket = -1;
address_record server_address;
double         last_handshake_time = 0;

int              own_slot = NO_SLOT;
uint32_t         connection_id = 0;
uint32_t         connection_nonce = 0;
uint32_t         race_id = 0;
int              server_time_limit = 0;
int              server_laps = 0;
int              server_start_tic = 0;
unsigned char    server_track_hash[TRACK_HASH_BYTES];
const char*      server_track_name = nullptr;
int              own_race_slot = NO_SLOT;
int              last_info_slot = NO_SLOT;
int              network_line_up[RIDER_SLOT_COUNT];
slot_info_record slot_info[RIDER_SLOT_COUNT];
int              last_state_tic[RIDER_SLOT_COUNT];
int              slot_ping[RIDER_SLOT_COUNT];
int              latest_server_tic = 0;
int              server_tic = 0;
const char*      server_password = nullptr;
int              last_sent_gates = 0;
double           fake_lag = 0;
int              fake_loss = 0;
