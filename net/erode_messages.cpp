#include "net/erode_messages.h"

#include "track/erode_queue.h"

void send_erode_packet(const unsigned char* bytes, int length) {
    enqueue_erode_packet(bytes, length);
}
