// The sample track: an oval course among rolling hills, its terrain, tiles,
// timing gates, objects, cameras, flaggers, map and the robots' lines.
#include "tools/sample_data/sample_data.h"
#include "tools/sample_data/sample_data_local.h"

#include "core/memory.h"
#include "core/run_state.h"
#include "core/start_options.h"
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

const float TRACK_SPACING = 4.0f;         // ft: a 1024 ft square on the sample track's own depth
// The oval lies in the middle with some 250 ft of hills round it, and the
// hills rise into a bank towards the edge of the ground: a rider who misses
// a turn at full throttle climbs out of the bowl long before the ground ends.
const double COURSE_X = 512, COURSE_Z = 512;           // ft, centre of the oval
const double COURSE_RADIUS_X = 170, COURSE_RADIUS_Z = 120;
const double COURSE_HALF_WIDTH = 22;      // ft of dirt either side of the centre line
const double GRID_SPACING = 5.0;          // ft between grid places abreast
const double GRID_ANGLE = 0.12;           // rad along the oval: the start grid, past the finish gate

struct course_point {
    double x, z;       // ft
    double dx, dz;     // unit direction of travel
};

course_point get_course_point(double angle) {
    course_point p;
    p.x = COURSE_X + COURSE_RADIUS_X * cos(angle);
    p.z = COURSE_Z + COURSE_RADIUS_Z * sin(angle);
    double dx = -COURSE_RADIUS_X * sin(angle), dz = COURSE_RADIUS_Z * cos(angle);
    double length = sqrt(dx * dx + dz * dz);
    p.dx = dx / length;
    p.dz = dz / length;
    return p;
}

// The angle of the oval nearest (x, z) and the distance from its centre line.
double get_course_distance(double x, double z, double* angle) {
    double ux = (x - COURSE_X) / COURSE_RADIUS_X, uz = (z - COURSE_Z) / COURSE_RADIUS_Z;
    double r = sqrt(ux * ux + uz * uz);
    *angle = atan2(uz, ux);
    if (*angle < 0) *angle += 2 * PI;
    // Measured along the ray from the centre: near enough to the true
    // distance on an oval this round.
    double radius = sqrt(COURSE_RADIUS_X * cos(*angle) * COURSE_RADIUS_X * cos(*angle) +
                         COURSE_RADIUS_Z * sin(*angle) * COURSE_RADIUS_Z * sin(*angle));
    return fabs(r - 1.0) * radius;
}

// The heading that faces the direction of travel: the bike faces -z at 0.
float get_heading(const course_point& p) {
    return (float)atan2(-p.dx, -p.dz);
}

// Four tabletop jumps: a ramp up to a flat top, and a ramp down from it
// long enough to land on at racing speed.
const double JUMP_ANGLES[] = {1.1, 2.4, 3.9, 5.3};   // rad along the oval, at the middle of the top
const double TABLE_HEIGHT = 4.5;                    // ft
const double TABLE_TOP = 24;                        // ft along the course
const double TABLE_RAMP = 26;                       // ft of each ramp

// Height of a table at distance along the course from its middle.
double get_table_height(double along) {
    double from_top = fabs(along) - TABLE_TOP / 2;
    if (from_top <= 0) return TABLE_HEIGHT;
    if (from_top >= TABLE_RAMP) return 0;
    double t = 1 - from_top / TABLE_RAMP;
    return TABLE_HEIGHT * t * t * (3 - 2 * t);
}

// The angle of the oval whose centre-line point is nearest (x, z), so that
// (x, z) lies on the course's perpendicular there: a few Newton steps from
// the angle along the ray, enough within the course and its shoulders, where
// the oval bends far more gently than the shoulders are wide.
double get_course_foot_angle(double x, double z, double ray_angle) {
    double angle = ray_angle;
    for (int step = 0; step < 8; step++) {
        const double c = cos(angle), s = sin(angle);
        const double ex = COURSE_X + COURSE_RADIUS_X * c - x, ez = COURSE_Z + COURSE_RADIUS_Z * s - z;
        const double tx = -COURSE_RADIUS_X * s, tz = COURSE_RADIUS_Z * c;   // along the centre line
        const double f = ex * tx + ez * tz;
        const double slope = tx * tx + tz * tz - ex * COURSE_RADIUS_X * c - ez * COURSE_RADIUS_Z * s;
        if (slope <= 0) break;
        angle -= f / slope;
    }
    angle = fmod(angle, 2 * PI);
    return angle < 0 ? angle + 2 * PI : angle;
}

// The rolling hills of the bowl, before the course is laid into them.
double get_hills_height(double x, double z) {
    const double u = x - COURSE_X, w = z - COURSE_Z;
    const double hx = u + 256, hz = w + 256;
    return 9 * sin(hx * 0.019 + 0.4) * cos(hz * 0.016) + 4 * sin(hx * 0.047 + 1.3) * sin(hz * 0.041 + 0.2) +
           0.0002 * (u * u + w * w);
}

// Rolling hills everywhere, in a wide bowl round the course; on the course
// the ground is calmer and carries the four tables and a few rollers. The
// hills are laid from the oval's own frame, so the course rides the same
// wherever the oval lies on the ground. The course takes its height from its
// centre line, so that it is level from side to side: a bike standing
// upright on the grid or riding a straight is upright to the ground too, and
// leans to it only where its rider leans it.
double get_sample_height(double x, double z) {
    const double hills = get_hills_height(x, z);
    double angle;
    double distance = get_course_distance(x, z, &angle);
    double blend = distance < COURSE_HALF_WIDTH ? 1.0 : distance < 2 * COURSE_HALF_WIDTH
                                                          ? 1.0 - (distance - COURSE_HALF_WIDTH) / COURSE_HALF_WIDTH
                                                          : 0.0;
    if (blend <= 0) return hills;
    blend = blend * blend * (3 - 2 * blend);
    angle = get_course_foot_angle(x, z, angle);
    const course_point centre = get_course_point(angle);
    double course = 0.35 * get_hills_height(centre.x, centre.z);
    const bool start = angle < 0.35 || angle > 2 * PI - 0.35;   // a level start
    if (!start) {
        course += 1.2 * sin(angle * 9);
        for (double jump : JUMP_ANGLES) course += get_table_height((angle - jump) * COURSE_RADIUS_Z);
    }
    return hills * (1 - blend) + course * blend;
}

// The bank along the edge of the ground: within BANK_WIDTH of an edge the
// ground climbs ever more steeply, and its last RIM_WIDTH is a wall far
// steeper than a tyre can climb and taller than a bike at full speed can
// coast up, so a rider who rides straight on meets a bank he cannot get
// over and never reaches the end of the drawn ground.
const double BANK_WIDTH = 150;   // ft
const double BANK_RISE = 40;     // ft more where the rim begins
const double RIM_WIDTH = 8;      // ft
const double RIM_RISE = 96;      // ft more at the edge itself

double get_bank_height(double x, double z, double extent) {
    double nearest = fmin(fmin(x, extent - x), fmin(z, extent - z));
    if (nearest >= BANK_WIDTH) return 0;
    double t = 1 - fmax(nearest, 0.0) / BANK_WIDTH;
    double rim = nearest < RIM_WIDTH ? RIM_RISE * (1 - fmax(nearest, 0.0) / RIM_WIDTH) : 0;
    return BANK_RISE * t * t + rim;
}

enum sample_tile { TILE_GRASS, TILE_DIRT, TILE_SAND, SAMPLE_TILE_COUNT };

int get_sample_tile(double x, double z) {
    double angle;
    double distance = get_course_distance(x, z, &angle);
    if (distance < COURSE_HALF_WIDTH) return TILE_DIRT;
    if (distance < COURSE_HALF_WIDTH + 6) return TILE_SAND;
    return TILE_GRASS;
}

terrain* build_sample_terrain(int depth) {
    terrain* t = (terrain*)alloc_memory((int)sizeof(terrain));
    if (!t) fatal_out_of_memory();
    reset_terrain_record(t);
    int n = (1 << (depth + 1)) + 1;
    t->grid_depth = depth;
    t->grid_size = n;
    t->spacing = TRACK_SPACING;
    t->tile_size = 2 * TRACK_SPACING;
    t->extent = (float)(n - 1) * TRACK_SPACING;
    long vertices = (long)n * n;
    t->heights = (float*)xmalloc((int)(2 * vertices * (long)sizeof(float)));
    t->loaded_heights = t->heights + vertices;
    for (int z = 0; z < n; z++)
        for (int x = 0; x < n; x++)
            t->heights[(long)z * n + x] = (float)(get_sample_height(x * TRACK_SPACING, z * TRACK_SPACING) +
                                                  get_bank_height(x * TRACK_SPACING, z * TRACK_SPACING, t->extent));
    memcpy(t->loaded_heights, t->heights, sizeof(float) * vertices);
    int tiles = 1 << depth;
    t->tile_map = (unsigned char*)xmalloc(tiles * tiles);
    for (int z = 0; z < tiles; z++)
        for (int x = 0; x < tiles; x++)
            t->tile_map[z * tiles + x] =
                (unsigned char)get_sample_tile((x + 0.5) * t->tile_size, (z + 0.5) * t->tile_size);
    t->tile_count = SAMPLE_TILE_COUNT;
    // Shading is made by the saver from the sun of track.lighting: every
    // vertex starts stale, in the open.
    t->shading = (unsigned char*)xmalloc((int)(3 * vertices));
    t->shadows = (unsigned char*)alloc_zeroed_memory((int)vertices, 1);
    if (!t->shadows) fatal_out_of_memory();
    allocate_terrain_normals(t);
    memset(t->vertex_dirty_bits, 0xff, (size_t)((vertices + 7) / 8));
    return t;
}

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
        const char*   name;
        unsigned char colour[3];
        const char*   material;   // the tileinfo lines between "texture" and "addtile"
    };
    static const tile_spec TILES[SAMPLE_TILE_COUNT] = {
        {"grass", {70, 130, 45},
         "friction 0.85 0\nfriction 0.7 20\nroll_resist 8 20 1\n"
         "roost texture=@roost.png count=1.5 slip_threshold=8 size=0.2 grow=1 r=80 g=125 b=50 fade_a=-256\n"
         "erode_depth 0.25\n"},
        {"dirt", {125, 90, 60},
         "friction 1.05 0\nfriction 0.9 15\nfriction 0.75 40\nroll_resist 5 15 1\n"
         "roost texture=@roost.png count=4.5 slip_threshold=3 size=0.3 grow=2 drag=0.4 r=110 g=80 b=55 "
         "fade_a=-256\nerode_depth 1\nerode_radius 3\n"},
        {"sand", {205, 185, 135},
         "friction 0.75 0\nfriction 0.6 20\nroll_resist 12 30 1\n"
         "roost texture=@roost.png count=6 slip_threshold=2 size=0.25 grow=3 drag=0.8 randomize=20 r=210 g=190 "
         "b=140 fade_a=-384\nerode_depth 1.5\n"},
    };
    char name[NAME_SIZE];
    static char list[4096];
    int length = 0;
    for (const tile_spec& tile : TILES) {
        snprintf(name, sizeof name, "@%s/%s.png", folder, tile.name);
        if (!write_grain_png(name, tile.colour, 18, 0, r)) return 0;
        length += snprintf(list + length, sizeof list - (size_t)length, "name %s\ntexture %s\n%saddtile\n",
                           tile.name, name, tile.material);
    }
    make_data_name(name, folder, "/tileinfo");
    return write_text_file(name, list);
}

// The grid abreast across the course, its gates 3 ft ahead; eight timing
// gates round the oval, gate 0 the finish line; every lap passes gates 1 to
// 7 and ends at gate 0.
void fill_timing_gates(const terrain* t) {
    course_point start = get_course_point(GRID_ANGLE);
    float heading = get_heading(start);
    for (int i = 0; i < SAMPLE_GRID_SLOTS; i++) {
        double across = (i - (SAMPLE_GRID_SLOTS - 1) / 2.0) * GRID_SPACING;
        grid_slot& slot = track.grid_slots[i];
        slot.x = (float)(start.x + across * start.dz);
        slot.z = (float)(start.z - across * start.dx);
        slot.y = 0;   // the gate statue's height above the ground
        slot.angle = heading;
        race_state.start_gate_objects[i] = -1;   // the default gate, written as no names
    }
    race_state.grid_count = SAMPLE_GRID_SLOTS;
    for (int i = 0; i < SAMPLE_GATES; i++) {
        course_point p = get_course_point(2 * PI * i / SAMPLE_GATES);
        checkpoint& c = track.checkpoints[i];
        c = checkpoint{};
        c.position[0] = (float)p.x;
        c.position[2] = (float)p.z;
        c.position[1] = get_terrain_height(t, c.position[0], c.position[2]) + 4.0f;
        // Rounded as the file shows them, so that no "-0.000000" appears.
        c.direction[0] = (float)(round(p.dx * 1e6) / 1e6) + 0.0f;
        c.direction[2] = (float)(round(p.dz * 1e6) / 1e6) + 0.0f;
        c.radius = (float)(COURSE_HALF_WIDTH + 6);
    }
    track.gate_count = SAMPLE_GATES;
    for (int lap = 0; lap < 2; lap++)
        for (int i = 0; i < SAMPLE_GATES; i++) track.lap_gates[lap * SAMPLE_GATES + i] = (i + 1) % SAMPLE_GATES;
    track.first_lap_length = SAMPLE_GATES;
    track.normal_lap_length = SAMPLE_GATES;
}

// ---- the robots' lines ----

// The lines the robots first ride, before any lap was ridden: lanes round
// the oval, one lane behind each grid place, so that a robot leaving its
// place keeps to its own lane and the field does not fold into one line at
// the first turn. Each skill's file holds the same lanes at its own speed;
// the laps ridden on them then replace them (sample_lines.cpp).
const double LANE_SPACING = GRID_SPACING;
const double POINT_SECONDS = 0.25;               // between the points of a learned line
const double FRAME_HEIGHT = 2.0;                 // ft of the bike's frame above the ground
const float  SKILL_SPEEDS[LINE_SKILLS] = {26, 31, 36};   // ft/s, novice to expert
const int    MAX_LANE_POINTS = 256;

// How far across the course lane i runs, ft to the left of the centre line.
double get_lane_offset(int lane) { return (lane - (SAMPLE_GRID_SLOTS - 1) / 2.0) * LANE_SPACING; }

// The point of lane i at an angle of the oval.
void get_lane_point(int lane, double angle, double* x, double* z) {
    course_point c = get_course_point(angle);
    double across = get_lane_offset(lane);
    *x = c.x + across * c.dz;
    *z = c.z - across * c.dx;
}

// The points of lane i from angle a0 to a1 at the speed, a point every
// quarter second of riding; the count.
int lay_lane(int lane, double a0, double a1, float speed, path_point* points) {
    const double step = speed * POINT_SECONDS;
    const double fine = 0.0005;   // rad between the samples that measure the way
    int n = 0;
    double x, z, travelled = step;   // the first point at the section's start
    get_lane_point(lane, a0, &x, &z);
    for (double a = a0; a < a1 && n < MAX_LANE_POINTS; a += fine) {
        double nx, nz;
        get_lane_point(lane, a, &nx, &nz);
        travelled += sqrt((nx - x) * (nx - x) + (nz - z) * (nz - z));
        x = nx;
        z = nz;
        if (travelled < step) continue;
        travelled -= step;
        points[n++] = {(float)x, (float)(get_sample_height(x, z) + FRAME_HEIGHT), (float)z, speed, 0.0f};
    }
    return n;
}

// Library section L of the oval: the first lap's first section runs from
// the grid to gate 1, every other from its gate to the next.
void get_section_angles(int section, double* a0, double* a1) {
    int k = section % SAMPLE_GATES;
    *a0 = section == 0 ? GRID_ANGLE : 2 * PI * k / SAMPLE_GATES;
    *a1 = 2 * PI * (k + 1) / SAMPLE_GATES;
}

int ticks_for(int points) { return (int)(points * POINT_SECONDS / seconds_per_tic + 0.5); }

// Fills the library with the lanes of one skill, the times as a rider at
// the lane's speed would have set them.
void fill_lanes(float speed) {
    static path_point points[MAX_LANE_POINTS];
    const int sections = get_library_section_count();
    for (int section = 0; section < sections; section++) {
        learned_line* lines = get_library_section(section);
        for (int lane = 0; lane < SAMPLE_GRID_SLOTS; lane++) {
            double a0, a1, b0, b1;
            get_section_angles(section, &a0, &a1);
            get_section_angles((section + 1) % sections, &b0, &b1);
            float lane_speed = speed + (float)(lane % 3) - 1.0f;
            int next = lay_lane(lane, b0, b1, lane_speed, points);
            int count = lay_lane(lane, a0, a1, lane_speed, points);
            learned_line* l = &lines[lane];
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
int write_robot_lines(const char* folder) {
    const int grid = race_state.grid_count;
    race_state.grid_count = 0;
    char name[NAME_SIZE];
    make_data_name(name, folder, "/timing_gates");
    int ok = write_timing_gates();
    if (ok) read_timing_gates(name);
    race_state.grid_count = grid;
    const int sections = get_library_section_count();
    ok = ok && sections == 2 * SAMPLE_GATES;
    const int saved_learn = options.learn_lines;
    options.learn_lines = 1;
    for (int skill = 0; ok && skill < LINE_SKILLS; skill++) {
        fill_lanes(SKILL_SPEEDS[skill]);
        ok = write_learned_lines(get_lines_file_name(skill));
        clear_line_library();
        read_learned_lines(skill);
        for (int section = 0; ok && section < sections; section++)
            for (int lane = 0; lane < SAMPLE_GRID_SLOTS; lane++)
                ok = ok && get_library_section(section)[lane].point_count > 1;
        clear_line_library();
        if (!ok) fail_file(get_lines_file_name(skill));
    }
    options.learn_lines = saved_learn;
    free_line_library();
    return ok;
}

// Hay bales round the infield and trees outside the oval, placed from the
// generator but never on the dirt.
int write_track_objects(const char* folder, sample_random* r) {
    char bale_model[NAME_SIZE], bale_texture[NAME_SIZE], bale_shape[NAME_SIZE], tree[NAME_SIZE];
    make_data_name(bale_model, folder, "/bale.tq");
    make_data_name(bale_texture, folder, "/bale.ppm");
    make_data_name(bale_shape, folder, "/bale.shp");
    make_data_name(tree, folder, "/tree.png");

    static mesh bale;
    start_mesh(&bale, 8, 1, 1, 1);
    add_box(&bale, 0, 1.25, 0, 5.0, 2.5, 2.5);
    static const unsigned char STRAW[3] = {215, 190, 95};
    const sphere_spec bale_spheres[] = {{-1.5f, 1.25f, 0, 1.3f}, {0, 1.25f, 0, 1.3f}, {1.5f, 1.25f, 0, 1.3f}};
    if (!write_model(bale_model, &bale, 1) || !write_grain_ppm(bale_texture, STRAW, 25, 1, r) ||
        !write_shape(bale_shape, bale_spheres, 3))
        return 0;

    // A tree: a brown trunk under a round green crown, transparent around.
    const int SIDE = 64;
    static unsigned char rgba[4 * SIDE * SIDE];
    memset(rgba, 0, sizeof rgba);
    for (int y = 0; y < SIDE; y++) {
        for (int x = 0; x < SIDE; x++) {
            unsigned char* p = rgba + 4 * (y * SIDE + x);
            double dx = x - 31.5, dy = y - 24.0;
            if (dx * dx + dy * dy < 22.0 * 22.0) {
                int shade = next_random(r, 50);
                p[0] = (unsigned char)(30 + shade / 2);
                p[1] = (unsigned char)(95 + shade);
                p[2] = (unsigned char)(30 + shade / 3);
                p[3] = 255;
            } else if (y >= 40 && fabs(dx) < 4) {
                p[0] = 95;
                p[1] = 65;
                p[2] = 35;
                p[3] = 255;
            }
        }
    }
    if (!write_rgba_png(tree, rgba, SIDE, SIDE)) return 0;

    create_vector(&track.statues, sizeof(statue));
    create_vector(&track.billboards, sizeof(billboard));
    track.first_editable_statue = 0;
    track.first_editable_billboard = 0;
    for (int i = 0; i < 6; i++) {
        statue s = {};
        double angle = 2 * PI * (i + 0.5) / 6;
        s.x = (float)(COURSE_X + 0.6 * COURSE_RADIUS_X * cos(angle));
        s.z = (float)(COURSE_Z + 0.6 * COURSE_RADIUS_Z * sin(angle));
        s.angle = (float)(next_random(r, 628) / 100.0 - PI);
        s.model_name = bale_model;
        s.texture_name = bale_texture;
        s.shape_name = bale_shape;
        append_vector(&track.statues, &s);
    }
    for (int i = 0; i < 16; i++) {
        billboard b = {};
        double angle = 2 * PI * i / 16 + next_random(r, 20) / 100.0;
        double out = 1.35 + next_random(r, 20) / 100.0;
        b.x = (float)(COURSE_X + out * COURSE_RADIUS_X * cos(angle));
        b.z = (float)(COURSE_Z + out * COURSE_RADIUS_Z * sin(angle));
        b.width = 16.0f + (float)next_random(r, 8);
        b.height = b.width * 1.2f;
        b.y_offset = b.height / 2;
        b.tint[0] = b.tint[1] = b.tint[2] = b.tint[3] = 255;
        b.texture_name = tree;
        append_vector(&track.billboards, &b);
    }
    int ok = write_statues() && write_billboards();
    free_vector(&track.statues);
    free_vector(&track.billboards);
    return ok ? 1 : fail_file("statues");
}

// The overhead map: the ground's colour by tile, lighter with height, one
// pixel per 4 ft on the sample track's own ground, x to the right and z
// downward.
int write_map(const char* folder, const terrain* t) {
    const int SIDE = 256;
    static unsigned char rgb[3 * SIDE * SIDE];
    static const unsigned char COLOURS[SAMPLE_TILE_COUNT][3] = {{70, 130, 45}, {125, 90, 60}, {205, 185, 135}};
    for (int y = 0; y < SIDE; y++) {
        for (int x = 0; x < SIDE; x++) {
            double wx = (x + 0.5) * t->extent / SIDE, wz = (y + 0.5) * t->extent / SIDE;
            // Lighter up to the height of the hills round the course; the
            // bank at the edge shows no brighter than they do.
            double lift = 2.0 * fmin(get_terrain_height(t, (float)wx, (float)wz), 25.0f);
            const unsigned char* c = COLOURS[get_sample_tile(wx, wz)];
            for (int k = 0; k < 3; k++) rgb[3 * (y * SIDE + x) + k] = clamp_byte(c[k] + lift);
        }
    }
    char name[NAME_SIZE];
    make_data_name(name, folder, "/map.png");
    return write_rgb_png(name, rgb, SIDE, SIDE);
}

// ---- decals, cameras and flaggers ----

const unsigned char CLEAR[4] = {0, 0, 0, 0};

// A checkered finish line across the course at gate 0, and darker patches
// of churned mud on the dirt in the turns.
int write_decals(const char* folder, sample_random* r) {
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
    if (!ok) return 0;
    static char text[2048];
    course_point finish = get_course_point(0);
    int length = snprintf(text, sizeof text, "[%f %f] %f %f %f %s\n", finish.x, finish.z, get_heading(finish) + PI / 2,
                          2 * COURSE_HALF_WIDTH, 0.06, line_picture);
    static const double MUD_ANGLES[] = {0.6, 1.7, 3.3, 4.5, 5.9};
    for (double a : MUD_ANGLES) {
        course_point p = get_course_point(a);
        length += snprintf(text + length, sizeof text - (size_t)length, "[%f %f] %f %f 1 %s\n", p.x, p.z, a,
                           14.0 + next_random(r, 8), mud_picture);
    }
    make_data_name(name, folder, "/decals");
    return write_text_file(name, text);
}

// A trackside camera outside the course beside every gate, each named as
// the camera of its gate.
int write_cameras(const char* folder) {
    static char text[2048];
    int length = 0;
    for (int g = 0; g < SAMPLE_GATES; g++) {
        course_point p = get_course_point(2 * PI * (g + 0.35) / SAMPLE_GATES);
        double out = COURSE_HALF_WIDTH + 16;   // ft beyond the centre line, on the outside of the oval
        double x = p.x - out * p.dz, z = p.z + out * p.dx;
        length += snprintf(text + length, sizeof text - (size_t)length, "gate %d\nfov 55\naddcamera %f 9 %f\n", g, x, z);
    }
    char name[NAME_SIZE];
    make_data_name(name, folder, "/cameras");
    return write_text_file(name, text);
}

// A flagger: a figure in a vest holding what the picture's part of the
// start shows: a board with a number, a board turned sideways, a flag of a
// colour (checkered when finished) or nothing.
enum flagger_holds { HOLDS_NOTHING, HOLDS_BOARD, HOLDS_BOARD_SIDEWAYS, HOLDS_FLAG, HOLDS_CHECKERED, HOLDS_FLAG_UP };

int write_flagger_picture(const char* name, int holds, const unsigned char colour[4], const char* board_text) {
    canvas c;
    start_canvas(&c, 64, 128, CLEAR);
    static const unsigned char SKIN[4] = {225, 185, 150, 255}, VEST[4] = {250, 130, 20, 255};
    static const unsigned char TROUSERS[4] = {40, 45, 70, 255}, POLE[4] = {90, 70, 50, 255};
    static const unsigned char BOARD[4] = {245, 245, 240, 255}, INK[4] = {15, 15, 15, 255};
    fill_ring(&c, 32, 18, 0, 9, SKIN);
    fill_box(&c, 22, 28, 42, 72, VEST);
    fill_box(&c, 23, 72, 31, 124, TROUSERS);
    fill_box(&c, 33, 72, 41, 124, TROUSERS);
    switch (holds) {
    case HOLDS_BOARD:
        fill_box(&c, 4, 30, 60, 62, BOARD);
        if (board_text) draw_dot_text(&c, 32 - get_dot_text_width(board_text, 3) / 2, 36, board_text, 3, INK);
        break;
    case HOLDS_BOARD_SIDEWAYS:
        fill_box(&c, 42, 24, 50, 70, BOARD);
        break;
    case HOLDS_FLAG:
    case HOLDS_FLAG_UP:
    case HOLDS_CHECKERED: {
        double top = holds == HOLDS_FLAG ? 40 : 4;
        draw_segment(&c, 44, top, 44, top + 56, 3, POLE);
        for (int y = 0; y < 24; y++)
            for (int x = 0; x < 18; x++) {
                const unsigned char* p = colour;
                if (holds == HOLDS_CHECKERED) p = ((x / 6 + y / 6) & 1) ? INK : BOARD;
                paint_pixel(&c, 45 + x, (int)top + y, p);
            }
        break;
    }
    default:
        break;
    }
    return finish_canvas(name, &c);
}

// The start flagger in front of the grid (the 30 second board, the board
// turned, the gate about to drop, walking off, standing aside), the finish
// flagger beside gate 0 (a lap, half way, the last lap, the chequered flag)
// and a flagger outside every second gate who waves yellow while riders are
// down there.
int write_flaggers(const char* folder) {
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
    static char text[4096];
    course_point grid = get_course_point(GRID_ANGLE + 40 / COURSE_RADIUS_Z);
    course_point aside = get_course_point(GRID_ANGLE + 45 / COURSE_RADIUS_Z);
    double out = COURSE_HALF_WIDTH + 4;
    int length = snprintf(text, sizeof text, "[ %f %f %f ] [ %f %f %f ] %g %g 2\n%s %s %s %s %s\n", grid.x, HEIGHT / 2,
                          grid.z, aside.x - out * aside.dz, HEIGHT / 2, aside.z + out * aside.dx, WIDTH, HEIGHT,
                          names[0], names[1], names[2], names[3], names[4]);
    course_point finish = get_course_point(0);
    length += snprintf(text + length, sizeof text - (size_t)length, "[ %f %f %f ] %g %g\n%s %s %s %s\n",
                       finish.x - out * finish.dz, HEIGHT / 2, finish.z + out * finish.dx, WIDTH, HEIGHT, names[5],
                       names[6], names[7], names[8]);
    for (int g = 2; g < SAMPLE_GATES; g += 2) {
        course_point p = get_course_point(2 * PI * g / SAMPLE_GATES);
        length += snprintf(text + length, sizeof text - (size_t)length, "[ %f %f %f ] %g %g %d -1 -1 -1\n%s %s\n",
                           p.x - out * p.dz, HEIGHT / 2, p.z + out * p.dx, WIDTH, HEIGHT, g, names[9], names[10]);
    }
    char name[NAME_SIZE];
    make_data_name(name, folder, "/flaggers");
    return write_text_file(name, text);
}

}   // namespace

int write_track(const char* folder, sample_random* r, int depth) {
    char name[NAME_SIZE], text[256];
    make_data_name(name, folder, "/desc");
    snprintf(text, sizeof text, "%s\nA small oval with four tabletops among rolling hills.\n", SAMPLE_TRACK_NAME);
    if (!write_text_file(name, text) || !write_lighting(folder) || !write_tiles(folder, r)) return 0;

    reset_track_lighting(&track.lighting);
    memcpy(track.lighting.sun_vector, SUN_VECTOR, sizeof SUN_VECTOR);
    double length = sqrt(SUN_VECTOR[0] * SUN_VECTOR[0] + SUN_VECTOR[1] * SUN_VECTOR[1] + SUN_VECTOR[2] * SUN_VECTOR[2]);
    for (float& v : track.lighting.sun_vector) v = (float)(v / length);
    memcpy(track.lighting.sun_color, SUN_COLOUR, sizeof SUN_COLOUR);
    memcpy(track.lighting.ambient, AMBIENT, sizeof AMBIENT);

    terrain* t = build_sample_terrain(depth);
    int ok = save_terrain(t);
    if (ok) {
        fill_timing_gates(t);
        ok = write_robot_lines(folder) && write_timing_gates();
    }
    ok = ok && write_track_objects(folder, r) && write_map(folder, t) && write_decals(folder, r) &&
         write_cameras(folder) && write_flaggers(folder);
    free_terrain(t);
    free_memory(t);
    return ok;
}

}   // namespace sample
