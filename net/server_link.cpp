/*
 * Sends datagrams to the race server and logs failures, so callers need only check for a negative
 * result.
 */
#include "net/client_state.h"
#include "net/net_local.h"

#include "core/message_log.h"
#include "net/race_packets.h"

#include <stdio.h>

int send_to_server(const void* bytes, int length) {
    int sent = send_packet(server_socket, bytes, length, &server_address);
    // A failure that has no error text is still returned, but not logged.
    if (sent < 0 && net_error_text) {
        char line[128];
        snprintf(line, sizeof line, "sendto error (%.100s)", net_error_text);
        log_message(line);
    }
    return sent;
}

void send_connect(void) {
    unsigned char packet[CONNECT_BYTES];
    if (send_to_server(packet, build_connect_packet(packet, server_password != nullptr, connection_nonce)) >= 0)
        log_message("Contacting server\n");
}
