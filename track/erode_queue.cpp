// The erode queue: decoding packets into the ring and taking records from
// it each frame.
#include "track/erode_queue.h"

#include "core/message_log.h"
#include "track/erosion_local.h"
#include "track/race_clock.h"
#include "track/terrain.h"

#include <math.h>

erode_ring erode_queue = {{}, 0, 0, NO_DEFERRAL_TIC, 0};

void reset_erode_queue(void) {
    erode_queue.head = 0;
    erode_queue.count = 0;
    erode_queue.deferral_tic = NO_DEFERRAL_TIC;
}

// When the ring is full the new records are dropped and the older ones stay.
void enqueue_erode_packet(const unsigned char* bytes, int length) {
    erode_packet_reader reader;
    int count = open_erode_packet(&reader, bytes, length, terrain_ptr->extent);
    for (int i = 0; i < count; i++) {
        erode_record record;
        read_erode_packet_record(&reader, &record);
        if (erode_queue.count >= ERODE_QUEUE_SIZE) {
            if (!erode_queue.full_logged) log_message("Erode queue full!");
            erode_queue.full_logged = 1;
            continue;
        }
        // The back of the ring wraps round: head 131070 with 3 records held writes to 131073 %
        // 131072 = 1.
        erode_queue.records[(erode_queue.head + erode_queue.count) % ERODE_QUEUE_SIZE] = record;
        erode_queue.count++;
    }
}

// The records a frame takes: a handful when the queue is nearly empty, and
// 1/64 of the backlog over 8192 more, so the queue cannot grow without bound.
static int get_erosion_budget(int queued) {
    // 100 queued records give 4, 8192 give 20, and 16384 give 36 + 128 = 164.
    int budget = queued / 512 + 4;
    if (queued >= ERODE_BACKLOG) budget += (queued - ERODE_BACKLOG) / 64;
    return budget;
}

// Within 10 ft on the ground, compared as squares; the rider's height does not count.
static int is_near_rider(const erode_record* record, const float* rider) {
    float dx = record->x - rider[0], dz = record->z - rider[2];
    return dx * dx + dz * dz < 100.0f;
}

// Records are taken strictly in order, so one near the rider at the front also holds back those
// behind it. Without heights or a tile map the queue is left as it is.
void apply_erosion(const float* rider, float amount) {
    terrain* t = terrain_ptr;
    if (!t->heights || !t->tile_map) return;
    int tic = race_state.current_tic;
    int queued = erode_queue.count;
    if (erode_queue.deferral_tic < tic || queued > ERODE_BACKLOG) {
        erode_queue.deferral_tic = NO_DEFERRAL_TIC;
        // With no rider the distance test is skipped for this whole frame.
        rider = nullptr;
    }
    int budget = get_erosion_budget(queued);
    int taken = 0;
    while (erode_queue.count > 0) {
        const erode_record record = erode_queue.records[erode_queue.head];
        if (rider && is_near_rider(&record, rider)) break;
        erode_queue.head = (erode_queue.head + 1) % ERODE_QUEUE_SIZE;
        erode_queue.count--;
        erode_at_record(t, &record, amount);
        // Clearing the hold gives the next blocked record its own full wait.
        erode_queue.deferral_tic = NO_DEFERRAL_TIC;
        if (++taken == budget) return;
    }
    if (erode_queue.count > 0) {
        // The earlier limit wins, so later frames cannot prolong a hold: blocked at tic 1000, it
        // stays at 1256 and lapses at 1257. The sum is made in 64 bits so that it cannot overflow.
        long long until = (long long)tic + ERODE_HOLD_TICS;
        if (until < erode_queue.deferral_tic) erode_queue.deferral_tic = (int)until;
    }
}
