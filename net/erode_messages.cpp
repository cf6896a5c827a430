#include "net/erode_messages.h"

#include "net/client_state.h"
#include "net/race_packets.h"
#include "net/reliable_channel.h"
#include "sim/sim_hooks.h"
#include "track/erode_queue.h"

#include <string.h>

void send_erode_packet(const unsigned char* bytes, int length) {
    if (server_socket < 0) {
        enqueue_erode_packet(bytes, length);
        return;
    }
    // A packet of 64 points is 269 bytes, far below what a message holds; a
    // cut packet would dig the wrong ground, so anything longer is dropped.
    if (length < 0 || length > MAX_RELIABLE_MESSAGE - RELIABLE_HEAD_BYTES - ERODE_MESSAGE_HEAD_BYTES) return;
    reliable_node* node = new_reliable_message();
    node->packet[node->length] = (unsigned char)ERODE_MESSAGE_TYPE;
    write_net_int(node->packet + node->length + 1, race_id);
    memcpy(node->packet + node->length + ERODE_MESSAGE_HEAD_BYTES, bytes, (size_t)length);
    node->length += ERODE_MESSAGE_HEAD_BYTES + length;
}

void install_network_hooks(void) {
    sim_hooks.send_erode_packet = send_erode_packet;
}
