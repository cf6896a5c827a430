/*
 * Chooses the camera of a view, gets its pose, settles the listener's velocity and then renders
 * the scene. The trackside view gives way to the keyframe flight when that is switched on and has
 * keys; through a track camera, but not the free one, it also lays the ticker and the lap board
 * over the picture. Both overlays read the same ranking, the running order during a race and the
 * final one after it, and work out laps and gaps from gates passed. The body view carries its
 * steadying state from one frame to the next.
 */
#include "render/camera_view_frames.h"

#include <math.h>
#include <stdio.h>

#include "core/run_state.h"
#include "gfx/font.h"
#include "race/gate_progress.h"
#include "race/race_state.h"
#include "race/server_race.h"
#include "render/engine_sound.h"
#include "render/ui_layout.h"
#include "render/scene.h"
#include "sim/rider_setup.h"
#include "sim/rider_slot.h"
#include "track/track.h"

int           keyframe_camera_on;
int           chosen_track_camera = NO_CAMERA;
steady_camera_state   first_person_steadying;

void render_track_camera_view(void) {
    camera_pose pose;
    if (keyframe_camera_on && camera_keys.count > 0) {
        // The listener keeps the velocity it had: the flight is a replay aid.
        compute_keyframe_camera((const camera_key*)camera_keys.items, camera_keys.count, race_state.current_tic,
                                &pose);
        render_scene(pose.position, pose.rotation, pose.field_of_view, -1);
        return;
    }
    // A choice outside the track's list comes back as &free_camera, so comparing the pointer below
    // tells which camera was really used.
    const track_camera* camera = get_view_camera((const track_camera*)track.track_cameras.items,
                                                 track.track_cameras.count, chosen_track_camera, &free_camera);
    compute_track_camera(camera, &pose);
    // These cameras stand still; without the reset the listener would keep the velocity the body
    // view last gave it.
    for (float& v : listener.velocity) v = 0.0f;
    render_scene(pose.position, pose.rotation, pose.field_of_view, -1);
    if (camera != &free_camera) {
        // The scene leaves back faces culled; the boxes are flat and wound
        // either way, and lie over everything.
        glPushAttrib(GL_ENABLE_BIT);
        glDisable(GL_CULL_FACE);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_LIGHTING);
        glDisable(GL_FOG);
        draw_running_order_ticker();
        draw_lap_board();
        glPopAttrib();
    }
}

// With a first lap of 10 gates and later laps of 8, 9 gates give 0, 10 to 17 give 1 and 18 give 2.
// Without a normal lap length the count stays at 1 instead of dividing by zero.
int get_leader_laps_done(int gates, int first_lap, int normal_lap) {
    if (gates < first_lap)
        return 0;
    return 1 + (normal_lap > 0 ? (gates - first_lap) / normal_lap : 0);
}

int get_ticker_gap_tics(const running_order_entry* entry, const running_order_entry* first) {
    int tic, first_tic;
    if (entry->gates_passed == first->gates_passed) {
        tic = entry->last_gate_tic;
        first_tic = first->last_gate_tic;
    } else {
        // Gates count from 0, so the last one both passed is the smaller count less one: 5 against
        // 7 compares at index 4. A rider who has passed none gives -1, and there is no gate to
        // compare at.
        int gate = (entry->gates_passed < first->gates_passed ? entry->gates_passed : first->gates_passed) - 1;
        const rider_slot* a = get_rider_slot(entry->slot);
        const rider_slot* b = get_rider_slot(first->slot);
        if (!a || !b || gate < 0)
            return NO_GAP;
        tic = get_rider_gate_tic(a, gate);
        first_tic = get_rider_gate_tic(b, gate);
    }
    // A tic below 1 is taken as no recorded time. Equal tics give NO_GAP too, so a tie shows no
    // gap.
    if (tic < 1 || first_tic < 1 || tic <= first_tic)
        return NO_GAP;
    return tic - first_tic;
}

// Hands out a pointer into the shared ranking, not a copy. The count is held to 0..MAX_RIDER_SLOTS
// because the ticker's index array has just that many places.
static void get_ranking(const running_order_entry** entries, int* count) {
    *entries = race_over ? final_ranking : running_order;
    *count = race_over ? final_count : running_count;
    if (*count < 0)
        *count = 0;
    if (*count > MAX_RIDER_SLOTS)
        *count = MAX_RIDER_SLOTS;
}

// One cell of the ticker at x: place, number and name, and below them the
// gap to the first entry.
static void draw_ticker_cell(float x, int place, const running_order_entry* entry, const running_order_entry* first,
                             int show_gap) {
    char text[32];
    snprintf(text, sizeof text, "%d", place + 1);
    draw_text_centered(1, 1, 1, 1, x, x + 3, text);
    // Within a cell, 0 to 3 holds the place, 3 to 6 the number and 6.5 to 21.5 the name. The white
    // boxes go down before their text, since with the depth test off the later drawing covers the
    // earlier.
    fill_rect(1, 1, 1, 1, x + 3, 1, x + 6, 0);
    const rider_slot* slot = get_rider_slot(entry->slot);
    snprintf(text, sizeof text, "%3s", slot ? get_rider_number_text(slot) : "");
    draw_text_centered(0, 0, 0, 1, x + 3, x + 6, text);
    fill_rect(1, 1, 1, 1, x + 6.5f, 1, x + TICKER_CELL_WIDTH, 0);
    const char* name = entry->slot >= 0 && entry->slot < MAX_RIDER_SLOTS ? rider_names[entry->slot] : nullptr;
    if (name) {
        glPushMatrix();
        glTranslatef(x + 6.5f, 0, 0);
        draw_text_rgba(0, 0, 0, 1, name);
        glPopMatrix();
    }
    int gap = show_gap ? get_ticker_gap_tics(entry, first) : NO_GAP;
    if (gap != NO_GAP) {
        snprintf(text, sizeof text, "%7.3f", gap * seconds_per_tic);
        glPushMatrix();
        glTranslatef(x + 6.5f, -1, 0);
        draw_text_rgba(1, 1, 1, 1, text);
        glPopMatrix();
    }
}

int list_ticker_entries(const running_order_entry* entries, int count, int* shown) {
    // A client watching a server's race has a rider of its own that stands
    // off the course: he is not racing, so the ticker leaves him out.
    const int spectator = server_socket >= 0 && own_race_slot == NO_SLOT;
    // shown needs room for count entries. With slots 4, 2, 7 and slot 2 locally controlled, it
    // receives 0 and 2; the rider in slot 7 then appears as second, because the ticker numbers
    // places along this shortened list.
    int m = 0;
    for (int i = 0; i < count; i++) {
        const int slot = entries[i].slot;
        if (spectator && slot >= 0 && slot < MAX_RIDER_SLOTS && rider_slot_kinds[slot] == LOCAL_RIDER)
            continue;
        shown[m++] = i;
    }
    return m;
}

void draw_running_order_ticker(void) {
    const running_order_entry* entries;
    int count;
    get_ranking(&entries, &count);
    int listed[MAX_RIDER_SLOTS];
    const int shown = list_ticker_entries(entries, count, listed);
    float width = TICKER_ROWS * view_half_width / view_half_height;
    double p = total_time / 2;
    begin_overlay_layout(TICKER_ROWS);
    glTranslatef(0, -0.25f, 0);
    // The strip moves one cell for every 2 units of total_time. At 7, p is 3.5, so the first cell
    // starts at -10.75, half off the left edge. When p reaches a whole number, x jumps back by one
    // cell as entry steps on, and the motion looks unbroken.
    float x = (float)((floor(p) - p) * TICKER_CELL_WIDTH);
    // The extra position is a blank cell between the last entry and the first; it also keeps the
    // divisor above zero when nobody is listed.
    int entry = (int)fmod(floor(p), (double)(shown + 1));
    for (; x <= width; x += TICKER_CELL_WIDTH, entry = (entry + 1) % (shown + 1)) {
        fill_rect(0, 0, 0, 1, x, 2, x + TICKER_CELL_WIDTH, -1);
        if (entry < shown)
            draw_ticker_cell(x, entry, &entries[listed[entry]], &entries[listed[0]], count > 1 && entry > 0);
    }
    end_layout();
}

void draw_lap_board(void) {
    const running_order_entry* entries;
    int count;
    get_ranking(&entries, &count);
    if (count < 1)
        return;
    float width = TICKER_ROWS * view_half_width / view_half_height;
    int laps = get_leader_laps_done(entries[0].gates_passed, track.first_lap_length, track.normal_lap_length);
    const rider_slot* leader = get_rider_slot(entries[0].slot);
    begin_overlay_layout(TICKER_ROWS);
    glTranslatef(width - 5, -1.25f, 0);
    if (leader && leader->finished) {
        fill_rect(1, 1, 1, 1, 0, 1, 5, 0);
        // Odd columns fill the lower half and even ones the upper, which makes a chequered box;
        // four columns of 1.25 span its width of 5.
        for (int column = 0; column < 4; column++) {
            float top = column % 2 ? 0.5f : 1.0f;
            fill_rect(0, 0, 0, 1, 1.25f * column, top, 1.25f * (column + 1), top - 0.5f);
        }
    } else if (laps < race_state.laps_to_finish) {
        fill_rect(0, 1, 0, 1, 0, 1, 5, 0);
        char text[32];
        snprintf(text, sizeof text, "Lap %d", laps + 1);
        // White text marks the last lap: with 5 laps to finish and 4 done, "Lap 5" is white, while
        // earlier laps are black.
        float shade = laps + 1 == race_state.laps_to_finish ? 1.0f : 0.0f;
        draw_text_centered(shade, shade, shade, 1, 0, 5, text);
    }
    end_layout();
}

void draw_viewed_rider_name(const char* name) {
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    begin_overlay_layout(NAME_ROWS);
    // With 30 rows this moves the origin 28 rows down.
    glTranslatef(0.0f, -(float)(NAME_ROWS - 2), 0.0f);
    draw_text_centered(1, 1, 1, 1, 0.0f, NAME_ROWS * view_half_width / view_half_height, name);
    end_layout();
}

// Without a body nothing is drawn, and the listener and the steadying state keep their values.
void render_body_camera_view(dBodyID body, const first_person_settings* view, int inside_slot) {
    if (!body)
        return;
    camera_pose pose;
    // Time comes from race tics, so frames drawn within one tic have the same time and the
    // steadying does not decay again between them.
    double now = race_state.current_tic * seconds_per_tic;
    compute_body_camera(body, view, now, &first_person_steadying, &pose);
    const dReal* v = dBodyGetLinearVel(body);
    for (int c = 0; c < 3; c++) listener.velocity[c] = (float)v[c];
    render_scene(pose.position, pose.rotation, pose.field_of_view, inside_slot);
}
