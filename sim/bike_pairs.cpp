#include "sim/bike_pairs.h"

#include "core/sort.h"
#include "sim/body_contacts.h"

#include <math.h>

namespace {

// Scratch of one pass, rebuilt every tic.
bike_pose  poses[RIDER_SLOT_COUNT];
bike_bound bounds[RIDER_SLOT_COUNT];
int        sweep_order[RIDER_SLOT_COUNT];   // riders by the low x of their spheres
double     sweep_low[RIDER_SLOT_COUNT];
const int  MAX_PAIRS = RIDER_SLOT_COUNT * (RIDER_SLOT_COUNT - 1) / 2;
short      pair_first[MAX_PAIRS], pair_second[MAX_PAIRS];
int        pairs_from[RIDER_SLOT_COUNT + 1];   // start of each first rider's partners in partners[]
short      partners[MAX_PAIRS];

int compare_sweep_low(const void* a, const void* b) {
    double x = sweep_low[*(const int*)a], y = sweep_low[*(const int*)b];
    return x < y ? -1 : x > y ? 1 : 0;
}

// The pairs whose spheres meet, as (first, second) with first < second, in
// no particular order; the count.
int find_meeting_pairs(int count) {
    for (int i = 0; i < count; i++) {
        sweep_order[i] = i;
        // Unbounded bikes come first and meet everyone after them in the sweep.
        sweep_low[i] = bounds[i].unbounded ? -INFINITY : bounds[i].centre[0] - bounds[i].radius;
    }
    heapsort(sweep_order, count, (int)sizeof sweep_order[0], compare_sweep_low);
    int pairs = 0;
    for (int k = 0; k < count; k++) {
        const int a = sweep_order[k];
        const bike_bound& ba = bounds[a];
        const double high = ba.unbounded ? INFINITY : ba.centre[0] + ba.radius;
        for (int m = k + 1; m < count; m++) {
            const int b = sweep_order[m];
            if (!(sweep_low[b] <= high) && !bounds[b].unbounded) break;
            if (!do_bike_bounds_meet(ba, bounds[b])) continue;
            pair_first[pairs] = (short)(a < b ? a : b);
            pair_second[pairs] = (short)(a < b ? b : a);
            pairs++;
        }
    }
    return pairs;
}

// The pairs grouped by their first rider and each group's partners in
// ascending order: the order of the all-pairs loop.
void order_pairs(int count, int pairs) {
    for (int i = 0; i <= count; i++) pairs_from[i] = 0;
    for (int p = 0; p < pairs; p++) pairs_from[pair_first[p] + 1]++;
    for (int i = 0; i < count; i++) pairs_from[i + 1] += pairs_from[i];
    static int filled[RIDER_SLOT_COUNT];
    for (int i = 0; i < count; i++) filled[i] = pairs_from[i];
    for (int p = 0; p < pairs; p++) partners[filled[pair_first[p]]++] = pair_second[p];
    for (int i = 0; i < count; i++)
        for (int k = pairs_from[i] + 1; k < pairs_from[i + 1]; k++) {
            short v = partners[k];
            int m = k;
            for (; m > pairs_from[i] && partners[m - 1] > v; m--) partners[m] = partners[m - 1];
            partners[m] = v;
        }
}

}  // namespace

void collide_bike_pairs(rider_slot* const* riders, int count, int every_pair) {
    if (count > RIDER_SLOT_COUNT) count = RIDER_SLOT_COUNT;
    if (count < 2) return;
    if (every_pair) {
        for (int i = 0; i < count; i++)
            for (int j = i + 1; j < count; j++) collide_bike_pair(riders[i], riders[j], 0);
        return;
    }
    // The bodies stand still through the pass (contacts only add joints and
    // forces), so each bike's pose is read once.
    for (int i = 0; i < count; i++) get_bike_pose(riders[i], &poses[i]);
    for (int i = 0; i < count; i++) make_bike_bound(riders[i], &poses[i], &bounds[i]);
    order_pairs(count, find_meeting_pairs(count));
    for (int i = 0; i < count; i++)
        for (int k = pairs_from[i]; k < pairs_from[i + 1]; k++)
            collide_posed_bike_pair(riders[i], &poses[i], riders[partners[k]], &poses[partners[k]], 0,
                                    &bounds[partners[k]]);
}
