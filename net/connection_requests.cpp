/*
 * Turns the player's connection requests into changes of the shared connection state, which the
 * network tic then carries out. Two things happen here at once: dropping a client that is still
 * connecting, and sending a restart request.
 */
#include "net/connection.h"

#include "core/message_log.h"
#include "net/client_state.h"
#include "net/net_local.h"
#include "net/race_packets.h"

#include <string.h>

int rider_info_changed;

static char connect_name[CONNECT_NAME_BYTES];

void request_connection(const char* server) {
    // The name may be the buffer itself (a second Connect with the same text).
    size_t length = strnlen(server, CONNECT_NAME_BYTES - 1);
    memmove(connect_name, server, length);
    connect_name[length] = 0;
    connect_target = connect_name;
}

void request_disconnect(void) {
    if (server_socket < 0)
        return;
    if (connection_state != STATE_CONNECTING) {
        connection_state = STATE_DISCONNECTING;
        return;
    }
    log_message("Disconnected\n");
    // The reset empties the record that holds the socket, so the closing must come first.
    close_socket(server_socket);
    reset_client_state();
}

int request_restart(void) {
    if (server_socket < 0 || connection_state != STATE_RACING)
        return 0;
    unsigned char packet[SESSION_PACKET_BYTES];
    int sent = send_to_server(packet, build_restart_request_packet(packet, own_slot, connection_id));
    // send_to_server logs a failure itself.
    if (sent >= 0)
        log_message("Requesting restart\n");
    return sent >= 0;
}
