/*
 * Starts the client offline, without a password or simulated network trouble.
 */
#include "net/client_state.h"

client_connection_state client_connection;

const char* server_password = nullptr;
double      fake_lag = 0;
int         fake_loss = 0;
