// The decal tools of the editor.
#include "editor/decal_editing.h"

#include "core/math_helpers.h"
#include "core/random.h"
#include "editor/editor.h"
#include "track/ground_compose.h"
#include "track/terrain.h"

#include <math.h>
#include <string.h>

// Turns presses, drags and keys into changes of the terrain's decal list. click_decal picks a
// decal or its rotation handle, or stamps a new decal, and leaves the outcome in drag_state, which
// drag_decal reads to move, turn or lay a trail. New decals come from place_decal, which copies
// the current decal and the selection; group moves go through transform_decals. The current decal
// and the selection are plain list indices, so the list grows and shrinks through insert_decal and
// erase_decal, which renumber both along with the grid.
static const float TWO_PI_F = 6.28318530717959f;
static const float HANDLE_REACH = 4.0f;        // handle sizes behind a decal to its rotation handle
static const float MOVE_THRESHOLD = 0.001f;    // ft or rad: a drag smaller than this changes nothing
static const float FLAT_GROUND = 1.0f / 1024;  // x^2 + z^2 of a unit normal below this: no uphill
// Assigned whole to change_flags. It includes TERRAIN_UNSAVED (1) and TERRAIN_CHANGED_SINCE_COMMIT
// (2); apply_editor_tool tests the second to mark the edit as uncommitted.
static const int   EDITED = 7;

enum orientation_value { ORIENT_COPY, ORIENT_RANDOM, ORIENT_FLOW, ORIENT_FLOW2, ORIENT_UPHILL };
enum level_value { LEVEL_TOP, LEVEL_UNDER_CURRENT, LEVEL_OVER_CURRENT, LEVEL_BOTTOM };

static terrain* get_terrain(void) { return editor_state.edited_terrain; }
// The pointer leads into the list's storage, so an insertion or erasure can leave it on another
// decal or on none. Copy the record first when it is needed afterwards.
static decal* get_decal(int i) { return get_terrain() ? (decal*)get_vector_item(&get_terrain()->decals, i) : nullptr; }
static int get_decal_count(void) { return get_terrain() ? get_terrain()->decals.count : 0; }
static float get_pick_radius(void) { return 0.5f * get_editor_handle_size(); }
static float get_spacing(void) { return (float)editor_tools.decal_spacing.value; }

// A missing decal matches nothing, so with the filter on and no current decal nothing can be
// picked or selected.
static int is_same_picture(const decal* a, const decal* b) {
    return a && b && a->image == b->image && a->texture == b->texture;
}

// With "Hide different" only decals showing the picture of `like` count.
static int passes_filter(const decal* d, const decal* like) {
    if (editor_tools.hide_different.selected == 0) return 1;
    return is_same_picture(d, like);
}

static float get_squared_distance(float ax, float az, float bx, float bz) {
    float dx = ax - bx, dz = az - bz;
    return dx * dx + dz * dz;
}

static void get_decal_handle(const decal* d, float handle[2]) {
    // With a handle size of 8 ft the handle lies 32 ft from the centre and the pick radius is 4
    // ft, so a decal's two targets do not overlap.
    float h = HANDLE_REACH * get_editor_handle_size();
    handle[0] = d->x - d->sine * h;
    handle[1] = d->z - d->cosine * h;
}

// The record keeps sine and cosine beside the angle, and the handle and back points are computed
// from them. Writing the angle alone would leave those at the old heading.
static void set_decal_angle(decal* d, float angle) {
    d->angle = angle;
    d->sine = sinf(angle);
    d->cosine = cosf(angle);
}

// The point half a spaced length behind the decal's centre.
static void get_decal_back(const decal* d, float back[2]) {
    float reach = d->size * get_spacing() * 0.5f;
    back[0] = d->x - d->sine * reach;
    back[1] = d->z - d->cosine * reach;
}

// ---- the selection

static int* get_selection(void) { return (int*)editor_state.decal_selection.items; }

static int find_in_selection(int index) {
    for (int k = 0; k < editor_state.decal_selection.count; k++)
        if (get_selection()[k] == index) return k;
    return -1;
}

static void remove_from_selection(int k) {
    vector& s = editor_state.decal_selection;
    memmove(get_selection() + k, get_selection() + k + 1, (size_t)(s.count - k - 1) * sizeof(int));
    s.count--;
}

// ---- list changes, with the grid and every index kept in step

// Inserts a copy of d at index i; 0 when the list cannot grow (nothing changes).
static int insert_decal(int i, const decal& d) {
    terrain* t = get_terrain();
    vector& list = t->decals;
    // The append makes room for one more and may move the storage, so items is read after it. d
    // must not lie in the list itself, because the shift would change it before it reaches its
    // slot; the callers pass local copies.
    if (!append_vector(&list, &d)) return 0;
    decal* items = (decal*)list.items;
    memmove(items + i + 1, items + i, (size_t)(list.count - 1 - i) * sizeof(decal));
    items[i] = d;
    editor_state_record& e = editor_state;
    // Indices at or above i move up by one. With the current decal at 4, an insertion at 2 makes
    // it 5 and an insertion at 5 leaves it at 4.
    if (i <= e.current_decal) e.current_decal++;
    for (int k = 0; k < e.decal_selection.count; k++)
        if (get_selection()[k] >= i) get_selection()[k]++;
    // The stored indices are shifted before the new one is entered; in the other order the new
    // entry would be shifted with them.
    shift_decal_indices(t, i, +1);
    insert_decal_in_grid(t, i);
    return 1;
}

static void erase_decal(int i) {
    terrain* t = get_terrain();
    editor_state_record& e = editor_state;
    // The decal leaves the selection and the grid while i still names it. Once the list has closed
    // up, i is the decal that followed.
    int k = find_in_selection(i);
    if (k >= 0) remove_from_selection(k);
    remove_decal_from_grid(t, i);
    vector& list = t->decals;
    decal* items = (decal*)list.items;
    memmove(items + i, items + i + 1, (size_t)(list.count - i - 1) * sizeof(decal));
    list.count--;
    for (int j = 0; j < e.decal_selection.count; j++)
        if (get_selection()[j] > i) get_selection()[j]--;
    shift_decal_indices(t, i, -1);
    if (e.current_decal > i)
        e.current_decal--;
    else if (e.current_decal == i)
        e.current_decal = -1;
}

// ---- placing

int get_decal_insert_index(int n) {
    const int count = get_decal_count();
    const decal* d = get_decal(n);
    switch (editor_tools.level.selected) {
    case LEVEL_TOP: return count;
    case LEVEL_BOTTOM: return 0;
    // Neighbours with the same picture count as one layer, and the new decal goes below or above
    // the whole run. With pictures A B B B C and n = 2, this case returns 1 and the default
    // returns 4.
    case LEVEL_UNDER_CURRENT: {
        if (!d) return count;
        int i = n;
        while (i > 0 && is_same_picture(get_decal(i - 1), d)) i--;
        return i;
    }
    default: {
        if (!d) return count;
        int i = n + 1;
        while (i < count && is_same_picture(get_decal(i), d)) i++;
        return i;
    }
    }
}

static float get_random_angle(void) { return (float)get_small_random() / 32767.0f * TWO_PI_F - PI_F; }

// Stamps the current decal and the selection with it. The new decal gets its place and heading
// here and becomes the current one, so the next decal of a trail continues from it. Without a
// current decal there is no template and nothing happens.
void place_decal(int step) {
    editor_state_record& e = editor_state;
    const decal* template_decal = get_decal(e.current_decal);
    if (get_decal_count() < 1 || !template_decal) return;
    const decal t = *template_decal;   // as it was: the list may move below
    const float spacing = get_spacing();
    float m[2];
    get_editor_mouse_world(m);

    decal d = t;
    float p[2] = {m[0], m[1]};
    if (step) {
        float dx = m[0] - t.x, dz = m[1] - t.z, length = sqrtf(dx * dx + dz * dz);
        // With the mouse on the template there is no direction toward it:
        // the step goes along the template's heading rather than giving a
        // position of no number, which the decal file would then keep.
        if (length > 0.0f) {
            dx /= length;
            dz /= length;
        } else {
            dx = t.sine;
            dz = t.cosine;
        }
        // With a size of 10 and a spacing of 1.5 the new centre lies 15 ft from the template,
        // however far away the mouse is.
        p[0] = t.x + dx * spacing * t.size;
        p[1] = t.z + dz * spacing * t.size;
    }
    switch (editor_tools.orientation.selected) {
    case ORIENT_COPY: break;
    case ORIENT_RANDOM: set_decal_angle(&d, get_random_angle()); break;
    // The heading points from the mouse to the template, so each decal of a trail faces the one
    // before it.
    case ORIENT_FLOW: set_decal_angle(&d, atan2f(t.x - m[0], t.z - m[1])); break;
    // Joins the decals end to end instead of centre to centre. Take a template at (0, 0) with
    // angle 0, size 10 and spacing 1: its back is (0, -5). A mouse at (0, -15) gives angle 0 and a
    // centre at (0, -10), so the new decal spans -5 to -15. A step gives the same centre here, but
    // measures from the template's back and not from the mouse.
    case ORIENT_FLOW2: {
        float back[2];
        get_decal_back(&t, back);
        float a = atan2f(back[0] - m[0], back[1] - m[1]);
        set_decal_angle(&d, a);
        float reach = t.size * spacing * 0.5f;
        if (step) {
            p[0] = back[0] - d.sine * reach;
            p[1] = back[1] - d.cosine * reach;
        } else {
            p[0] += d.sine * reach;
            p[1] += d.cosine * reach;
        }
        break;
    }
    default: {
        float n[3];
        get_terrain_normal(get_terrain(), p[0], p[1], n);
        float length = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        float nx = length > 0.0f ? n[0] / length : 0.0f, nz = length > 0.0f ? n[2] / length : 0.0f;
        // The heading follows the horizontal part of the normal. Below 1/1024, a horizontal length
        // under 1/32 or a slope under about 1.8 degrees, that direction means little and a random
        // one is taken; a zero normal ends there too.
        set_decal_angle(&d, nx * nx + nz * nz < FLAT_GROUND ? get_random_angle() : atan2f(nx, nz));
        break;
    }
    }
    d.x = p[0];
    d.z = p[1];

    int i = get_decal_insert_index(e.current_decal);
    if (!insert_decal(i, d)) return;
    e.current_decal = i;
    // The selection is stamped too: each entry becomes its own new copy.
    for (int k = 0; k < e.decal_selection.count; k++) {
        int j = get_selection()[k];
        const decal* source = get_decal(j);
        if (!source) continue;
        const decal copy = *source;
        int at = get_decal_insert_index(j);
        // insert_decal may already have raised entry k, since it still named the source. It has to
        // name the copy, so it is overwritten.
        if (insert_decal(at, copy)) get_selection()[k] = at;
    }
    const decal placed = *get_decal(e.current_decal);
    // The copies still lie on their sources. Moving them by the change from the template to the
    // new decal rebuilds the group's layout around it.
    transform_decals(&t, &placed, 1.0f);
}

void transform_decals(const decal* old_place, const decal* new_place, float scale) {
    terrain* t = get_terrain();
    if (!t) return;
    t->change_flags = EDITED;
    // Both records may be decals of the list: their numbers first.
    const float old_x = old_place->x, old_z = old_place->z, old_angle = old_place->angle;
    const float new_x = new_place->x, new_z = new_place->z, new_angle = new_place->angle;
    const float turn = new_angle - old_angle;
    // Offsets turn the same way as headings. With a turn of pi/2 and scale 1, an offset of (0, 10)
    // becomes (10, 0), just as heading (0, 1) becomes (1, 0). Scale affects the offsets, not the
    // decals' sizes.
    const float c = cosf(turn) * scale, s = sinf(turn) * scale;
    for (int k = 0; k < editor_state.decal_selection.count; k++) {
        int i = get_selection()[k];
        decal* d = get_decal(i);
        if (!d) continue;
        // Taken out of the grid while the record still holds its old place, and entered again once
        // place and angle are final.
        remove_decal_from_grid(t, i);
        float px = d->x - old_x, pz = d->z - old_z;
        float angle = new_angle + (d->angle - old_angle);
        d->x = new_x + c * px + s * pz;
        d->z = new_z - s * px + c * pz;
        // Brings the angle back by whole turns: 4 gives w = 1.137, whose fraction 0.137 maps to
        // -2.283, which is 4 - 2 pi.
        if (angle < -PI_F || angle > PI_F) {
            float w = (angle + PI_F) / TWO_PI_F;
            angle = (w - floorf(w)) * TWO_PI_F - PI_F;
        }
        set_decal_angle(d, angle);
        insert_decal_in_grid(t, i);
    }
}

void scale_decal_selection(float scale) {
    if (get_terrain()) get_terrain()->change_flags = EDITED;
    const decal* c = get_decal(editor_state.current_decal);
    if (!c) return;
    // With the same record as old and new place nothing turns or shifts, and only the distances
    // change: at 15/16 a decal 32 ft away comes to 30 ft.
    const decal reference = *c;
    transform_decals(&reference, &reference, scale);
}

// ---- the press and the drag

void click_decal(void) {
    editor_state_record& e = editor_state;
    const int n = get_decal_count();
    if (n <= 0) return;
    float m[2];
    get_editor_mouse_world(m);
    const float r = get_pick_radius();
    const decal* current = get_decal(e.current_decal);
    // All centres are tried before any handle, so a handle lying over another decal's centre does
    // not hide it. Within a pass the lowest index wins.
    for (int pass = 1; pass <= 2; pass++)
        for (int i = 0; i < n; i++) {
            const decal* d = get_decal(i);
            if (!passes_filter(d, current)) continue;
            float at[2] = {d->x, d->z};
            if (pass == 2) get_decal_handle(d, at);
            float d2 = get_squared_distance(at[0], at[1], m[0], m[1]);
            if (pass == 1 ? d2 >= r * r : d2 > r * r) continue;
            // Picking another decal dissolves the group; pressing the current one again keeps it,
            // so that the group can be dragged.
            if (i != e.current_decal) e.decal_selection.count = 0;
            e.current_decal = i;
            e.drag_state = pass;
            return;
        }
    // With drag_state 0 the rest of the press lays a trail from the decal placed here.
    e.drag_state = 0;
    place_decal(0);
}

void drag_decal(void) {
    editor_state_record& e = editor_state;
    terrain* t = get_terrain();
    decal* c = get_decal(e.current_decal);
    if (!t || !c) return;
    float m[2];
    get_editor_mouse_world(m);
    if (e.drag_state == 1 || e.drag_state == 2) {
        // The handle lies behind the decal, so a heading from the mouse to the centre keeps the
        // handle on the mouse's side.
        float a = atan2f(c->x - m[0], c->z - m[1]);
        if (e.drag_state == 1 && fabsf(c->x - m[0]) < MOVE_THRESHOLD && fabsf(c->z - m[1]) < MOVE_THRESHOLD) return;
        if (e.drag_state == 2 && fabsf(c->angle - a) < MOVE_THRESHOLD) return;
        remove_decal_from_grid(t, e.current_decal);
        const decal old_place = *c;
        if (e.drag_state == 1) {
            c->x = m[0];
            c->z = m[1];
        } else {
            set_decal_angle(c, a);
        }
        const decal new_place = *c;
        insert_decal_in_grid(t, e.current_decal);
        // Carries the selection along and sets the change flags, even when the selection is empty.
        // The current decal has moved already; select_decals keeps it out of the selection, or it
        // would move twice.
        transform_decals(&old_place, &new_place, 1.0f);
        return;
    }
    float d = sqrtf(get_squared_distance(m[0], m[1], c->x, c->z));
    // End-to-end trails also measure from the back point and use the shorter distance, so the next
    // decal waits until the mouse is clear of both.
    if (editor_tools.orientation.selected == ORIENT_FLOW2) {
        float back[2];
        get_decal_back(c, back);
        float to_back = sqrtf(get_squared_distance(m[0], m[1], back[0], back[1]));
        if (to_back < d) d = to_back;
    }
    if (d <= get_spacing() * c->size) return;
    place_decal(0);
}

// ---- selecting and deleting

void select_decals(int toggle, float radius) {
    editor_state_record& e = editor_state;
    const int n = get_decal_count();
    if (n <= 0) return;
    float m[2];
    get_editor_mouse_world(m);
    float r = get_pick_radius();
    if (radius > r) r = radius;
    const decal* current = get_decal(e.current_decal);
    for (int i = 0; i < n; i++) {
        const decal* d = get_decal(i);
        if (i == e.current_decal || !passes_filter(d, current)) continue;
        float handle[2];
        get_decal_handle(d, handle);
        if (get_squared_distance(d->x, d->z, m[0], m[1]) >= r * r &&
            get_squared_distance(handle[0], handle[1], m[0], m[1]) >= r * r)
            continue;
        int k = find_in_selection(i);
        if (k >= 0) {
            // Without toggle a selected decal stays selected, so sweeping over it again does no
            // harm.
            if (toggle) remove_from_selection(k);
        } else {
            append_vector(&e.decal_selection, &i);   // a selection that cannot grow stays as it is
        }
    }
}

void delete_decals_in_radius(float radius) {
    editor_state_record& e = editor_state;
    terrain* t = get_terrain();
    if (get_decal_count() <= 0) return;
    t->change_flags = EDITED;
    if (radius == 0.0f) radius = get_pick_radius();
    float m[2];
    get_editor_mouse_world(m);
    // The current decal's picture is kept apart: the filter and the choice
    // of the next current decal still need it once that decal is gone.
    const decal* current = get_decal(e.current_decal);
    decal like = {};
    const int had_current = current != nullptr;
    if (current) like = *current;
    // After an erasure the next decal has moved into slot i, so i advances only past a decal that
    // stays.
    for (int i = 0; i < get_decal_count();) {
        const decal* d = get_decal(i);
        if ((editor_tools.hide_different.selected == 0 || (had_current && is_same_picture(d, &like))) &&
            get_squared_distance(d->x, d->z, m[0], m[1]) < radius * radius)
            erase_decal(i);
        else
            i++;
    }
    if (e.current_decal == -1) {
        e.decal_selection.count = 0;
        // Searches from the end, so the topmost remaining decal with the same picture becomes the
        // next template. If there is none, no decal is current.
        for (int i = get_decal_count() - 1; i >= 0 && had_current; i--)
            if (is_same_picture(get_decal(i), &like)) {
                e.current_decal = i;
                break;
            }
    }
}
