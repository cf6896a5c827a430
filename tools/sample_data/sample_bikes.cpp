// The bike, wheel and rider parts of every row of the bike model table, the
// shared collision shapes, the skins, and the default start gate.
#include "tools/sample_data/sample_data_local.h"

#include "race/auto_pilot.h"
#include "render/bike_draw.h"
#include "sim/bike_model.h"

#include <math.h>
#include <string.h>

namespace sample {

namespace {

// The rider's limbs and torso, skinned: the game poses each bone from the
// bike, so every box is laid out in the skeleton's rest pose (upright, arms
// stretched sideways, legs hanging straight down), starting at its bone's
// rest origin and running the bone's length along its own axis. A box that
// does not follow its bone from that origin is drawn somewhere off the
// rider, or not at all.
void add_rider_limbs(mesh* m, const bike_model* b, int with_torso) {
    const float* p = b->pose_points;
    const float* rest = p + POSE_FOOT_POINTS;
    const float* shoulder = rest + 3 * LEFT_UPPER_ARM_BONE;
    const float* hips = rest + 3 * TORSO_BONE;
    if (with_torso) {
        m->bone = TORSO_BONE;
        double bottom = hips[1] - 0.15, top = shoulder[1] + 0.12;
        add_box(m, 0, (bottom + top) / 2, hips[2], 1.8 * fabsf(shoulder[0]), top - bottom, 0.55);
    }
    for (int side = 0; side < 2; side++) {
        double out = side ? 1 : -1;   // left is -x
        const int upper_bone = side ? RIGHT_UPPER_ARM_BONE : LEFT_UPPER_ARM_BONE;
        const int fore_bone = side ? RIGHT_FOREARM_BONE : LEFT_FOREARM_BONE;
        const int thigh_bone = side ? RIGHT_THIGH_BONE : LEFT_THIGH_BONE;
        const int shin_bone = side ? RIGHT_SHIN_BONE : LEFT_SHIN_BONE;
        const float* upper = rest + 3 * upper_bone;
        const float* fore = rest + 3 * fore_bone;
        const float* thigh = rest + 3 * thigh_bone;
        const float* shin = rest + 3 * shin_bone;
        double upper_arm = p[POSE_UPPER_ARM], forearm = p[POSE_FOREARM];
        m->bone = upper_bone;
        add_box(m, upper[0] + out * upper_arm / 2, upper[1], upper[2], upper_arm + 0.1, 0.28, 0.28);
        m->bone = fore_bone;
        add_box(m, fore[0] + out * forearm / 2, fore[1], fore[2], forearm, 0.24, 0.24);
        add_box(m, fore[0] + out * (forearm - 0.1), fore[1], fore[2], 0.3, 0.3, 0.3);   // the glove on the grip
        m->bone = thigh_bone;
        add_box(m, thigh[0], thigh[1] - p[POSE_THIGH] / 2, thigh[2], 0.38, p[POSE_THIGH] + 0.1, 0.38);
        m->bone = shin_bone;
        double foot = shin[1] - p[POSE_SHIN];
        add_box(m, shin[0], shin[1] - p[POSE_SHIN] / 2, shin[2], 0.3, p[POSE_SHIN], 0.3);
        add_box(m, shin[0], foot + 0.1, shin[2] - 0.15, 0.32, 0.3, 0.65);   // the boot on the peg
    }
}

// Every part file is drawn about its own body's centre in the start pose
// (the bike faces -z, +y is up), the positions the bike model table gives.
int write_bike_part(const bike_model* b, int file, const char* name) {
    static mesh parts[2];
    mesh* m = &parts[0];
    start_mesh(m, 24, 1, 1, 1);
    int part_count = 1;
    const float* frame = b->frame_pos;
    switch (file) {
    case FRAME_MODEL_FILE:
        add_box(m, 0, 0, 0, 0.5, 0.6, 2.4);                                     // the spine
        add_box(m, 0, 0.55, -0.6, 0.9, 0.5, 1.2);                               // the tank
        add_box(m, 0, b->rider_seat[1] - frame[1] - 1.9, 0.6, 0.7, 0.2, 2.0);   // the seat
        add_box(m, 0, -0.55, -0.2, 0.6, 0.6, 0.9);                              // the engine
        break;
    case SIDE_PLATES_MODEL_FILE:
        add_box(m, -0.42, 0.35, 1.1, 0.04, 0.6, 0.8);
        add_box(m, 0.42, 0.35, 1.1, 0.04, 0.6, 0.8);
        break;
    case FORK_UPPER_MODEL_FILE: {
        const float* grip = b->pose_points + POSE_LEFT_GRIP;
        add_box(m, 0, 0, 0, b->fork_leg_spacing + 0.2, 0.15, 0.3);                      // the triple clamp
        add_box(m, 0, grip[1] - 0.25, grip[2] - 0.3, 2 * fabsf(grip[0]), 0.1, 0.1);     // the bar
        add_box(m, 0, grip[1] - 0.6, grip[2] - 0.6, 0.12, 0.7, 0.12);                   // the stem
        break;
    }
    case FRONT_PLATE_MODEL_FILE:
        add_box(m, 0, 0.4, -0.3, 0.8, 0.6, 0.04);
        break;
    case FORK_LOWER_MODEL_FILE: {
        double to_axle_y = b->front_wheel_pos[1] - b->fork_lower_pos[1];
        double to_axle_z = b->front_wheel_pos[2] - b->fork_lower_pos[2];
        for (int side = -1; side <= 1; side += 2)
            add_box(m, side * b->fork_leg_spacing / 2, to_axle_y / 2 + 0.3, to_axle_z / 2, 0.15, -to_axle_y + 0.8, 0.15);
        break;
    }
    case SWINGARM_MODEL_FILE: {
        double pivot_y = b->swingarm_pivot[1] - b->swingarm_pos[1], pivot_z = b->swingarm_pivot[2] - b->swingarm_pos[2];
        double axle_y = b->rear_wheel_pos[1] - b->swingarm_pos[1], axle_z = b->rear_wheel_pos[2] - b->swingarm_pos[2];
        for (int side = -1; side <= 1; side += 2)
            add_box(m, side * b->frame_size[0] / 2, (pivot_y + axle_y) / 2, (pivot_z + axle_z) / 2, 0.12, 0.2,
                    axle_z - pivot_z);
        break;
    }
    case FRONT_WHEEL_MODEL_FILE:
    case REAR_WHEEL_MODEL_FILE: {
        float radius = file == FRONT_WHEEL_MODEL_FILE ? b->front_radius : b->rear_radius;
        float tube = file == FRONT_WHEEL_MODEL_FILE ? b->front_tube_radius : b->rear_tube_radius;
        start_mesh(m, 4, 0.25f, 0.25f, 0.25f);
        add_drum(m, 0, 0, 0, radius + tube, 2 * tube, 24);   // the tyre
        start_mesh(&parts[1], 64, 0.8f, 0.8f, 0.85f);
        add_drum(&parts[1], 0, 0, 0, 0.35, 0.3, 12);           // the hub
        part_count = 2;
        break;
    }
    case HEAD_MODEL_FILE:
        // Drawn about the head point with the head's own axes (+z back):
        // the helmet and its chin guard ahead of the face.
        add_box(m, 0, 0, 0, 0.7, 0.75, 0.8);
        add_box(m, 0, -0.25, -0.45, 0.4, 0.2, 0.2);
        break;
    // The rider's own eyes see his arms and legs, never the inside of his chest.
    case BODY_MODEL_FILE:
    case FIRST_PERSON_BODY_MODEL_FILE:
        add_rider_limbs(m, b, file == BODY_MODEL_FILE);
        return write_model(name, parts, 1, RIDER_BONE_COUNT);
    case RIDER_PLATE_MODEL_FILE: {
        // On his back, skinned to the torso like the body under it.
        const float* hips = b->pose_points + POSE_FOOT_POINTS + 3 * TORSO_BONE;
        m->bone = TORSO_BONE;
        add_box(m, 0, hips[1] + 1.2, hips[2] + 0.29, 0.6, 0.45, 0.03);
        return write_model(name, parts, 1, RIDER_BONE_COUNT);
    }
    default:
        return 0;
    }
    return write_model(name, parts, part_count);
}

int write_bike_shape(const bike_model* b, int file, const char* name) {
    switch (file) {
    case FRAME_SHAPE_FILE: {
        const sphere_spec s[] = {{0, 0.3f, -1.0f, 0.5f}, {0, 0.2f, 0, 0.55f}, {0, 0.3f, 1.0f, 0.5f},
                                 {0, -0.5f, -0.2f, 0.45f}};
        return write_shape(name, s, 4);
    }
    case FORK_UPPER_SHAPE_FILE: {
        const float* grip = b->pose_points + POSE_LEFT_GRIP;
        const sphere_spec s[] = {{grip[0], grip[1] - 0.25f, grip[2] - 0.3f, 0.2f},
                                 {-grip[0], grip[1] - 0.25f, grip[2] - 0.3f, 0.2f}, {0, 0, 0, 0.3f}};
        return write_shape(name, s, 3);
    }
    case FORK_LOWER_SHAPE_FILE: {
        float half = b->fork_leg_spacing / 2;
        const sphere_spec s[] = {{-half, -0.2f, 0, 0.15f}, {half, -0.2f, 0, 0.15f}};
        return write_shape(name, s, 2);
    }
    case SWINGARM_SHAPE_FILE: {
        const sphere_spec s[] = {{0, 0, -0.4f, 0.25f}, {0, -0.1f, 0.4f, 0.25f}};
        return write_shape(name, s, 2);
    }
    case FRONT_WHEEL_SHAPE_FILE:
    case REAR_WHEEL_SHAPE_FILE: {
        // A ring of balls round the tyre in the wheel's plane, each as thick
        // as the tyre: a wheel lying on its side lies flat.
        float radius = file == FRONT_WHEEL_SHAPE_FILE ? b->front_radius : b->rear_radius;
        float tube = file == FRONT_WHEEL_SHAPE_FILE ? b->front_tube_radius : b->rear_tube_radius;
        const int BALLS = 12;
        sphere_spec s[BALLS];
        for (int i = 0; i < BALLS; i++) {
            double a = 2 * PI * i / BALLS;
            s[i] = {0, (float)(radius * cos(a)), (float)(radius * sin(a)), tube};
        }
        return write_shape(name, s, BALLS);
    }
    case RIDER_SHAPE_FILE: {
        const float* head = b->pose_points + POSE_HEAD;
        const sphere_spec s[] = {{head[0], head[1], head[2], 0.45f}, {0, 0.1f, -0.2f, 0.55f}, {0, -0.5f, 0.3f, 0.5f}};
        return write_shape(name, s, 3);
    }
    default:
        return 0;
    }
}

// The colour a skin is painted in, by the maker the part name starts with.
void get_skin_colour(const char* skin, unsigned char colour[3]) {
    struct maker_colour {
        const char*   prefix;
        unsigned char rgb[3];
    };
    static const maker_colour MAKERS[] = {
        {"@cr", {200, 30, 30}},    {"@kx", {60, 170, 40}},     {"@rm", {230, 200, 20}},  {"@yz", {30, 60, 190}},
        {"@fc", {235, 235, 235}},  {"@wheels", {40, 40, 40}},  {"@rider_head", {240, 240, 240}},
        {"@rider_body", {40, 80, 160}},
    };
    for (const maker_colour& maker : MAKERS) {
        if (!strncmp(skin, maker.prefix, strlen(maker.prefix))) {
            memcpy(colour, maker.rgb, 3);
            return;
        }
    }
    static const unsigned char ORANGE[3] = {240, 110, 10};   // the numbered models
    memcpy(colour, ORANGE, 3);
}

int is_skin_file(int file) {
    return file == BIKE_SKIN_FILE || file == WHEEL_SKIN_FILE || file == HELMET_SKIN_FILE || file == RIDER_SKIN_FILE;
}

int is_shape_file(int file) {
    return file == FRAME_SHAPE_FILE || file == FORK_UPPER_SHAPE_FILE || file == FORK_LOWER_SHAPE_FILE ||
           file == SWINGARM_SHAPE_FILE || file == FRONT_WHEEL_SHAPE_FILE || file == REAR_WHEEL_SHAPE_FILE ||
           file == RIDER_SHAPE_FILE;
}

// The skins of the robot roster that the table's own files do not hold:
// each "-altN" variant a shade of its base colour.
int write_roster_skins(sample_random* r, const char** written, int written_count) {
    for (int i = 0; i < ROBOT_ROSTER_SIZE; i++) {
        const robot_roster_entry* e = get_robot_roster_entry(i);
        const char* skins[] = {e->rider_skin, e->helmet_skin, e->bike_skin, e->wheel_skin};
        for (const char* name : skins) {
            if (!name) continue;
            int seen = 0;
            for (int k = 0; k < written_count && !seen; k++) seen = !strcmp(written[k], name);
            if (seen) continue;
            written[written_count++] = name;
            unsigned char colour[3];
            get_skin_colour(name, colour);
            const char* alt = strstr(name, "-alt");
            int shade = alt ? alt[4] - '0' : 0;
            static const int SHIFTS[4][3] = {{0, 0, 0}, {60, -30, 40}, {-40, 50, -20}, {30, 30, -60}};
            for (int c = 0; c < 3; c++) colour[c] = clamp_byte(colour[c] + SHIFTS[shade & 3][c]);
            if (!write_grain_png(name, colour, 12, strstr(name, "wheels") != nullptr, r)) return 0;
        }
    }
    return 1;
}

}   // namespace

// Every distinct file every row of the table names, each written once, the
// first row that names it deciding its geometry.
int write_bike_files(sample_random* r) {
    static const char* written[BIKE_MODEL_COUNT * BIKE_FILE_COUNT + 4 * ROBOT_ROSTER_SIZE];
    int written_count = 0;
    for (int row = 0; row < BIKE_MODEL_COUNT; row++) {
        const bike_model* b = &bike_models[row];
        for (int file = 0; file < BIKE_FILE_COUNT; file++) {
            const char* name = b->file_names[file];
            int seen = 0;
            for (int i = 0; i < written_count && !seen; i++) seen = !strcmp(written[i], name);
            if (seen) continue;
            written[written_count++] = name;
            int ok;
            if (is_skin_file(file)) {
                unsigned char colour[3];
                get_skin_colour(name, colour);
                ok = write_grain_png(name, colour, 12, file == WHEEL_SKIN_FILE, r);
            } else if (is_shape_file(file)) {
                ok = write_bike_shape(b, file, name);
            } else {
                ok = write_bike_part(b, file, name);
            }
            if (!ok) return 0;
        }
    }
    return write_roster_skins(r, written, written_count);
}

// The start gate of one grid place: a bar hinged on the ground, drawn and
// shaped lying flat toward the rider behind it. The world tic tilts it up
// about the hinge by 3 pi / 16 while it stands and lets it fall back to
// flat at the drop, so the bar, its picture and its spheres move as one;
// once down, every sphere lies in the ground but for a sliver, and the bikes
// ride over it.
const double GATE_LENGTH = 3.0;   // ft from the hinge toward the rider
const double GATE_WIDTH = 3.6;    // ft across the course

int write_start_gate(sample_random* r) {
    static mesh gate;
    start_mesh(&gate, 16, 1, 1, 1);
    add_box(&gate, 0, 0.06, GATE_LENGTH / 2, GATE_WIDTH, 0.12, GATE_LENGTH);   // the bar
    add_box(&gate, 0, 0.1, 0.05, GATE_WIDTH + 0.2, 0.2, 0.2);                  // the hinge tube
    add_box(&gate, 0, 0.16, GATE_LENGTH - 0.15, GATE_WIDTH, 0.08, 0.3);        // the lip the wheel meets
    static const unsigned char STEEL[3] = {170, 170, 180};
    const float RADIUS = 0.35f;
    const float DEPTH = -0.3f;   // the sphere's top 0.05 ft above the ground when the bar is down
    sphere_spec spheres[12];
    int n = 0;
    for (int row = 0; row < 4; row++)
        for (int column = -1; column <= 1; column++)
            spheres[n++] = {(float)(column * 1.2), DEPTH, (float)(0.35 + row * 0.75), RADIUS};
    return write_model("@startgate.tq", &gate, 1) && write_grain_ppm("@startgate.ppm", STEEL, 10, 1, r) &&
           write_shape("@startgate.shp", spheres, n);
}

}   // namespace sample
