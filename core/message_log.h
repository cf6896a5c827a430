// The game's message log: every message goes to the platform log and into
// the ring of the last 1000 lines, of which the newest few are on screen.
#pragma once

static const int MESSAGE_RING_LINES = 1000;
static const int MESSAGE_LINE_SIZE = 256;   // 255 characters and the NUL

// The HUD's message area and the console read the ring; the shell clears it
// at start-up and ages it once per frame.
struct message_ring {
    char   lines[MESSAGE_RING_LINES][MESSAGE_LINE_SIZE];
    int    write_index;   // the line the next message overwrites; the one before is the newest
    int    recent_count;  // newest lines shown on screen, never above message_lines
    double show_until;    // s of total_time until which the recent lines stay
};

extern message_ring messages;
extern int          hide_spam;       // non-zero: messages holding "[SPAM]" are dropped
extern int          message_lines;   // most recent lines shown on screen, 0..1000 (a setting row)

void        log_message(const char* text);      // drops texts holding "[SPAM]" while hide_spam is set
// Code from outside (a track script's call) may log only so many lines:
// from limit_logged_lines on, the lines past that many are left out and
// counted, until end_logged_line_limit gives the count and ends the limit.
void        limit_logged_lines(int lines);
int         end_logged_line_limit(void);
void        clear_message_ring(void);
void        age_message_ring(void);             // past show_until: one recent line less, 5 s more
const char* get_recent_message(int age);        // 0 = newest; none past recent_count
void        register_message_log_settings(void);   // the message_lines row (core/setting_rows.h)

// A text from outside the program (a server's, a demo's, a track script's)
// made fit for the log and the screen, in place: a line end at its end is
// cut, and every character the font cannot draw becomes one "?", but for
// colour escapes (ESC "[" digits and ";" up to "m"), which the font draws
// in colour and the log resets after the line. The font draws the
// printable ASCII characters, one glyph per byte and none above "~": a
// control character is one "?", so is a well-formed UTF-8 sequence of
// two to four bytes, and so is each other byte from 0x80 up (a Latin-1
// character, a C1 control, a stray byte). The text never grows.
void clean_outside_text(char* text);
