#include "net/client_state.h"

const char*    connect_target = nullptr;
int            connection_state = STATE_CONNECTING;
address_record server_address;
double         last_handshake_time = 0;

uint32_t         connection_id = 0;
uint32_t         connection_nonce = 0;
unsigned char    server_track_hash[TRACK_HASH_BYTES];
int              last_info_slot = NO_SLOT;
const char*      server_password = nullptr;
double           fake_lag = 0;
int              fake_loss = 0;
