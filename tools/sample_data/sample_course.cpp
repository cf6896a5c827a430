// The course builders: the centre line from control points, the features
// laid along it, the ground raised to it, the gates and the robots' lanes.
#include "tools/sample_data/sample_course.h"

#include "core/memory.h"
#include "race/race_state.h"
#include "sim/rider_slot.h"
#include "track/terrain.h"
#include "track/terrain_files.h"
#include "track/timing_gates.h"
#include "track/track.h"

#include <math.h>
#include <string.h>

namespace sample {

namespace {

const double ROBOT_ACCELERATION = 14;   // ft/s/s a lane's speed may rise by
const double ROBOT_BRAKING = 22;        // ft/s/s it may fall by
const double POINT_SECONDS = 0.25;      // between the points of a lane
const double FRAME_HEIGHT = 2.0;        // ft of the bike's frame above the ground
const double BEND_REACH = 40;           // ft either side over which a bend is felt
const double BEND_SPREAD = 0.2;         // of the lanes' spread left deep in a bend

double smooth_step(double t) {
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    return t * t * (3 - 2 * t);
}

double wrap_along(const course* c, double along) {
    // Most places asked for lie in the lap already, where fmod, which is
    // exact, would give them back unchanged: the lanes ask millions of times.
    if (along >= 0 && along < c->length) return along;
    along = fmod(along, c->length);
    return along < 0 ? along + c->length : along;
}

// One piece of the centre line: a straight (curvature 0) or an arc, from a
// point in a direction for a length.
struct course_piece {
    double x, z, dx, dz;
    double length;      // ft
    double curvature;   // 1/ft, positive turning left
};

// The point and direction along a piece.
void get_piece_point(const course_piece& p, double along, course_sample* s) {
    const double lx = p.dz, lz = -p.dx;   // to the left of the direction
    if (p.curvature == 0) {
        s->x = p.x + along * p.dx;
        s->z = p.z + along * p.dz;
        s->dx = p.dx;
        s->dz = p.dz;
        return;
    }
    const double k = p.curvature, phi = k * along;
    const double ahead = sin(phi) / k, aside = (1 - cos(phi)) / k;
    s->x = p.x + ahead * p.dx + aside * lx;
    s->z = p.z + ahead * p.dz + aside * lz;
    s->dx = cos(phi) * p.dx + sin(phi) * lx;
    s->dz = cos(phi) * p.dz + sin(phi) * lz;
}

// The centre line: straight from corner to corner, turning round each on
// an arc of its radius (less where the legs beside it are too short for
// it), resampled every COURSE_STEP ft from the end of corner 0's turn.
void lay_centre_line(course* c, const course_table* table) {
    const int n = table->control_count;
    static course_piece pieces[2 * MAX_COURSE_CONTROLS];
    double starts[MAX_COURSE_CONTROLS][2], ends[MAX_COURSE_CONTROLS][2], in[MAX_COURSE_CONTROLS][2];
    double out[MAX_COURSE_CONTROLS][2], arcs[MAX_COURSE_CONTROLS], bends[MAX_COURSE_CONTROLS];
    for (int i = 0; i < n; i++) {
        const course_corner& before = table->controls[(i + n - 1) % n];
        const course_corner& at = table->controls[i];
        const course_corner& after = table->controls[(i + 1) % n];
        double ix = at.x - before.x, iz = at.z - before.z, il = sqrt(ix * ix + iz * iz);
        double ox = after.x - at.x, oz = after.z - at.z, ol = sqrt(ox * ox + oz * oz);
        ix /= il, iz /= il, ox /= ol, oz /= ol;
        const double cross = ix * oz - iz * ox;   // negative turning left
        const double turn = acos(fmax(-1.0, fmin(1.0, ix * ox + iz * oz)));
        double tangent = at.radius * tan(turn / 2);
        tangent = fmin(tangent, 0.5 * fmin(il, ol));
        const double radius = turn > 1e-6 ? tangent / tan(turn / 2) : 0;
        in[i][0] = ix, in[i][1] = iz, out[i][0] = ox, out[i][1] = oz;
        starts[i][0] = at.x - tangent * ix, starts[i][1] = at.z - tangent * iz;
        ends[i][0] = at.x + tangent * ox, ends[i][1] = at.z + tangent * oz;
        arcs[i] = radius * turn;
        bends[i] = radius > 0 ? (cross < 0 ? 1 : -1) / radius : 0;
    }
    // Straight from the end of turn i to the start of turn i + 1, then that
    // turn; the last turn is corner 0's.
    int count = 0;
    double along = 0;
    for (int i = 0; i < n; i++) {
        const int next = (i + 1) % n;
        const double ex = starts[next][0] - ends[i][0], ez = starts[next][1] - ends[i][1];
        pieces[count++] = {ends[i][0], ends[i][1], out[i][0], out[i][1], sqrt(ex * ex + ez * ez), 0};
        along += pieces[count - 1].length;
        c->turn_starts[next] = along;
        pieces[count++] = {starts[next][0], starts[next][1], in[next][0], in[next][1], arcs[next], bends[next]};
        along += arcs[next];
        c->turn_ends[next] = next == 0 ? 0 : along;
    }
    c->count = 0;
    double piece_start = 0;
    for (int p = 0; p < count; p++) {
        for (; c->count < MAX_COURSE_SAMPLES && c->count * COURSE_STEP < piece_start + pieces[p].length; c->count++) {
            course_sample* s = &c->samples[c->count];
            memset(s, 0, sizeof *s);
            get_piece_point(pieces[p], c->count * COURSE_STEP - piece_start, s);
            s->curvature = pieces[p].curvature;
        }
        piece_start += pieces[p].length;
    }
    c->length = c->count * COURSE_STEP;
}

// Where along the lap a feature begins: a bank over its corner's turn and a
// little either side, anything else along its leg.
double get_feature_start(const course* c, const course_feature& f) {
    if (f.kind == FEATURE_BERM || f.kind == FEATURE_OFF_CAMBER) return c->turn_starts[f.leg] - 15;
    return c->turn_ends[f.leg] + f.start;
}

double get_feature_length(const course* c, const course_feature& f) {
    if (f.kind != FEATURE_BERM && f.kind != FEATURE_OFF_CAMBER) return f.length;
    const double end = f.leg == 0 ? c->length : c->turn_ends[f.leg];
    return end - c->turn_starts[f.leg] + 30;
}

// 0..1 of a hump of the features: up its face over the first 40%, down its
// back over the rest.
double get_hump(double t) { return t < 0.4 ? smooth_step(t / 0.4) : smooth_step((1 - t) / 0.6); }

// The feature's height at t = 0..1 of its length, and its bank.
double get_feature_height(const course_feature& f, double t) {
    switch (f.kind) {
    case FEATURE_TABLE: {
        const double RAMP = 0.32;   // of the length for each ramp
        if (t < RAMP) return f.height * smooth_step(t / RAMP);
        if (t > 1 - RAMP) return f.height * smooth_step((1 - t) / RAMP);
        return f.height;
    }
    case FEATURE_JUMPS: {
        // The gaps between the humps dip to a floor, so that a rider who
        // comes up short lands on a slope and not at the foot of a wall.
        const double FLOOR = 0.3;
        const int    count = f.count > 0 ? f.count : 1;
        const int    hump = (int)fmin(t * count, count - 1.0);
        const double local = t * count - hump;
        double floor = FLOOR;
        if ((hump == 0 && local < 0.4) || (hump == count - 1 && local >= 0.4)) floor = 0;
        return f.height * (floor + (1 - floor) * get_hump(local));
    }
    case FEATURE_RHYTHM:
    case FEATURE_WHOOPS: {
        const double s = sin(PI * (f.count > 0 ? f.count : 1) * t);
        return f.height * s * s;
    }
    default:
        return 0;
    }
}

// How far each sample lies into a bend: the share of the course within
// BEND_REACH either side of it that turns, signed by the way it turns.
void lay_bends(course* c) {
    const int n = c->count;
    const int reach = (int)(BEND_REACH / COURSE_STEP);
    double sum = 0;
    auto turning = [&](int i) {
        const double k = c->samples[((i % n) + n) % n].curvature;
        return k > 0 ? 1.0 : k < 0 ? -1.0 : 0.0;
    };
    for (int k = -reach; k <= reach; k++) sum += turning(k);
    for (int i = 0; i < n; i++) {
        c->samples[i].bend = sum / (2 * reach + 1);
        sum += turning(i + reach + 1) - turning(i - reach);
    }
}

// The speed a lane aims for at each sample: the pace of a straight, slower
// where the turn is tight, over jumps, through whoops and sand, with the
// rises and falls between limited to what a bike can gain and lose.
void lay_speed_profile(course* c, const course_table* table) {
    const int n = c->count;
    for (int i = 0; i < n; i++) {
        course_sample& s = c->samples[i];
        double v = table->robot_speed;
        // The tightest turn within a bike length or two ahead and behind.
        double turn = 0;
        for (int k = -12; k <= 12; k += 3) turn = fmax(turn, fabs(c->samples[(i + k + n) % n].curvature));
        if (turn > 0) v = fmin(v, sqrt(table->lean_grip / turn));
        s.speed = v;
    }
    for (int f = 0; f < table->feature_count; f++) {
        const course_feature& feature = table->features[f];
        double cap = table->robot_speed;
        if (feature.kind == FEATURE_TABLE || feature.kind == FEATURE_JUMPS)
            cap = 0.85 * table->robot_speed;
        else if (feature.kind == FEATURE_WHOOPS || feature.kind == FEATURE_RHYTHM)
            cap = 0.75 * table->robot_speed;
        else if (feature.kind == FEATURE_SAND)
            cap = 0.85 * table->robot_speed;
        const double begin = get_feature_start(c, feature);
        for (double a = begin - 20; a < begin + get_feature_length(c, feature); a += COURSE_STEP) {
            course_sample* s = &c->samples[(int)(wrap_along(c, a) / COURSE_STEP) % n];
            s->speed = fmin(s->speed, cap);
        }
    }
    // Twice round, so that the limits carry over the finish line.
    for (int pass = 0; pass < 2; pass++) {
        for (int i = 1; i <= n; i++) {
            const double before = c->samples[(i - 1) % n].speed;
            double& v = c->samples[i % n].speed;
            v = fmin(v, sqrt(before * before + 2 * ROBOT_ACCELERATION * COURSE_STEP));
        }
        for (int i = n - 1; i >= 0; i--) {
            const double after = c->samples[(i + 1) % n].speed;
            double& v = c->samples[i].speed;
            v = fmin(v, sqrt(after * after + 2 * ROBOT_BRAKING * COURSE_STEP));
        }
    }
}

}   // namespace

const course_sample* get_course_sample(const course* c, double along) {
    int i = (int)(wrap_along(c, along) / COURSE_STEP);
    return &c->samples[i < c->count ? i : c->count - 1];
}

void get_course_offset_point(const course* c, double along, double across, double* x, double* z) {
    // Between the samples, along the line between them: far out round a
    // turn a sample's step is longer than its step on the centre line, and
    // the points of a fence or a lane would move in jumps of it.
    const double a = wrap_along(c, along) / COURSE_STEP;
    const int i = (int)a < c->count ? (int)a : c->count - 1;
    const double t = a - i;
    const course_sample& s = c->samples[i];
    const course_sample& n = c->samples[(i + 1) % c->count];
    const double sx = s.x + (n.x - s.x) * t, sz = s.z + (n.z - s.z) * t;
    const double dx = s.dx + (n.dx - s.dx) * t, dz = s.dz + (n.dz - s.dz) * t;
    *x = sx + across * dz;
    *z = sz - across * dx;
}

float get_sample_heading(const course_sample* s) { return (float)atan2(-s->dx, -s->dz); }

int get_turn_side(const course* c, int corner) {
    const double end = corner == 0 ? c->length : c->turn_ends[corner];
    return get_course_sample(c, 0.5 * (c->turn_starts[corner] + end))->curvature >= 0 ? 1 : -1;
}

void build_course(course* c, const course_table* table) {
    lay_centre_line(c, table);
    const int n = c->count;
    // The course's own height: the ground's along the centre line, averaged
    // over the smoothing length so that the climbs are rideable, and only
    // as much of it as the relief asks.
    static double raw[MAX_COURSE_SAMPLES];
    for (int i = 0; i < n; i++) raw[i] = table->relief * table->ground(c->samples[i].x, c->samples[i].z);
    const int window = (int)(table->smoothing / (2 * COURSE_STEP));
    double sum = 0;
    for (int k = -window; k <= window; k++) sum += raw[(k + n) % n];
    for (int i = 0; i < n; i++) {
        c->samples[i].height = sum / (2 * window + 1);
        sum += raw[(i + window + 1) % n] - raw[(i - window + n) % n];
    }
    // The start: the gate and the straight behind and before it level, the
    // dirt as wide as the row of places there and narrowing past it.
    const double level = c->samples[(int)(table->grid_along / COURSE_STEP) % n].height;
    for (int i = 0; i < n; i++) {
        course_sample& s = c->samples[i];
        double along = i * COURSE_STEP - table->grid_along;   // from the gate
        if (along > c->length / 2) along -= c->length;
        if (along < -c->length / 2) along += c->length;
        double wide = 0, flat = 0;
        if (along >= -15 && along <= 15)
            wide = 1;
        else if (along > 15)
            wide = 1 - smooth_step((along - 15) / table->start_length);
        else
            wide = smooth_step((along + 45) / 30);
        flat = along >= -50 && along <= 40 ? 1 : along > 40 ? 1 - smooth_step((along - 40) / 80)
                                                             : smooth_step((along + 130) / 80);
        s.half_width = table->half_width + wide * (GRID_HALF_WIDTH - table->half_width);
        s.height = s.height * (1 - flat) + level * flat;
    }
    for (int f = 0; f < table->feature_count; f++) {
        const course_feature& feature = table->features[f];
        const double begin = get_feature_start(c, feature);
        const double length = get_feature_length(c, feature);
        for (double a = 0; a < length; a += COURSE_STEP) {
            course_sample& s = c->samples[(int)(wrap_along(c, begin + a) / COURSE_STEP) % n];
            const double t = a / length;
            s.height += get_feature_height(feature, t);
            // The banks come in and go out over a fifth of the turn each.
            const double in = smooth_step(fmin(t, 1 - t) / 0.2);
            const double side = get_turn_side(c, feature.leg);
            // A berm is dirt piled up round the outside of the turn: its
            // inside edge stays at the course's height, with no ditch for a
            // bike cutting the turn tight to drop into.
            if (feature.kind == FEATURE_BERM) {
                s.bank = -side * in * feature.height / (2 * s.half_width);
                s.height += in * feature.height / 2;
            }
            if (feature.kind == FEATURE_OFF_CAMBER) s.bank = side * in * feature.height / (2 * s.half_width);
            if (feature.kind == FEATURE_SAND) s.sand = 1;
        }
    }
    lay_bends(c);
    lay_speed_profile(c, table);
}

// ---- the ground ----

namespace {

// The bank along the edge of the ground: within the bank width of an edge
// the ground climbs ever more steeply, and its last RIM_WIDTH is a wall far
// steeper than a tyre can climb and taller than a bike at full speed can
// coast up, so a rider who rides straight on meets a bank he cannot get
// over and never reaches the end of the drawn ground.
const double BANK_RISE = 40;   // ft more where the rim begins
const double RIM_RISE = 96;    // ft more at the edge itself

double get_bank_height(double x, double z, double extent, double width) {
    double nearest = fmin(fmin(x, extent - x), fmin(z, extent - z));
    if (nearest >= width) return 0;
    double t = 1 - fmax(nearest, 0.0) / width;
    double rim = nearest < RIM_WIDTH ? RIM_RISE * (1 - fmax(nearest, 0.0) / RIM_WIDTH) : 0;
    return BANK_RISE * t * t + rim;
}

// For every vertex, the nearest sample of the centre line within reach of
// the dirt and its shoulder, and the distance to it squared; -1 and a large
// distance beyond.
struct course_field {
    float* distances;   // ft squared
    int*   samples;
};

void measure_course_field(const course* c, const course_table* table, int n, course_field* f) {
    const long vertices = (long)n * n;
    f->distances = (float*)xmalloc((int)(vertices * (long)sizeof(float)));
    f->samples = (int*)xmalloc((int)(vertices * (long)sizeof(int)));
    for (long i = 0; i < vertices; i++) {
        f->distances[i] = 1e30f;
        f->samples[i] = -1;
    }
    const double spacing = table->spacing;
    for (int i = 0; i < c->count; i++) {
        const course_sample& s = c->samples[i];
        const double reach = s.half_width + table->shoulder;
        const int x0 = (int)fmax(0, floor((s.x - reach) / spacing)), x1 = (int)fmin(n - 1, ceil((s.x + reach) / spacing));
        const int z0 = (int)fmax(0, floor((s.z - reach) / spacing)), z1 = (int)fmin(n - 1, ceil((s.z + reach) / spacing));
        // A sample owns only the slab across the course at it, a little
        // wider toward the outside of a turn where the slabs fan out, so
        // that the wide start ends square and not in a round blob.
        const double slab = 0.5 * COURSE_STEP * (1 + reach * fabs(s.curvature)) + 0.1;
        for (int z = z0; z <= z1; z++) {
            const double ez = z * spacing - s.z;
            float* row = f->distances + (long)z * n;
            int*   owner = f->samples + (long)z * n;
            // The slab crosses this row where |ex dx + ez dz| <= slab: only
            // those vertices, and one more at each end for the rounding,
            // are tested, not the whole box round the sample.
            int from = x0, to = x1;
            if (fabs(s.dx) > 1e-3) {
                const double e0 = (-slab - ez * s.dz) / s.dx, e1 = (slab - ez * s.dz) / s.dx;
                from = (int)fmax(x0, floor((s.x + fmin(e0, e1)) / spacing) - 1);
                to = (int)fmin(x1, ceil((s.x + fmax(e0, e1)) / spacing) + 1);
            }
            for (int x = from; x <= to; x++) {
                const double ex = x * spacing - s.x;
                const float d = (float)(ex * ex + ez * ez);
                if (d < row[x] && d <= reach * reach && fabs(ex * s.dx + ez * s.dz) <= slab) {
                    row[x] = d;
                    owner[x] = i;
                }
            }
        }
    }
}

// The height at (x, z) given its nearest sample; the tile there too.
double get_course_height(const course* c, const course_table* table, int sample, double x, double z, double ground,
                         int* tile) {
    const course_sample& s = c->samples[sample];
    const double across = (x - s.x) * s.dz - (z - s.z) * s.dx;   // ft to the left
    const double distance = fabs(across);
    const double clamped = fmax(-s.half_width, fmin(s.half_width, across));
    const double height = s.height + s.bank * clamped;
    *tile = distance < s.half_width                     ? (s.sand ? TILE_SAND : TILE_DIRT)
            : distance < s.half_width + SAND_EDGE_WIDTH ? TILE_SAND
                                                        : TILE_GRASS;
    if (distance <= s.half_width) return height;
    const double blend = smooth_step(1 - (distance - s.half_width) / table->shoulder);
    return ground * (1 - blend) + height * blend;
}

}   // namespace

terrain* build_course_terrain(const course* c, const course_table* table) {
    terrain* t = (terrain*)alloc_memory((int)sizeof(terrain));
    if (!t) fatal_out_of_memory();
    reset_terrain_record(t);
    const int n = (1 << (table->depth + 1)) + 1;
    t->grid_depth = table->depth;
    t->grid_size = n;
    t->spacing = table->spacing;
    t->tile_size = 2 * table->spacing;
    t->extent = (float)(n - 1) * table->spacing;
    const long vertices = (long)n * n;
    t->heights = (float*)xmalloc((int)(2 * vertices * (long)sizeof(float)));
    t->loaded_heights = t->heights + vertices;
    course_field field;
    measure_course_field(c, table, n, &field);
    const int tiles = 1 << table->depth;
    t->tile_map = (unsigned char*)xmalloc(tiles * tiles);
    for (int z = 0; z < n; z++) {
        for (int x = 0; x < n; x++) {
            const long i = (long)z * n + x;
            const double wx = x * (double)table->spacing, wz = z * (double)table->spacing;
            const double ground = table->ground(wx, wz);
            int tile = TILE_GRASS;
            double h = field.samples[i] < 0 ? ground : get_course_height(c, table, field.samples[i], wx, wz, ground, &tile);
            t->heights[i] = (float)(h + get_bank_height(wx, wz, t->extent, table->bank_width));
            // A tile takes what lies under the vertex at its middle.
            if ((x & 1) && (z & 1)) t->tile_map[(z / 2) * tiles + x / 2] = (unsigned char)tile;
        }
    }
    free_memory(field.distances);
    free_memory(field.samples);
    memcpy(t->loaded_heights, t->heights, sizeof(float) * vertices);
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

int get_course_tile(const terrain* t, double x, double z) {
    const int tiles = 1 << t->grid_depth;
    int tx = (int)(x / t->tile_size), tz = (int)(z / t->tile_size);
    tx = tx < 0 ? 0 : tx >= tiles ? tiles - 1 : tx;
    tz = tz < 0 ? 0 : tz >= tiles ? tiles - 1 : tz;
    return t->tile_map[tz * tiles + tx];
}

// ---- gates and lanes ----

void fill_course_gates(const course* c, const course_table* table, const terrain* t) {
    const course_sample* start = get_course_sample(c, table->grid_along);
    const float heading = get_sample_heading(start);
    for (int i = 0; i < GRID_PLACES; i++) {
        const double across = (i - (GRID_PLACES - 1) / 2.0) * GRID_SPACING;   // place 0 on the right
        grid_slot& slot = track.grid_slots[i];
        slot.x = (float)(start->x + across * start->dz);
        slot.z = (float)(start->z - across * start->dx);
        slot.y = 0;   // the gate statue's height above the ground
        slot.angle = heading;
        race_state.start_gate_objects[i] = -1;   // the default gate, written as no names
    }
    race_state.grid_count = GRID_PLACES;
    const int gates = table->gate_count;
    for (int i = 0; i < gates; i++) {
        const course_sample* p = get_course_sample(c, c->length * i / gates);
        checkpoint& g = track.checkpoints[i];
        g = checkpoint{};
        g.position[0] = (float)p->x;
        g.position[2] = (float)p->z;
        g.position[1] = get_terrain_height(t, g.position[0], g.position[2]) + 4.0f;
        // Rounded as the file shows them, so that no "-0.000000" appears.
        g.direction[0] = (float)(round(p->dx * 1e6) / 1e6) + 0.0f;
        g.direction[2] = (float)(round(p->dz * 1e6) / 1e6) + 0.0f;
        g.radius = (float)(p->half_width + 6);
    }
    track.gate_count = gates;
    for (int lap = 0; lap < 2; lap++)
        for (int i = 0; i < gates; i++) track.lap_gates[lap * gates + i] = (i + 1) % gates;
    track.first_lap_length = gates;
    track.normal_lap_length = gates;
}

double get_lane_merge_length(const course_table* table) { return table->start_length + 15; }

int lay_course_lane(const course* c, const terrain* t, const course_table* table, int lane, double a0, double a1,
                    double pace, path_point* points, int place, int close_in_bends) {
    // The lanes share the course's narrowest width between them, the same
    // across the wide start as anywhere, so that a robot keeps its lane.
    const double spread = fmin(4.0, (table->half_width - 4) / ((LANE_COUNT - 1) / 2.0));
    const double lane_across = ((LANE_COUNT - 1) / 2.0 - lane) * spread;
    // From a grid place the lane begins behind that place and comes into
    // its own lane as the start straight narrows.
    const double place_across = (place - (GRID_PLACES - 1) / 2.0) * GRID_SPACING;
    const double merge = get_lane_merge_length(table);
    const double variety = 1 + 0.03 * (lane % 3 - 1);   // neighbours not all at one speed
    int count = 0;
    double x, z, travelled = 1e9;   // the first point at the section's start
    // Asked to, the lanes close up toward the inside of a bend, so that an
    // outer lane is not the long way round: they part again before the
    // finish line, where a lap's lanes meet the next lap's.
    const double inner = table->half_width - 4 - (LANE_COUNT - 1) / 2.0 * spread * BEND_SPREAD;
    auto get_lane_across = [&](double a) {
        if (!close_in_bends) return lane_across;
        const double bend = get_course_sample(c, a)->bend;
        const double from_finish = fmin(wrap_along(c, a), c->length - wrap_along(c, a));
        const double w = smooth_step(fabs(bend)) * smooth_step(from_finish / BEND_REACH);
        return lane_across * (1 - w * (1 - BEND_SPREAD)) + (bend > 0 ? 1 : -1) * w * inner;
    };
    auto get_across = [&](double a) {
        if (place < 0) return get_lane_across(a);
        const double f = smooth_step((a - table->grid_along) / merge);
        return place_across * (1 - f) + get_lane_across(a) * f;
    };
    get_course_offset_point(c, a0, get_across(a0), &x, &z);
    for (double a = a0; a < a1 && count < MAX_LANE_POINTS; a += 0.25 * COURSE_STEP) {
        double nx, nz;
        get_course_offset_point(c, a, get_across(a), &nx, &nz);
        travelled += sqrt((nx - x) * (nx - x) + (nz - z) * (nz - z));
        x = nx;
        z = nz;
        const double speed = pace * variety * get_course_sample(c, a)->speed;
        if (travelled < speed * POINT_SECONDS) continue;
        travelled = 0;
        points[count++] = {(float)x, get_terrain_height(t, (float)x, (float)z) + (float)FRAME_HEIGHT, (float)z,
                           (float)speed, 0.0f};
    }
    return count;
}

}   // namespace sample
