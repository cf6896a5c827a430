// What the Multiplayer page asks of the client: a server to connect to, a
// goodbye, a restart of the race; and the flag that says the player's rider
// description changed and is to be sent again.
#pragma once

static const int CONNECT_NAME_BYTES = 128;   // the Connect button's buffer, its NUL included

extern int rider_info_changed;   // set when the rider text may have changed; cleared once sent

// Ask for a server by name (copied, at most 127 characters); the next
// network tic connects.
void request_connection(const char* server);
// Still connecting, the client is dropped at once ("Disconnected\n");
// otherwise it says goodbye through the disconnecting state.
void request_disconnect(void);
// While racing, the restart request ("Requesting restart\n"). 1 when it was sent.
int  request_restart(void);
