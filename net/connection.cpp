/*
 * Drives the client's side of a race-server connection from one update_network call per network
 * tic. A tic takes the server's packets first, so the sending after it works with the state they
 * left, then moves the upload and the reliable channel on, and last sends the packet that
 * connection_state selects. The request functions mostly just set connect_target or
 * connection_state for a later tic to act on. A server_socket below 0 means there is no
 * connection, and the socket must be closed before reset_client_state, which empties the record
 * holding it.
 */
#include "net/connection.h"

#include "core/message_log.h"
#include "core/run_state.h"
#include "net/client_state.h"
#include "net/net_local.h"
#include "net/race_packets.h"
#include "net/reliable_channel.h"
#include "net/stock_shapes.h"
#include "race/server_race.h"
#include "sim/packed_state.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

net_hook_table net_hooks;

int rider_info_changed = 0;

namespace {

// connect_target keeps pointing here after request_connection returns, so the storage has to last
// for the whole run.
char connect_name[CONNECT_NAME_BYTES];

void log_send_failure_or(int sent, const char* line) {
    // send_to_server logged the failure already.
    if (sent >= 0) log_message(line);
}

// Null while the client has no valid slot or no place in the race; the range test comes before the
// array access. The caller then sends neither progress nor state.
rider_slot* get_own_rider(void) {
    if (own_slot < 0 || own_slot >= RIDER_SLOT_COUNT || own_race_slot == NO_SLOT) return nullptr;
    return rider_slots[own_slot];
}

// Opens the socket and sends the first connect packet; 0 (the wish
// forgotten, with a log line) when it cannot.
int open_connection(void) {
    // The tests run in order and stop at the first failure. The socket is opened last, so no
    // failure leaves one behind to close.
    const char* failure = nullptr;
    if (!stock_shapes_ok)
        failure = "Fixed file mismatch\n";
    else if (!resolve_address(&server_address, connect_target, DEFAULT_SERVER_PORT))
        failure = "Can't resolve address\n";
    else if ((server_socket = open_udp_socket()) < 0)
        failure = "Can't create socket\n";
    if (failure) {
        log_message(failure);
        // Without a target update_network returns at once, so a failed attempt is not retried and
        // logged again every tic.
        connect_target = nullptr;
        return 0;
    }
    connection_state = STATE_CONNECTING;
    connection_nonce = (uint32_t)time(nullptr);
    // Counts as the state's first send, so update_network does not send a second connect packet in
    // this same tic.
    last_handshake_time = total_time;
    send_connect();
    return 1;
}

void send_progress(const rider_slot* own) {
    int gates = get_gates_passed(own);
    // The message goes through the reliable channel, so one per change of the count is enough.
    if (gates == last_sent_gates) return;
    last_sent_gates = gates;
    // Gates are numbered from 0: with 5 passed, the message names gate 4 and its tic.
    send_reliable_progress(race_id, gates - 1, get_rider_gate_tic(own, gates - 1));
}

// An ordinary datagram without resending, since a newer state follows STATE_SEND_INTERVAL tics
// later: tics 100, 104 and 108 send, 101 to 103 do not.
void send_own_state(const rider_slot* own) {
    if (race_state.current_tic % STATE_SEND_INTERVAL != 0) return;
    packed_rider_state state;
    pack_rider_state(own, &state);
    unsigned char packet[RIDER_STATE_BYTES];
    send_to_server(packet, build_rider_state_packet(packet, own_slot, connection_id, race_id, latest_server_tic,
                                                    race_state.current_tic, &state));
}

void send_rider_info_update(void) {
    reliable_node* node = new_reliable_message();
    // The new node's length already covers the reliable head, so the sub-type goes right behind it
    // and the text after that.
    node->packet[node->length++] = (unsigned char)MESSAGE_RIDER_INFO;
    char text[RIDER_INFO_MESSAGE_LIMIT];
    // With the 13-byte head and the type byte, 464 bytes remain; the text is at most 463 of them,
    // and the whole message at most 477.
    int capacity = RIDER_INFO_MESSAGE_LIMIT - node->length;
    net_hooks.format_client_info(text, capacity);
    // The bounded count holds even if the hook leaves out the NUL, which is not sent.
    int n = (int)strnlen(text, (size_t)capacity - 1);
    memcpy(node->packet + node->length, text, (size_t)n);
    node->length += n;
    rider_info_changed = 0;
}

// What goes to the server every tic of a race: the progress of the own
// rider, his state every fourth tic, and a changed rider text.
void send_racing_traffic(void) {
    const rider_slot* own = get_own_rider();
    if (own) {
        send_progress(own);
        send_own_state(own);
    }
    if (rider_info_changed && net_hooks.may_send_rider_info()) send_rider_info_update();
}

void send_client_info(void) {
    char text[CLIENT_INFO_TEXT_CAPACITY];
    net_hooks.format_client_info(text, CLIENT_INFO_TEXT_CAPACITY);
    // Ends the text even when the hook filled the whole buffer.
    text[CLIENT_INFO_TEXT_CAPACITY - 1] = 0;
    unsigned char packet[CLIENT_INFO_HEAD_BYTES + CLIENT_INFO_TEXT_CAPACITY];
    // The proof depends on connection_id, so it is worked out anew for each packet rather than
    // kept from an earlier connection.
    uint32_t proof = get_password_proof(server_password, connection_id);
    int n = build_client_info_packet(packet, own_slot, connection_id, proof, connection_nonce, text);
    log_send_failure_or(send_to_server(packet, n), "Sending client info\n");
    // This packet carried the current text, so no separate update is pending for it.
    rider_info_changed = 0;
}

// Packets 5, 9 and 14; line (none for none) is logged once it went.
void send_session(int type, const char* line) {
    unsigned char packet[SESSION_PACKET_BYTES];
    int sent = send_to_server(packet, build_session_packet(packet, type, own_slot, connection_id, race_id));
    if (line) log_send_failure_or(sent, line);
}

void send_state_packet(void) {
    // Sized for the rider-info acknowledgement, the longest packet built in this buffer; the
    // disconnect packet needs only 9 bytes.
    unsigned char packet[RIDER_INFO_ACK_BYTES];
    switch (connection_state) {
        case STATE_CONNECTING: send_connect(); break;
        case STATE_ACCEPTED: send_client_info(); break;
        case STATE_TRACK_KNOWN: send_session(PACKET_TRACK_ACK, "Sending track acknowledgment\n"); break;
        case STATE_RIDER_INFOS: {
            char line[64];
            snprintf(line, sizeof line, "Sending bike acknowledgment %d\n", last_info_slot);
            int n = build_rider_info_ack_packet(packet, own_slot, connection_id, race_id, last_info_slot);
            log_send_failure_or(send_to_server(packet, n), line);
            break;
        }
        case STATE_RACE_LOADED: send_session(PACKET_READY, nullptr); break;
        case STATE_RACING: send_racing_traffic(); break;
        case STATE_RESTARTING: send_session(PACKET_RESTART, "Sending restart\n"); break;
        case STATE_DISCONNECTING: {
            int n = build_disconnect_packet(packet, own_slot, connection_id);
            log_send_failure_or(send_to_server(packet, n), "Disconnecting\n");
            break;
        }
        default: break;
    }
}

void run_redirect_timer(void) {
    if (!redirect_host || !(redirect_time > 0) || !(redirect_time < total_time)) return;
    // A time of 0 means nothing is pending, so the redirect fires once. redirect_host stays set,
    // because reset_client_state makes it the next connect_target.
    redirect_time = 0;
    connection_state = STATE_DISCONNECTING;
    char line[MESSAGE_LINE_SIZE];
    snprintf(line, sizeof line, "Redirecting to '%s'", redirect_host);
    log_message(line);
}

double clamp_unit(double x) { return x < 0 ? 0 : x > 1 ? 1 : x; }

}  // namespace

// d is how many seconds the local tic trails its target, one tic behind the server. Half a second
// ahead (d = -0.5) gives 0.75; half a second behind gives 2.5 before the start, and 1.125 in the
// race, where the full correction is reached at 0.125 s. The factor never drops below 0.5, so the
// game slows but does not stop.
double get_online_advance_factor(int server_tic_now, int local_tic, int start_tic) {
    // Subtracting as double keeps tics that lie far apart from overflowing an int.
    double d = (double(server_tic_now) - local_tic - 1) * seconds_per_tic;
    if (d < 0) return 0.5 + 0.5 * clamp_unit(d + 1);
    if (local_tic < start_tic) return 1 + 3 * clamp_unit(d);
    return 1 + 0.125 * clamp_unit(8 * d);
}

void update_network(void) {
    if (!connect_target) return;
    if (server_socket < 0 && !open_connection()) return;
    // Carries the estimate on between server packets; 0 means no server tic is known yet and stays
    // 0.
    if (server_tic > 0) server_tic++;
    receive_packets();
    // A packet just handled may have ended the connection, and everything below needs an open
    // socket.
    if (server_socket < 0) return;
    step_file_upload();
    send_reliable_head();
    run_redirect_timer();
    // Racing skips the wait, so its traffic is considered every tic. In the other states a packet
    // sent at 12.0 s is followed by the next one at the first tic from 13.0 s on.
    if (connection_state != STATE_RACING && total_time < last_handshake_time + HANDSHAKE_RESEND_SECONDS) return;
    last_handshake_time = total_time;
    send_state_packet();
}

// The goodbye has to be built before the reset, which clears the slot and connection id it
// carries. The reset runs without a socket too, so a local race starts from empty records.
void drop_connection(void) {
    if (server_socket >= 0) {
        unsigned char packet[DISCONNECT_BYTES];
        log_send_failure_or(send_to_server(packet, build_disconnect_packet(packet, own_slot, connection_id)),
                            "Disconnecting\n");
        close_socket(server_socket);
    }
    reset_client_state();
}

void request_connection(const char* server) {
    // The name may be the buffer itself (a second Connect with the same text).
    memmove(connect_name, server, strnlen(server, CONNECT_NAME_BYTES - 1));
    connect_name[strnlen(server, CONNECT_NAME_BYTES - 1)] = 0;
    connect_target = connect_name;
}

// While connecting, no accept has given the client an id to say goodbye with, so it is dropped
// here. In later states the socket stays open for the disconnecting state to send its packet.
void request_disconnect(void) {
    if (server_socket < 0) return;
    if (connection_state != STATE_CONNECTING) {
        connection_state = STATE_DISCONNECTING;
        return;
    }
    log_message("Disconnected\n");
    close_socket(server_socket);
    reset_client_state();
}

// Sent once and not repeated; the state remains racing until the server's own restart packet
// arrives.
int request_restart(void) {
    if (server_socket < 0 || connection_state != STATE_RACING) return 0;
    unsigned char packet[SESSION_PACKET_BYTES];
    int sent = send_to_server(packet, build_restart_request_packet(packet, own_slot, connection_id));
    log_send_failure_or(sent, "Requesting restart\n");
    return sent >= 0;
}
