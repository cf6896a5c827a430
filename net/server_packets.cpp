// The receive loop and what the client does with each server packet (the
// layouts are in net/race_packets.h). Conditions test the connection state
// at the moment of handling; "at once" means last_handshake_time = 0, so the
// new state's packet goes out in this same network tic.
//
// Slot numbers from the server index 160-entry tables: an accept or rider
// info naming a slot outside 0..159 is ignored, and a race slot outside it
// means watching. Tics from the server stay within what a race can reach
// (a timing or state beyond is ignored, a start tic or time limit beyond is
// cut), so that no clock, ping or lag worked out from them overflows.
//
// Anyone can send to the client's port, and a server can send anything:
// the sender of every datagram is checked before anything else is done
// with it, a datagram too long to take is dropped and reading goes on, at
// most MAX_DATAGRAMS_PER_TIC are read in one tic, what a flood of bad
// packets logs is held to a line a second per kind, and the server's texts
// are cleaned of control characters before they are logged or kept.
#include "net/client_state.h"
#include "net/connection.h"
#include "net/net_local.h"
#include "net/race_packets.h"
#include "net/reliable_channel.h"
#include "net/rider_info.h"

#include "core/intern.h"
#include "core/message_log.h"
#include "core/random.h"
#include "core/run_state.h"
#include "race/race_reset.h"
#include "race/race_state.h"
#include "sim/state_history.h"
#include "track/track.h"
#include "track/track_list.h"

#include <stdio.h>
#include <string.h>

namespace {

// The simulated lag and loss: a ring of datagrams as they arrived.
const int FAKE_QUEUE_LENGTH = 1024;
const int FAKE_LOSS_STEP = 327;   // 1 % of the 15-bit random range

struct fake_datagram {
    double         arrival;   // s of total_time
    unsigned char  data[PACKET_BUFFER_BYTES];
    int            length;
    address_record address;
};
static_assert(sizeof(fake_datagram) == 1072, "one queued datagram");

fake_datagram  fake_entries[FAKE_QUEUE_LENGTH];
fake_datagram* fake_order[FAKE_QUEUE_LENGTH];
int            fake_count = 0;
int            fake_ready = 0;

// A host from a redirect, kept apart from the buffers that made it.
char redirect_target[REDIRECT_HOST_BYTES];

// Reads left in this network tic.
int datagrams_left = 0;

void log_format(const char* format, const char* text) {
    char line[MESSAGE_LINE_SIZE];
    snprintf(line, sizeof line, format, text);
    log_message(line);
}

int is_slot(int slot) { return slot >= 0 && slot < RIDER_SLOT_COUNT; }

void move_to(int state) {
    connection_state = state;
    last_handshake_time = 0;
}

// The next datagram waiting on the socket within this tic's reads: its
// length, or -1 when there is none (or no read left). A datagram too long
// for capacity is dropped, and logged when it came from the server; any
// other failure is logged and ends the reading for this tic.
int read_datagram(unsigned char* buffer, int capacity, address_record* from) {
    while (datagrams_left > 0) {
        datagrams_left--;
        int n = receive_packet(server_socket, buffer, capacity, from);
        if (n >= 0) return n;
        if (net_error_code != NET_MESSAGE_SIZE) {
            if (net_error_text) log_bad_packet(BAD_RECEIVE_ERROR, net_error_text);
            datagrams_left = 0;
            return -1;
        }
        if (is_same_address(from, &server_address)) log_bad_packet(BAD_OVERSIZED_DATAGRAM, net_error_text);
    }
    return -1;
}

int take_fake_datagram(unsigned char* buffer, address_record* from) {
    if (!fake_ready) {
        for (int i = 0; i < FAKE_QUEUE_LENGTH; i++) fake_order[i] = &fake_entries[i];
        fake_ready = 1;
    }
    while (fake_count <= FAKE_QUEUE_LENGTH - 1) {
        fake_datagram* e = fake_order[fake_count];
        int n = read_datagram(e->data, PACKET_BUFFER_BYTES, &e->address);
        if (n < 0) break;
        e->length = n;
        e->arrival = total_time;
        if (get_small_random() >= fake_loss * FAKE_LOSS_STEP) fake_count++;
    }
    if (fake_count == 0 || !(total_time > fake_order[0]->arrival + fake_lag)) return -1;
    fake_datagram* first = fake_order[0];
    int n = first->length < MAX_RECEIVED_BYTES ? first->length : MAX_RECEIVED_BYTES;
    memcpy(buffer, first->data, (size_t)n);
    *from = first->address;
    memmove(fake_order, fake_order + 1, sizeof fake_order[0] * (FAKE_QUEUE_LENGTH - 1));
    fake_order[FAKE_QUEUE_LENGTH - 1] = first;
    fake_count--;
    return n;
}

void log_race_length(void) {
    char line[64];
    if (server_time_limit > 0) {
        int minutes = (int)(server_time_limit * seconds_per_tic / 60.0 + 0.5);
        if (server_laps > 0)
            snprintf(line, sizeof line, "%d minutes + %d laps", minutes, server_laps);
        else
            snprintf(line, sizeof line, "%d minutes", minutes);
    } else {
        snprintf(line, sizeof line, "%d laps", server_laps);
    }
    log_message(line);
}

int is_race_tic(int tic) { return tic >= 0 && tic <= MAX_SERVER_TIC; }
int clamp_race_tic(int tic) { return tic < 0 ? 0 : tic > MAX_SERVER_TIC ? MAX_SERVER_TIC : tic; }

// Tics there and back, within what the wire's own ping field holds.
int get_own_ping(int echoed) {
    long long ping = (long long)race_state.current_tic - echoed;
    return ping < 0 ? 0 : ping > MAX_PING_TICS ? MAX_PING_TICS : (int)ping;
}

void update_server_clock(int server_tic_now, int echoed, int with_ping) {
    if (with_ping && echoed != 0 && is_slot(own_slot)) slot_ping[own_slot] = get_own_ping(echoed);
    if (latest_server_tic == 0) race_state.current_tic = server_tic_now;
    if ((uint32_t)server_tic_now > (uint32_t)latest_server_tic) {
        latest_server_tic = server_tic_now;
        server_tic = server_tic_now;
    }
}

void enter_racing(void) {
    if (connection_state == STATE_RACING) return;
    log_race_length();
    connection_state = STATE_RACING;
}

void handle_track(unsigned char* bytes, int length) {
    track_packet t;
    if (!parse_track_packet(bytes, length, &t)) return;
    if (own_slot == NO_SLOT || (connection_state != STATE_ACCEPTED && connection_state != STATE_RESTARTING)) return;
    if (race_id != 0 && race_id != t.race) return;
    race_id = t.race;
    server_time_limit = clamp_race_tic(t.time_limit);
    server_laps = t.laps;
    server_start_tic = clamp_race_tic(t.start_tic);
    memcpy(server_track_hash, t.hash, TRACK_HASH_BYTES);
    const char* found = nullptr;
    for (int i = 0; i < track_list.track_count && !found; i++)
        if (strcmp(track_list.track_folders[i], t.name) == 0) found = track_list.track_folders[i];
    if (!found) {
        char name[MESSAGE_LINE_SIZE];
        snprintf(name, sizeof name, "%s", t.name);
        clean_outside_text(name);
        char line[MESSAGE_LINE_SIZE];
        snprintf(line, sizeof line, "Can't find track '%.150s'\n", name);
        log_message(line);
        move_to(STATE_DISCONNECTING);
        return;
    }
    server_track_name = intern_string(found);
    move_to(STATE_TRACK_KNOWN);
    for (int slot = 0; slot < RIDER_SLOT_COUNT; slot++) {
        clear_slot_info(slot);
        network_line_up[slot] = 0;
        last_state_tic[slot] = 0;
        slot_ping[slot] = 0;
    }
    own_race_slot = NO_SLOT;
    last_info_slot = NO_SLOT;
    server_tic = 0;
    latest_server_tic = 0;
    last_sent_gates = 0;
    clear_all_state_histories();
}

int is_taking_infos(uint32_t race) {
    return own_slot != NO_SLOT && (connection_state == STATE_TRACK_KNOWN || connection_state == STATE_RIDER_INFOS) &&
           race == race_id;
}

int is_in_race(void) {
    return own_slot != NO_SLOT && (connection_state == STATE_RACE_LOADED || connection_state == STATE_RACING);
}

void handle_rider_info(unsigned char* bytes, int length) {
    slot_text_packet p;
    if (!parse_slot_text_packet(bytes, length, &p) || !is_taking_infos(p.race) || !is_slot(p.slot)) return;
    if (last_info_slot != NO_SLOT && p.slot <= last_info_slot) return;
    store_slot_info(p.slot, (char*)bytes + 9);
    network_line_up[p.slot] = 5;
    last_info_slot = p.slot;
    move_to(STATE_RIDER_INFOS);
}

void handle_race_start(unsigned char* bytes, int length) {
    slot_text_packet p;
    if (!parse_slot_text_packet(bytes, length, &p) || !is_taking_infos(p.race) || !is_slot(own_slot)) return;
    network_line_up[own_slot] = 1;
    store_slot_info(own_slot, (char*)bytes + 9);
    own_race_slot = is_slot(p.slot) ? p.slot : NO_SLOT;
    reset_race(network_line_up, 0, net_hooks.is_demo_recording_on(), server_time_limit, server_laps, 0);
    move_to(STATE_RACE_LOADED);
    if (memcmp(server_track_hash, track.track_hash, TRACK_HASH_BYTES) != 0) {
        log_format("Client track modified - does not match server's track (%.100s)\n",
                   server_track_name ? server_track_name : "");
        move_to(STATE_DISCONNECTING);
    }
}

void handle_states(const unsigned char* bytes, int length) {
    timing_packet t;
    if (!parse_timing_packet(bytes, length, &t) || !is_in_race() || t.race != race_id) return;
    if (!is_race_tic(t.server_tic) || !is_race_tic(t.echoed_tic)) return;
    if (bytes[0] == PACKET_RIDER_STATES) {
        for (uint32_t i = 0; i < t.record_count; i++) {
            state_record r;
            if (!read_state_record(bytes, length, i, &r)) {
                log_bad_packet(BAD_SHORT_STATES, "State packet too small");
                return;
            }
            if (r.slot < RIDER_SLOT_COUNT && rider_slot_kinds[r.slot] == HISTORY_RIDER && rider_slots[r.slot] &&
                is_race_tic(r.tic) && r.tic > last_state_tic[r.slot]) {
                last_state_tic[r.slot] = r.tic;
                slot_ping[r.slot] = r.ping;
                packed_rider_state state;
                read_packed_rider_state(&state, r.state, PACKED_STATE_BYTES, CURRENT_STATE_VERSION);
                add_state_to_history(r.slot, &state, r.tic);
            }
            if (t.echoed_tic != 0 && is_slot(own_slot)) slot_ping[own_slot] = get_own_ping(t.echoed_tic);
        }
        update_server_clock(t.server_tic, t.echoed_tic, 0);
    } else {
        update_server_clock(t.server_tic, t.echoed_tic, 1);
    }
    enter_racing();
}

void handle_redirect(const unsigned char* bytes, int length) {
    uint32_t nonce = 0;
    char host[MAX_REDIRECT_HOST + 1];
    if (connection_state != STATE_CONNECTING || !parse_redirect_packet(bytes, length, &nonce, host)) return;
    if (nonce != connection_nonce) return;
    clean_outside_text(host);
    memcpy(redirect_target, host, sizeof host);
    close_socket(server_socket);
    redirect_host = nullptr;
    redirect_time = 0;
    reset_client_state();
    connect_target = redirect_target;
}

}  // namespace

void handle_server_packet(unsigned char* bytes, int length) {
    if (length < 1) return;
    bytes[length] = 0;
    uint32_t value = 0;
    switch ((signed char)bytes[0]) {
        case PACKET_SERVER_FULL: log_bad_packet(BAD_SERVER_FULL, "Server is full\n"); break;
        case PACKET_ACCEPT: {
            accept_packet a;
            if (connection_state != STATE_CONNECTING || !parse_accept_packet(bytes, length, &a) || !is_slot(a.slot))
                break;
            own_slot = a.slot;
            connection_id = a.id;
            if (a.protocol == SERVER_PROTOCOL) {
                move_to(STATE_ACCEPTED);
            } else {
                log_message("Server version does not match client version\n");
                move_to(STATE_DISCONNECTING);
            }
            break;
        }
        case PACKET_TRACK: handle_track(bytes, length); break;
        case PACKET_RIDER_INFO: handle_rider_info(bytes, length); break;
        case PACKET_RACE_START: handle_race_start(bytes, length); break;
        case PACKET_TIMING:
        case PACKET_RIDER_STATES: handle_states(bytes, length); break;
        case PACKET_VALUE:
            if (is_in_race() && parse_value_packet(bytes, length, &value)) server_value = value;
            break;
        case PACKET_RESTART:
            if (is_in_race() && parse_value_packet(bytes, length, &value) && value > race_id) {
                race_id = value;
                connection_state = STATE_RESTARTING;
            }
            break;
        case PACKET_DISCONNECT:
            log_message("Disconnected\n");
            close_socket(server_socket);
            reset_client_state();
            break;
        case PACKET_REFUSAL:
            clean_outside_text((char*)bytes + 1);
            log_bad_packet(BAD_REFUSAL, (const char*)bytes + 1);
            move_to(STATE_DISCONNECTING);
            break;
        case PACKET_RELIABLE: receive_reliable_message(bytes, length); break;
        case PACKET_RELIABLE_ACK: receive_reliable_ack(bytes, length); break;
        case PACKET_REDIRECT: handle_redirect(bytes, length); break;
        default: break;
    }
}

void receive_packets(void) {
    log_held_bad_packets();
    unsigned char buffer[PACKET_BUFFER_BYTES];
    datagrams_left = MAX_DATAGRAMS_PER_TIC;
    while (server_socket >= 0) {
        address_record from;
        int n = fake_lag != 0 || fake_loss != 0 ? take_fake_datagram(buffer, &from)
                                                : read_datagram(buffer, MAX_RECEIVED_BYTES, &from);
        if (n < 0) return;
        if (!is_same_address(&from, &server_address)) continue;
        handle_server_packet(buffer, n);
    }
}

void reset_client_state(void) {
    client_connection = client_connection_state{};
    server_race = server_race_state{};
    rider_info_changed = 0;
    fake_count = 0;   // what the closed socket held back is gone with it
    forget_bad_packets();
    reset_server_rules();
    free_reliable_lists();
    end_file_upload();
    if (redirect_host && redirect_time == 0) {
        memmove(redirect_target, redirect_host, strnlen(redirect_host, REDIRECT_HOST_BYTES - 1) + 1);
        redirect_target[REDIRECT_HOST_BYTES - 1] = 0;
        connect_target = redirect_target;
    }
    redirect_host = nullptr;
    redirect_time = 0;
}
