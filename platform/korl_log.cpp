#include "platform/korl_log.h"

#include "platform/korl_time.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <mutex>

static const char LOGFILE_DIRECTIVE[] = "KORL_LOGFILE=";
static const int MAX_OPTION_NAME = 60;

static FILE* log_file;
static std::atomic<bool> first_call_done;   // read without the mutex by every later call
static std::mutex first_call_mutex;   // only the choice of the file is guarded
static const char* last_error = "Unknown";
static const char* options_text;
static bool options_read;

int format_log_stamp(char* buffer, int buffer_size, long long milliseconds) {
    if (milliseconds < 0)
        milliseconds = 0;
    long long hours = milliseconds / 3600000;
    int minutes = (int)(milliseconds / 60000 % 60);
    int seconds = (int)(milliseconds / 1000 % 60);
    int hundredths = (int)(milliseconds % 1000 / 10);
    return snprintf(buffer, buffer_size, "[%d:%02d:%02d.%02d] ", (int)hours, minutes, seconds, hundredths);
}

// Formats into a stack buffer, or a heap one for long texts; the caller
// frees the result when it is not the stack buffer.
static char* format_text(char* stack, int stack_size, int* length, const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(stack, stack_size, format, copy);
    va_end(copy);
    if (n < 0) {
        stack[0] = 0;
        *length = 0;
        return stack;
    }
    if (n < stack_size) {
        *length = n;
        return stack;
    }
    char* heap = (char*)malloc((size_t)n + 1);
    if (!heap) {
        *length = stack_size - 1;
        return stack;
    }
    vsnprintf(heap, (size_t)n + 1, format, args);
    *length = n;
    return heap;
}

// The stamp and the text go out in one write, so that lines from the main,
// window and audio threads never interleave inside a line.
static int write_log_line(const char* text, int length) {
    if (!log_file)
        return 0;
    char stamp[48];
    int stamp_length = format_log_stamp(stamp, sizeof stamp, korl_get_milliseconds());
    char line[1024];
    char* out = line;
    if (stamp_length + length + 1 > (int)sizeof line) {
        out = (char*)malloc((size_t)stamp_length + length + 1);
        if (!out)
            return EOF;
    }
    memcpy(out, stamp, stamp_length);
    memcpy(out + stamp_length, text, length);
    fwrite(out, 1, (size_t)stamp_length + length, log_file);
    if (out != line)
        free(out);
    return fflush(log_file);
}

static void open_log_file(const char* path) {
    const char* mode = "w";
    if (path[0] == '>' && path[1] == '>') {
        path += 2;
        mode = "a";
    } else if (path[0] == '>') {
        path += 1;
    }
    const char* flags = getenv("KORL_LOGFILE_FLAGS");
    if (flags)
        mode = flags;
    log_file = fopen(path, mode);
}

// Decides the log file on the first call. Returns 1 when the message was the
// directive and must not be logged.
static int decide_log_file(const char* message) {
    std::lock_guard<std::mutex> lock(first_call_mutex);
    if (first_call_done)
        return 0;
    const char* path = getenv("KORL_LOGFILE");
    bool directive = strncmp(message, LOGFILE_DIRECTIVE, sizeof LOGFILE_DIRECTIVE - 1) == 0;
    if (directive && !path)
        path = message + sizeof LOGFILE_DIRECTIVE - 1;
    const char* shown = path;
    if (path) {
        open_log_file(path);
        shown = path + (path[0] == '>' ? (path[1] == '>' ? 2 : 1) : 0);
    }
    first_call_done = true;
    char text[1200];
    int n = snprintf(text, sizeof text, "Logfile \"%s\" opened\n", shown ? shown : "(null)");
    write_log_line(text, n < (int)sizeof text ? n : (int)sizeof text - 1);
    write_log_line("KORL 0.31\n", 10);
    return directive;
}

int korl_log(const char* format, ...) {
    if (!format) {
        korl_close_log();
        return 0;
    }
    char stack[1024];
    int length;
    va_list args;
    va_start(args, format);
    char* text = format_text(stack, sizeof stack, &length, format, args);
    va_end(args);
    int result = 0;
    if (!first_call_done && decide_log_file(text)) {
        // the directive itself is not logged
    } else if ((unsigned char)text[0] != 0x13) {   // the message, not its format: "%s" may carry it
        result = write_log_line(text, length);
    }
    if (text != stack)
        free(text);
    return result;
}

void korl_log_error(const char* text) {
    last_error = text;
    korl_log("Error: %s\n", text);
}

const char* korl_get_last_error(void) {
    return last_error;
}

void korl_close_log(void) {
    if (log_file)
        fclose(log_file);
    log_file = nullptr;
}

void korl_reset_log_for_test(void) {
    korl_close_log();
    first_call_done = false;
    options_read = false;
    options_text = nullptr;
    last_error = "Unknown";
}

// Finds the text right after "[name:" in KORL_OPTIONS, or none.
static const char* find_option_value(const char* name) {
    if (!options_read) {
        options_text = getenv("KORL_OPTIONS");
        if (!options_text)
            options_text = "";
        options_read = true;
    }
    char key[MAX_OPTION_NAME + 3];
    snprintf(key, sizeof key, "[%.*s:", MAX_OPTION_NAME, name);
    const char* found = strstr(options_text, key);
    return found ? found + strlen(key) : nullptr;
}

int korl_get_option_bool(const char* name, int default_value) {
    const char* value = find_option_value(name);
    if (!value)
        return default_value;
    if (!strncmp(value, "yes]", 4) || !strncmp(value, "on]", 3))
        return 1;
    if (!strncmp(value, "no]", 3) || !strncmp(value, "off]", 4))
        return 0;
    korl_log("unrecognized setting for %s\n", name);
    return default_value;
}

int korl_get_option_int(const char* name, int default_value) {
    const char* value = find_option_value(name);
    if (!value)
        return default_value;
    char* end;
    long number = strtol(value, &end, 10);
    if (end == value) {
        korl_log("unrecognized setting for %s\n", name);
        return default_value;
    }
    return (int)number;
}
