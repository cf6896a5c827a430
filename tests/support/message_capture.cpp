#include "message_capture.h"

#include "core/message_log.h"

int count_logged_lines(const std::string& text) {
    int count = 0;
    for (int i = 0; i < MESSAGE_RING_LINES; i++) {
        std::string line = messages.lines[i];
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        if (line == text)
            count++;
    }
    return count;
}
