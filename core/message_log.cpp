#include "core/message_log.h"

#include "core/run_state.h"
#include "core/setting_rows.h"
#include "platform/korl_log.h"

#include <string.h>

message_ring messages;
int          hide_spam = 1;
// "message_lines": the console and the configuration file set it.
static constexpr setting_row MESSAGE_LINES_ROW = integer_setting("message_lines", &message_lines, 5, 0, MESSAGE_RING_LINES);
int message_lines = (int)MESSAGE_LINES_ROW.initial;

void register_message_log_settings(void) {
    register_settings(&MESSAGE_LINES_ROW, 1);
}

// The limit on lines from outside, while one is set.
struct logged_line_limit {
    int limited;    // 1 while set
    int left;       // lines it still lets through
    int left_out;   // lines dropped since it was set
};
static logged_line_limit line_limit;

void limit_logged_lines(int lines) {
    line_limit = {1, lines, 0};
}

int end_logged_line_limit(void) {
    int left_out = line_limit.left_out;
    line_limit = {};
    return left_out;
}

void log_message(const char* text) {
    if (hide_spam && strstr(text, "[SPAM]"))
        return;
    if (line_limit.limited) {
        if (line_limit.left == 0) {
            line_limit.left_out++;
            return;
        }
        line_limit.left--;
    }
    size_t length = strlen(text);
    const char* reset = strchr(text, 27) ? "\033[0m" : "";
    if (length > 0 && text[length - 1] == '\n')
        korl_log("%s%s", text, reset);
    else
        korl_log("%s%s\n", text, reset);

    char* line = messages.lines[messages.write_index];
    size_t kept = length < MESSAGE_LINE_SIZE - 1 ? length : MESSAGE_LINE_SIZE - 1;
    memcpy(line, text, kept);
    line[kept] = 0;
    messages.write_index = (messages.write_index + 1) % MESSAGE_RING_LINES;
    if (messages.recent_count < message_lines)
        messages.recent_count++;
    messages.show_until = total_time + 2.0;
}

void clear_message_ring(void) {
    for (int i = 0; i < MESSAGE_RING_LINES; i++)
        messages.lines[i][0] = 0;
    messages.write_index = 0;
    messages.recent_count = 0;
    messages.show_until = 0.0;
}

void age_message_ring(void) {
    if (total_time <= messages.show_until)
        return;
    if (messages.recent_count > 0)
        messages.recent_count--;
    messages.show_until += 5.0;
}

const char* get_recent_message(int age) {
    if (age < 0 || age >= messages.recent_count)
        return nullptr;
    int i = (messages.write_index - 1 - age + MESSAGE_RING_LINES * 2) % MESSAGE_RING_LINES;
    return messages.lines[i];
}

static const int COLOUR_ESCAPE_LIMIT = 64;   // characters of one colour escape, ESC and "m" included

// The length of the colour escape at text, 0 when none starts there.
static int get_colour_escape_length(const char* text) {
    if (text[0] != 27 || text[1] != '[') return 0;
    for (int i = 2; i < COLOUR_ESCAPE_LIMIT && text[i]; i++) {
        if (text[i] == 'm') return i + 1;
        if (text[i] != ';' && (text[i] < '0' || text[i] > '9')) return 0;
    }
    return 0;
}

// The length of the well-formed UTF-8 sequence of two to four bytes at
// text, 0 when none starts there (a lone byte, an overlong form, a
// surrogate, a code past U+10FFFF).
static int get_utf8_sequence_length(const unsigned char* text) {
    const unsigned char c = text[0];
    int length;
    unsigned char low = 0x80, high = 0xbf;   // the second byte's range
    if (c >= 0xc2 && c <= 0xdf) {
        length = 2;
    } else if (c >= 0xe0 && c <= 0xef) {
        length = 3;
        if (c == 0xe0) low = 0xa0;
        if (c == 0xed) high = 0x9f;
    } else if (c >= 0xf0 && c <= 0xf4) {
        length = 4;
        if (c == 0xf0) low = 0x90;
        if (c == 0xf4) high = 0x8f;
    } else {
        return 0;
    }
    if (text[1] < low || text[1] > high) return 0;
    for (int i = 2; i < length; i++)
        if (text[i] < 0x80 || text[i] > 0xbf) return 0;
    return length;
}

void clean_outside_text(char* text) {
    size_t n = strlen(text);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) text[--n] = 0;
    size_t out = 0;
    for (size_t i = 0; i < n;) {
        const int escape = get_colour_escape_length(text + i);
        if (escape > 0) {
            memmove(text + out, text + i, (size_t)escape);
            out += (size_t)escape;
            i += (size_t)escape;
            continue;
        }
        const unsigned char c = (unsigned char)text[i];
        if (c >= 0x80) {
            // One character the font has no glyph for, one "?": a whole
            // UTF-8 sequence, or else a single byte (Latin-1 or stray).
            const int sequence = get_utf8_sequence_length((const unsigned char*)text + i);
            text[out++] = '?';
            i += sequence > 0 ? (size_t)sequence : 1;
            continue;
        }
        text[out++] = c < 32 || c == 127 ? '?' : (char)c;
        i++;
    }
    text[out] = 0;
}
