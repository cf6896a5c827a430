/*
 * Ranks the riders by gates and gate tics, ends the race and settles the final order.
 * classify_race rebuilds running_order from the occupied slots, lets a timed race fix its
 * finishing lap from it, and ends the race once no ranked rider holds it open. Ending it copies
 * the riders into final_ranking, turns skipped gates into penalties and sorts again. The penalty
 * and the off-course test measure a rider against the others through running_order, so both need a
 * ranking built beforehand.
 */
#include "race/classification.h"

#include <limits.h>

#include "core/run_state.h"
#include "core/sort.h"
#include "core/stream.h"
#include "platform/korl_log.h"
#include "race/gate_progress.h"
#include "race/network_view_local.h"
#include "race/points_series.h"
#include "sim/rider_slot.h"
#include "sim/state_history.h"
#include "track/track.h"

namespace {

const int NO_SAMPLE = -1;

int get_tics_per_second(void) {
    return (int)(1.0 / seconds_per_tic);
}

// One entry per occupied slot, in slot order; the count.
int list_riders(running_order_entry* entries) {
    int count = 0;
    for (int slot = 0; slot < RIDER_SLOT_COUNT; slot++) {
        const rider_slot* rider = get_rider_slot(slot);
        if (!rider) continue;
        running_order_entry& entry = entries[count++];
        entry.slot = slot;
        entry.gates_passed = rider->gates_passed;
        entry.last_gate_tic = rider->gates_passed > 0 ? get_rider_gate_tic(rider, rider->gates_passed - 1) : 0;
    }
    return count;
}

// True for the local rider of an online player without a race slot. Such a rider neither holds the
// race open nor counts in the averages.
int is_watching_local_rider(int slot) {
    return is_online() && own_race_slot == NO_SLOT && rider_slot_kinds[slot] == LOCAL_RIDER;
}

// The tics of the stored states of a history-driven slot around tic, as the
// world tic picks them; 0 when the slot holds no state.
int find_history_tics(int slot, int tic, int* older, int* newer) {
    packed_rider_state scratch;
    history_sample sample;
    if (!sample_state_history(slot, tic, &scratch, &sample)) return 0;
    const packed_rider_state* ring = state_history.history_states[slot];
    *older = state_history.history_tics[slot][sample.older - ring];
    *newer = state_history.history_tics[slot][sample.newer - ring];
    return 1;
}

// Whether a ranked rider no longer holds the race open.
int is_done_racing(int slot) {
    rider_slot* rider = get_rider_slot(slot);
    if (rider_finished(rider)) return 1;
    const int tic = race_state.current_tic;
    if (is_online()) {
        if (is_watching_local_rider(slot)) return 1;
        // Online a remote rider stops counting once his last state is STATE_STALE_TICS old, so a
        // dropped connection cannot keep the race open. The own rider has to finish.
        return slot != own_slot && tic - last_state_tic[slot] >= STATE_STALE_TICS;
    }
    if (rider_slot_kinds[slot] != HISTORY_RIDER) return 0;
    int older, newer;
    if (!find_history_tics(slot, tic, &older, &newer)) return 1;
    // With newer at 5000 the demo rider holds the race open up to tic 6280; from 6281 on he counts
    // as gone.
    return tic - newer > DEMO_RIDER_GONE_TICS;
}

// 1 when every gate index strictly between from and to is recorded.
int has_gates_between(const rider_slot* rider, int from, int to) {
    for (int i = from + 1; i < to; i++)
        if (get_rider_gate_tic(rider, i) == NOT_RECORDED) return 0;
    return 1;
}

// Tics from gate from to gate to of one rider, or NO_SAMPLE.
int get_stretch_tics(const rider_slot* rider, int from, int to) {
    // A stretch from before the first gate begins at tic 0, not at the gate drop.
    // get_cut_track_penalty starts its own count at 0 too, so the two times stay comparable.
    const int start = from < 0 ? 0 : get_rider_gate_tic(rider, from);
    const int end = get_rider_gate_tic(rider, to);
    if (start == NOT_RECORDED || end == NOT_RECORDED || !has_gates_between(rider, from, to)) return NO_SAMPLE;
    return end - start >= 0 ? end - start : NO_SAMPLE;
}

// On the first lap there is a single time to take; beyond it the same stretch is averaged over the
// laps this rider has ridden.
int get_segment_sample(const rider_slot* rider, int from, int to) {
    const int first = track.first_lap_length;
    const int normal = track.normal_lap_length;
    if (from < first) return get_stretch_tics(rider, from, to);
    if (normal <= 0) return NO_SAMPLE;   // no lap beyond the first to compare with
    long long sum = 0;
    int laps = 0;
    // The stretch is moved back to lap 2 and then stepped forward a lap at a time. With 10 gates
    // in the first lap and 8 in later ones, 27 to 29 becomes 11 to 13, then 19 to 21, then 27 to
    // 29.
    int begin = first + (from - first) % normal;
    int end = to + begin - from;
    for (; end < rider->gates_passed; begin += normal, end += normal) {
        const int a = get_rider_gate_tic(rider, begin);
        const int b = get_rider_gate_tic(rider, end);
        if (a == NOT_RECORDED || b == NOT_RECORDED || !has_gates_between(rider, begin, end)) continue;
        sum += b - a;
        laps++;
    }
    if (laps == 0 || sum < 0) return NO_SAMPLE;
    return (int)(sum / laps);
}

int is_off_course_at_last_gates(const rider_slot* rider) {
    const int gates = rider->gates_passed;
    // Tests the last three gates passed and the one he is heading for: with 10 gates passed these
    // are indices 7 to 10. Index 0 is left out because the test needs a gate before it.
    for (int n = gates - 3 > 1 ? gates - 3 : 1; n <= gates; n++)
        if (rider_off_course(rider, n)) return 1;
    return 0;
}

// The race's first ten seconds or so count nobody off course, and neither
// does a race of one.
int is_off_course_time(void) {
    const float race_seconds = (float)((race_state.current_tic - race_state.race_start_tic) * seconds_per_tic);
    return running_count > 1 && race_seconds >= off_course_bias;
}

// Half time and the finishing lap of a timed race, from the ranking.
void fix_timed_race_laps(void) {
    if (race_state.time_limit == 0 || running_count <= 0) return;
    const rider_slot* leader = get_rider_slot(running_order[0].slot);
    const int leader_laps = get_laps_for_gates(leader->gates_passed);
    const int start = race_state.race_start_tic;
    if (race_state.half_time_laps == NOT_YET_FIXED && race_state.current_tic >= start + race_state.time_limit / 2)
        race_state.half_time_laps = leader_laps + 1;
    const int limit_tic = start + race_state.time_limit;
    if (race_state.current_tic < limit_tic) return;

    // The search starts a lap behind the leader's count, capped at laps_to_finish, and looks for
    // the first lap from there whose earliest finisher crossed at or after the limit.
    const int k = leader_laps - 1;
    int lap = k > 0 ? (k < race_state.laps_to_finish ? k : race_state.laps_to_finish) : 1;
    for (;;) {
        const int end_gate = get_lap_end_gate(lap);
        int earliest = 0;
        for (int i = 0; i < running_count; i++) {
            const int tic = get_rider_gate_tic(get_rider_slot(running_order[i].slot), end_gate);
            if (tic != NOT_RECORDED && (earliest == 0 || tic < earliest)) earliest = tic;
        }
        if (earliest == 0) return;
        // With laps at 2, lap 7 ended in time raises laps_to_finish to at least 10; when lap 8
        // then ends past the limit, 8 + 2 lowers it to at most 10. A later lap gives a higher sum,
        // so later rankings leave the value alone.
        if (earliest >= limit_tic) {
            if (lap + race_state.laps < race_state.laps_to_finish) race_state.laps_to_finish = lap + race_state.laps;
            return;
        }
        if (lap + race_state.laps + 1 > race_state.laps_to_finish) race_state.laps_to_finish = lap + race_state.laps + 1;
        // Every lap after the first ends at a later gate; without such laps
        // the same gate would be looked at for ever.
        if (track.normal_lap_length <= 0) return;
        lap++;
    }
}

// Runs once, since classify_race returns at its top after race_over is set. running_order must
// still hold the current ranking, because the penalties are measured against it.
void finish_race(void) {
    final_count = list_riders(final_ranking);
    for (int i = 0; i < final_count; i++) {
        running_order_entry& entry = final_ranking[i];
        const rider_slot* rider = get_rider_slot(entry.slot);
        int penalty = get_cut_track_penalty(rider);
        float best_seconds;
        const int best = get_best_lap(rider, &best_seconds);
        if (best >= 2) {
            const int lap_tics = get_rider_gate_tic(rider, get_lap_end_gate(best)) -
                                 get_rider_gate_tic(rider, get_lap_end_gate(best - 1));
            // A penalty longer than his best lap costs whole laps of gates and the rest is added
            // as time: 10000 tics against a best lap of 7680 take one lap away and add 2320 tics.
            // The rider's own gates_passed is not touched.
            while (penalty > lap_tics && entry.gates_passed > track.first_lap_length) {
                penalty -= lap_tics;
                entry.gates_passed -= track.normal_lap_length;
            }
        }
        entry.last_gate_tic += penalty;
    }
    heapsort(final_ranking, final_count, (int)sizeof(running_order_entry), compare_ranking);

    if (final_count > 0 && rider_finished(get_rider_slot(final_ranking[0].slot))) {
        write_race_results(time(nullptr));
    }
    race_over = 1;
    record_series_event();
}

// Race time of a tic in whole milliseconds, as the results print it; a
// race clock the server set runs to 2^30 tics, more milliseconds than an
// int holds.
long long get_result_milliseconds(float seconds) {
    return (long long)(seconds * 1000.0f);
}

void print_race_time(stream* s, long long milliseconds) {
    print_to_stream(s, "%3lld:%02lld.%03lld", milliseconds / 1000 / 60, milliseconds / 1000 % 60,
                    milliseconds % 1000);
}

// With 10 gates in the first lap and 8 in later ones, gates 0 to 9 are lap 1, 10 to 17 lap 2, and
// 18 opens lap 3.
int get_gate_lap(int gate) {
    const int first = track.first_lap_length;
    if (gate < first) return 1;
    return track.normal_lap_length > 0 ? 2 + (gate - first) / track.normal_lap_length : 2;
}

}  // namespace

int compare_ranking(const void* a, const void* b) {
    const running_order_entry* x = (const running_order_entry*)a;
    const running_order_entry* y = (const running_order_entry*)b;
    if (x->gates_passed != y->gates_passed) return x->gates_passed > y->gates_passed ? -1 : 1;
    if (x->last_gate_tic != y->last_gate_tic) return x->last_gate_tic < y->last_gate_tic ? -1 : 1;
    // Slots are unique, so no two entries compare equal and the order does not depend on how
    // heapsort treats ties.
    return (x->slot > y->slot) - (x->slot < y->slot);
}

void classify_race(void) {
    if (race_over) return;
    running_count = list_riders(running_order);
    heapsort(running_order, running_count, (int)sizeof(running_order_entry), compare_ranking);
    fix_timed_race_laps();
    for (int i = 0; i < running_count; i++)
        if (!is_done_racing(running_order[i].slot)) return;
    finish_race();
}

int average_segment_time(int from, int to) {
    long long sum = 0;
    int samples = 0;
    for (int i = 0; i < running_count; i++) {
        const int slot = running_order[i].slot;
        const rider_slot* rider = get_rider_slot(slot);
        if (!rider || is_watching_local_rider(slot)) continue;
        const int sample = get_segment_sample(rider, from, to);
        if (sample == NO_SAMPLE) continue;
        sum += sample;
        samples++;
    }
    return samples > 0 ? (int)(sum / samples) : DEFAULT_SEGMENT_TICS;
}

int get_cut_track_penalty(const rider_slot* rider) {
    int penalty = 0;
    int last = 0;
    int missed = 0;
    for (int i = 0; i < rider->gates_passed; i++) {
        const int tic = get_rider_gate_tic(rider, i);
        if (tic == NOT_RECORDED) {
            missed++;
            continue;
        }
        if (missed > 0) {
            // Gates 5 and 6 missed and gate 7 reached give the stretch 4 to 7. If the others
            // average 1000 tics and he took 700, at 128 tics a second usual is 1128 and the
            // penalty grows by 428. Missed gates with no recorded gate after them add nothing.
            const int usual = average_segment_time(i - missed - 1, i) + get_tics_per_second();
            if (tic - last < usual) penalty += usual - (tic - last);
        }
        missed = 0;
        last = tic;
    }
    return penalty;
}

int get_best_lap(const rider_slot* rider, float* seconds) {
    const int laps = get_rider_laps(rider);
    int best = 0;
    *seconds = 0.0f;
    for (int lap = 2; lap <= laps; lap++) {
        const float time = get_lap_time(rider, lap);
        if (time != 0.0f && (best == 0 || time < *seconds)) {
            best = lap;
            *seconds = time;
        }
    }
    return best;
}

// Compares the time around gate with that of the best-placed ranked rider who has both gate - 1
// and gate recorded. gate must be at least 1.
int rider_off_course(const rider_slot* rider, int gate) {
    int before = race_state.race_start_tic;
    for (int i = gate - 1; i >= gate - 3 && i >= 0; i--) {
        const int tic = get_rider_gate_tic(rider, i);
        if (tic != NOT_RECORDED) {
            before = tic;
            break;
        }
    }
    // If no gate from this one on is recorded, the time runs to the present tic, so a rider who is
    // stuck shows up before he reaches the gate.
    int after = race_state.current_tic;
    for (int i = gate; i < rider->gates_passed; i++) {
        const int tic = get_rider_gate_tic(rider, i);
        if (tic != NOT_RECORDED) {
            after = tic;
            break;
        }
    }
    for (int i = 0; i < running_count; i++) {
        const rider_slot* reference = get_rider_slot(running_order[i].slot);
        if (!reference) continue;
        // The ranking is by gates, so when this rider has not passed the gate the ones behind him
        // have not either, and there is nothing to compare with.
        if (reference->gates_passed <= gate) return 0;
        const int from = get_rider_gate_tic(reference, gate - 1);
        const int to = get_rider_gate_tic(reference, gate);
        if (from == NOT_RECORDED || to == NOT_RECORDED) continue;
        const float taken = (float)((after - before) * seconds_per_tic);
        const float usual = (float)((to - from) * seconds_per_tic);
        return taken >= usual * off_course_scale + off_course_bias ? 1 : 0;
    }
    return 0;
}

int rider_hidden(int slot) {
    rider_slot* rider = get_rider_slot(slot);
    if (!rider) return 1;
    if (is_watching_local_rider(slot) && slot != viewed_slot) return 1;
    const int kind = rider_slot_kinds[slot];
    if (kind != HISTORY_RIDER) return 0;
    const int tic = race_state.current_tic;
    int older, newer;
    if (!find_history_tics(slot, tic, &older, &newer)) return 1;
    if (tic < older - HISTORY_LENGTH || tic > newer + HISTORY_LENGTH) return 1;
    rider_slot* own = is_online() ? get_rider_slot(own_slot) : nullptr;
    if (!own) return 0;
    if (slot != own_slot && tic - last_state_tic[slot] >= STATE_STALE_TICS) return 1;
    // The own rider decides who else is seen: once he has finished, has passed no gate or is off
    // course himself, nobody is hidden here. Otherwise riders who have finished, passed no gate or
    // strayed are hidden.
    if (is_off_course_time()) {
        if (rider_finished(own) || own->gates_passed == 0 || is_off_course_at_last_gates(own)) return 0;
        return rider_finished(rider) || rider->gates_passed == 0 || is_off_course_at_last_gates(rider);
    }
    return 0;
}

int write_race_results(time_t now) {
    stream* s = open_stream("@results.txt", "wb");
    if (!s) {
        korl_log("Can't open '@results.txt'\n");
        return 0;
    }
    print_race_results(s, now);
    return close_stream(s);
}

void print_race_results(stream* s, time_t now) {
    const int start = race_state.race_start_tic;
    print_to_stream(s, "Time=%.2f|Laps=%d|Track=%s|Date=%ld\r\n", race_state.time_limit * seconds_per_tic,
                    race_state.laps, track.track_folder ? track.track_folder : "", (long)now);
    print_to_stream(s, "%4s | %12s | %4s | %10s | %4s | %10s\r\n", "No.", "Bike", "Laps", "Total Time", "BLap",
                    "Best Time");
    for (int i = 0; i < final_count; i++) {
        const running_order_entry& entry = final_ranking[i];
        rider_slot* rider = get_rider_slot(entry.slot);
        if (!rider || !rider_finished(rider)) continue;
        const float total = (float)((entry.last_gate_tic - start) * seconds_per_tic);
        float best_seconds;
        const int best = get_best_lap(rider, &best_seconds);
        // Laps and total time come from the penalised entry, the best lap from the gate tics the
        // rider really has.
        print_to_stream(s, "%4s | %12.*s | %4d | ", rider->number_text, BIKE_NAME_SIZE,
                        get_slot_bike_model(rider)->name, get_laps_for_gates(entry.gates_passed));
        print_race_time(s, get_result_milliseconds(total));
        print_to_stream(s, " | %4d | ", best);
        print_race_time(s, get_result_milliseconds(best_seconds));
        print_to_stream(s, "\r\n");
    }
    for (int i = 0; i < final_count; i++) {
        rider_slot* rider = get_rider_slot(final_ranking[i].slot);
        if (!rider || !rider_finished(rider)) continue;
        const int gates = rider->gates_passed;
        print_to_stream(s, "\r\n%d\r\n", gates);
        for (int gate = 0; gate < gates; gate++) {
            const int tic = get_rider_gate_tic(rider, gate);
            if (tic == NOT_RECORDED)
                print_to_stream(s, "%8d", NOT_RECORDED);
            else
                print_to_stream(s, "%8.3f", (tic - start) * seconds_per_tic);
            // A line ends at the last gate or where the next gate falls in another lap.
            const int line_ends = gate + 1 == gates || get_gate_lap(gate + 1) != get_gate_lap(gate);
            print_to_stream(s, "%s", line_ends ? "\r\n" : " ");
        }
    }
}
