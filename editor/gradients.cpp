/*
 * Evaluates, edits and samples the height profiles of the editor's gradients. A gradient has a
 * start and an end on the map and two parallel lists, in which type i belongs to the segment from
 * point i to point i + 1. The evaluators turn a map position into a distance in feet, find the
 * segment that holds it and return a straight or cubic height. Editing works on the gradient
 * selected in editor_state: a press stores what was grabbed in drag_state, and the drag functions
 * act on that. Point distances have to ascend and both lists have to stay equally long, so points
 * are added and removed through shared helpers.
 */
#include "editor/gradients.h"

#include "editor/brushes.h"
#include "editor/editor.h"
#include "render/ui_layout.h"
#include "track/terrain.h"

#include <math.h>
#include <string.h>

static const float NEW_GRADIENT_LENGTH = 50.0f;   // ft along +x
static const float COPY_OFFSET = 10.0f;           // ft beside the copied gradient

static const gradient_point* get_point(const gradient* g, int i) {
    return (const gradient_point*)get_vector_item(&g->points, i);
}

// A missing type counts as a straight segment.
static int is_curve(const gradient* g, int i) {
    const unsigned char* type = (const unsigned char*)get_vector_item(&g->segment_types, i);
    return type && *type == CURVE_SEGMENT;
}

// The shorter of the two lists decides, so any index below the result is good for both. A null
// gradient has 0 points, and the evaluators below rely on that.
int get_profile_point_count(const gradient* g) {
    if (!g) return 0;
    return g->points.count < g->segment_types.count ? g->points.count : g->segment_types.count;
}

// Flat means at most two points, all at height 0, and an empty profile counts too. A third point
// makes the profile shaped even at height 0. drag_gradient_placement uses this to decide whether
// the ends may move independently.
int is_flat_profile(const gradient* g) {
    int n = get_profile_point_count(g);
    if (n > 2) return 0;
    for (int i = 0; i < n; i++)
        if (get_point(g, i)->height != 0.0f) return 0;
    return 1;
}

// A secant of two points at the same distance (only a hand-made file has
// them) is flat rather than a division by zero.
static float get_secant(const gradient* g, int a, int b) {
    const gradient_point* p = get_point(g, a);
    const gradient_point* q = get_point(g, b);
    float run = q->distance - p->distance;
    return run != 0.0f ? (q->height - p->height) / run : 0.0f;
}

// The slope at a point, in height per foot, as the curves beside it use it. An end point takes the
// slope of its only segment. Next to a straight segment the point takes that line's slope, so a
// curve runs into the line without a kink. Between two curves it is the mean of both secants: for
// (0, 0), (10, 5), (20, 5) the middle point gets (0.5 + 0) / 2 = 0.25.
float get_profile_slope(const gradient* g, int i) {
    int n = get_profile_point_count(g);
    if (n < 2) return 0.0f;
    if (i < 1) return get_secant(g, 0, 1);
    if (i >= n - 1) return get_secant(g, n - 2, n - 1);
    if (!is_curve(g, i - 1)) return get_secant(g, i - 1, i);
    if (!is_curve(g, i)) return get_secant(g, i, i + 1);
    return 0.5f * (get_secant(g, i - 1, i) + get_secant(g, i, i + 1));
}

// A cubic Hermite curve through points i and i + 1, with t running from 0 to 1 between them. From
// the last point on, the last height is returned.
float eval_profile_curve(const gradient* g, int i, float t) {
    int n = get_profile_point_count(g);
    if (n == 0 || i < 0) return 0.0f;
    if (i >= n - 1) return get_point(g, n - 1)->height;
    const gradient_point* p = get_point(g, i);
    const gradient_point* q = get_point(g, i + 1);
    float length = q->distance - p->distance;
    // Slopes are per foot while t covers the whole segment, so they are multiplied by its length.
    float m0 = get_profile_slope(g, i) * length;
    float m1 = get_profile_slope(g, i + 1) * length;
    float h0 = p->height, h1 = q->height;
    // At t = 0 this gives h0 and at t = 1 the terms cancel down to h1. With level ends and heights
    // 0 and 10, t = 0.25 gives 30 * 0.0625 - 20 * 0.015625 = 1.5625.
    return h0 + m0 * t + (3.0f * (h1 - h0) - 2.0f * m0 - m1) * t * t + (m0 + m1 + 2.0f * (h0 - h1)) * t * t * t;
}

// Before the first point and beyond the last, the profile carries on at the height of that end
// point.
float get_profile_height(const gradient* g, float d) {
    int n = get_profile_point_count(g);
    if (n == 0) return 0.0f;
    if (d < get_point(g, 0)->distance) return get_point(g, 0)->height;
    for (int i = 0; i < n - 1; i++) {
        const gradient_point* p = get_point(g, i);
        const gradient_point* q = get_point(g, i + 1);
        // The upper bound is exclusive, so two points at the same distance can hold no d, and the
        // division below has a run above 0. For points at 10 and 30, d = 15 gives t = 0.25, and
        // straight heights of 4 and 8 then give 5.
        if (p->distance <= d && d < q->distance) {
            float t = (d - p->distance) / (q->distance - p->distance);
            if (is_curve(g, i)) return eval_profile_curve(g, i, t);
            return p->height + t * (q->height - p->height);
        }
    }
    return get_point(g, n - 1)->height;
}

float get_linear_profile_value(const gradient* g, float x, float z) {
    if (get_profile_point_count(g) == 0) return 0.0f;
    float ax = g->end[0] - g->start[0], az = g->end[1] - g->start[1];
    float length = sqrtf(ax * ax + az * az);
    // A gradient whose ends meet has no direction to project onto: every
    // point reads the profile's start rather than a NaN.
    if (!(length > 0.0f)) return get_profile_height(g, 0.0f);
    // The dot product over the length is the distance in feet along the axis. From (0, 0) to (30,
    // 40), the point (30, 0) lies 900 / 50 = 18 ft along. How far a point lies to the side makes
    // no difference.
    return get_profile_height(g, ((x - g->start[0]) * ax + (z - g->start[1]) * az) / length);
}

float get_radial_profile_value(const gradient* g, float x, float z) {
    if (get_profile_point_count(g) == 0) return 0.0f;
    float px = x - g->start[0], pz = z - g->start[1];
    float ax = g->end[0] - g->start[0], az = g->end[1] - g->start[1];
    float along = px * ax + pz * az;
    float square = ax * ax + az * az;
    // Behind the start, the part along the axis is taken out and only the sideways distance
    // remains. Equal heights thus form half circles ahead of the start and straight lines behind
    // it. With the axis from (0, 0) to (10, 0), the point (-30, 40) reads the profile at 40 ft,
    // not 50.
    if (along < 0.0f && square > 0.0f) {
        px -= ax * along / square;
        pz -= az * along / square;
    }
    return get_profile_height(g, sqrtf(px * px + pz * pz));
}

// Callers have to expect null. The pointer also goes stale when the gradient list grows.
gradient* get_selected_gradient(void) {
    return (gradient*)get_vector_item(&editor_state.gradients, editor_state.selected_gradient);
}

// These wrappers need no null test of their own: without a gradient the point count is 0, and each
// of them returns 0.
float get_gradient_point_slope(int i) { return get_profile_slope(get_selected_gradient(), i); }
float eval_gradient_curve(int i, float t) { return eval_profile_curve(get_selected_gradient(), i, t); }
float gradient_profile_at(float d) { return get_profile_height(get_selected_gradient(), d); }
float get_linear_gradient_value(float x, float z) { return get_linear_profile_value(get_selected_gradient(), x, z); }
float get_radial_gradient_value(float x, float z) { return get_radial_profile_value(get_selected_gradient(), x, z); }

// ---- the lists

// Brings the two lists back to one length after a growth failed.
static void even_profile_lists(gradient* g) {
    while (g->points.count > g->segment_types.count) pop_vector(&g->points);
    while (g->segment_types.count > g->points.count) pop_vector(&g->segment_types);
}

// If only the first list could grow, its new entry is taken off again, so a failure leaves the
// profile as it was. Growing may move the storage, so item pointers fetched earlier must be
// fetched again.
int append_profile_point(gradient* g, float distance, float height, unsigned char type) {
    gradient_point p = {distance, height};
    if (!append_vector(&g->points, &p) || !append_vector(&g->segment_types, &type)) {
        even_profile_lists(g);
        return 0;
    }
    return 1;
}

// Inserts at index i by growing both lists and moving the tail up.
static int insert_profile_point(gradient* g, int i, float distance, float height, unsigned char type) {
    // The count is taken before the append, because it tells how many entries have to move. The
    // index must lie in 0 to n.
    int n = get_profile_point_count(g);
    // The appended entry only makes room: the tail moves over it. With n = 4 and i = 1, entries 1
    // to 3 go to 2 to 4, and the new point is then written at 1.
    if (!append_profile_point(g, distance, height, type)) return 0;
    gradient_point* points = (gradient_point*)g->points.items;
    unsigned char* types = (unsigned char*)g->segment_types.items;
    memmove(points + i + 1, points + i, sizeof *points * (size_t)(n - i));
    memmove(types + i + 1, types + i, (size_t)(n - i));
    points[i] = {distance, height};
    types[i] = type;
    return 1;
}

// The point's own type goes with it, so the segment that now bridges the gap keeps the type of the
// one before the point.
static void remove_profile_point(gradient* g, int i) {
    int n = get_profile_point_count(g);
    if (i < 0 || i >= n) return;
    gradient_point* points = (gradient_point*)g->points.items;
    unsigned char* types = (unsigned char*)g->segment_types.items;
    memmove(points + i, points + i + 1, sizeof *points * (size_t)(n - i - 1));
    memmove(types + i, types + i + 1, (size_t)(n - i - 1));
    pop_vector(&g->points);
    pop_vector(&g->segment_types);
}

// Frees the two lists only. The gradient itself is an item of the editor's list or a local of
// add_gradient.
void free_gradient(gradient* g) {
    free_vector(&g->points);
    free_vector(&g->segment_types);
}

// ---- editing

void add_gradient(void) {
    gradient g = {};
    float start[2];
    // A new gradient starts at the centre of the window, wherever the map has been moved to.
    editor_pixel_to_world(window_width / 2, window_height / 2, start);
    g.start[0] = start[0];
    g.start[1] = start[1];
    g.end[0] = start[0] + NEW_GRADIENT_LENGTH;
    g.end[1] = start[1];
    if (!create_vector(&g.points, (int)sizeof(gradient_point))) return;
    if (!create_vector(&g.segment_types, 1)) {
        free_vector(&g.points);
        return;
    }
    // Once this succeeds the list's item owns both vectors, so g must not be freed any more. Until
    // then each failure has to release what was created.
    if (!append_vector(&editor_state.gradients, &g)) {
        free_gradient(&g);
        return;
    }
    // The selection has to be set first, because flatten_gradient works on the selected gradient.
    editor_state.selected_gradient = editor_state.gradients.count - 1;
    flatten_gradient();
}

// Replaces the profile by one straight segment at height 0, as long as the gradient is on the map.
// No old point index holds after that, so the point selection is cleared.
void flatten_gradient(void) {
    if (editor_state.edited_terrain) editor_state.edited_terrain->change_flags = 7;
    gradient* g = get_selected_gradient();
    if (!g) return;
    g->points.count = 0;
    g->segment_types.count = 0;
    float dx = g->end[0] - g->start[0], dz = g->end[1] - g->start[1];
    append_profile_point(g, 0.0f, 0.0f, 0);
    append_profile_point(g, hypotf(dx, dz), 0.0f, 0);
    editor_state.selected_point = -1;
}

// Half a handle size is the middle line of the ring that the map draws for a handle.
static float get_pick_radius(void) { return 0.5f * get_editor_handle_size(); }

static float distance_to(const float a[2], const float b[2]) {
    float dx = a[0] - b[0], dz = a[1] - b[1];
    return sqrtf(dx * dx + dz * dz);
}

void pick_gradient(void) {
    float m[2];
    get_editor_mouse_world(m);
    float r = get_pick_radius();
    // The search does not stop at the first hit, so where handles overlap the last gradient wins,
    // which is also the one drawn on top. A click that hits nothing leaves the selection alone.
    for (int i = 0; i < editor_state.gradients.count; i++) {
        const gradient* g = (const gradient*)get_vector_item(&editor_state.gradients, i);
        if (distance_to(g->start, m) <= r || distance_to(g->end, m) <= r) {
            editor_state.selected_gradient = i;
            editor_state.selected_point = -1;
        }
    }
}

void press_gradient_placement(void) {
    const gradient* g = get_selected_gradient();
    if (!g) return;
    float m[2];
    get_editor_mouse_world(m);
    float r = get_pick_radius();
    // The start is tested first and wins where both handles overlap. The drag state is 1 for the
    // start, 2 for the end and 0 when neither was hit, and then the click may select another
    // gradient.
    if (distance_to(g->start, m) <= r) {
        editor_state.drag_state = 1;
    } else if (distance_to(g->end, m) > r) {
        editor_state.drag_state = 0;
        pick_gradient();
    } else {
        editor_state.drag_state = 2;
    }
}

void drag_gradient_placement(void) {
    gradient* g = get_selected_gradient();
    if (!g || (editor_state.drag_state != 1 && editor_state.drag_state != 2)) return;
    float m[2];
    get_editor_mouse_world(m);
    editor_state.edited_terrain->change_flags = 7;
    int flat = is_flat_profile(g);
    if (editor_state.drag_state == 1) {
        float dx = m[0] - g->start[0], dz = m[1] - g->start[1];
        g->start[0] = m[0];
        g->start[1] = m[1];
        // A shaped profile has a length to keep, so the end follows the start and the whole
        // gradient moves. With a flat one only the start moves and the gradient is stretched.
        if (!flat) {
            g->end[0] += dx;
            g->end[1] += dz;
        }
        return;
    }
    if (flat) {
        g->end[0] = m[0];
        g->end[1] = m[1];
        return;
    }
    // The end turns about the start and keeps the profile's length; with
    // the mouse right on the start there is no direction to turn to.
    float dx = m[0] - g->start[0], dz = m[1] - g->start[1];
    float length = sqrtf(dx * dx + dz * dz);
    if (!(length > 0.0f)) return;
    int n = get_profile_point_count(g);
    // The distance of the last point is the length to keep. With the mouse 30 ft right of and 40
    // ft below the start and a reach of 100, the end lands at (60, 80) from the start.
    float reach = n > 0 ? get_point(g, n - 1)->distance : 0.0f;
    g->end[0] = g->start[0] + dx / length * reach;
    g->end[1] = g->start[1] + dz / length * reach;
}

static void show_segment_type(const gradient* g, int i) {
    editor_tools.segment_type.selected = is_curve(g, i) ? 1 : 0;
}

void edit_gradient_point(void) {
    gradient* g = get_selected_gradient();
    if (!g) return;
    float m[2];
    get_editor_mouse_world(m);
    float r = get_pick_radius();
    int n = get_profile_point_count(g);
    for (int i = 0; i < n; i++) {
        const gradient_point* p = get_point(g, i);
        // The place where draw_profile_plot shows the point: distance to the right of the start,
        // height upwards and so towards smaller z.
        float shown[2] = {g->start[0] + p->distance, g->start[1] - p->height};
        if (distance_to(shown, m) <= r) {
            editor_state.selected_point = i;
            show_segment_type(g, i);
            editor_state.drag_state = 1;
            return;
        }
    }
    editor_state.drag_state = 0;
    // No handle was hit, so a click strictly between two neighbours, at whatever height, adds a
    // point there. With the start at (100, 200), a click at (130, 180) gives distance 30 and
    // height 20.
    for (int i = 1; i < n; i++) {
        float before = g->start[0] + get_point(g, i - 1)->distance;
        float after = g->start[0] + get_point(g, i)->distance;
        if (before < m[0] && m[0] < after) {
            // The new point takes the type of the segment it splits, so both halves stay straight
            // or curved as before.
            unsigned char type = *(const unsigned char*)get_vector_item(&g->segment_types, i - 1);
            if (!insert_profile_point(g, i, m[0] - g->start[0], g->start[1] - m[1], type)) return;
            editor_state.selected_point = i;
            show_segment_type(g, i);
            // The new point is grabbed at once, so the same press can go on to drag it.
            editor_state.drag_state = 1;
            return;
        }
    }
}

// Rounds to the nearest multiple, halves upwards: 7.4 at a granularity of 2.5 is floor(2.96 + 0.5)
// = 3 steps, or 7.5. The granularity must not be 0, which the caller checks.
static float snap_to_granularity(float value, float granularity) {
    return floorf(value / granularity + 0.5f) * granularity;
}

void drag_gradient_point(void) {
    gradient* g = get_selected_gradient();
    int i = editor_state.selected_point;
    int n = get_profile_point_count(g);
    if (!g || editor_state.drag_state != 1 || i < 0 || i >= n) return;
    float m[2];
    get_editor_mouse_world(m);
    editor_state.edited_terrain->change_flags = 7;
    float d = m[0] - g->start[0], h = g->start[1] - m[1];
    float granularity = (float)editor_tools.granularity.value;
    if (granularity != 0.0f) {
        d = snap_to_granularity(d, granularity);
        h = snap_to_granularity(h, granularity);
    }
    gradient_point* points = (gradient_point*)g->points.items;
    // The end points move only up and down, so the profile keeps its extent.
    if (i == 0 || i == n - 1) {
        points[i].height = h;
        return;
    }
    // A point dragged onto or past a neighbour is removed and the drag ends, which keeps the
    // distances ascending. The test uses the snapped distance: between neighbours at 10 and 14
    // with a granularity of 10, a mouse at 12 snaps to 10 and removes the point.
    if (d <= points[i - 1].distance || d >= points[i + 1].distance) {
        remove_profile_point(g, i);
        editor_state.drag_state = 0;
        editor_state.selected_point = -1;
        return;
    }
    points[i] = {d, h};
}

void copy_gradient(void) {
    int from_index = editor_state.selected_gradient;
    if (!get_selected_gradient()) {
        editor_state.editor_status = "No gradient selected";
        return;
    }
    add_gradient();
    // The list may have moved as it grew: both are looked up again.
    const gradient* from = (const gradient*)get_vector_item(&editor_state.gradients, from_index);
    gradient* g = get_selected_gradient();
    // If adding failed, the selection has not changed and g is the source itself. Going on would
    // shift it and empty its profile.
    if (!g || g == from) return;
    float dx = from->end[0] - from->start[0], dz = from->end[1] - from->start[1];
    float length = sqrtf(dx * dx + dz * dz);
    // Beside a gradient whose ends meet there is no side: the copy lies on it.
    float ox = length > 0.0f ? dz / length * COPY_OFFSET : 0.0f;
    // (dz, -dx) is the axis turned by a right angle. For a gradient along +x the copy lies 10 ft
    // up the map, at smaller z.
    float oz = length > 0.0f ? -dx / length * COPY_OFFSET : 0.0f;
    g->start[0] = from->start[0] + ox;
    g->start[1] = from->start[1] + oz;
    g->end[0] = from->end[0] + ox;
    g->end[1] = from->end[1] + oz;
    // Drops the flat profile that add_gradient has just set up, ahead of copying the source's
    // points.
    g->points.count = 0;
    g->segment_types.count = 0;
    int n = get_profile_point_count(from);
    for (int i = 0; i < n; i++) {
        const gradient_point* p = get_point(from, i);
        unsigned char type = *(const unsigned char*)get_vector_item(&from->segment_types, i);
        if (!append_profile_point(g, p->distance, p->height, type)) break;
    }
}

// ---- the profile from the ground under the gradient

static const float STRAIGHT_TOLERANCE = 0.0001220703125f;   // 2^-13: slopes that count as one line
static const float LINE_MIN_SPACINGS = 2.8284271247461903f; // 2 sqrt 2 grid spacings: shorter runs stay curves
static const float FIRST_THINNING = 1.0f / 128;
static const float LAST_THINNING = 0.25f;
static const int   MAX_SAMPLES_PER_GRID_WIDTH = 16;   // samples of the ground along one gradient, per grid side

static float get_points_slope(const gradient* g, int a, int b) { return get_secant(g, a, b); }

static unsigned char* get_type(gradient* g, int i) { return (unsigned char*)get_vector_item(&g->segment_types, i); }

// Straight runs of the sampled profile become single lines, from the end
// of the profile back to its start.
static void join_straight_runs(gradient* g, float spacing) {
    int u = get_profile_point_count(g) - 1;
    while (u > 1) {
        // j walks back for as long as the segment from j to j + 1 has the slope of the chord from
        // j + 1 to u. The run therefore starts at j + 1.
        int j = u - 2;
        while (j >= 0 && fabsf(get_points_slope(g, j, j + 1) - get_points_slope(g, j + 1, u)) < STRAIGHT_TOLERANCE) j--;
        // There must be at least one point inside the run, and it must be long enough. With u = 6
        // and j = 1 the run goes from 2 to 6, and points 5, 4 and 3 are removed, highest first so
        // that the lower indices stay valid.
        if (u - j - 2 > 0 && get_point(g, u)->distance - get_point(g, j + 1)->distance >= LINE_MIN_SPACINGS * spacing) {
            for (int k = u - 1; k > j + 1; k--) remove_profile_point(g, k);
            *get_type(g, j + 1) = 0;
            // The search goes on from the start of the new line, which may also be the end of
            // another run.
            u = j + 1;
        } else {
            u--;
        }
    }
}

// Curve points that lie within the tolerance of the chord of their
// neighbours go, in sweeps of a doubling tolerance.
static void thin_curves(gradient* g) {
    for (float tolerance = FIRST_THINNING; tolerance <= LAST_THINNING; tolerance *= 2.0f)
        for (int i = get_profile_point_count(g) - 2; i >= 1; i--) {
            // Only points between two curve segments may go, so the ends of the lines made by
            // join_straight_runs stay in place.
            if (*get_type(g, i - 1) != CURVE_SEGMENT || *get_type(g, i) != CURVE_SEGMENT) continue;
            const gradient_point* a = get_point(g, i - 1);
            const gradient_point* p = get_point(g, i);
            const gradient_point* b = get_point(g, i + 1);
            float run = b->distance - a->distance;
            // Between neighbours (0, 0) and (10, 4) the chord at 5 is 2. A point of height 2.1
            // there is off by 0.1, so it outlasts the 1/16 sweep and goes in the 1/8 one, if its
            // neighbours are still the same.
            float chord = run != 0.0f ? a->height + (b->height - a->height) * (p->distance - a->distance) / run : a->height;
            if (fabsf(p->height - chord) < tolerance) remove_profile_point(g, i);
        }
}

void set_gradient_from_terrain(void) {
    terrain* t = editor_state.edited_terrain;
    if (t) t->change_flags = 7;
    gradient* g = get_selected_gradient();
    if (!g || !t) return;
    const int depth = t->grid_depth;
    const float dx = g->end[0] - g->start[0], dz = g->end[1] - g->start[1];
    const float length = hypotf(dx, dz);
    const float spacing = t->spacing;
    g->points.count = 0;
    g->segment_types.count = 0;
    // A gradient reaches at most a few grid widths in the editor; one from a
    // broken "edinfo" file can be astronomically long. Its samples are then
    // spread further apart rather than counted without end.
    const int most_samples = MAX_SAMPLES_PER_GRID_WIDTH * t->grid_size;
    // One sample per grid spacing, unless that makes too many. With a grid size of 256 the limit
    // is 4096, so 10000 ft at a spacing of 1 are sampled about every 2.44 ft.
    const float step = length / spacing > (float)most_samples ? length / (float)most_samples : spacing;
    if (spacing > 0.0f && length > 0.0f)
        for (int k = 0; (float)k * step < length; k++) {
            const float s = (float)k * step, f = s / length;
            if (!append_profile_point(g, s, get_backup_height_at(depth, g->start[0] + dx * f, g->start[1] + dz * f), 0))
                break;
        }
    // The loop stops short of the length, so the end is sampled exactly once here. A gradient
    // without length gets this one point only.
    append_profile_point(g, length, get_backup_height_at(depth, g->end[0], g->end[1]), 0);
    // Everything starts out as a curve. Joining then turns the straight runs into lines, and
    // thinning, which has to come after it, passes over the points that border them.
    for (int i = 0; i < get_profile_point_count(g); i++) *get_type(g, i) = CURVE_SEGMENT;
    join_straight_runs(g, spacing);
    thin_curves(g);
    // The old points are gone, so a kept index would select an unrelated one.
    editor_state.selected_point = -1;
}
