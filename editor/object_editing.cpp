// The timing gate, billboard and statue tools of the editor.
#include "editor/object_editing.h"

#include "core/math_helpers.h"
#include "editor/editor.h"
#include "editor/gradients.h"
#include "gfx/model.h"
#include "gfx/textures.h"
#include "race/line_graph.h"
#include "track/collision_shape.h"
#include "track/object_grid.h"
#include "track/terrain.h"
#include "track/track.h"

#include <math.h>
#include <string.h>

static const float TWO_PI_F = 6.28318530717959f;
// Taken off the wrapped heading of an upright statue in set_statue_heading.
static const float FOUR_PI_F = 12.5663706143592f;
static const float HANDLE_REACH = 4.0f;   // handle sizes from a statue to its rotation handle
static const int   EDITED = 7;            // the terrain's change flags after an accepted edit

static float get_pick_radius(void) { return 0.5f * get_editor_handle_size(); }

static float get_squared_distance(float ax, float az, float bx, float bz) {
    float dx = ax - bx, dz = az - bz;
    return dx * dx + dz * dz;
}

static void mark_track_edited(void) {
    if (editor_state.edited_terrain) editor_state.edited_terrain->change_flags = EDITED;
}

static int is_terrain_locked(void) {
    return !editor_state.edited_terrain || editor_state.edited_terrain->locked;
}

// Counts full turns from -pi and keeps only the fraction, so pi itself comes out as -pi. floorf
// rounds downwards, which makes negative angles work too. Example: 4.712 gives w = 1.25, the
// fraction 0.25, and 1.571 - 3.142 = -1.571.
float wrap_editor_angle(float a) {
    float w = (a + PI_F) / TWO_PI_F;
    return (w - floorf(w)) * TWO_PI_F - PI_F;
}

// ---- timing gates

int get_edited_gate_count(void) {
    // gates_read stands in while gate_count is not above 0. The clamp keeps loops over this count
    // within MAX_GATES entries of track.checkpoints.
    int n = track.gate_count > 0 ? track.gate_count : track.gates_read;
    return n < 0 ? 0 : n > MAX_GATES ? MAX_GATES : n;
}

// The stored direction need not have unit length, so it is scaled by radius / length. Example:
// direction (3, 0, 4) with radius 20 has length 5 and scale 4, which puts the handle at (+12,
// +16), 20 from the position.
static void get_gate_radius_handle(const checkpoint& c, float handle[2]) {
    float dx = c.direction[0], dz = c.direction[2];
    float length = sqrtf(dx * dx + dz * dz);
    // A gate without a horizontal direction has its handle on the position.
    float scale = length > 0.0f ? c.radius / length : 0.0f;
    handle[0] = c.position[0] + dx * scale;
    handle[1] = c.position[2] + dz * scale;
}

// The handles of all gates are tried before the area of any gate, so a handle inside another
// gate's half circle can still be grabbed. Within each pass the lowest index wins.
void pick_timing_gate(void) {
    editor_state_record& e = editor_state;
    float m[2];
    get_editor_mouse_world(m);
    const float r2 = get_pick_radius() * get_pick_radius();
    const int n = get_edited_gate_count();
    for (int i = 0; i < n; i++) {
        const checkpoint& c = track.checkpoints[i];
        float handle[2];
        get_gate_radius_handle(c, handle);
        // 1 is the position and 2 the radius handle, the numbers drag_timing_gate acts on. Where
        // both are in reach the position wins.
        int hit = get_squared_distance(c.position[0], c.position[2], m[0], m[1]) <= r2 ? 1
                  : get_squared_distance(handle[0], handle[1], m[0], m[1]) <= r2    ? 2
                                                                                   : 0;
        if (hit) {
            e.selected_gate = i;
            e.drag_state = hit;
            return;
        }
    }
    for (int i = 0; i < n; i++) {
        const checkpoint& c = track.checkpoints[i];
        float dx = m[0] - c.position[0], dz = m[1] - c.position[2];
        // The dot product is positive only in front of the gate. A hit here leaves drag_state at
        // 0, so the gate is selected but holding the mouse does not move it.
        if (dx * dx + dz * dz < c.radius * c.radius && dx * c.direction[0] + dz * c.direction[2] > 0.0f) {
            e.selected_gate = i;
            e.drag_state = 0;
            return;
        }
    }
    e.selected_gate = -1;
    e.drag_state = 0;
}

void drag_timing_gate(void) {
    editor_state_record& e = editor_state;
    if (is_terrain_locked() || e.selected_gate < 0 || e.selected_gate >= get_edited_gate_count()) return;
    if (e.drag_state != 1 && e.drag_state != 2) return;
    checkpoint& c = track.checkpoints[e.selected_gate];
    float m[2];
    get_editor_mouse_world(m);
    if (e.drag_state == 1) {
        c.position[0] = m[0];
        c.position[1] = 0.0f;
        c.position[2] = m[1];
    } else {
        // Direction and radius come from the same vector, so get_gate_radius_handle puts the
        // handle back under the mouse. The direction is left unnormalized, with its length equal
        // to the radius.
        c.direction[0] = m[0] - c.position[0];
        c.direction[1] = 0.0f;
        c.direction[2] = m[1] - c.position[2];
        c.radius = sqrtf(c.direction[0] * c.direction[0] + c.direction[2] * c.direction[2]);
    }
    mark_track_edited();
}

// Both lap sequences as the saved file holds them.
static int get_lap_entry_count(void) {
    // The same test as in get_edited_gate_count, so lap lengths and gate count come from the same
    // set of fields. The two laps lie one after the other in track.lap_gates, which lets one loop
    // cover both.
    int first = track.gate_count > 0 ? track.first_lap_length : track.first_lap_read;
    int normal = track.gate_count > 0 ? track.normal_lap_length : track.normal_lap_read;
    int n = first + normal;
    return n < 0 ? 0 : n > LAP_ENTRIES ? LAP_ENTRIES : n;
}

const char* get_switch_point_text(int gate) {
    int yes = 0, no = 0;
    const int n = get_lap_entry_count();
    for (int i = 0; i < n; i++) {
        // A plain gate number marks a switch point; the number plus NO_SECTION_END marks a passage
        // that is none. A gate can occur several times and in both forms, hence two counters.
        if (track.lap_gates[i] == gate) yes++;
        if (track.lap_gates[i] == gate + NO_SECTION_END) no++;
    }
    if (yes > 0 && no > 0) return "Switch Point: Mixed";
    if (no > 0) return "Switch Point: No";
    if (yes > 0) return "Switch Point: Yes";
    return "Gate not referenced";
}

void set_switch_point(int gate, int is_switch_point) {
    mark_track_edited();
    if (gate < 0) return;
    // Only entries in the opposite form are rewritten. When gate 3 becomes a switch point, each 3
    // + NO_SECTION_END turns into 3 and existing 3s stay, so a mixed gate ends up in one form and
    // a repeated call changes nothing.
    const int from = is_switch_point ? gate + NO_SECTION_END : gate;
    const int to = is_switch_point ? gate : gate + NO_SECTION_END;
    const int n = get_lap_entry_count();
    int changed = 0;
    for (int i = 0; i < n; i++) {
        if (track.lap_gates[i] != from) continue;
        track.lap_gates[i] = to;
        changed = 1;
    }
    // The sections of the laps moved: the race and the robots' lines follow
    // them now, as they would after loading the track again.
    if (changed) resection_learned_lines();
}

// ---- billboards

static billboard* get_billboard(int i) { return (billboard*)get_vector_item(&track.billboards, i); }

// The first billboard strictly within radius of (x, z), going once round the
// list from the one after `after`; -1 when none is.
static int find_billboard_near(float x, float z, float radius, int after) {
    const int n = track.billboards.count;
    if (n <= 0) return -1;
    // The entry at `after` is tested last, so repeated presses step through billboards that
    // overlap. With n = 4 and after = 1 the order is 2, 3, 0, 1. A negative `after` counts as 0,
    // one past the end as the last index.
    int start = after < 0 ? 0 : after >= n ? n - 1 : after;
    for (int k = 1; k <= n; k++) {
        int i = (start + k) % n;
        const billboard* b = get_billboard(i);
        if (get_squared_distance(b->x, b->z, x, z) < radius * radius) return i;
    }
    return -1;
}

// A copy of the selected billboard's look at the mouse; the placed index,
// or -1 when the list cannot grow (nothing is then placed).
static int place_billboard_copy(const float m[2]) {
    const billboard* model = get_billboard(editor_state.selected_billboard);
    if (!model) return -1;
    mark_track_edited();
    // The copy of the look is taken before the list may move in memory.
    const billboard look = *model;
    int i = add_billboard(m[0], look.y_offset, m[1], look.width, look.height, look.texture_name);
    if (i < 0) return -1;
    // The new entry is looked up by index because the list may have moved, which also rules out
    // using `model` from here on. The tint is no argument of add_billboard and has to follow
    // separately.
    billboard* b = get_billboard(i);
    b->tint[0] = look.tint[0];
    b->tint[1] = look.tint[1];
    b->tint[2] = look.tint[2];
    editor_state.placed_billboard = i;
    return i;
}

void press_billboard(void) {
    editor_state_record& e = editor_state;
    if (track.billboards.count <= 0) return;
    float m[2];
    get_editor_mouse_world(m);
    int picked = find_billboard_near(m[0], m[1], get_pick_radius(), e.selected_billboard);
    if (picked >= 0) {
        e.selected_billboard = picked;
        editor_tools.billboard_height.value = get_billboard(picked)->y_offset;
        // With no placed billboard, stroke_billboards has no trail to continue, so holding the
        // mouse after a pick places nothing.
        e.placed_billboard = -1;
        return;
    }
    place_billboard_copy(m);
}

void stroke_billboards(void) {
    editor_state_record& e = editor_state;
    const billboard* placed = get_billboard(e.placed_billboard);
    if (!get_billboard(e.selected_billboard) || !placed) return;
    float m[2];
    get_editor_mouse_world(m);
    // Spacing is in widths of the last placed billboard: 1.5 at width 10 gives s = 15, so a mouse
    // 12 away places nothing and one 16 away may. This first test is a shortcut before the whole
    // list is searched.
    float s = (float)editor_tools.billboard_spacing.value * placed->width;
    if (get_squared_distance(placed->x, placed->z, m[0], m[1]) < s * s) return;
    // Older billboards block a copy as well, so a trail crossing another one does not crowd it.
    if (find_billboard_near(m[0], m[1], s, e.selected_billboard) >= 0) return;
    place_billboard_copy(m);
}

void delete_billboard(void) {
    float m[2];
    get_editor_mouse_world(m);
    int i = find_billboard_near(m[0], m[1], get_pick_radius(), editor_state.selected_billboard);
    if (i < 0 || i < track.first_editable_billboard) return;
    vector& list = track.billboards;
    char* items = (char*)list.items;
    // Closes the gap by moving the later entries down one place; the ranges overlap, so memcpy
    // would not do. With 5 entries and i = 1, three entries move; for the last entry the size is
    // 0.
    memmove(items + (size_t)i * sizeof(billboard), items + (size_t)(i + 1) * sizeof(billboard),
            (size_t)(list.count - i - 1) * sizeof(billboard));
    list.count--;
    // Two drawing-order entries per billboard: the renderer rebuilds the
    // order each frame, only the count must follow.
    pop_vector(&track.billboard_order);
    pop_vector(&track.billboard_order);
    // A deleted billboard is an edit like any other: without the flag the
    // track would not count as modified and the quit page would not warn.
    mark_track_edited();
}

void apply_billboard_height(void) {
    billboard* b = get_billboard(editor_state.selected_billboard);
    if (!b) return;
    // The offset is stored along with the resulting height because place_billboard_copy passes on
    // the offset, not y.
    b->y_offset = (float)editor_tools.billboard_height.value;
    b->y = get_terrain_height(terrain_ptr, b->x, b->z) + b->y_offset;
    mark_track_edited();
}

// ---- statues

static statue* get_statue(int i) { return (statue*)get_vector_item(&track.statues, i); }

// Without such a statue the handle is left as it was. An upright statue's angle is shifted by
// whole turns, which changes neither sine nor cosine, so its handle needs no special case.
void get_statue_handle(int statue_index, float handle[2]) {
    const statue* s = get_statue(statue_index);
    if (!s) return;
    float h = get_editor_handle_size() * HANDLE_REACH;
    handle[0] = s->x - sinf(s->angle) * h;
    handle[1] = s->z - cosf(s->angle) * h;
}

void pick_statue(void) {
    editor_state_record& e = editor_state;
    float m[2];
    get_editor_mouse_world(m);
    const float r2 = get_pick_radius() * get_pick_radius();
    const int n = track.statues.count;
    for (int i = 0; i < n; i++) {
        const statue* s = get_statue(i);
        if (get_squared_distance(s->x, s->z, m[0], m[1]) <= r2) {
            e.selected_statue = i;
            e.drag_state = 1;
            return;
        }
    }
    // Rotation handles come second, so a statue's position wins over any handle lying on it.
    for (int i = 0; i < n; i++) {
        float handle[2] = {0, 0};
        get_statue_handle(i, handle);
        if (get_squared_distance(handle[0], handle[1], m[0], m[1]) <= r2) {
            e.selected_statue = i;
            e.drag_state = 2;
            return;
        }
    }
    e.selected_statue = -1;
    e.drag_state = 0;
}

void set_statue_heading(int statue_index, float heading) {
    statue* s = get_statue(statue_index);
    if (!s || s->angle >= NO_ROTATION_ANGLE) return;
    float a = wrap_editor_angle(heading);
    // An upright statue is recognised by its angle being -2 pi or less. Taking off two turns keeps
    // the heading and lands between -5 pi and about -3 pi; one turn would turn heading 1 into
    // -5.28 and lose the mark. Example: 1.571 is stored as -10.995.
    s->angle = s->angle > -TWO_PI_F ? a : a - FOUR_PI_F;
    place_statue_on_ground(s);
}

void drag_statue(void) {
    editor_state_record& e = editor_state;
    statue* s = get_statue(e.selected_statue);
    if (is_terrain_locked() || !s) return;
    float m[2];
    get_editor_mouse_world(m);
    if (e.drag_state == 1) {
        s->x = m[0];
        s->y = 0.0f;
        s->z = m[1];
        place_statue_on_ground(s);
        mark_track_edited();
        rebuild_object_grid();
    } else if (e.drag_state == 2) {
        // The inverse of get_statue_handle: the vector from handle to statue is (sin, cos) of the
        // angle times the reach, so atan2f of its x and z gives the angle back. Turning leaves x
        // and z alone, so the object grid is not rebuilt.
        set_statue_heading(e.selected_statue, atan2f(s->x - m[0], s->z - m[1]));
        mark_track_edited();
    }
}

void delete_statue(void) {
    if (is_terrain_locked()) return;
    float m[2];
    get_editor_mouse_world(m);
    const float r2 = get_pick_radius() * get_pick_radius();
    vector& list = track.statues;
    // Starting here skips the loader's statues during the search itself, so one of them under the
    // mouse does not hide an editable one.
    int first = track.first_editable_statue < 0 ? 0 : track.first_editable_statue;
    for (int i = first; i < list.count; i++) {
        statue* s = get_statue(i);
        if (get_squared_distance(s->x, s->z, m[0], m[1]) > r2) continue;
        // Must come before the memmove, which overwrites this entry and with it what the statue
        // holds.
        free_statue(s);
        char* items = (char*)list.items;
        memmove(items + (size_t)i * sizeof(statue), items + (size_t)(i + 1) * sizeof(statue),
                (size_t)(list.count - i - 1) * sizeof(statue));
        list.count--;
        rebuild_object_grid();
        mark_track_edited();
        return;
    }
}

// The names a copy is made from: what the caches loaded, else what the
// statue asked for (a model that was missing at load keeps its name).
static const char* get_model_name_of(const statue* s) { return s->model ? get_model_name(s->model) : s->model_name; }
static const char* get_texture_name_of(const statue* s) {
    const char* name = s->texture ? get_texture_name(s->texture) : nullptr;
    return name ? name : s->texture_name;
}
static const char* get_shape_name_of(const statue* s) { return s->shape ? get_shape_name(s->shape) : s->shape_name; }

void duplicate_statue(void) {
    const statue* s = get_statue(editor_state.selected_statue);
    if (is_terrain_locked() || !s) return;
    float m[2];
    get_editor_mouse_world(m);
    // The list may move when it grows: the names and numbers first.
    const float y_offset = s->y_offset, angle = s->angle;
    const char* model_name = get_model_name_of(s);
    const char* texture_name = get_texture_name_of(s);
    const char* shape_name = get_shape_name_of(s);
    // The angle is passed on as stored, so the copy of an upright or non-turning statue stays of
    // that kind.
    if (add_statue(m[0], y_offset, m[1], angle, model_name, texture_name, shape_name) < 0) return;
    rebuild_object_grid();
    mark_track_edited();
}

void interpolate_statues(void) {
    editor_state_record& e = editor_state;
    const int first = e.selected_statue, last = track.statues.count - 1;
    // At least one statue must lie between the ends: with 5 statues, first may be at most 2. This
    // also keeps last - first at 2 or more, so the division below is never by zero.
    if (is_terrain_locked() || first < 0 || first > track.statues.count - 3) return;
    const statue* a = get_statue(first);
    // All statues up to the last are compared before any is moved, so a mismatch leaves the whole
    // row untouched.
    for (int i = first + 1; i <= last; i++) {
        const statue* s = get_statue(i);
        if (s->model != a->model || s->texture != a->texture) {
            e.editor_status = "Bad match for interpolate!";
            return;
        }
    }
    const float x0 = a->x, z0 = a->z;
    const float x1 = get_statue(last)->x, z1 = get_statue(last)->z;
    for (int i = first + 1; i < last; i++) {
        statue* s = get_statue(i);
        // With first = 2 and last = 6, statues 3, 4 and 5 get 1/4, 1/2 and 3/4; between x = 10 and
        // x = 50 they land on 20, 30 and 40. Their angles are not changed.
        float f = (float)(i - first) / (float)(last - first);
        s->x = x0 + f * (x1 - x0);
        s->z = z0 + f * (z1 - z0);
        s->y = 0.0f;
        place_statue_on_ground(s);
        mark_track_edited();
    }
    rebuild_object_grid();
}

void snap_statue_to_gradient(void) {
    editor_state_record& e = editor_state;
    statue* s = get_statue(e.selected_statue);
    const gradient* g = get_selected_gradient();
    if (is_terrain_locked() || !s || !g) return;
    const float p[2] = {s->x - g->start[0], s->z - g->start[1]};
    const float D[2] = {g->end[0] - g->start[0], g->end[1] - g->start[1]};
    const float r = sqrtf(p[0] * p[0] + p[1] * p[1]);
    // Distance 0 is a candidate from the outset, so a profile without points still offers the
    // start itself.
    float nearest = 0.0f;
    const int n = get_profile_point_count(g);
    for (int i = 0; i < n; i++) {
        float d = ((const gradient_point*)g->points.items)[i].distance;
        if (fabsf(d - r) < fabsf(nearest - r)) nearest = d;
    }
    const float length2 = D[0] * D[0] + D[1] * D[1];
    // The fraction is not clamped, so the line runs on past both ends of the gradient. A gradient
    // of no length gives t = 0, the start.
    const float t = length2 > 0.0f ? (p[0] * D[0] + p[1] * D[1]) / length2 : 0.0f;
    const float q[2] = {t * D[0], t * D[1]};
    const float to_line = sqrtf(get_squared_distance(q[0], q[1], p[0], p[1]));
    float heading, position[2];
    // Compares the two moves; a tie goes to the circle. Example: start (0, 0), end (100, 0),
    // distances 0, 20, 50 and a statue at (30, 4): r is 30.27, the circle at 20 is 10.27 away, the
    // line only 4, so it goes to (30, 0).
    if (to_line >= fabsf(nearest - r)) {
        // The facing (sin, cos) is (-p[1], p[0]) over r, at right angles to p and so along the
        // circle.
        heading = atan2f(-p[1], p[0]);
        // A statue standing on the start has no direction to the circle:
        // it stays where it is rather than going to a point of no number.
        float scale = r > 0.0f ? nearest / r : 1.0f;
        position[0] = g->start[0] + p[0] * scale;
        position[1] = g->start[1] + p[1] * scale;
    } else {
        // The facing is opposite to q, so the statue looks along the line towards the start, from
        // either side of it.
        heading = atan2f(-t * D[0], -t * D[1]);
        position[0] = g->start[0] + q[0];
        position[1] = g->start[1] + q[1];
    }
    set_statue_heading(e.selected_statue, heading);
    s->x = position[0];
    s->z = position[1];
    s->y_offset = 0.0f;
    // Needed although set_statue_heading also grounds the statue: that happened at the old
    // position, and not at all for a statue that does not turn.
    place_statue_on_ground(s);
    rebuild_object_grid();
    mark_track_edited();
}
