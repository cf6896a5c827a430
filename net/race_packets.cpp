/*
 * Translates between the client's values and the bytes of race-server datagrams, without sending
 * or keeping anything. The builders share write_head and build_session_packet, and longer packets
 * append their fields behind those. The parsers test the length before they read a field and
 * return 0 for a datagram that is too short. They check size, not meaning, so slots, tics and
 * counts come back as the server wrote them. Texts, hashes and rider states are returned as
 * pointers into the datagram and last only as long as its buffer.
 */
#include "net/race_packets.h"

#include "core/ripemd160.h"

#include <string.h>

namespace {

const int MAX_CLIENT_INFO_TEXT = CLIENT_INFO_TEXT_CAPACITY - 1;

// Writes the type, slot and id that start most client packets and returns their 9 bytes. A
// negative slot goes out in two's complement: -1 becomes four bytes of 255.
int write_head(unsigned char* out, int type, int slot, uint32_t id) {
    out[0] = (unsigned char)type;
    write_net_int(out + 1, (uint32_t)slot);
    write_net_int(out + 5, id);
    return 9;
}

}  // namespace

// Shifting makes the byte order independent of the machine, and at needs no alignment: 19800
// (0x4D58) is written as 58 4D 00 00 in hex.
void write_net_int(unsigned char* at, uint32_t value) {
    at[0] = (unsigned char)value;
    at[1] = (unsigned char)(value >> 8);
    at[2] = (unsigned char)(value >> 16);
    at[3] = (unsigned char)(value >> 24);
}

uint32_t read_net_int(const unsigned char* at) {
    // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 128 or more
    // would overflow into the sign.
    return (uint32_t)at[0] | (uint32_t)at[1] << 8 | (uint32_t)at[2] << 16 | (uint32_t)at[3] << 24;
}

int build_connect_packet(unsigned char* out, int has_password, uint32_t nonce) {
    // Clearing first supplies the zero fields at 5-8 and 17-20, which nothing below writes.
    memset(out, 0, CONNECT_BYTES);
    out[0] = PACKET_CONNECT;
    write_net_int(out + 1, has_password ? 1u : 0u);
    write_net_int(out + 9, (uint32_t)CLIENT_PROTOCOL);
    write_net_int(out + 13, nonce);
    return CONNECT_BYTES;
}

int build_client_info_packet(unsigned char* out, int slot, uint32_t id, uint32_t proof, uint32_t nonce,
                             const char* text) {
    // Clears the gaps at 13-16 and 21-40; the text behind the head is written separately.
    memset(out, 0, CLIENT_INFO_HEAD_BYTES);
    write_head(out, PACKET_CLIENT_INFO, slot, id);
    write_net_int(out + 9, proof);
    write_net_int(out + 17, nonce);
    // At most 981 bytes are taken, so the longest packet is 41 + 981 = 1022 bytes, and no NUL is
    // sent.
    size_t n = strnlen(text, MAX_CLIENT_INFO_TEXT);
    memcpy(out + CLIENT_INFO_HEAD_BYTES, text, n);
    return CLIENT_INFO_HEAD_BYTES + (int)n;
}

// The last field is whatever 32-bit value the type needs: a race id here, a sequence number for
// the reliable packets, 1 for a restart request.
int build_session_packet(unsigned char* out, int type, int slot, uint32_t id, uint32_t race) {
    write_head(out, type, slot, id);
    write_net_int(out + 9, race);
    return SESSION_PACKET_BYTES;
}

int build_rider_info_ack_packet(unsigned char* out, int slot, uint32_t id, uint32_t race, int info_slot) {
    // Writes the first 13 bytes; its returned length is ignored because the slot behind them makes
    // the packet 17.
    build_session_packet(out, PACKET_RIDER_INFO_ACK, slot, id, race);
    write_net_int(out + 13, (uint32_t)info_slot);
    return RIDER_INFO_ACK_BYTES;
}

int build_rider_state_packet(unsigned char* out, int slot, uint32_t id, uint32_t race, int server_tic_seen,
                             int own_tic, const packed_rider_state* state) {
    build_session_packet(out, PACKET_RIDER_STATES, slot, id, race);
    write_net_int(out + 13, (uint32_t)server_tic_seen);
    write_net_int(out + 17, (uint32_t)own_tic);
    // The packed state fills bytes 21 to 59, which ends the packet at RIDER_STATE_BYTES.
    memcpy(out + 21, state->bytes, PACKED_STATE_BYTES);
    return RIDER_STATE_BYTES;
}

int build_restart_request_packet(unsigned char* out, int slot, uint32_t id) {
    return build_session_packet(out, PACKET_RESTART_REQUEST, slot, id, 1u);
}

int build_disconnect_packet(unsigned char* out, int slot, uint32_t id) {
    return write_head(out, PACKET_DISCONNECT, slot, id);
}

int build_reliable_ack_packet(unsigned char* out, int slot, uint32_t id, uint32_t sequence) {
    return build_session_packet(out, PACKET_RELIABLE_ACK, slot, id, sequence);
}

int build_reliable_head(unsigned char* out, int slot, uint32_t id, uint32_t sequence) {
    // The returned 13 is also the offset at which the caller puts the sub-type.
    return build_session_packet(out, PACKET_RELIABLE, slot, id, sequence);
}

uint32_t get_password_proof(const char* password, uint32_t id) {
    if (!password) return 0;
    unsigned char id_bytes[4];
    write_net_int(id_bytes, id);
    ripemd160_context context;
    init_ripemd160(&context);
    update_ripemd160(&context, password, (int)strlen(password));
    update_ripemd160(&context, id_bytes, 4);
    finish_ripemd160(&context);
    const unsigned char* d = context.digest;
    // The digest's first byte becomes the highest. Digest bytes 11 22 33 44 (hex) give 0x11223344,
    // which write_net_int then puts on the wire as 44 33 22 11.
    return (uint32_t)d[3] | (uint32_t)d[2] << 8 | (uint32_t)d[1] << 16 | (uint32_t)d[0] << 24;
}

int parse_accept_packet(const unsigned char* bytes, int length, accept_packet* out) {
    if (length < 13) return 0;
    out->slot = (int)read_net_int(bytes + 1);
    out->id = read_net_int(bytes + 5);
    out->protocol = (int)read_net_int(bytes + 9);
    return 1;
}

int parse_track_packet(const unsigned char* bytes, int length, track_packet* out) {
    // A datagram of exactly 37 bytes passes and has an empty name, with name_length 0.
    if (length < TRACK_NAME_START) return 0;
    out->race = read_net_int(bytes + 1);
    out->time_limit = (int)read_net_int(bytes + 5);
    out->laps = (int)read_net_int(bytes + 9);
    out->start_tic = (int)read_net_int(bytes + 13);
    out->hash = bytes + 17;
    out->name = (const char*)bytes + TRACK_NAME_START;
    out->name_length = length - TRACK_NAME_START;
    return 1;
}

int parse_slot_text_packet(const unsigned char* bytes, int length, slot_text_packet* out) {
    if (length < 9) return 0;
    out->race = read_net_int(bytes + 1);
    out->slot = (int)read_net_int(bytes + 5);
    out->text = (const char*)bytes + 9;
    out->text_length = length - 9;
    return 1;
}

int parse_timing_packet(const unsigned char* bytes, int length, timing_packet* out) {
    if (length < 13) return 0;
    out->race = read_net_int(bytes + 1);
    out->server_tic = (int)read_net_int(bytes + 5);
    out->echoed_tic = (int)read_net_int(bytes + 9);
    // Set for both types, so that a timing packet reports no records.
    out->record_count = 0;
    out->records_held = 0;
    if (bytes[0] == PACKET_RIDER_STATES) {
        // Rider states have one more fixed field than timing, so the 13 bytes tested above are not
        // enough.
        if (length < STATE_RECORDS_START) return 0;
        out->record_count = read_net_int(bytes + 13);
        // Counts whole records only: 160 bytes leave 143 behind the head, which is 3 records, so a
        // stated count of 5 gives records_held 3. The comparison is unsigned, so a huge count
        // cannot pass as a negative one.
        uint32_t fit = (uint32_t)(length - STATE_RECORDS_START) / STATE_RECORD_BYTES;
        out->records_held = (int)(out->record_count < fit ? out->record_count : fit);
    }
    return 1;
}

int read_state_record(const unsigned char* bytes, int length, uint32_t i, state_record* out) {
    if (length < STATE_RECORDS_START) return 0;
    // Comparing i with the number of records that fit, instead of multiplying it first, keeps a
    // huge i from wrapping round to a valid offset.
    if (i >= (uint32_t)(length - STATE_RECORDS_START) / STATE_RECORD_BYTES) return 0;
    const unsigned char* r = bytes + STATE_RECORDS_START + (size_t)i * STATE_RECORD_BYTES;
    out->slot = r[0] | r[1] << 8;
    out->ping = r[2] | r[3] << 8;
    out->tic = (int)read_net_int(r + 4);
    out->state = r + 8;
    return 1;
}

int parse_value_packet(const unsigned char* bytes, int length, uint32_t* out) {
    if (length < 5) return 0;
    *out = read_net_int(bytes + 1);
    return 1;
}

int parse_redirect_packet(const unsigned char* bytes, int length, uint32_t* nonce, char* host) {
    if (!parse_value_packet(bytes, length, nonce)) return 0;
    int n = 0;
    // The length is tested before the byte is read. Stopping at MAX_REDIRECT_HOST leaves the last
    // of the 128 bytes for the NUL; an empty host still returns 1.
    while (5 + n < length && n < MAX_REDIRECT_HOST && bytes[5 + n]) {
        host[n] = (char)bytes[5 + n];
        n++;
    }
    host[n] = 0;
    return 1;
}
