/*
 * Redirects the platform log to a file for the length of one test step, then checks what was
 * written. Start and stop come in pairs and share the path of the current file, so one capture
 * runs at a time. The text that stop returns is what the line search takes.
 */
#include "log_capture.h"

#include "platform/korl_log.h"
#include "test_support.h"

#include <stdlib.h>
#include <string.h>

static std::string capture_path;

void start_log_capture(const std::string& name) {
    capture_path = make_test_folder(name) + "log.txt";
    setenv("KORL_LOGFILE", capture_path.c_str(), 1);
    korl_reset_log_for_test();
}

std::string stop_log_capture(void) {
    korl_close_log();
    unsetenv("KORL_LOGFILE");
    korl_reset_log_for_test();
    std::string text = read_whole_file(capture_path), lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        // Keeps the line feed with its line, which the search below needs to recognise line
        // starts.
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(at, end - at);
        size_t stamp_end = line.find("] ");
        lines += line[0] == '[' && stamp_end != std::string::npos ? line.substr(stamp_end + 2) : line;
        at = end;
    }
    return lines;
}

const char* find_missing_line(const std::string& log, std::initializer_list<const char*> lines) {
    size_t at = 0;
    for (const char* line : lines) {
        size_t found = log.find(line, at);
        // A match inside a line is passed over and the search goes on one character later. Only
        // the start is tied, so "load" also matches "loaded".
        while (found != std::string::npos && found > 0 && log[found - 1] != '\n')
            found = log.find(line, found + 1);
        if (found == std::string::npos)
            return line;
        // Moving past the match makes order count: for "b\na\n", asking for a and then b returns
        // b.
        at = found + strlen(line);
    }
    return nullptr;
}
