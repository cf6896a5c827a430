#include "net/net_local.h"

#include "core/message_log.h"
#include "core/run_state.h"

#include <stdio.h>
#include <string.h>

namespace {

const int HELD_LINE_BYTES = 1024;     // a whole server text, as the log file takes it

struct held_packets {
    double next_time;   // s of total_time from which the kind may log again
    int    count;       // packets since its last line
    char   line[HELD_LINE_BYTES];   // the latest one's
};

held_packets held[BAD_PACKET_KINDS];

void log_held(held_packets* h) {
    if (h->count > 1) {
        char line[HELD_LINE_BYTES + 32];
        size_t n = strlen(h->line);
        const int line_end = n > 0 && h->line[n - 1] == '\n';
        snprintf(line, sizeof line, "%.*s (%d times)%s", (int)(n - (size_t)line_end), h->line, h->count,
                 line_end ? "\n" : "");
        log_message(line);
    } else {
        log_message(h->line);
    }
    h->count = 0;
    h->next_time = total_time + BAD_PACKET_LOG_SECONDS;
}

}  // namespace

void log_bad_packet(int kind, const char* line) {
    if (kind < 0 || kind >= BAD_PACKET_KINDS) return;
    held_packets* h = &held[kind];
    snprintf(h->line, sizeof h->line, "%s", line);
    h->count++;
    if (total_time >= h->next_time) log_held(h);
}

void log_held_bad_packets(void) {
    for (held_packets& h : held)
        if (h.count > 0 && total_time >= h.next_time) log_held(&h);
}

void forget_bad_packets(void) { memset(held, 0, sizeof held); }

