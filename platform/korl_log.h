// The platform library's log file and its own options.
//
// The log file is chosen by the first message: a first message that begins
// with "KORL_LOGFILE=" names the file (unless the environment variable
// KORL_LOGFILE does) and is not logged itself; any other first message
// leaves the log with KORL_LOGFILE or with no file at all. Every line starts
// with "[h:mm:ss.hh] ", the time since the system started.
//
// Options come from KORL_OPTIONS as "[name:value]" pieces, any text between.
#pragma once

int         korl_log(const char* format, ...) __attribute__((format(printf, 1, 2)));  // flush result; a null format closes the log
void        korl_log_error(const char* text);             // logs "Error: %s\n" and remembers the text
const char* korl_get_last_error(void);                    // "Unknown" before any error
void        korl_close_log(void);
int         korl_get_option_bool(const char* name, int default_value);  // 1 or 0
int         korl_get_option_int(const char* name, int default_value);

// The "[%d:%02d:%02d.%02d] " stamp for a time in milliseconds; the buffer
// holds at least 32 bytes. Returns the length written.
int format_log_stamp(char* buffer, int buffer_size, long long milliseconds);

// Test hooks: forget the first-call state and the options text, so that the
// next call decides the log file and reads KORL_OPTIONS anew.
void korl_reset_log_for_test(void);
