// A sample track folder from its table: the course laid by the builders,
// the terrain and its tiles, the timing gates, the robots' seed lanes, the
// props, the map, the decals, the cameras and the flaggers.
#include "tools/sample_data/sample_data.h"
#include "tools/sample_data/sample_data_local.h"
#include "tools/sample_data/sample_ground.h"
#include "tools/sample_data/sample_props.h"
#include "tools/sample_data/sample_tracks.h"

#include "core/memory.h"
#include "core/run_state.h"
#include "core/start_options.h"
#include "core/memory.h"
#include "race/line_library.h"
#include "race/race_state.h"
#include "track/lighting.h"
#include "track/terrain.h"
#include "track/terrain_files.h"
#include "track/timing_gates.h"
#include "track/track.h"
#include "track/track_objects.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

namespace sample {

namespace {

course the_course;   // of the track being written

const float SUN_VECTOR[3] = {0.4f, 0.8f, 0.3f};
const float SUN_COLOUR[3] = {0.75f, 0.72f, 0.65f};
const float AMBIENT[3] = {0.35f, 0.36f, 0.42f};

int write_lighting(const char* folder) {
    char name[NAME_SIZE], text[1024];
    make_data_name(name, folder, "/lighting");
    snprintf(text, sizeof text,
             "sun_vector [ %g %g %g ]\nsun_color [ %g %g %g ]\nambient [ %g %g %g ]\nglobal_ambient [ 0.2 0.2 0.2 ]\n"
             "fog [ 0.75 0.82 0.9 ] 0.0008\nnear_plane 0.5\nfar_plane 3000\ndynamic_lighting 0\n",
             SUN_VECTOR[0], SUN_VECTOR[1], SUN_VECTOR[2], SUN_COLOUR[0], SUN_COLOUR[1], SUN_COLOUR[2], AMBIENT[0],
             AMBIENT[1], AMBIENT[2]);
    return write_text_file(name, text);
}

// The tile pictures and "tileinfo": grass grips least and throws little,
// the course's dirt grips best and roosts brown clods, the sand along its
// edges slides and sprays pale grit; the dirt gives way under the tyres.
int write_tiles(const char* folder, sample_random* r) {
    struct tile_spec {
        const char* name;
        const char* material;   // the tileinfo lines between "texture" and "addtile"
    };
    static const tile_spec TILES[SAMPLE_TILE_COUNT] = {
        {"grass",
         "friction 0.85 0\nfriction 0.7 20\nroll_resist 8 20 1\n"
         "roost texture=@roost.png count=1.5 slip_threshold=8 size=0.2 grow=1 r=80 g=125 b=50 fade_a=-256\n"
         "erode_depth 0.25\n"},
        {"dirt",
         "friction 1.05 0\nfriction 0.9 15\nfriction 0.75 40\nroll_resist 5 15 1\n"
         "roost texture=@roost.png count=4.5 slip_threshold=3 size=0.3 grow=2 drag=0.4 r=110 g=80 b=55 "
         "fade_a=-256\nerode_depth 1\nerode_radius 3\n"},
        {"sand",
         "friction 0.75 0\nfriction 0.6 20\nroll_resist 12 30 1\n"
         "roost texture=@roost.png count=6 slip_threshold=2 size=0.25 grow=3 drag=0.8 randomize=20 r=210 g=190 "
         "b=140 fade_a=-384\nerode_depth 1.5\n"},
    };
    char name[NAME_SIZE];
    static char list[4096];
    int length = 0;
    for (int i = 0; i < SAMPLE_TILE_COUNT; i++) {
        const tile_spec& tile = TILES[i];
        snprintf(name, sizeof name, "@%s/%s.png", folder, tile.name);
        if (!write_grain_png(name, TILE_COLOURS[i], 18, 0, r)) return 0;
        length += snprintf(list + length, sizeof list - (size_t)length, "name %s\ntexture %s\n%saddtile\n",
                           tile.name, name, tile.material);
    }
    make_data_name(name, folder, "/tileinfo");
    return write_text_file(name, list);
}

// ---- the robots' lines ----

// The lines the robots first ride, before any lap was ridden: lanes round
// the course, LANE_COUNT abreast, so that a robot leaving its place keeps
// to a lane and the field does not fold into one line at the first turn.
// Each skill's file holds the same lanes at its own pace of the course's
// speed; the laps ridden on them then replace them (sample_lines.cpp).
const double SKILL_PACES[LINE_SKILLS] = {0.72, 0.86, 1.0};   // novice to expert
const double POINT_SECONDS = 0.25;                          // between the points of a lane

// Library section L of the lap: the first lap's first section runs from
// the grid to gate 1, every other from its gate to the next.
void get_section_range(const course_table* table, int section, double* a0, double* a1) {
    const int gates = table->gate_count;
    const int k = section % gates;
    *a0 = section == 0 ? table->grid_along : the_course.length * k / gates;
    *a1 = the_course.length * (k + 1) / gates;
}

int ticks_for(int points) { return (int)(points * POINT_SECONDS / seconds_per_tic + 0.5); }

// Fills the library with the lanes of one skill, the times as a rider at
// the lane's pace would have set them.
void fill_lanes(const course_table* table, const terrain* t, double pace) {
    static path_point points[MAX_LANE_POINTS];
    const int sections = get_library_section_count();
    for (int section = 0; section < sections; section++) {
        learned_line* lines = get_library_section(section);
        // Out of the gate, a lane from every place into a lane of the
        // course: any LANE_COUNT neighbouring places into all the lanes, in
        // their order across, so that riders side by side at the gate fan
        // out into lanes of their own and do not queue for one. A section
        // of the first lap that begins before the lanes have merged carries
        // on the lane of every place.
        double a0, a1, b0, b1;
        get_section_range(table, section, &a0, &a1);
        const int merging = section < track.first_lap_sections &&
                            (section == 0 || a0 < table->grid_along + get_lane_merge_length(table));
        const int count_here = merging ? GRID_PLACES : LANE_COUNT;
        // Only the length of a lane through the next section counts here,
        // the same for every place that comes into that lane: each is laid
        // once.
        const int next_section = (section + 1) % sections;
        get_section_range(table, next_section, &b0, &b1);
        int next_counts[LANE_COUNT];
        for (int& n : next_counts) n = -1;
        for (int line = 0; line < count_here; line++) {
            const int lane = merging ? LANE_COUNT - 1 - line % LANE_COUNT : line;
            const int place = merging ? line : -1;
            // Once the field has spread out, after the first lap, the lanes
            // close up through the bends.
            if (next_counts[lane] < 0)
                next_counts[lane] = lay_course_lane(&the_course, t, table, lane, b0, b1, pace, points, -1,
                                                    next_section >= track.first_lap_sections);
            const int next = next_counts[lane];
            const int count = lay_course_lane(&the_course, t, table, lane, a0, a1, pace, points, place,
                                              section >= track.first_lap_sections);
            learned_line* l = &lines[line];
            clear_learned_line(l);
            if (!set_line_points(l, points, count)) continue;
            l->section_time = ticks_for(count);
            l->pair_time = ticks_for(count + next);
        }
    }
}

// The three lines files, written by the game's own line library: the
// timing gates reader makes the library's tables from the laps (read here
// from a copy of the gates without the grid, whose bars would load models),
// the lanes fill them, and the writer of learned lines saves them. Each file
// is read back to make sure it holds every lane.
int write_robot_lines(const course_table* table, const terrain* t) {
    const int grid = race_state.grid_count;
    race_state.grid_count = 0;
    char name[NAME_SIZE];
    make_data_name(name, table->folder, "/timing_gates");
    int ok = write_timing_gates();
    if (ok) read_timing_gates(name);
    race_state.grid_count = grid;
    const int sections = get_library_section_count();
    ok = ok && sections == 2 * table->gate_count;
    const int saved_learn = options.learn_lines;
    options.learn_lines = 1;
    for (int skill = 0; ok && skill < LINE_SKILLS; skill++) {
        fill_lanes(table, t, SKILL_PACES[skill]);
        ok = write_learned_lines(get_lines_file_name(skill));
        clear_line_library();
        read_learned_lines(skill);
        for (int section = 0; ok && section < sections; section++)
            for (int lane = 0; lane < LANE_COUNT; lane++)
                ok = ok && get_library_section(section)[lane].point_count > 1;
        clear_line_library();
        if (!ok) fail_file(get_lines_file_name(skill));
    }
    options.learn_lines = saved_learn;
    free_line_library();
    return ok;
}

// ---- what stands beside the course ----

// The distance from (x, z) to the nearest sample of the centre line, less
// its half width: how far beyond the dirt a point lies.
double get_distance_beyond_course(double x, double z) {
    double least = 1e30;
    for (int i = 0; i < the_course.count; i += 4) {
        const course_sample& s = the_course.samples[i];
        const double d = sqrt((x - s.x) * (x - s.x) + (z - s.z) * (z - s.z)) - s.half_width;
        least = fmin(least, d);
    }
    return least;
}

// The fences, tape and bales of the table, a banner beside each end of
// the start gate and trees on the hills round the course, none of them
// nearer the dirt than its shoulder and a little more.
int write_track_objects(const course_table* table, const terrain* t, sample_random* r) {
    if (!write_prop_files(table->folder, r)) return 0;
    create_vector(&track.statues, sizeof(statue));
    create_vector(&track.billboards, sizeof(billboard));
    track.first_editable_statue = 0;
    track.first_editable_billboard = 0;
    place_fence_runs(&the_course, table);
    if (is_stadium(table) && !place_stand_faces(table, t)) return 0;
    for (int side = -1; side <= 1; side += 2) {
        // Beside the ends of the gate, clear of the riders' way out of it.
        const double along = table->grid_along;
        const course_sample* s = get_course_sample(&the_course, along);
        double x, z;
        get_course_offset_point(&the_course, along, side * (s->half_width + 14), &x, &z);
        place_banner(x, z, get_sample_heading(s) + PI / 2);
    }
    const double margin = table->shoulder + 12;
    const double edge = table->bank_width * 0.6;
    for (int placed = 0, tries = 0; placed < table->tree_count && tries < 50 * table->tree_count; tries++) {
        const double x = edge + next_random(r, (int)(t->extent - 2 * edge));
        const double z = edge + next_random(r, (int)(t->extent - 2 * edge));
        if (get_distance_beyond_course(x, z) < margin) continue;
        billboard b = {};
        b.x = (float)x;
        b.z = (float)z;
        b.width = 16.0f + (float)next_random(r, 10);
        b.height = b.width * (1.1f + 0.1f * (float)next_random(r, 4));
        b.y_offset = b.height / 2 - 0.5f;
        b.tint[0] = b.tint[1] = b.tint[2] = b.tint[3] = 255;
        b.texture_name = get_tree_picture(next_random(r, 3));
        append_vector(&track.billboards, &b);
        placed++;
    }
    int ok = write_statues() && write_billboards();
    free_vector(&track.statues);
    free_vector(&track.billboards);
    return ok ? 1 : fail_file("statues");
}

// The overhead map: the ground's colour by tile, lighter with height, the
// whole ground in 256 pixels a side, x to the right and z downward.
int write_map(const course_table* table, const terrain* t) {
    const int SIDE = 256;
    static unsigned char rgb[3 * SIDE * SIDE];
    // Lighter from the lowest ground up to the top of the course and a
    // little more; the bank at the edge shows no brighter than that.
    const float low = t->min_height;
    double top = low;
    for (int i = 0; i < the_course.count; i++) top = fmax(top, the_course.samples[i].height);
    const double span = fmax(top + 10 - low, 10.0);
    for (int y = 0; y < SIDE; y++) {
        for (int x = 0; x < SIDE; x++) {
            double wx = (x + 0.5) * t->extent / SIDE, wz = (y + 0.5) * t->extent / SIDE;
            const double lift = 50 * fmin((get_terrain_height(t, (float)wx, (float)wz) - low) / span, 1.0);
            const unsigned char* c = TILE_COLOURS[get_course_tile(t, wx, wz)];
            for (int k = 0; k < 3; k++) rgb[3 * (y * SIDE + x) + k] = clamp_byte(c[k] + lift);
        }
    }
    char name[NAME_SIZE];
    make_data_name(name, table->folder, "/map.png");
    return write_rgb_png(name, rgb, SIDE, SIDE);
}

// ---- decals, cameras and flaggers ----

const unsigned char CLEAR[4] = {0, 0, 0, 0};

// The strips that blend the course's edges into the ground beside them,
// and a stadium's walls, come first, so that what lies on the course is
// drawn over them: a checkered finish line across the course at gate 0,
// and darker patches of churned mud on the dirt in the turns.
int write_decals(const course_table* table, const terrain* t, sample_random* r) {
    const char* folder = table->folder;
    char line_picture[NAME_SIZE], mud_picture[NAME_SIZE], name[NAME_SIZE];
    make_data_name(line_picture, folder, "/finishline.png");
    make_data_name(mud_picture, folder, "/mud.png");
    canvas c;
    static const unsigned char WHITE[4] = {245, 245, 245, 255}, BLACK[4] = {20, 20, 20, 255};
    start_canvas(&c, 16, 128, WHITE);
    for (int y = 0; y < 128; y += 8)
        for (int x = 0; x < 16; x += 8)
            if (((x + y) / 8) & 1) fill_box(&c, x, y, x + 8, y + 8, BLACK);
    int ok = write_canvas(line_picture, &c);
    free_canvas(&c);
    start_canvas(&c, 64, 64, CLEAR);
    for (int y = 0; y < 64; y++) {
        for (int x = 0; x < 64; x++) {
            double dx = (x - 31.5) / 31.5, dy = (y - 31.5) / 31.5, d = sqrt(dx * dx + dy * dy);
            if (d >= 1) continue;
            int shade = next_random(r, 30);
            unsigned char p[4] = {(unsigned char)(70 + shade), (unsigned char)(48 + shade / 2), (unsigned char)(30 + shade / 3),
                                  clamp_byte(200 * (1 - d * d))};
            paint_pixel(&c, x, y, p);
        }
    }
    ok = ok && write_canvas(mud_picture, &c);
    free_canvas(&c);
    // Room for a strip every few feet of both edges of the longest lap.
    static char text[1 << 20];
    decal_lines lines = {text, 0, (int)sizeof text, 0};
    ok = ok && lay_border_decals(&the_course, table, t, &lines) && (!is_stadium(table) || lay_wall_decals(table, t, &lines));
    const course_sample* finish = get_course_sample(&the_course, 0);
    const double across = 2 * finish->half_width;
    ok = ok && add_decal_line(&lines, finish->x, finish->z, get_sample_heading(finish) + PI / 2, across, 0.06 * across,
                              line_picture);
    // One patch in the middle of every turn.
    for (int corner = 1; ok && corner < table->control_count; corner++) {
        const double along = 0.5 * (the_course.turn_starts[corner] + the_course.turn_ends[corner]);
        const course_sample* p = get_course_sample(&the_course, along);
        const double size = 14.0 + next_random(r, 8);
        ok = add_decal_line(&lines, p->x, p->z, get_sample_heading(p), size, size, mud_picture);
    }
    if (!ok) return 0;
    make_data_name(name, folder, "/decals");
    return write_text_file(name, text);
}

// The side of the course where a camera or a flagger stands at along: the
// inside of the coming turn, clear of the riders who run wide round its
// outside.
int get_trackside(double along) {
    double turn = 0;
    for (double a = along; a < along + 150; a += 10) turn += get_course_sample(&the_course, a)->curvature;
    return turn >= 0 ? 1 : -1;
}

// A point beside the course at along, beyond the dirt and its fences.
void get_trackside_point(double along, double beyond, double* x, double* z) {
    const course_sample* s = get_course_sample(&the_course, along);
    get_course_offset_point(&the_course, along, get_trackside(along) * (s->half_width + beyond), x, z);
}

// A trackside camera beside every gate, a little past it, each named as
// the camera of its gate.
int write_cameras(const course_table* table) {
    static char text[8192];
    int length = 0;
    for (int g = 0; g < table->gate_count; g++) {
        const double along = the_course.length * (g + 0.35) / table->gate_count;
        double x, z;
        get_trackside_point(along, 24, &x, &z);
        length += snprintf(text + length, sizeof text - (size_t)length, "gate %d\nfov 55\naddcamera %f 9 %f\n", g, x, z);
    }
    char name[NAME_SIZE];
    make_data_name(name, table->folder, "/cameras");
    return write_text_file(name, text);
}

// The start flagger in front of the grid (the 30 second board, the board
// turned, the gate about to drop, walking off, standing aside), the finish
// flagger beside gate 0 (a lap, half way, the last lap, the chequered flag)
// and a flagger beside every second gate who waves yellow while riders are
// down there.
int write_flaggers(const course_table* table) {
    const char* folder = table->folder;
    struct picture { const char* file; int holds; unsigned char colour[4]; const char* text; };
    static const picture PICTURES[] = {
        {"flagger-30.png", HOLDS_BOARD, {0, 0, 0, 0}, "30"},
        {"flagger-side.png", HOLDS_BOARD_SIDEWAYS, {0, 0, 0, 0}, nullptr},
        {"flagger-ready.png", HOLDS_BOARD, {0, 0, 0, 0}, "GO"},
        {"flagger-walk.png", HOLDS_NOTHING, {0, 0, 0, 0}, nullptr},
        {"flagger-aside.png", HOLDS_NOTHING, {0, 0, 0, 0}, nullptr},
        {"flagger-green.png", HOLDS_FLAG_UP, {30, 170, 40, 255}, nullptr},
        {"flagger-half.png", HOLDS_FLAG_UP, {40, 80, 200, 255}, nullptr},
        {"flagger-white.png", HOLDS_FLAG_UP, {250, 250, 250, 255}, nullptr},
        {"flagger-checkered.png", HOLDS_CHECKERED, {0, 0, 0, 0}, nullptr},
        {"flagger-still.png", HOLDS_FLAG, {240, 210, 20, 255}, nullptr},
        {"flagger-yellow.png", HOLDS_FLAG_UP, {240, 210, 20, 255}, nullptr},
    };
    char names[sizeof PICTURES / sizeof PICTURES[0]][NAME_SIZE];
    for (size_t i = 0; i < sizeof PICTURES / sizeof PICTURES[0]; i++) {
        snprintf(names[i], NAME_SIZE, "@%s/%s", folder, PICTURES[i].file);
        if (!write_flagger_picture(names[i], PICTURES[i].holds, PICTURES[i].colour, PICTURES[i].text)) return 0;
    }
    const double WIDTH = 3, HEIGHT = 6;
    static char text[8192];
    const course_sample* grid = get_course_sample(&the_course, table->grid_along + 40);
    double aside_x, aside_z, x, z;
    get_trackside_point(table->grid_along + 45, 4, &aside_x, &aside_z);
    int length = snprintf(text, sizeof text, "[ %f %f %f ] [ %f %f %f ] %g %g 2\n%s %s %s %s %s\n", grid->x, HEIGHT / 2,
                          grid->z, aside_x, HEIGHT / 2, aside_z, WIDTH, HEIGHT, names[0], names[1], names[2], names[3],
                          names[4]);
    get_trackside_point(0, 4, &x, &z);
    length += snprintf(text + length, sizeof text - (size_t)length, "[ %f %f %f ] %g %g\n%s %s %s %s\n", x, HEIGHT / 2, z,
                       WIDTH, HEIGHT, names[5], names[6], names[7], names[8]);
    for (int g = 2; g < table->gate_count; g += 2) {
        get_trackside_point(the_course.length * g / table->gate_count, 4, &x, &z);
        length += snprintf(text + length, sizeof text - (size_t)length, "[ %f %f %f ] %g %g %d -1 -1 -1\n%s %s\n", x,
                           HEIGHT / 2, z, WIDTH, HEIGHT, g, names[9], names[10]);
    }
    char name[NAME_SIZE];
    make_data_name(name, folder, "/flaggers");
    return write_text_file(name, text);
}

}   // namespace

int write_track(const course_table* table, sample_random* r) {
    const char* folder = table->folder;
    track.track_folder = folder;
    char name[NAME_SIZE], text[1024];
    make_data_name(name, folder, "/desc");
    snprintf(text, sizeof text, "%s\n%s\n", table->name, table->description);
    if (!write_text_file(name, text) || !write_lighting(folder) || !write_tiles(folder, r)) return 0;

    reset_track_lighting(&track.lighting);
    memcpy(track.lighting.sun_vector, SUN_VECTOR, sizeof SUN_VECTOR);
    double length = sqrt(SUN_VECTOR[0] * SUN_VECTOR[0] + SUN_VECTOR[1] * SUN_VECTOR[1] + SUN_VECTOR[2] * SUN_VECTOR[2]);
    for (float& v : track.lighting.sun_vector) v = (float)(v / length);
    memcpy(track.lighting.sun_color, SUN_COLOUR, sizeof SUN_COLOUR);
    memcpy(track.lighting.ambient, AMBIENT, sizeof AMBIENT);

    build_course(&the_course, table);
    terrain* t = build_course_terrain(&the_course, table);
    // The saver bakes the shadows into the shading; the game reads them
    // again to shade the ground anew where it changes.
    cast_sun_shadows(t, track.lighting.sun_vector);
    int ok = save_terrain(t) && write_shadows(folder, t);
    if (ok) {
        fill_course_gates(&the_course, table, t);
        ok = write_robot_lines(table, t) && write_timing_gates();
    }
    ok = ok && write_track_objects(table, t, r) && write_map(table, t) && write_decals(table, t, r) && write_cameras(table) &&
         write_flaggers(table);
    free_terrain(t);
    free_memory(t);
    return ok;
}

}   // namespace sample
