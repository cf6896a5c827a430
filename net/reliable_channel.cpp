/*
 * Queues messages for the race server and acts on the ones it sends, in sequence order. Senders
 * get a node from new_reliable_message; send_reliable_head transmits the front node until
 * receive_reliable_ack removes it. Incoming packets enter at receive_reliable_message, which
 * releases them in turn to handle_reliable_message, and text commands go on from there to
 * handle_text_command. A file upload uses the same outgoing queue, fed by step_file_upload. The
 * two lists and their two counters belong together and are reset together by free_reliable_lists.
 */
#include "net/reliable_channel.h"

#include "core/memory.h"
#include "core/message_log.h"
#include "core/run_state.h"
#include "core/stream.h"
#include "net/client_state.h"
#include "net/net_local.h"
#include "net/race_packets.h"
#include "net/connection.h"
#include "race/demo_playback.h"
#include "race/race_reset.h"
#include "race/race_state.h"
#include "sim/crash.h"
#include "sim/rider_setup.h"
#include "track/erode_queue.h"

#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

reliable_node* reliable_queue = nullptr;
reliable_node* early_reliable_list = nullptr;
uint32_t       next_send_sequence = 0;
uint32_t       next_expected_sequence = 0;

int     file_sending = 0;
stream* outgoing_file = nullptr;
double  next_part_time = 0;
char    namefile_text[NAMEFILE_TEXT_BYTES];

int    server_no_arcade = 0;
char*  redirect_host = nullptr;
char   redirect_host_buffer[REDIRECT_HOST_BYTES];
double redirect_time = 0;

namespace {

// An array rather than a pointer, so that sizeof gives its size at compile time: 11 bytes with the
// terminator, hence the "- 1" wherever the 10 characters alone are meant.
const char SENDPART_PREFIX[] = "sendpart -";

reliable_node* new_node(void) {
    reliable_node* node = (reliable_node*)alloc_zeroed_memory(1, sizeof(reliable_node));
    if (!node) fatal_out_of_memory();
    return node;
}

// The link is read before its node is freed, and the caller's pointer moves along, so it ends as
// none and a second call does nothing.
void free_list(reliable_node** list) {
    while (*list) {
        reliable_node* next = (*list)->next;
        free_memory(*list);
        *list = next;
    }
}

void log_line(const char* format, const char* text) {
    char line[MESSAGE_LINE_SIZE];
    snprintf(line, sizeof line, format, text);
    log_message(line);
}

// The text begins (after white space) with word, followed by white space or
// its end; returns what follows the word, or none.
const char* match_word(const char* text, const char* word) {
    while (isspace((unsigned char)*text)) text++;
    size_t n = strlen(word);
    if (strncmp(text, word, n) != 0) return nullptr;
    // Refuses a longer word with the same beginning: "knockout5" is no match for "knockout", while
    // "knockout 5" returns " 5". Reading text[n] is in bounds because the n characters before it
    // matched.
    if (text[n] && !isspace((unsigned char)text[n])) return nullptr;
    return text + n;
}

// Up to 16 numbers; where one is missing the last one read (0 if none) repeats.
void read_knockout(const char* rest) {
    // Carries the last number forward: "10 20" fills the table with 10, 20, 20 and so on, and an
    // empty rest fills it with 0.
    int last = 0;
    for (int i = 0; i < CRASH_DELAY_ENTRIES; i++) {
        char* end = nullptr;
        long value = rest ? strtol(rest, &end, 10) : 0;
        // strtol leaves end at rest when it finds no number, which is how the end of the list or a
        // stray word is noticed.
        if (rest && end != rest) {
            // Limited while still a long, so the cast to int cannot change it: -5 becomes 0 and
            // 500000 becomes 460800.
            if (value < 0) value = 0;
            if (value > MAX_CRASH_DELAY) value = MAX_CRASH_DELAY;
            last = (int)value;
            rest = end;
        } else {
            rest = nullptr;   // no more numbers
        }
        crash_delay_table[i] = last;
    }
}

void read_erode_command(const char* text) {
    int race = 0;
    int amount = 0;
    if (sscanf(text, "erode %d %d", &race, &amount) < 2) {
        log_bad_packet(BAD_ERODE_COMMAND, "Malformed erode command received");
        return;
    }
    // The id was scanned as a signed number; the cast brings it back to the unsigned form of
    // race_id. A command for another race changes nothing.
    if ((uint32_t)race != race_id) return;
    // Going from -1 to 0 is stored without a demo block, and the test for a positive amount below
    // then asks for no reload either.
    if (erode_amount == -1 && amount == 0) {
        erode_amount = 0;
    } else {
        erode_amount = amount;
        // A demo of this race digs the same ground when it is played.
        char setting[32];
        int n = snprintf(setting, sizeof setting, "erode %d", erode_amount);
        write_demo_block(DEMO_ERODE_SETTING_BLOCK, race_state.current_tic, setting, n);
    }
    if (erode_amount > 0) force_reload = 1;
}

void read_redirect(const char* rest) {
    while (isspace((unsigned char)*rest)) rest++;
    // At most 127 characters are taken, which leaves room for the terminator; white space at the
    // end is trimmed after that cut.
    size_t n = strnlen(rest, REDIRECT_HOST_BYTES - 1);
    while (n > 0 && isspace((unsigned char)rest[n - 1])) n--;
    memcpy(redirect_host_buffer, rest, n);
    redirect_host_buffer[n] = 0;
    clean_outside_text(redirect_host_buffer);
    redirect_host = redirect_host_buffer;
    // While this is not 0 the redirect is still pending: reset_client_state adopts redirect_host
    // only once the time is 0, and otherwise drops it.
    redirect_time = total_time + REDIRECT_DELAY_SECONDS;
    log_line("Redirecting to '%s' in 10 seconds", redirect_host);
}

void close_upload(void) {
    close_stream(outgoing_file);
    outgoing_file = nullptr;
}

void deliver_progress(const unsigned char* packet, int length) {
    // The 14 bytes required here cover the race id at 6 and the count at 10, so both can be read.
    if (length < PROGRESS_RECORDS_AT || read_net_int(packet + SERVER_PAYLOAD_AT) != race_id) return;
    uint32_t count = read_net_int(packet + 10);
    progress_record r;
    // The count is only the server's claim; read_progress_record ends the loop at the first record
    // that does not fit in the packet.
    for (uint32_t i = 0; i < count && read_progress_record(packet, length, i, &r); i++) {
        if (r.slot < 0 || r.slot >= RIDER_SLOT_COUNT || r.slot == own_slot || !rider_slots[r.slot]) continue;
        if (r.gates_passed < 0 || r.gates_passed > MAX_GATE_INDEX) continue;   // no race has such a gate
        if (r.tic < 0 || r.tic > MAX_SERVER_TIC) continue;   // nor such a tic
        set_rider_gate_tic(rider_slots[r.slot], r.gates_passed, r.tic);
        truncate_rider_progress(rider_slots[r.slot], r.gates_passed + 1);
    }
    classify_race();
}

}  // namespace

reliable_node* new_reliable_message(void) {
    reliable_node* node = new_node();
    reliable_node** end = &reliable_queue;
    while (*end) end = &(*end)->next;
    *end = node;
    node->send_time = 0;
    // Numbers follow queue order, so the head always carries the lowest one still unacknowledged.
    node->sequence = next_send_sequence++;
    node->length = build_reliable_head(node->packet, own_slot, connection_id, node->sequence);
    return node;
}

void send_reliable_payload(int sub_type, const void* payload, int length) {
    reliable_node* node = new_reliable_message();
    node->packet[node->length++] = (unsigned char)sub_type;
    // With the 13-byte head and the sub-type in place, 480 - 14 leaves 466 bytes for the payload.
    // A length of 0 or less sends the sub-type alone.
    int room = MAX_RELIABLE_MESSAGE - node->length;
    if (length > room) length = room;
    if (length > 0) memcpy(node->packet + node->length, payload, (size_t)length);
    if (length > 0) node->length += length;
}

void send_reliable_text(int sub_type, const char* text) {
    send_reliable_payload(sub_type, text, (int)strnlen(text, MAX_RELIABLE_MESSAGE));
}

void send_reliable_progress(uint32_t race, int gate_index, int tic) {
    unsigned char payload[12];
    write_net_int(payload, race);
    write_net_int(payload + 4, (uint32_t)gate_index);
    write_net_int(payload + 8, (uint32_t)tic);
    send_reliable_payload(MESSAGE_PROGRESS, payload, sizeof payload);
}

void send_reliable_head(void) {
    reliable_node* head = reliable_queue;
    if (!head || !(head->send_time < total_time)) return;
    // Set before sending and whatever the result, so a failed send is also tried again after the
    // resend interval.
    head->send_time = total_time + RELIABLE_RESEND_SECONDS;
    // A message queued before the server accepted us (a chat line, an erode
    // packet) carries the slot and id it had then; the server knows the
    // connection only by what it holds now.
    write_net_int(head->packet + 1, (uint32_t)own_slot);
    // The sequence at byte 9 stays as it was queued, since the acknowledgement is matched against
    // it.
    write_net_int(head->packet + 5, connection_id);
    send_to_server(head->packet, head->length);
}

void step_file_upload(void) {
    if (!file_sending || !outgoing_file || total_time < next_part_time) return;
    next_part_time = total_time + FILE_PART_SECONDS;
    // The largest part is 10 + 256 = 266 bytes, below the payload room of send_reliable_payload,
    // so no file bytes are cut off.
    unsigned char part[sizeof SENDPART_PREFIX - 1 + FILE_PART_BYTES];
    memcpy(part, SENDPART_PREFIX, sizeof SENDPART_PREFIX - 1);
    int got = read_stream(outgoing_file, part + sizeof SENDPART_PREFIX - 1, FILE_PART_BYTES);
    if (got > 0) {
        // Sent by length rather than as text, because file data may contain zero bytes.
        send_reliable_payload(MESSAGE_TEXT_COMMAND, part, (int)(sizeof SENDPART_PREFIX - 1) + got);
        return;
    }
    // Nothing more was read, so the file is closed and its name is queued behind the parts; the
    // ordered queue delivers it last.
    close_upload();
    send_reliable_text(MESSAGE_TEXT_COMMAND, namefile_text);
}

void receive_reliable_ack(const unsigned char* packet, int length) {
    uint32_t sequence = 0;
    if (!parse_value_packet(packet, length, &sequence)) return;
    reliable_node* head = reliable_queue;
    // Only the head is in flight, so another number is a late repeat for a message already
    // removed. Once the head goes, the next node is due at once, its send_time still being 0.
    if (!head || head->sequence != sequence) return;
    reliable_queue = head->next;
    free_memory(head);
}

void receive_reliable_message(const unsigned char* packet, int length) {
    uint32_t s = 0;
    if (length <= SERVER_SUB_TYPE_AT || !parse_value_packet(packet, length, &s)) return;
    // An early message too long to be held is not acknowledged, so that the
    // server sends it again once its turn has come; so is one too far
    // ahead, which would have the list grow without bound.
    if (s > next_expected_sequence &&
        (length > RELIABLE_PACKET_BYTES || s - next_expected_sequence > MAX_EARLY_MESSAGES))
        return;
    unsigned char ack[SESSION_PACKET_BYTES];
    send_to_server(ack, build_reliable_ack_packet(ack, own_slot, connection_id, s));
    if (s < next_expected_sequence) return;
    if (s == next_expected_sequence) {
        next_expected_sequence++;
        handle_reliable_message(packet, length);
        // Delivers the run that the new message completes: with 6, 7 and 9 held, the arrival of 5
        // delivers 5, 6 and 7, and 9 stays because 8 is now expected.
        while (early_reliable_list && early_reliable_list->sequence <= next_expected_sequence) {
            reliable_node* node = early_reliable_list;
            // Unlinked before it is handled, so the list is whole while the handler runs.
            early_reliable_list = node->next;
            if (node->sequence == next_expected_sequence) {
                next_expected_sequence++;
                handle_reliable_message(node->packet, node->length);
            }
            free_memory(node);
        }
        return;
    }
    // Walks the links rather than the nodes, so inserting at the front, in the middle or at the
    // end is the same step.
    reliable_node** at = &early_reliable_list;
    while (*at && (*at)->sequence < s) at = &(*at)->next;
    if (*at && (*at)->sequence == s) return;   // already held
    reliable_node* node = new_node();
    node->sequence = s;
    node->length = length;
    // Fits the node: a message ahead of its turn and longer than RELIABLE_PACKET_BYTES was turned
    // away above.
    memcpy(node->packet, packet, (size_t)length);
    node->next = *at;
    *at = node;
}

int read_progress_record(const unsigned char* packet, int length, uint32_t i, progress_record* out) {
    if (length < PROGRESS_RECORDS_AT) return 0;
    // Counts whole records only: a length of 40 gives (40 - 14) / 12 = 2, so i may be 0 or 1. The
    // length test before it keeps the subtraction from going negative.
    if (i >= (uint32_t)(length - PROGRESS_RECORDS_AT) / PROGRESS_RECORD_BYTES) return 0;
    const unsigned char* r = packet + PROGRESS_RECORDS_AT + (size_t)i * PROGRESS_RECORD_BYTES;
    out->slot = (int)read_net_int(r);
    out->gates_passed = (int)read_net_int(r + 4);
    out->tic = (int)read_net_int(r + 8);
    return 1;
}

void handle_reliable_message(const unsigned char* packet, int length) {
    if (length <= SERVER_SUB_TYPE_AT) return;
    // The receive loop's buffer and a held node both keep a byte after the
    // message, but a text is copied here so that it ends at the message.
    char text[PACKET_BUFFER_BYTES];
    int text_length = length - SERVER_PAYLOAD_AT;
    if (text_length > (int)sizeof text - 1) text_length = (int)sizeof text - 1;
    memcpy(text, packet + SERVER_PAYLOAD_AT, (size_t)text_length);
    text[text_length] = 0;
    // Chat and commands use the terminated copy; progress and erosion are binary and are read from
    // the packet by length.
    switch (packet[SERVER_SUB_TYPE_AT]) {
        case MESSAGE_CHAT:
            // The demo keeps the line as it was shown.
            clean_outside_text(text);
            log_message(text);
            write_demo_block(DEMO_CONSOLE_BLOCK, race_state.current_tic, text, (int)strlen(text));
            break;
        case MESSAGE_PROGRESS: deliver_progress(packet, length); break;
        case MESSAGE_TEXT_COMMAND: handle_text_command(text); break;
        case MESSAGE_ERODE:
            if (length < ERODE_PAYLOAD_AT) break;
            if (read_net_int(packet + SERVER_PAYLOAD_AT) == race_id)
                enqueue_erode_packet(packet + ERODE_PAYLOAD_AT, length - ERODE_PAYLOAD_AT);
            write_demo_block(DEMO_TERRAIN_EDIT_BLOCK, race_state.current_tic, packet + ERODE_PAYLOAD_AT,
                             length - ERODE_PAYLOAD_AT);
            break;
        default: break;
    }
}

void handle_text_command(const char* text) {
    float value = 0;
    const char* rest = nullptr;
    if (strcmp(text, "no_arcade") == 0) {
        server_no_arcade = 1;
        if (net_hooks.is_arcade_physics_on()) log_message("Arcade physics disabled");
        for (int slot = 0; slot < RIDER_SLOT_COUNT; slot++)
            if (rider_slots[slot] && rider_slot_kinds[slot] == LOCAL_RIDER) set_rider_arcade_physics(rider_slots[slot], 0);
    } else if (sscanf(text, "off_course_bias %f", &value) == 1) {
        if (isfinite(value)) off_course_bias = value;
    } else if (sscanf(text, "off_course_scale %f", &value) == 1) {
        if (isfinite(value)) off_course_scale = value;
    } else if ((rest = match_word(text, "knockout"))) {
        read_knockout(rest);
    } else if (match_word(text, "erode")) {
        // Passes the whole text, since the scan format there includes the word itself.
        read_erode_command(text);
    } else if (strcmp(text, "sendready") == 0) {
        // Opens the gate that step_file_upload waits behind; parts flow from its next call if a
        // file is open.
        file_sending = 1;
    } else if (match_word(text, "senddenied")) {
        log_message("Send file denied");
        file_sending = 0;
        if (outgoing_file) {
            close_upload();
            namefile_text[0] = 0;
        }
    } else if ((rest = match_word(text, "redirect"))) {
        read_redirect(rest);
    }
}

void free_reliable_lists(void) {
    free_list(&reliable_queue);
    free_list(&early_reliable_list);
    next_send_sequence = 0;
    next_expected_sequence = 0;
}

void end_file_upload(void) {
    if (outgoing_file) close_upload();
    namefile_text[0] = 0;
    file_sending = 0;
}

// Leaves the redirect alone, because reset_client_state calls this first and reads redirect_host
// and redirect_time afterwards.
void reset_server_rules(void) {
    server_no_arcade = 0;
    off_course_bias = DEFAULT_OFF_COURSE_BIAS;
    off_course_scale = DEFAULT_OFF_COURSE_SCALE;
}
