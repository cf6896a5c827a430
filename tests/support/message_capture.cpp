#include "message_capture.h"

#include "core/message_log.h"

int count_logged_lines(const std::string& text) {
    // The ring keeps the first 255 characters of a longer line: a message
    // naming a file deep in the test's folder is cut there, and what it
    // kept is still the line looked for.
    const size_t room = MESSAGE_LINE_SIZE - 1;
    int count = 0;
    for (int i = 0; i < MESSAGE_RING_LINES; i++) {
        std::string line = messages.lines[i];
        const bool full = line.size() == room && line.back() != '\n';   // cut: its line feed is gone
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        if (line == text || (full && text.size() > line.size() && text.compare(0, line.size(), line) == 0))
            count++;
    }
    return count;
}
