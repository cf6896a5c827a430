/*
 * Plays the server for client tests on the loopback, in two sizes: a bare peer that only passes
 * datagrams in and out, and a whole server with handshake, race, rider states and reliable
 * messages. The whole server acts on datagrams and time only inside run_test_server, which reads
 * what has arrived, sends rider states when they are due and then sends the waiting reliable
 * messages. take_datagram checks the sender and picks a handler by the type byte, and the handlers
 * change the client's slot and answer directly or queue a message. A slot is the index into
 * clients as well as the number used in the packets. open_test_server must come first, and the
 * caller supplies the time.
 */
#include "tests/net/server_peer.h"

#include "core/ripemd160.h"
#include "net/client_state.h"

#include <stdio.h>
#include <string.h>

// The bare peer.

bool connect_to_test_server(server_peer* peer) {
    // Port 0 lets the system choose a free port for each socket, so both addresses are read back
    // after the bind. On failure the sockets opened so far stay in peer->socket and server_socket
    // for the caller to close.
    address_record loopback;
    if (!resolve_address(&loopback, "127.0.0.1", 0)) return false;
    peer->socket = open_udp_socket();
    if (peer->socket < 0 || !bind_udp_socket(peer->socket, &loopback) ||
        !get_socket_address(peer->socket, &peer->address))
        return false;
    server_socket = open_udp_socket();
    if (server_socket < 0 || !bind_udp_socket(server_socket, &loopback) ||
        !get_socket_address(server_socket, &peer->client_address))
        return false;
    // Makes the peer the server in the client's eyes. Packets from any other address are ignored
    // by the client.
    server_address = peer->address;
    return true;
}

void disconnect_test_server(server_peer* peer) {
    close_socket(server_socket);
    // Set to -1 so that code testing for an open socket, such as a fixture's clean-up, does not
    // close the same number again.
    server_socket = -1;
    close_socket(peer->socket);
    peer->socket = -1;
}

// Takes one datagram a call, in the order they arrived. An empty result means that nothing was
// there, so callers can loop until they get one.
std::vector<unsigned char> take_from_client(server_peer* peer) {
    unsigned char buffer[2048];
    address_record from;
    // Loopback datagrams are queued before sendto returns; the bounded
    // retries only ride out an interrupted call.
    for (int attempt = 0; attempt < 100; attempt++) {
        int n = receive_packet(peer->socket, buffer, sizeof buffer, &from);
        if (n >= 0) return std::vector<unsigned char>(buffer, buffer + n);
        if (net_error_text) break;
    }
    return {};
}

void send_to_client(server_peer* peer, const std::vector<unsigned char>& bytes) {
    send_packet(peer->socket, bytes.data(), (int)bytes.size(), &peer->client_address);
}

// The whole server.

namespace {

// The client's version number, as found in its connect packet. That CLIENT_INFO_TEXT_AT has the
// same value is chance: that one is a byte offset.
const int      CLIENT_PROTOCOL_SEEN = 41;
// A state packet has its state at byte 21, so 21 + 39 = 60 is the least length take_state accepts.
const int      STATE_BYTES = 39;
const int      CLIENT_INFO_TEXT_AT = 41;
const int      TICS_PER_SECOND = 128;
const uint32_t ID_BASE = 0x5a000000u;

enum {
    // Sub-types of the reliable messages, the byte after the sequence number. They are numbered
    // apart from the packet types, which is why the log adds EVENT_MESSAGE to them.
    MESSAGE_RIDER_INFO = 3, MESSAGE_CHAT = 19, MESSAGE_PROGRESS = 21, MESSAGE_COMMAND = 24, MESSAGE_ERODE = 27
};

// Counts over all the servers of the process and is not set back when one is opened, so a client
// that connects again gets a different id even in the same slot.
uint32_t connections_made = 0;

// Low byte first, the order get_int reads.
void put_int(byte_string& b, uint32_t v) {
    for (int i = 0; i < 4; i++) b.push_back((unsigned char)(v >> (8 * i)));
}
void put_short(byte_string& b, uint32_t v) {
    b.push_back((unsigned char)v);
    b.push_back((unsigned char)(v >> 8));
}
void put_text(byte_string& b, const std::string& text) { b.insert(b.end(), text.begin(), text.end()); }
uint32_t get_int(const unsigned char* at) {
    // Each byte is widened to unsigned before the shift. Left as an int, a top byte of 0x80 or
    // more would be shifted into the sign.
    return (uint32_t)at[0] | (uint32_t)at[1] << 8 | (uint32_t)at[2] << 16 | (uint32_t)at[3] << 24;
}

void send_to(test_server* server, const address_record* to, const byte_string& bytes) {
    // A silent server still reads and logs what comes in, but what it sends through here is
    // dropped, as if the network had lost it.
    if (!server->silent) send_packet(server->socket, bytes.data(), (int)bytes.size(), to);
}

void send_to_slot(test_server* server, int slot, const byte_string& bytes) {
    send_to(server, &server->clients[slot].address, bytes);
}

// For a plain packet the type is its type byte, for a reliable message EVENT_MESSAGE plus the
// sub-type. Slot -1 marks a sender that could not be matched to a client. The meaning of the three
// numbers depends on the type.
void log_event(test_server* server, int slot, int type, const std::string& text, int a = 0, int b = 0, int c = 0) {
    test_server_event e = {server->now, slot, type, text, {a, b, c}};
    server->events.push_back(e);
}

// Overwrites the slot in place with a blank client, which also forgets its queued and early
// messages. The address goes too, so a farewell has to be sent before this.
void free_client(test_server* server, int slot) { server->clients[slot] = test_server_client(); }

void send_track(test_server* server, int slot) {
    byte_string p = {4};
    put_int(p, server->race_id);
    put_int(p, (uint32_t)server->time_limit);
    put_int(p, (uint32_t)server->laps);
    put_int(p, (uint32_t)server->start_tic);
    // The hash goes in raw at byte 17, after the type and four numbers, and the track's name fills
    // the rest of the packet without a terminator.
    p.insert(p.end(), server->track_hash, server->track_hash + 20);
    put_text(p, server->track);
    send_to_slot(server, slot, p);
}

// The next rider the client has not heard of (above after; -1 for the
// first), else the race start.
void send_next_info(test_server* server, int slot, int after) {
    // The client answers each info with the slot it got, and the search goes on above that slot.
    // Infos therefore go out in rising order, which the client needs because it ignores a slot
    // below the last one. With riders in slots 0, 2 and 5, the client in slot 2 hears of 0, then
    // 5, then the race start.
    for (int other = after + 1; other < TEST_SERVER_SLOTS; other++) {
        const test_server_client& c = server->clients[other];
        if (other == slot || !c.used || !c.accepted || c.info.empty()) continue;
        byte_string p = {6};
        put_int(p, server->race_id);
        put_int(p, (uint32_t)other);
        put_text(p, c.info);
        send_to_slot(server, slot, p);
        return;
    }
    // Riders who join later are seen from the next race on: the client
    // learns of riders only before its race starts.
    int joined = 0;
    // Counts the asking client as well. While there are too few riders nothing is sent, and the
    // race start waits until a later request finds enough of them.
    for (const test_server_client& c : server->clients) joined += c.used && c.accepted;
    if (joined < server->riders_to_start) return;
    byte_string p = {8};
    put_int(p, server->race_id);
    put_int(p, server->riders_watch ? 160u : (uint32_t)slot);   // the grid place is the slot
    put_text(p, server->clients[slot].info);
    send_to_slot(server, slot, p);
}

void send_refusal(test_server* server, const address_record* to, const char* why) {
    byte_string p = {16};
    put_text(p, why);
    send_to(server, to, p);
}

void take_connect(test_server* server, const address_record* from, const unsigned char* d, int n) {
    // The type byte and five numbers: 1 + 5 * 4 = 21.
    if (n < 21) return;
    uint32_t nonce = get_int(d + 13);
    int slot = find_test_client(server, from);
    // The nonce tells a repeated connect from a new one. With the same nonce the client keeps its
    // slot and id and simply gets the accept again, which covers a lost accept. With another nonce
    // the old connection is dropped first.
    if (slot >= 0 && server->clients[slot].nonce != nonce) {
        free_client(server, slot);   // the same address starting afresh
        slot = -1;
    }
    if (slot < 0) {
        // Takes the lowest free slot. When there is none, the answer is the single byte 1 and
        // nothing is stored.
        for (int i = 0; i < TEST_SERVER_SLOTS && slot < 0; i++)
            if (!server->clients[i].used) slot = i;
        if (slot < 0) {
            send_to(server, from, byte_string{1});
            return;
        }
        test_server_client& c = server->clients[slot];
        c = test_server_client();
        c.used = true;
        c.address = *from;
        c.nonce = nonce;
        // Joins a fixed base, the running count and the slot: the third connection of the process,
        // placed in slot 2, gets 0x5a000302.
        c.id = ID_BASE | (++connections_made << 8) | (uint32_t)slot;
        // Below any real tic, so that a state for tic 0 still counts as newer. It also keeps the
        // rider out of send_states until a first state has come.
        c.state_tic = -1;
        c.gate_index = -1;
    }
    // Logged before the version is checked, so a test can see the connect of a refused client too.
    // The numbers kept are the first and the third of the packet, the third being the version.
    log_event(server, slot, 0, "", (int)get_int(d + 1), (int)get_int(d + 9));
    // The slot is taken by now and stays taken after the refusal, so count_test_clients includes
    // such a client.
    if (get_int(d + 9) != (uint32_t)CLIENT_PROTOCOL_SEEN) {
        send_refusal(server, from, "Wrong client version");
        return;
    }
    byte_string p = {2};
    put_int(p, (uint32_t)slot);
    put_int(p, server->clients[slot].id);
    put_int(p, TEST_SERVER_PROTOCOL);
    send_to(server, from, p);
}

// A packet of a known client: its slot, or -1 when the slot and id it
// names are not its own.
int check_sender(test_server* server, const address_record* from, const unsigned char* d, int n) {
    int slot = find_test_client(server, from);
    // Nine bytes hold the type, the slot and the id, which the client puts at the front of its
    // packets after the connect.
    if (slot < 0 || n < 9) return -1;
    // The address alone is not enough: a late packet of an earlier connection from the same port
    // carries the old id and is turned away here.
    if ((int)get_int(d + 1) != slot || get_int(d + 5) != server->clients[slot].id) return -1;
    return slot;
}

void take_client_info(test_server* server, int slot, const unsigned char* d, int n) {
    // The text may be empty, at exactly 41 bytes. Such a client is accepted, but send_next_info
    // passes over it while its info is empty.
    if (n < CLIENT_INFO_TEXT_AT) return;
    test_server_client& c = server->clients[slot];
    std::string text((const char*)d + CLIENT_INFO_TEXT_AT, (size_t)(n - CLIENT_INFO_TEXT_AT));
    log_event(server, slot, 3, text, (int)get_int(d + 9));
    // The proof depends on this connection's id, so one made for an earlier connection does not
    // fit. A client with a wrong proof is refused and stays unaccepted, and gets no track.
    if (!server->password.empty() && get_int(d + 9) != get_expected_password_proof(server->password, c.id)) {
        send_refusal(server, &c.address, "Wrong password");
        return;
    }
    c.accepted = true;
    c.info = text;
    // Sent for each client info, so a client that repeats its info because the track was lost gets
    // the track again.
    send_track(server, slot);
}

void take_ready(test_server* server, int slot) {
    test_server_client& c = server->clients[slot];
    // The erosion command belongs to the moment the client starts racing. Without the check on
    // racing, a repeated ready packet would queue it again.
    if (!c.racing && server->erode_amount > 0) {
        char command[64];
        snprintf(command, sizeof command, "erode %u %d", server->race_id, server->erode_amount);
        send_server_command(server, slot, command);
    }
    c.racing = true;
}

void take_state(test_server* server, int slot, const unsigned char* d, int n) {
    // States of an earlier race may still be under way after a restart. They are dropped here,
    // before they can set racing or the tics of the new race.
    if (n < 60 || get_int(d + 9) != server->race_id) return;
    test_server_client& c = server->clients[slot];
    int tic = (int)get_int(d + 17);
    log_event(server, slot, 11, "", tic, (int)get_int(d + 13));
    // A state shows that the client is racing even if its ready packet was lost, so it is treated
    // as one.
    if (!c.racing) take_ready(server, slot);
    // Follows the packet that came last, while the state itself is replaced only by a newer tic.
    // With state 50 held, a late packet for 48 sets the echo to 48 and leaves the stored state
    // alone.
    c.echo_tic = tic;
    if (tic > c.state_tic) {
        c.state_tic = tic;
        memcpy(c.state, d + 21, STATE_BYTES);
    }
}

void relay_progress(test_server* server, int from_slot, int gate_index, int tic) {
    byte_string p;
    put_int(p, server->race_id);
    put_int(p, 1);
    put_int(p, (uint32_t)from_slot);
    put_int(p, (uint32_t)gate_index);   // the client stores it as the gate it passed
    put_int(p, (uint32_t)tic);
    // The rider who reported the gate is left out, since that client knows it already. The others
    // get it as a reliable message, so it is repeated until they acknowledge it.
    for (int other = 0; other < TEST_SERVER_SLOTS; other++)
        if (other != from_slot && server->clients[other].used && server->clients[other].accepted)
            send_server_message(server, other, MESSAGE_PROGRESS, p);
}

void deliver_message(test_server* server, int slot, const byte_string& m) {
    // The whole packet is passed in, header included: type, slot, id and sequence take 13 bytes,
    // the sub-type is byte 13 and the payload begins at 14, where it may be empty.
    if (m.size() < 14) return;
    int sub_type = m[13];
    const unsigned char* payload = m.data() + 14;
    int length = (int)m.size() - 14;
    std::string text((const char*)payload, (size_t)length);
    test_server_client& c = server->clients[slot];
    switch (sub_type) {
        case MESSAGE_RIDER_INFO:
            // Replaces the text from the handshake, so clients that ask for rider infos later get
            // the new one.
            c.info = text;
            log_event(server, slot, EVENT_MESSAGE + sub_type, text);
            break;
        case MESSAGE_CHAT:
            log_event(server, slot, EVENT_MESSAGE + sub_type, text);
            // Passed on to the other accepted clients but not back to the writer.
            for (int other = 0; other < TEST_SERVER_SLOTS; other++)
                if (other != slot && server->clients[other].used && server->clients[other].accepted)
                    send_server_chat(server, other, text);
            break;
        case MESSAGE_PROGRESS:
            if (length < 12) return;
            c.gate_index = (int)get_int(payload + 4);
            c.gate_tic = (int)get_int(payload + 8);
            log_event(server, slot, EVENT_MESSAGE + sub_type, "", (int)get_int(payload), c.gate_index, c.gate_tic);
            // A report from an earlier race is stored and logged, but the other clients do not
            // hear of it.
            if (get_int(payload) == server->race_id) relay_progress(server, slot, c.gate_index, c.gate_tic);
            break;
        case MESSAGE_COMMAND:
            // The prefix is ten characters long, so the part's data starts at index 10. Parts are
            // joined in the order of delivery, which take_message keeps, and they go to upload
            // without an entry in the log.
            if (text.compare(0, 10, "sendpart -") == 0) {
                c.upload += text.substr(10);
            } else {
                log_event(server, slot, EVENT_MESSAGE + sub_type, text);
                if (text == "sendfile") send_server_command(server, slot, "sendready");
            }
            break;
        case MESSAGE_ERODE:
            if (length < 4) return;
            log_event(server, slot, EVENT_MESSAGE + sub_type, std::string((const char*)payload + 4, (size_t)length - 4),
                      (int)get_int(payload));
            // Unlike chat and progress, this goes to every accepted client, the sender included,
            // because the slot given is -1. The race number is cut off here and
            // send_server_erosion puts the current one in front again.
            if (get_int(payload) == server->race_id)
                send_server_erosion(server, -1, byte_string(payload + 4, payload + length));
            break;
        default: log_event(server, slot, EVENT_MESSAGE + sub_type, text); break;
    }
}

void take_message(test_server* server, int slot, const unsigned char* d, int n) {
    if (n < 14) return;
    test_server_client& c = server->clients[slot];
    uint32_t s = get_int(d + 9);
    byte_string ack = {18};
    put_int(ack, s);
    // Acknowledged before the check for duplicates. When the first acknowledgement was lost the
    // client sends the message again, and without a new answer it would never get past it.
    send_to_slot(server, slot, ack);
    if (s < c.next_expected) return;
    c.early[s] = byte_string(d, d + n);
    // Delivers as far as the numbers run without a gap. If 4 is expected and 5 comes first, 5
    // waits in early, and when 4 arrives both are delivered, 4 and then 5.
    while (c.early.count(c.next_expected)) {
        byte_string m = c.early[c.next_expected];
        c.early.erase(c.next_expected);
        c.next_expected++;
        deliver_message(server, slot, m);
        if (!server->clients[slot].used) return;
    }
}

void take_ack(test_server* server, int slot, const unsigned char* d, int n) {
    if (n < 13) return;
    test_server_client& c = server->clients[slot];
    // Only the front message has been sent, so only its number counts, and a second
    // acknowledgement of an earlier one is ignored. The new front gets a send time of 0, which
    // makes it due at the next resend_messages.
    if (!c.outgoing.empty() && c.outgoing.front().sequence == get_int(d + 9)) {
        c.outgoing.pop_front();
        if (!c.outgoing.empty()) c.outgoing.front().send_time = 0;
    }
}

void take_datagram(test_server* server, const address_record* from, const unsigned char* d, int n) {
    // Kept before any check, so that tests can also look at datagrams that are empty, malformed or
    // from unknown senders.
    if (server->keep_datagrams) server->datagrams.push_back(byte_string(d, d + n));
    if (n < 1) return;
    // The connect comes before the client has a slot or an id, so it can't go through
    // check_sender.
    if (d[0] == 0) {
        take_connect(server, from, d, n);
        return;
    }
    int slot = check_sender(server, from, d, n);
    if (slot < 0) {
        log_event(server, -1, d[0], "unknown sender");
        return;
    }
    test_server_client& c = server->clients[slot];
    switch (d[0]) {
        case 3: take_client_info(server, slot, d, n); break;
        case 5:
            log_event(server, slot, 5, "");
            // The request for rider infos. The race must be the current one and the client
            // accepted, otherwise the request is logged and gets no answer. -1 starts the search
            // at slot 0.
            if (n >= 13 && get_int(d + 9) == server->race_id && c.accepted) send_next_info(server, slot, -1);
            break;
        case 7:
            log_event(server, slot, 7, "", n >= 17 ? (int)get_int(d + 13) : -1);
            if (n >= 17 && get_int(d + 9) == server->race_id && c.accepted)
                send_next_info(server, slot, (int)get_int(d + 13));
            break;
        case 9:
            log_event(server, slot, 9, "");
            // A ready packet for an earlier race is logged but does not make the client racing.
            if (n >= 13 && get_int(d + 9) == server->race_id) take_ready(server, slot);
            break;
        case 11: take_state(server, slot, d, n); break;
        case 13:
            log_event(server, slot, 13, "");
            // One client's request restarts the race for all accepted clients.
            restart_test_race(server);
            break;
        case 14:
            log_event(server, slot, 14, "");
            // The client's answer to a restart. With the new race id it gets the track packet
            // again, and the handshake goes on from there.
            if (n >= 13 && get_int(d + 9) == server->race_id) send_track(server, slot);
            break;
        case 15:
            log_event(server, slot, 15, "");
            // Answers with the same type before the slot is freed, since the address to answer is
            // stored in the slot.
            send_to_slot(server, slot, byte_string{15});
            free_client(server, slot);
            break;
        case 17: take_message(server, slot, d, n); break;
        case 18: take_ack(server, slot, d, n); break;
        default: log_event(server, slot, d[0], "unknown packet"); break;
    }
}

void send_states(test_server* server) {
    for (int slot = 0; slot < TEST_SERVER_SLOTS; slot++) {
        const test_server_client& c = server->clients[slot];
        if (!c.used || !c.racing) continue;
        // Built afresh for each receiver, because a rider's own state is left out of his packet,
        // and apart from the header, because the count comes first and is known only at the end.
        byte_string records;
        uint32_t count = 0;
        for (int other = 0; other < TEST_SERVER_SLOTS; other++) {
            const test_server_client& o = server->clients[other];
            if (other == slot || !o.used || !o.racing || o.state_tic < 0) continue;
            put_short(records, (uint32_t)other);
            int ping = server->tic - o.echo_tic;
            // Held to what two bytes can carry: -3 becomes 0 and 70000 becomes 65535, where simply
            // cutting off the upper bytes would give 4464.
            put_short(records, (uint32_t)(ping < 0 ? 0 : ping > 65535 ? 65535 : ping));
            put_int(records, (uint32_t)o.state_tic);
            records.insert(records.end(), o.state, o.state + STATE_BYTES);
            count++;
        }
        // The type depends on whether there is anything to report: 11 with a count and records, 10
        // with just the three numbers both kinds begin with. A client racing alone thus still gets
        // the server's tic and its own echo.
        byte_string p = {(unsigned char)(count ? 11 : 10)};
        put_int(p, server->race_id);
        put_int(p, (uint32_t)server->tic);
        put_int(p, (uint32_t)c.echo_tic);
        if (count) {
            put_int(p, count);
            p.insert(p.end(), records.begin(), records.end());
        }
        send_to_slot(server, slot, p);
    }
}

void resend_messages(test_server* server) {
    for (int slot = 0; slot < TEST_SERVER_SLOTS; slot++) {
        test_server_client& c = server->clients[slot];
        if (!c.used || c.outgoing.empty()) continue;
        // Only the oldest message of each client is on its way at a time, and the next has to wait
        // for the acknowledgement. This keeps the order and lets take_ack look at the front alone.
        test_server_message& head = c.outgoing.front();
        if (head.send_time > server->now) continue;
        head.send_time = server->now + TEST_SERVER_RESEND_SECONDS;
        send_to_slot(server, slot, head.packet);
    }
}

}  // namespace

bool open_test_server(test_server* server, int port, const char* track, const unsigned char hash[20]) {
    *server = test_server();
    address_record loopback;
    if (!resolve_address(&loopback, "127.0.0.1", port)) return false;
    server->socket = open_udp_socket();
    if (server->socket < 0) return false;
    if (!bind_udp_socket(server->socket, &loopback) || !get_socket_address(server->socket, &server->address)) {
        close_socket(server->socket);
        server->socket = -1;
        return false;
    }
    // The address holds the port in network byte order, so its two bytes are swapped. For port
    // 19801 (0x4d59) it reads 0x594d: the shifts give 0x59 and 0x594d00, and the mask leaves
    // 0x4d59. Reading it back also gives the real port when 0 was asked for.
    server->port = (server->address.port >> 8 | server->address.port << 8) & 0xffff;
    server->track = track;
    memcpy(server->track_hash, hash, 20);
    server->race_id = 1;
    server->laps = 3;
    server->start_tic = 256;
    // One interval before tic 0, so that states are already due at tic 0. restart_test_race sets
    // the same.
    server->last_state_tic = -TEST_SERVER_STATE_INTERVAL;
    for (test_server_client& c : server->clients) c = test_server_client();
    return true;
}

void close_test_server(test_server* server) {
    // The check and the -1 below make a second call do nothing.
    if (server->socket >= 0) close_socket(server->socket);
    server->socket = -1;
}

std::string get_test_server_name(const test_server* server) {
    return "127.0.0.1:" + std::to_string(server->port);
}

void run_test_server(test_server* server, double now) {
    server->now = now;
    unsigned char buffer[2048];
    // Reads until nothing is left, so the states and messages sent below already take in all that
    // arrived before this call.
    for (;;) {
        address_record from;
        int n = receive_packet(server->socket, buffer, sizeof buffer, &from);
        if (n < 0) break;
        take_datagram(server, &from, buffer, n);
    }
    // Worked out after the datagrams, as a restart among them moves the start time to now and the
    // tic must then be 0. At 128 tics a second, 2.5 seconds into the race is tic 320.
    server->tic = (int)((now - server->race_start_time) * TICS_PER_SECOND);
    if (server->tic >= server->last_state_tic + TEST_SERVER_STATE_INTERVAL) {
        // Set to the present tic and not raised by one interval, so a caller that comes back late
        // gets one round of states and not a burst to catch up.
        server->last_state_tic = server->tic;
        send_states(server);
    }
    resend_messages(server);
}

void send_server_message(test_server* server, int slot, int sub_type, const byte_string& payload) {
    // A negative slot means every accepted client. Each gets its own copy, because the sequence
    // numbers run separately for each client. A single slot need only be in use.
    if (slot < 0) {
        for (int i = 0; i < TEST_SERVER_SLOTS; i++)
            if (server->clients[i].used && server->clients[i].accepted) send_server_message(server, i, sub_type, payload);
        return;
    }
    test_server_client& c = server->clients[slot];
    if (!c.used) return;
    // Queues the message with a send time of 0; resend_messages sends it once it is at the front.
    // Packets to the client carry no slot or id, so the sub-type is at byte 5 here and not at byte
    // 13.
    test_server_message m = {c.next_send++, {17}, 0};
    put_int(m.packet, m.sequence);
    m.packet.push_back((unsigned char)sub_type);
    m.packet.insert(m.packet.end(), payload.begin(), payload.end());
    c.outgoing.push_back(m);
}

void send_server_chat(test_server* server, int slot, const std::string& text) {
    send_server_message(server, slot, MESSAGE_CHAT, byte_string(text.begin(), text.end()));
}

void send_server_command(test_server* server, int slot, const std::string& text) {
    send_server_message(server, slot, MESSAGE_COMMAND, byte_string(text.begin(), text.end()));
}

void send_server_erosion(test_server* server, int slot, const byte_string& erode_packet) {
    byte_string p;
    // The current race goes in front of the caller's bytes, so these must not contain it already.
    put_int(p, server->race_id);
    p.insert(p.end(), erode_packet.begin(), erode_packet.end());
    send_server_message(server, slot, MESSAGE_ERODE, p);
}

void restart_test_race(test_server* server) {
    server->race_id++;
    server->race_start_time = server->now;
    server->tic = 0;
    // The tic starts again from 0. If the old value stayed, no states would go out until the new
    // race had lasted as long as the old one.
    server->last_state_tic = -TEST_SERVER_STATE_INTERVAL;
    for (int slot = 0; slot < TEST_SERVER_SLOTS; slot++) {
        test_server_client& c = server->clients[slot];
        if (!c.used || !c.accepted) continue;
        // Each client has to report ready again for the new race, and the erosion command, if one
        // is set, is then sent again.
        c.racing = false;
        c.state_tic = -1;
        c.echo_tic = 0;
        byte_string p = {14};
        put_int(p, server->race_id);
        send_to_slot(server, slot, p);
    }
}

void send_server_disconnect(test_server* server, int slot) {
    // An invalid or free slot is ignored, so a test may call this for a client that has already
    // left.
    if (slot < 0 || slot >= TEST_SERVER_SLOTS || !server->clients[slot].used) return;
    send_to_slot(server, slot, byte_string{15});
    free_client(server, slot);
}

// Takes an address and not a slot, so it can also reach a client that has not been accepted. Such
// a client follows it only if the nonce is its own.
void send_server_redirect(test_server* server, const address_record* to, uint32_t nonce, const std::string& host) {
    byte_string p = {25};
    put_int(p, nonce);
    put_text(p, host);
    send_to(server, to, p);
}

void send_raw_datagram(test_server* server, const address_record* to, const byte_string& bytes) {
    // Goes out even when the server is silent, and from the server's own socket, so the client
    // takes the bytes as coming from its server.
    send_packet(server->socket, bytes.data(), (int)bytes.size(), to);
}

int find_test_client(const test_server* server, const address_record* address) {
    for (int slot = 0; slot < TEST_SERVER_SLOTS; slot++)
        if (server->clients[slot].used && is_same_address(&server->clients[slot].address, address)) return slot;
    return -1;
}

int count_test_clients(const test_server* server) {
    int n = 0;
    for (const test_server_client& c : server->clients) n += c.used;
    return n;
}

int count_racing_clients(const test_server* server) {
    int n = 0;
    for (const test_server_client& c : server->clients) n += c.used && c.racing;
    return n;
}

int count_server_events(const test_server* server, int type, int slot) {
    int n = 0;
    // A negative slot matches events of all slots, including those logged with slot -1 for unknown
    // senders.
    for (const test_server_event& e : server->events) n += e.type == type && (slot < 0 || e.slot == slot);
    return n;
}

const test_server_event* find_server_event(const test_server* server, int type, int slot) {
    for (const test_server_event& e : server->events)
        if (e.type == type && (slot < 0 || e.slot == slot)) return &e;
    return nullptr;
}

// Hashes the password followed by the four bytes of the id, low byte first, and takes the first
// four bytes of the digest as a number with the high byte first. The two byte orders differ, and
// the client's number matches only if both are kept.
uint32_t get_expected_password_proof(const std::string& password, uint32_t id) {
    ripemd160_context context;
    init_ripemd160(&context);
    update_ripemd160(&context, password.data(), (int)password.size());
    unsigned char id_bytes[4] = {(unsigned char)id, (unsigned char)(id >> 8), (unsigned char)(id >> 16),
                                 (unsigned char)(id >> 24)};
    update_ripemd160(&context, id_bytes, 4);
    finish_ripemd160(&context);
    const unsigned char* d = context.digest;
    return (uint32_t)d[0] << 24 | (uint32_t)d[1] << 16 | (uint32_t)d[2] << 8 | (uint32_t)d[3];
}
