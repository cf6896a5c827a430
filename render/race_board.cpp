/*
 * Turns the race state into short texts and draws them as the pit board, the lapping strip, the
 * results table and the overlay lines. The format_ functions read the rankings and the riders'
 * gate tics and write into buffers of the caller; the two public draw_ functions call them and
 * place the texts by moving the matrix from line to line. Results come from the running order
 * until the race is over and from the final ranking afterwards. Formatting the overlay lines also
 * changes shared state: it resets the frame-interval extremes and raises the statistics maxima.
 */
#include "render/race_board.h"

#include <GL/gl.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "core/message_log.h"
#include "core/run_state.h"
#include "core/start_options.h"
#include "gfx/font.h"
#include "net/client_state.h"
#include "race/classification.h"
#include "race/gate_progress.h"
#include "race/world_tic.h"
#include "render/scene.h"
#include "render/ui_layout.h"
#include "render/view.h"
#include "sim/rider_setup.h"
#include "sim/rider_slot.h"
#include "track/erode_queue.h"
#include "track/ground_textures.h"
#include "track/terrain.h"
#include "track/terrain_shading.h"
#include "track/track.h"

int      render_stat_maxima[RENDER_STATS];
// These start values are the ones format_overlay_lines puts back: 0 lies below any real frame
// interval, and 1.0 above that of any frame shorter than a second.
double   longest_frame_interval;
double   shortest_frame_interval = 1.0;
int      sticky_sit_dab_choice;
int      sticky_sit_dab_on;
unsigned pit_board_texture;

static const float BOARD_UNIT = 0.6227179039811686f;   // of view_half_height: the board's side
static const double MAX_SPLIT_SECONDS = 60.0 * 2147483647.0;   // the most minutes an int holds

void clear_render_stat_maxima(void) {
    memset(render_stat_maxima, 0, sizeof render_stat_maxima);
}

// The lower limit is tested in negated form so that not-a-number fails it too and becomes 0. The
// product is cut toward zero: 83.5 s is 83500 ms and splits into 1, 23 and 500, while -1.5 s gives
// 0, -1 and -500, the sign staying on the parts.
void split_race_time(double seconds, int* minutes, int* whole_seconds, int* milliseconds) {
    // A clock the server or a demo set runs up to 2^30 tics, some 8e9 ms:
    // the milliseconds are counted in 64 bits, and a time beyond what the
    // minutes can hold stops there.
    if (!(seconds > -MAX_SPLIT_SECONDS)) seconds = seconds < 0 ? -MAX_SPLIT_SECONDS : 0.0;
    if (seconds > MAX_SPLIT_SECONDS) seconds = MAX_SPLIT_SECONDS;
    const long long ms = (long long)(seconds * 1000.0);
    *minutes = (int)(ms / 60000);
    *whole_seconds = (int)(ms / 1000 - (long long)*minutes * 60);
    *milliseconds = (int)(ms % 1000);
}

// The count returned for an unranked slot is one past the last index, so it must not be used to
// index the order; get_ranking_gap answers 0 for it.
int find_ranking_position(const running_order_entry* order, int count, int slot) {
    for (int p = 0; p < count; p++)
        if (order[p].slot == slot) return p;
    return count;
}

// The tic at which the entry's rider passed gate; NOT_RECORDED without the rider.
static int get_entry_gate_tic(const running_order_entry* entry, int gate) {
    const rider_slot* rider = get_rider_slot(entry->slot);
    return rider ? get_rider_gate_tic(rider, gate) : NOT_RECORDED;
}

// Compares the two riders at the last gate both have passed. If one has passed 10 gates and his
// neighbour 12, both are timed at gate index 9; with tics 5000 and 4900 the result for the first
// is 4900 - 5000 = -100.
int get_ranking_gap(const running_order_entry* order, int count, int position) {
    if (count < 2 || position < 0 || position >= count) return 0;
    const running_order_entry* own = &order[position];
    const running_order_entry* other = &order[position == 0 ? 1 : position - 1];
    int own_tic, other_tic;
    // With equal gate counts the tics come from the entries and not from the riders' records. The
    // two can differ: format_penalty_line reads a later tic in the entry as a penalty.
    if (own->gates_passed == other->gates_passed) {
        own_tic = own->last_gate_tic;
        other_tic = other->last_gate_tic;
    } else {
        const int gate = (own->gates_passed < other->gates_passed ? own->gates_passed : other->gates_passed) - 1;
        own_tic = get_entry_gate_tic(own, gate);
        other_tic = get_entry_gate_tic(other, gate);
    }
    // A tic of 0 or less counts as unknown; subtracting it would show a huge false gap.
    if (own_tic <= 0 || other_tic <= 0) return 0;
    return other_tic - own_tic;
}

// The format must take exactly three ints: minutes, seconds and tenths. Tenths are cut and not
// rounded, so 959 ms prints as 9.
static void format_lap_tenths(char* out, int size, const char* format, float seconds) {
    int minutes, whole, ms;
    split_race_time(seconds, &minutes, &whole, &ms);
    snprintf(out, (size_t)size, format, minutes, whole, ms / 100);
}

// All lines are emptied first, and an empty place line is how draw_race_board learns that the slot
// has no rider.
void format_board_lines(int slot, board_lines* out) {
    memset(out, 0, sizeof *out);
    rider_slot* rider = get_rider_slot(slot);
    if (!rider) return;
    const int position = find_ranking_position(running_order, running_count, slot);
    const int laps = get_rider_laps(rider);
    snprintf(out->number, sizeof out->number, "%s", get_rider_number_text(rider));
    if (time_trial)
        snprintf(out->place, sizeof out->place, "P%d", position + 1);
    else
        snprintf(out->place, sizeof out->place, "L%d P%d", laps + 1, position + 1);
    // The sign is printed even for zero, so an unknown gap reads "+0.0".
    const int gap = get_ranking_gap(running_order, running_count, position);
    snprintf(out->gap, sizeof out->gap, "%+.1f ", gap * seconds_per_tic);

    float last, best;
    // A time trial takes its lap times from the trial's own tic counters, a race from the rider's
    // gates. In a race the last lap stays at 0, and its line empty, until a second lap is
    // complete.
    if (time_trial) {
        last = (float)(last_lap_tics * seconds_per_tic);
        best = (float)(best_lap_tics * seconds_per_tic);
    } else {
        last = laps > 1 ? get_lap_time(rider, laps) : 0.0f;
        get_best_lap(rider, &best);
    }
    if (last > 0.0f) format_lap_tenths(out->last_lap, sizeof out->last_lap, "Last - %d:%02d.%d ", last);
    if (best > 0.0f) format_lap_tenths(out->best_lap, sizeof out->best_lap, "Best - %d:%02d.%d", best);
}

// Finds riders about to lap the viewed one by comparing times at the same place on the track: when
// the other rider passed his last gate, and when the viewed rider went through that same gate on a
// lap of his own. The entries follow the ranking, so the leader comes first.
void format_lapping_strip(int slot, char* out, int size) {
    out[0] = 0;
    const rider_slot* viewed = get_rider_slot(slot);
    const int per_lap = track.normal_lap_length;
    if (!viewed || running_count < 2 || per_lap <= 0) return;
    const int gates = get_gates_passed(viewed);
    // Nobody is listed before the viewed rider has completed his first lap, whose gate count is
    // separate from that of a normal lap. The test against 0 keeps gates - 1 a valid index.
    if (gates < track.first_lap_length || gates <= 0) return;
    const int viewed_last_tic = get_rider_gate_tic(viewed, gates - 1);
    const int position = find_ranking_position(running_order, running_count, slot);
    int length = 0;
    for (int i = 0; i < position; i++) {
        const rider_slot* ahead = get_rider_slot(running_order[i].slot);
        if (!ahead) continue;
        const int ahead_gates = get_gates_passed(ahead);
        if (ahead_gates <= gates) continue;
        // The gate of one of the viewed rider's laps already run that lies
        // at the same place of the lap as the other rider's last gate.
        const int gate = ahead_gates - per_lap * ((ahead_gates - gates - 1) / per_lap + 1) - 1;
        // With 10 gates a lap, the viewed rider at 25 gates and the other at 34, one lap is taken
        // off and gate is 34 - 10 - 1 = 23, a gate just passed. At 36 the other is already beyond
        // him on the track, two laps are taken off and gate is 15, nearly a lap back. The result
        // is at most gates - 1, so the viewed rider has been there.
        const int tic = get_rider_gate_tic(viewed, gate);
        const int ahead_tic = running_order[i].last_gate_tic;
        if (tic < 0 || ahead_tic < tic) continue;
        // Drops a rider who once came close and then stopped: his last gate tic stands still and
        // would keep him inside the window while the viewed rider rides on.
        if ((viewed_last_tic - tic) * seconds_per_tic > LAPPING_RECENT_SECONDS) continue;
        const double behind = (ahead_tic - tic) * seconds_per_tic;
        if (behind <= 0.0 || behind > LAPPING_WINDOW_SECONDS) continue;
        // The second test holds for callers whose buffer is smaller than LAPPING_STRIP_SIZE.
        // Riders further down the ranking are then left out.
        if (length > LAPPING_STRIP_APPEND_LIMIT || length >= size - 1) break;
        const int added = snprintf(out + length, (size_t)(size - length), " %.5s (%.1f) ",
                                   get_rider_number_text(ahead), behind);
        // snprintf returns the length it wanted to write, which can exceed the space left. Without
        // the cap below, out + length could point past the buffer on the next round.
        if (added > 0) length += added;
        if (length > size - 1) length = size - 1;
    }
}

// The table the results are drawn from: the final ranking once the race is over.
static const running_order_entry* get_results_table(int* count) {
    if (race_over) {
        // The live count decides the rows; never read past the final entries.
        *count = running_count < final_count ? running_count : final_count;
        return final_ranking;
    }
    *count = running_count;
    return running_order;
}

int is_results_table_shown(void) {
    int count;
    const running_order_entry* table = get_results_table(&count);
    // Returns before table[0] is read from an empty table.
    if (count <= 0) return 0;
    rider_slot* top = get_rider_slot(table[0].slot);
    return top && rider_finished(top);
}

const char* get_results_title(void) {
    return race_over ? "Final Results" : "Unofficial Results";
}

// Rows are packed, but the printed position is the rank in the table. If the rider ranked second
// has not finished, the rows read 1, 3 and so on until the race is over.
int format_results_rows(results_row* rows, int capacity) {
    int count;
    const running_order_entry* table = get_results_table(&count);
    int shown = 0;
    for (int p = 0; p < count && shown < capacity; p++) {
        rider_slot* rider = get_rider_slot(table[p].slot);
        if (!rider || !(race_over || rider_finished(rider))) continue;
        results_row* row = &rows[shown++];
        row->slot = table[p].slot;
        snprintf(row->position, sizeof row->position, "%d", p + 1);
        snprintf(row->number, sizeof row->number, "%3s", get_rider_number_text(rider));
        snprintf(row->laps, sizeof row->laps, "L%d", get_laps_for_gates(table[p].gates_passed));
        const int gap = get_ranking_gap(table, count, p);
        // The time is that behind the rider one place ahead, not behind the winner. Gaps are
        // negative for followers, so the sign is turned; the leader's positive lead is shown as
        // 0.000.
        snprintf(row->behind, sizeof row->behind, "%7.3f", gap <= 0 ? -gap * seconds_per_tic : 0.0);
        float best_seconds;
        const int best = get_best_lap(rider, &best_seconds);
        int minutes, whole, ms;
        split_race_time(best_seconds, &minutes, &whole, &ms);
        snprintf(row->best_time, sizeof row->best_time, "%d:%02d.%03d", minutes, whole, ms);
        snprintf(row->best_lap, sizeof row->best_lap, "(%d)", best);
    }
    return shown;
}

// Gate tics are absolute, so the start tic is taken off. An empty table gives 0:00.000.
void format_total_race_time(char* out, int size) {
    int count;
    const running_order_entry* table = get_results_table(&count);
    const int tics = count > 0 ? table[0].last_gate_tic - race_state.race_start_tic : 0;
    int minutes, whole, ms;
    split_race_time(tics * seconds_per_tic, &minutes, &whole, &ms);
    snprintf(out, (size_t)size, "Total Race Time: %d:%02d.%03d", minutes, whole, ms);
}

// A penalty is not stored as such but inferred: the ranking entry carries a later last-gate tic
// than the rider's own record. An entry at 9500 against a recorded 9000 is a penalty of 500 tics,
// printed in seconds.
void format_penalty_line(int index, char* out, int size) {
    out[0] = 0;
    int count;
    const running_order_entry* table = get_results_table(&count);
    if (index < 0 || index >= count) return;
    const running_order_entry* entry = &table[index];
    const rider_slot* rider = get_rider_slot(entry->slot);
    if (!rider || get_gates_passed(rider) < 1) return;
    const int own_tic = get_rider_gate_tic(rider, get_gates_passed(rider) - 1);
    if (entry->last_gate_tic <= own_tic) return;
    int length = snprintf(out, (size_t)size, "%3s penalized ", get_rider_number_text(rider));
    // Laps are counted once from the rider's own gates and once from the gates the entry credits
    // him with; 3 against 2 adds "1 lap " to the text.
    const int lost = get_rider_laps(rider) - get_laps_for_gates(entry->gates_passed);
    if (lost > 0 && length < size)
        length += snprintf(out + length, (size_t)(size - length), "%d %s ", lost, lost == 1 ? "lap" : "laps");
    // length is the wanted length and may have reached size after a cut-off text; the test keeps
    // size - length positive.
    if (length < size)
        snprintf(out + length, (size_t)(size - length), "%.2f seconds for cutting track",
                 (entry->last_gate_tic - own_tic) * seconds_per_tic);
}

int format_overlay_lines(int slot, char lines[][OVERLAY_TEXT_SIZE], int capacity) {
    int n = 0;
// Lines beyond capacity are dropped without notice and n never exceeds it. The code below can add
// at most 14 lines, which fit in MAX_OVERLAY_LINES; raise that constant when adding more than two.
#define ADD_LINE(...)                                                    \
    do {                                                                 \
        if (n < capacity) snprintf(lines[n++], OVERLAY_TEXT_SIZE, __VA_ARGS__); \
    } while (0)

    // Reset even when the frame rate is not shown, so a value covers only the frames since the
    // last call. The rate comes from the longest interval and is thus the lowest: 0.02 s shows as
    // 50.
    const double longest = longest_frame_interval;
    longest_frame_interval = 0.0;
    shortest_frame_interval = 1.0;
    if (options.draw_fps) ADD_LINE("FPS - %d", longest > 0.0 ? (int)(1.0 / longest) : 0);

    if (options.draw_time) {
        // Before the start the difference is negative and the clock is held at 0.
        const int tics = race_state.current_tic - race_state.race_start_tic;
        int minutes, whole, ms;
        split_race_time(tics > 0 ? tics * seconds_per_tic : 0.0, &minutes, &whole, &ms);
        ADD_LINE("Time - %d:%02d.%d ", minutes, whole, ms / 100);
    }
    // Ping belongs to the player's own slot, not to the viewed one, and needs an open server
    // socket. The range test guards the slot_ping index.
    if (options.draw_ping && server_socket >= 0 && own_slot >= 0 && own_slot < RIDER_SLOT_COUNT) {
        // Both tics can be the server's own, up to 2^30: 64 bits hold their milliseconds.
        const long long offset = (long long)server_tic - race_state.current_tic;
        ADD_LINE("Ping - %lldms (%lldms offset)", (long long)(slot_ping[own_slot] * seconds_per_tic * 1000.0),
                 (long long)((double)offset * seconds_per_tic * 1000.0));
    }
    const rider_slot* rider = get_rider_slot(slot);
    // A rider without a frame body has no velocity to read. The speed is the length of all three
    // components, so vertical motion counts; 88 ft/s shows as 60.00.
    if (options.draw_speed && rider && rider->bodies[FRAME_BODY]) {
        const dReal* v = dBodyGetLinearVel(rider->bodies[FRAME_BODY]);
        const float vx = (float)v[0], vy = (float)v[1], vz = (float)v[2];
        ADD_LINE("Speed - %.2f", sqrtf(vx * vx + vy * vy + vz * vz) * FEET_PER_SECOND_TO_MPH);
    }
    if (options.show_render_stats) {
        const render_statistics_record& drawn = render_statistics;
        // Filled by enum index, while the names below are listed by position: they must follow the
        // order of render_stat.
        int current[RENDER_STATS];
        current[GROUND_POLYGON_STAT] = drawn.ground_polygons;
        current[MODEL_POLYGON_STAT] = drawn.model_polygons;
        current[BILLBOARD_STAT] = drawn.billboards_drawn;
        current[DECAL_STAT] = drawn.decals_drawn;
        current[TEXTURE_CHANGE_STAT] = drawn.texture_changes;
        current[SHADER_CHANGE_STAT] = drawn.shader_changes;
        static const char* const names[RENDER_STATS] = {"Ground polygons", "Model polygons", "Billboards",
                                                        "Decals", "Texture Changes", "Shader Changes"};
        for (int i = 0; i < RENDER_STATS; i++) {
            // Maxima rise only while this overlay is switched on; peaks of frames drawn without it
            // are not recorded.
            if (current[i] > render_stat_maxima[i]) render_stat_maxima[i] = current[i];
            ADD_LINE("%s - %d max=%d", names[i], current[i], render_stat_maxima[i]);
        }
        ADD_LINE("Terrain texture age - %d", get_ground_texture_age(terrain_ptr));
        ADD_LINE("Reshades pending - %d", count_dirty_terrain_pages(terrain_ptr));
        ADD_LINE("Erode buffered - %d", erode_queue.count);
    }
    if (sticky_sit_dab_choice && sticky_sit_dab_on) ADD_LINE("Dabbing!");
#undef ADD_LINE
    return n;
}

void draw_race_board(int slot) {
    board_lines lines;
    format_board_lines(slot, &lines);
    if (!lines.place[0]) return;
    char strip[LAPPING_STRIP_SIZE];
    format_lapping_strip(slot, strip, sizeof strip);

    // Makes the board a unit square with its origin in the window's bottom-left corner; the
    // positions below are fractions of its side.
    const float unit = BOARD_UNIT * view_half_height;
    glPushMatrix();
    glTranslatef(-view_half_width, -view_half_height, -1.0f);
    glScalef(unit, unit, 1.0f);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, pit_board_texture);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    // Draws only the band of the picture from 0.125 to 0.8125 of the height. The texture's v is 1
    // - y, which turns the picture upright.
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.875f);
    glVertex2f(0.0f, 0.125f);
    glTexCoord2f(1.0f, 0.875f);
    glVertex2f(1.0f, 0.125f);
    glTexCoord2f(1.0f, 0.1875f);
    glVertex2f(1.0f, 0.8125f);
    glTexCoord2f(0.0f, 0.1875f);
    glVertex2f(0.0f, 0.8125f);
    glEnd();

    // The moves and scales from here on add up, so changing one shifts all the texts after it. The
    // number starts at height 0.6797; two units of 0.0703 lower, at 0.5391, the place line starts,
    // and from there a line is 1.25 times as high.
    glTranslatef(0.37109375f, 0.6796875f, 0.0f);
    glScalef(0.0703125f, 0.0703125f, 1.0f);
    draw_text_rgba(0.0f, 0.0f, 0.0f, 1.0f, lines.number);
    glTranslatef(0.0f, -2.0f, 0.0f);
    glScalef(1.25f, 1.25f, 1.0f);
    draw_text_rgba(0.0f, 0.0f, 0.0f, 1.0f, lines.place);
    glTranslatef(0.0f, -1.0f, 0.0f);
    draw_text_rgba(0.0f, 0.0f, 0.0f, 1.0f, lines.gap);
    glTranslatef(-2.0f, -1.0f, 0.0f);
    // The step down is taken only when the last lap is drawn, so the best lap moves up into its
    // place otherwise.
    if (lines.last_lap[0]) {
        draw_text_rgba(0.0f, 0.0f, 0.0f, 1.0f, lines.last_lap);
        glTranslatef(0.0f, -1.0f, 0.0f);
    }
    if (lines.best_lap[0]) draw_text_rgba(0.0f, 0.0f, 0.0f, 1.0f, lines.best_lap);
    glPopMatrix();

    if (strip[0]) {
        // A fifteenth of the half height makes the strip one thirtieth of the window high.
        // Dividing the window's width by the same scale gives the band's length in these units.
        const float scale = view_half_height / 15.0f;
        glPushMatrix();
        glLoadIdentity();
        glTranslatef(-view_half_width, -view_half_height, -1.0f);
        glScalef(scale, scale, 1.0f);
        const float width = 2.0f * view_half_width / scale;
        fill_rect(0.0f, 0.5f, 1.0f, 0.5f, 0.0f, 0.0f, width, 1.0f);
        draw_text_centered(1.0f, 1.0f, 1.0f, 1.0f, 0.0f, width, strip);
        glPopMatrix();
    }
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
}

// The title, column heads, rows and, once the race is over, the total time
// and the penalties; the lines below then stand 19.5 units to the right.
static void draw_results_table(int viewed_slot) {
    static const float TABLE_WIDTH = 19.0f;
    // The table is laid out inside its own saved matrix, so its many steps down do not reach the
    // lines beside it.
    glPushMatrix();
    glTranslatef(0.25f, -0.25f, 0.0f);
    fill_rect(0.0f, 0.0f, 0.0f, 0.25f, 0.0f, -0.5f, TABLE_WIDTH, 1.0f);
    draw_text_shadowed_centered(1.0f, 1.0f, 1.0f, 1.0f, 0.0f, TABLE_WIDTH, get_results_title());
    glTranslatef(0.0f, -1.0f, 0.0f);
    // The heads are half size, so their limits are in half units: 38 there is the table width of
    // 19, and the 33 that ends "Best Time" is the 16.5 at which the rows align that column.
    glScalef(0.5f, 0.5f, 1.0f);
    static const struct {
        const char* text;
        float left, right;
    } heads[] = {{"Pos.", 0, 4}, {"No.", 4, 8}, {"Lap", 8, 12.5f}, {"Gap", 12.5f, 23}, {"Best Time", 23, 33},
                 {"BLap", 33, 38}};
    for (const auto& head : heads)
        draw_text_shadowed_centered(1.0f, 1.0f, 1.0f, 1.0f, head.left, head.right, head.text);
    glScalef(2.0f, 2.0f, 1.0f);
    glTranslatef(0.0f, -1.0f, 0.0f);

    // Static storage keeps the array off the stack. Only the first count rows are filled by this
    // call; later ones may hold old texts.
    static results_row rows[MAX_RIDER_SLOTS];
    const int count = format_results_rows(rows, MAX_RIDER_SLOTS);
    for (int i = 0; i < count; i++) {
        const float grey = rows[i].slot == viewed_slot ? 1.0f : 0.75f;
        if (i % 2 == 1) fill_rect(1.0f, 1.0f, 1.0f, 0.25f, 0.0f, 0.0f, TABLE_WIDTH, 1.0f);
        draw_text_shadowed_right(grey, grey, grey, 1.0f, 1.5f, rows[i].position);
        draw_text_shadowed_right(grey, grey, grey, 1.0f, 4.0f, rows[i].number);
        draw_text_shadowed_right(grey, grey, grey, 1.0f, 6.25f, rows[i].laps);
        draw_text_shadowed_right(grey, grey, grey, 1.0f, 11.0f, rows[i].behind);
        draw_text_shadowed_right(grey, grey, grey, 1.0f, 16.5f, rows[i].best_time);
        draw_text_shadowed_right(grey, grey, grey, 1.0f, 19.0f, rows[i].best_lap);
        glTranslatef(0.0f, -1.0f, 0.0f);
    }
    if (race_over) {
        char text[OVERLAY_TEXT_SIZE];
        format_total_race_time(text, sizeof text);
        draw_text_shadowed(0.75f, 0.75f, 0.75f, 1.0f, text);
        glTranslatef(0.0f, -2.0f, 0.0f);
        glScalef(0.5f, 0.5f, 1.0f);
        // final_count can exceed the rows get_results_table allows; format_penalty_line returns an
        // empty text for such an index, and empty texts take up no line.
        for (int i = 0; i < final_count; i++) {
            format_penalty_line(i, text, sizeof text);
            if (!text[0]) continue;
            draw_text_shadowed(1.0f, 0.0f, 0.0f, 1.0f, text);
            glTranslatef(0.0f, -1.0f, 0.0f);
        }
        glScalef(2.0f, 2.0f, 1.0f);
        glTranslatef(0.0f, -0.5f, 0.0f);
    }
    glPopMatrix();
    // Made after the pop, so this shift stays in the caller's matrix. It leaves a quarter unit
    // between the table's right edge at 19.25 and the lines.
    glTranslatef(TABLE_WIDTH + 0.5f, 0.0f, 0.0f);
}

// The order matters because the matrix acts as the cursor: the table moves the origin to its
// right, the overlay lines step down from there, and the messages go on below the last of them.
// end_layout discards all these moves; depth test and lighting stay off.
void draw_race_overlays(int slot) {
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    begin_overlay_layout(OVERLAY_ROWS);
    if (is_results_table_shown()) draw_results_table(slot);
    char lines[MAX_OVERLAY_LINES][OVERLAY_TEXT_SIZE];
    const int count = format_overlay_lines(slot, lines, MAX_OVERLAY_LINES);
    for (int i = 0; i < count; i++) {
        draw_text_shadowed_grey(lines[i]);
        glTranslatef(0.0f, -1.0f, 0.0f);
    }
    // Goes from the highest age down to 0, so the newest message stands at the bottom; a missing
    // message leaves no blank row.
    for (int age = messages.recent_count - 1; age >= 0; age--) {
        const char* line = get_recent_message(age);
        if (!line) continue;
        draw_text_shadowed_grey(line);
        glTranslatef(0.0f, -1.0f, 0.0f);
    }
    end_layout();
}
