#include "sim/bike_pairs.h"

#include "core/sort.h"
#include "sim/body_contacts.h"

#include <math.h>

// ft added to every bounding sphere: a part test compares float distances,
// the spheres are made in double, and this keeps the spheres on the safe
// side of any rounding by a wide margin.
static const double BOUND_MARGIN = 0.25;

namespace {

struct bike_bound {
    double centre[3];   // the frame body
    double radius;      // ft; every part's reach from the centre, margin included
    int    unbounded;   // 1: no sphere could be made, the bike meets every other
};

// Scratch of one pass, rebuilt every tic.
bike_pose  poses[RIDER_SLOT_COUNT];
bike_bound bounds[RIDER_SLOT_COUNT];
int        sweep_order[RIDER_SLOT_COUNT];   // riders by the low x of their spheres
double     sweep_low[RIDER_SLOT_COUNT];
const int  MAX_PAIRS = RIDER_SLOT_COUNT * (RIDER_SLOT_COUNT - 1) / 2;
short      pair_first[MAX_PAIRS], pair_second[MAX_PAIRS];
int        pairs_from[RIDER_SLOT_COUNT + 1];   // start of each first rider's partners in partners[]
short      partners[MAX_PAIRS];

double get_reach(const float centre[3], const double from[3], double part_radius) {
    double dx = centre[0] - from[0], dy = centre[1] - from[1], dz = centre[2] - from[2];
    return sqrt(dx * dx + dy * dy + dz * dz) + part_radius;
}

// A part with a shape on a body, as the part tests take it.
double get_shape_reach(const collision_shape* shape, dBodyID body) {
    return shape && body ? (double)shape->bounding_radius : -1.0;
}

void make_bound(const rider_slot* slot, const bike_pose* pose, bike_bound* out) {
    out->unbounded = 1;
    if (!slot->bodies[FRAME_BODY]) return;
    const float* frame = pose->position[FRAME_BODY];
    for (int i = 0; i < 3; i++) out->centre[i] = frame[i];
    // Each body with the largest sphere it is tested with, as a shape or,
    // for the wheels, as the torus the other bike's parts meet.
    const dBodyID* b = slot->bodies;
    double part[RIDER_BODY_COUNT];
    part[FRAME_BODY] = get_shape_reach(slot->frame_shape, b[FRAME_BODY]);
    part[FRONT_WHEEL_BODY] = get_shape_reach(slot->front_wheel_shape, b[FRONT_WHEEL_BODY]);
    part[REAR_WHEEL_BODY] = get_shape_reach(slot->rear_wheel_shape, b[REAR_WHEEL_BODY]);
    part[FORK_UPPER_BODY] = get_shape_reach(slot->fork_upper_shape, b[FORK_UPPER_BODY]);
    part[FORK_LOWER_BODY] = get_shape_reach(slot->fork_lower_shape, b[FORK_LOWER_BODY]);
    part[SWINGARM_BODY] = get_shape_reach(slot->swingarm_shape, b[SWINGARM_BODY]);
    part[RIDER_BODY] = get_shape_reach(slot->rider_shape, b[RIDER_BODY]);
    double radius = 0.0;
    for (int i = 0; i < RIDER_BODY_COUNT; i++)
        if (part[i] >= 0.0) radius = fmax(radius, get_reach(pose->position[i], out->centre, part[i]));
    const wheel_contact* wheels[2] = {&slot->front_contact, &slot->rear_contact};
    for (int w = 0; w < 2; w++)
        if (wheels[w]->body)
            radius = fmax(radius, get_reach(pose->wheel_centre[w], out->centre,
                                            (double)wheels[w]->radius + (double)wheels[w]->tube_radius));
    out->radius = radius + BOUND_MARGIN;
    // A body that is not a number, or a shape of no finite size, gives no
    // sphere that could be trusted: such a bike is tested with every other.
    if (isfinite(out->radius) && isfinite(out->centre[0]) && isfinite(out->centre[1]) && isfinite(out->centre[2]))
        out->unbounded = 0;
}

int do_bounds_meet(const bike_bound& a, const bike_bound& b) {
    if (a.unbounded || b.unbounded) return 1;
    double dx = a.centre[0] - b.centre[0], dy = a.centre[1] - b.centre[1], dz = a.centre[2] - b.centre[2];
    double reach = a.radius + b.radius;
    return dx * dx + dy * dy + dz * dz < reach * reach;
}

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
            if (!do_bounds_meet(ba, bounds[b])) continue;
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
    for (int i = 0; i < count; i++) make_bound(riders[i], &poses[i], &bounds[i]);
    order_pairs(count, find_meeting_pairs(count));
    for (int i = 0; i < count; i++)
        for (int k = pairs_from[i]; k < pairs_from[i + 1]; k++)
            collide_posed_bike_pair(riders[i], &poses[i], riders[partners[k]], &poses[partners[k]], 0);
}
