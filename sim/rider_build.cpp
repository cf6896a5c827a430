#include "sim/rider_build.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <GL/gl.h>

#include "core/math_helpers.h"
#include "core/memory.h"
#include "core/message_log.h"
#include "core/start_options.h"
#include "gfx/number_plate.h"
#include "gfx/texture_create.h"
#include "gfx/textures.h"
#include "sim/bike_placement.h"
#include "sim/physics_world.h"
#include "track/tile_materials.h"

static_assert(sizeof(path_point) == 20, "path points are five floats");

namespace {

const int MESSAGE_SIZE = 1024;

// The model a name that is not in the table falls back to: the first
// "125" row for a name holding "125", else the first "250f" row.
int find_fallback_model(const char* name) {
    const char* wanted = strstr(name, "125") ? "125" : "250f";
    for (int i = 0; i < BIKE_MODEL_COUNT; i++)
        if (strstr(bike_models[i].name, wanted)) return i;
    return 0;
}

int choose_bike_model(const char* name) {
    if (!name) name = "";
    const bike_model* m = find_bike_model(name);
    if (m) return get_bike_model_index(m);
    int index = find_fallback_model(name);
    char text[MESSAGE_SIZE];
    snprintf(text, sizeof text, "bike info for '%.20s' not found using '%.20s' instead", name,
             bike_models[index].name);
    log_message(text);
    return index;
}

void log_load_failure(const char* name) {
    char text[MESSAGE_SIZE];
    snprintf(text, sizeof text, "Warning: Can't load %.900s", name);
    log_message(text);
}

void log_load_failures(const char* first, const char* second) {
    char text[MESSAGE_SIZE];
    snprintf(text, sizeof text, "Warning: Can't load %.450s or %.450s", first, second);
    log_message(text);
}

// The first of the skin's name with its extension replaced by each ending
// that loads as a texture; 0 when none does or the name has no extension.
unsigned int load_skin_map(const char* skin, const char* const endings[3]) {
    const char* dot = strrchr(skin, '.');
    if (!dot) return 0;
    for (int i = 0; i < 3; i++) {
        char* name = replace_suffix(skin, dot, endings[i]);
        unsigned int texture = name ? load_texture(name) : 0;
        free_memory(name);
        if (texture) return texture;
    }
    return 0;
}

const char* const NORMAL_MAP_ENDINGS[3] = {"_norm.seq", "_norm.png", "_norm.ppm"};
const char* const SPECULAR_MAP_ENDINGS[3] = {"_spec.seq", "_spec.png", "_spec.ppm"};

// Fills the maps still missing from the names made from base; 1 when both are found.
int fill_skin_maps(unsigned int* normal_map, unsigned int* specular_map, const char* base) {
    if (!*normal_map) *normal_map = load_skin_map(base, NORMAL_MAP_ENDINGS);
    if (!*specular_map) *specular_map = load_skin_map(base, SPECULAR_MAP_ENDINGS);
    return *normal_map && *specular_map;
}

// One skin and the models that wear it. The given skin is used when it
// loads and the key model is there; otherwise the model's own skin file.
struct skinned_parts {
    unsigned int* texture;
    unsigned int* normal_map;
    unsigned int* specular_map;
    int           skin_file;           // bike_file of the model's own skin
    int           part_count;
    model**       models[6];
    int           files[6];            // bike_file of each model
    int           reports[6];
    int           key_models[6];       // the models whose absence sends the skin to the fallback
};

void load_group_models(const skinned_parts& parts, const bike_model* m, const char* skin) {
    for (int i = 0; i < parts.part_count; i++)
        *parts.models[i] = load_part_model(m->file_names[parts.files[i]], skin, parts.reports[i]);
}

// The skin the group wears in the end: the given one when its texture
// loaded and its key models are there, else the model's own skin file,
// with the texture and the models loaded again in it.
const char* fall_back_to_own_skin(const skinned_parts& parts, const bike_model* m, const char* skin) {
    int missing = !*parts.texture;
    for (int i = 0; i < parts.part_count; i++)
        if (parts.key_models[i] && !*parts.models[i]) missing = 1;
    if (!missing) return skin;
    const char* own = m->file_names[parts.skin_file];
    *parts.texture = load_texture(own);
    load_group_models(parts, m, own);
    return own;
}

void make_number_plate(rider_slot* slot, const char* number_text) {
    if (!number_text) number_text = "";
    snprintf(slot->number_text, sizeof slot->number_text, "%s", number_text);
    unsigned char background[3] = {255, 255, 255};
    unsigned char foreground[3] = {0, 0, 0};
    read_number_plate_colours(get_texture_info(slot->bike_texture), background, foreground);
    slot->number_texture = create_number_texture(slot->number_text, NUMBER_PLATE_SIZE, NUMBER_PLATE_SIZE,
                                                 background, foreground);
}

const int SKIN_GROUPS = 4;   // bike, wheels, rider, helmet

// Skins, part models, fallbacks, the plate and the maps, each step for all
// four skin groups before the next: the log lists every missing part model
// first and then what the fallbacks could not load either.
void load_slot_parts(rider_slot* slot, const bike_model* m, const char* number_text, const char* rider_skin,
                     const char* helmet_skin, const char* bike_skin, const char* wheel_skin) {
    const skinned_parts bike = {
        &slot->bike_texture, &slot->bike_normal_map, &slot->bike_specular_map, BIKE_SKIN_FILE, 6,
        {&slot->frame_model, &slot->side_plates_model, &slot->fork_upper_model, &slot->front_plate_model,
         &slot->fork_lower_model, &slot->swingarm_model},
        {FRAME_MODEL_FILE, SIDE_PLATES_MODEL_FILE, FORK_UPPER_MODEL_FILE, FRONT_PLATE_MODEL_FILE,
         FORK_LOWER_MODEL_FILE, SWINGARM_MODEL_FILE},
        {1, 1, 1, 1, 1, 1},
        {1, 0, 0, 0, 0, 0}};
    const skinned_parts wheels = {
        &slot->wheel_texture, &slot->wheel_normal_map, &slot->wheel_specular_map, WHEEL_SKIN_FILE, 2,
        {&slot->front_wheel_model, &slot->rear_wheel_model},
        {FRONT_WHEEL_MODEL_FILE, REAR_WHEEL_MODEL_FILE},
        {1, 1},
        {1, 1}};
    const skinned_parts rider = {
        &slot->rider_texture, &slot->rider_normal_map, &slot->rider_specular_map, RIDER_SKIN_FILE, 3,
        {&slot->rider_plate_model, &slot->body_model, &slot->first_person_body_model},
        {RIDER_PLATE_MODEL_FILE, BODY_MODEL_FILE, FIRST_PERSON_BODY_MODEL_FILE},
        {0, 1, 0},
        {0, 1, 0}};
    const skinned_parts helmet = {
        &slot->helmet_texture, &slot->helmet_normal_map, &slot->helmet_specular_map, HELMET_SKIN_FILE, 1,
        {&slot->head_model},
        {HEAD_MODEL_FILE},
        {1},
        {1}};
    const skinned_parts* groups[SKIN_GROUPS] = {&bike, &wheels, &rider, &helmet};
    const char* in_use[SKIN_GROUPS] = {bike_skin, wheel_skin, rider_skin, helmet_skin};
    for (int g = 0; g < SKIN_GROUPS; g++)
        if (in_use[g]) *groups[g]->texture = load_texture(in_use[g]);
    for (int g = 0; g < SKIN_GROUPS; g++) load_group_models(*groups[g], m, in_use[g]);
    for (int g = 0; g < SKIN_GROUPS; g++) in_use[g] = fall_back_to_own_skin(*groups[g], m, in_use[g]);
    make_number_plate(slot, number_text);
    for (int g = 0; g < SKIN_GROUPS; g++)
        find_skin_maps(groups[g]->normal_map, groups[g]->specular_map, in_use[g],
                       m->file_names[groups[g]->skin_file]);
}

void rotate_mass_about_x(dMass* mass, double angle) {
    dMatrix3 turn;
    dRFromAxisAndAngle(turn, 1, 0, 0, angle);
    dMassRotate(mass, turn);
}

// Two equal pieces side by side at +-offset along x.
void add_mirrored_pair(dMass* total, const dMass& piece, double offset) {
    dMass left = piece, right = piece;
    dMassTranslate(&right, offset, 0, 0);
    dMassTranslate(&left, -offset, 0, 0);
    *total = right;
    dMassAdd(total, &left);
}

void set_body_masses(rider_slot* slot, const bike_model* m) {
    dMass mass;
    dMassSetBoxTotal(&mass, m->frame_mass + (2.0 / 3.0) * m->rider_mass, m->frame_size[0], m->frame_size[1],
                     m->frame_size[2]);
    dBodySetMass(slot->bodies[FRAME_BODY], &mass);

    dMassSetSphereTotal(&mass, m->rider_mass / 3.0, 1.0);
    dBodySetMass(slot->bodies[RIDER_BODY], &mass);

    set_wheel_mass(slot->bodies[FRONT_WHEEL_BODY], m->front_wheel_pos, m->front_radius, m->front_tube_radius,
                   m->front_rim_mass, m->front_hub_radius, m->front_hub_mass);
    set_wheel_mass(slot->bodies[REAR_WHEEL_BODY], m->rear_wheel_pos, m->rear_radius, m->rear_tube_radius,
                   m->rear_rim_mass, m->rear_hub_radius, m->rear_hub_mass);

    // Both fork bodies: two legs along the steering axis.
    double fork_dy = (double)m->fork_lower_pos[1] - m->fork_upper_pos[1];
    double fork_dz = (double)m->fork_lower_pos[2] - m->fork_upper_pos[2];
    dMass leg;
    dMassSetCylinderTotal(&leg, m->fork_mass / 2.0, 2, m->fork_leg_spacing / 8.0, (2.0 / 3.0) * m->fork_length);
    add_mirrored_pair(&mass, leg, m->fork_leg_spacing / 2.0);
    rotate_mass_about_x(&mass, atan(fork_dz / fork_dy));
    dBodySetMass(slot->bodies[FORK_UPPER_BODY], &mass);
    dBodySetMass(slot->bodies[FORK_LOWER_BODY], &mass);

    // Swingarm: two arms from the pivot to the rear axle.
    double arm_dy = (double)m->rear_wheel_pos[1] - m->swingarm_pivot[1];
    double arm_dz = (double)m->rear_wheel_pos[2] - m->swingarm_pivot[2];
    double arm_dx = (double)m->rear_wheel_pos[0] - m->swingarm_pivot[0];
    double arm_length = sqrt(arm_dx * arm_dx + arm_dy * arm_dy + arm_dz * arm_dz);
    double arm_side = m->frame_size[0] / 4.0;
    dMass arm;
    dMassSetBoxTotal(&arm, m->swingarm_arm_mass, arm_side, arm_side, arm_length);
    add_mirrored_pair(&mass, arm, m->frame_size[0] / 2.0);
    rotate_mass_about_x(&mass, -atan(arm_dy / arm_dz));
    dBodySetMass(slot->bodies[SWINGARM_BODY], &mass);
}

void set_wheel_contact(wheel_contact* contact, dBodyID body, float radius, float tube_radius) {
    contact->body = body;
    contact->axle[0] = 1;
    contact->axle[1] = 0;
    contact->axle[2] = 0;
    contact->radius = radius;
    contact->tube_radius = tube_radius;
}

void make_hinge(dJointID joint, dBodyID first, dBodyID second, const float anchor[3], double ax, double ay,
                double az) {
    dJointAttach(joint, first, second);
    dJointSetHingeAnchor(joint, anchor[0], anchor[1], anchor[2]);
    dJointSetHingeAxis(joint, ax, ay, az);
}

// A bike standing exactly on its fork and shock top-out stops, unloaded and
// at rest, gives the world step's solver stop rows that sit exactly on their
// bound with nothing acting along them; a spring that then pulls the frame
// up (a rider standing on the pegs from the first tic) makes the solver give
// up and drop every constraint force of the step. The joints therefore take
// their zero this far inside the start pose (ft of fork, rad of swingarm):
// the start pose lies a hair beyond full extension, where both suspension
// forces are still 0 and the stop row starts with an error to correct.
const double FORK_START_OVERTRAVEL = -1.0 / 65536;
const double SWINGARM_START_OVERTRAVEL = -1.0 / 65536;

void make_joints(rider_slot* slot, const bike_model* m) {
    dWorldID world = physics_world;
    dBodyID* b = slot->bodies;
    slot->front_axle_joint = dJointCreateHinge(world, 0);
    slot->rear_axle_joint = dJointCreateHinge(world, 0);
    slot->steering_joint = dJointCreateHinge(world, 0);
    slot->fork_slider_joint = dJointCreateSlider(world, 0);
    slot->swingarm_joint = dJointCreateHinge(world, 0);
    slot->rider_joint = dJointCreateHinge2(world, 0);

    double steer_x = (double)m->fork_upper_pos[0] - m->fork_lower_pos[0];
    double steer_y = (double)m->fork_upper_pos[1] - m->fork_lower_pos[1];
    double steer_z = (double)m->fork_upper_pos[2] - m->fork_lower_pos[2];

    make_hinge(slot->front_axle_joint, b[FORK_LOWER_BODY], b[FRONT_WHEEL_BODY], m->front_wheel_pos, 1, 0, 0);
    make_hinge(slot->rear_axle_joint, b[SWINGARM_BODY], b[REAR_WHEEL_BODY], m->rear_wheel_pos, 1, 0, 0);

    make_hinge(slot->steering_joint, b[FORK_UPPER_BODY], b[FRAME_BODY], m->fork_upper_pos, steer_x, steer_y,
               steer_z);
    dJointSetHingeParam(slot->steering_joint, dParamLoStop, -PI / 4);
    dJointSetHingeParam(slot->steering_joint, dParamHiStop, PI / 4);

    dJointAttach(slot->fork_slider_joint, b[FORK_UPPER_BODY], b[FORK_LOWER_BODY]);
    // The joint takes its zero from where the fork lower stands now: a hair
    // further in than the start pose.
    double steer_length = sqrt(steer_x * steer_x + steer_y * steer_y + steer_z * steer_z);
    double out = FORK_START_OVERTRAVEL / steer_length;
    dBodySetPosition(b[FORK_LOWER_BODY], m->fork_lower_pos[0] - steer_x * out, m->fork_lower_pos[1] - steer_y * out,
                     m->fork_lower_pos[2] - steer_z * out);
    dJointSetSliderAxis(slot->fork_slider_joint, steer_x, steer_y, steer_z);
    dBodySetPosition(b[FORK_LOWER_BODY], m->fork_lower_pos[0], m->fork_lower_pos[1], m->fork_lower_pos[2]);
    dJointSetSliderParam(slot->fork_slider_joint, dParamBounce, 0);
    dJointSetSliderParam(slot->fork_slider_joint, dParamLoStop, -m->fork_travel);
    dJointSetSliderParam(slot->fork_slider_joint, dParamHiStop, 0);

    // Likewise the swingarm's zero is taken with the swingarm turned a hair
    // toward compression; a turn about the pivot line leaves the anchor as it is.
    dJointAttach(slot->swingarm_joint, b[SWINGARM_BODY], b[FRAME_BODY]);
    dJointSetHingeAnchor(slot->swingarm_joint, m->swingarm_pivot[0], m->swingarm_pivot[1], m->swingarm_pivot[2]);
    dMatrix3 compressed, identity;
    dRFromAxisAndAngle(compressed, 1, 0, 0, SWINGARM_START_OVERTRAVEL);
    dRSetIdentity(identity);
    dBodySetRotation(b[SWINGARM_BODY], compressed);
    dJointSetHingeAxis(slot->swingarm_joint, 1, 0, 0);
    dBodySetRotation(b[SWINGARM_BODY], identity);
    dJointSetHingeParam(slot->swingarm_joint, dParamBounce, 0);
    dJointSetHingeParam(slot->swingarm_joint, dParamLoStop, -m->swingarm_travel);
    dJointSetHingeParam(slot->swingarm_joint, dParamHiStop, 0);

    attach_rider_joint(slot);
    dJointSetHinge2Param(slot->rider_joint, dParamLoStop, 0);
    dJointSetHinge2Param(slot->rider_joint, dParamHiStop, 0);

    for (int i = 0; i < RIDER_JOINT_COUNT; i++) dJointSetFeedback(slot->joints[i], &slot->joint_feedback[i]);
}

void create_slot_vectors(rider_slot* slot) {
    create_vector(&slot->gate_tics, (int)sizeof(int));
    create_vector(&slot->path_buffers[0], (int)sizeof(path_point));
    create_vector(&slot->path_buffers[1], (int)sizeof(path_point));
    create_vector(&slot->robot_path, (int)sizeof(path_point));
}

void release_vector(vector* v) {
    free_vector(v);
    v->items = nullptr;
    v->capacity = 0;
    v->count = 0;
}

void free_shape_copy(collision_shape** shape) {
    free_memory(*shape);
    *shape = nullptr;
}

// Reads "r,g,b" right after key into colour (each channel 0..1 scaled to 0..255).
void read_plate_colour(const char* info, const char* key, unsigned char colour[3]) {
    const char* found = strstr(info, key);
    if (!found) return;
    float values[3];
    if (sscanf(found + strlen(key), "%f,%f,%f", &values[0], &values[1], &values[2]) != 3) return;
    for (int i = 0; i < 3; i++) colour[i] = (unsigned char)(int)(clamp_float(values[i], 0, 1) * 255.0f);
}

}  // namespace

void read_number_plate_colours(const char* info, unsigned char background[3], unsigned char foreground[3]) {
    if (!info) return;
    read_plate_colour(info, "[numberbackground:", background);
    read_plate_colour(info, "[numberforeground:", foreground);
}

void attach_rider_joint(rider_slot* slot) {
    const bike_model* m = get_slot_bike_model(slot);
    dBodyID frame = slot->bodies[FRAME_BODY];
    dBodyID rider = slot->bodies[RIDER_BODY];
    dJointAttach(slot->rider_joint, rider, frame);
    dVector3 anchor, up_back, across;
    dBodyGetRelPointPos(frame, -m->frame_pos[0], m->rider_seat[1] - m->frame_pos[1],
                        -RIDER_JOINT_LEAD - m->frame_pos[2], anchor);
    dBodyVectorToWorld(frame, 0, 1, 1, up_back);
    dBodyVectorToWorld(frame, 1, 0, 0, across);
    dJointSetHinge2Anchor(slot->rider_joint, anchor[0], anchor[1], anchor[2]);
    dJointSetHinge2Axes(slot->rider_joint, up_back, across);
}

rider_slot* setup_rider_slot(const char* model_name, int n, int simulated, const char* number_text,
                             const char* rider_skin, const char* helmet_skin, const char* bike_skin,
                             const char* wheel_skin) {
    if (n < 0 || n >= RIDER_SLOT_COUNT) return nullptr;
    rider_slot* slot = get_rider_slot_record(n);
    memset(slot, 0, sizeof *slot);
    int index = choose_bike_model(model_name);
    const bike_model* m = &bike_models[index];

    slot->frame_shape = clone_shape(m->file_names[FRAME_SHAPE_FILE]);
    slot->fork_upper_shape = clone_shape(m->file_names[FORK_UPPER_SHAPE_FILE]);
    slot->fork_lower_shape = clone_shape(m->file_names[FORK_LOWER_SHAPE_FILE]);
    slot->swingarm_shape = clone_shape(m->file_names[SWINGARM_SHAPE_FILE]);
    slot->rider_shape = clone_shape(m->file_names[RIDER_SHAPE_FILE]);
    slot->front_wheel_shape = clone_shape(m->file_names[FRONT_WHEEL_SHAPE_FILE]);
    slot->rear_wheel_shape = clone_shape(m->file_names[REAR_WHEEL_SHAPE_FILE]);

    load_slot_parts(slot, m, number_text, rider_skin, helmet_skin, bike_skin, wheel_skin);
    slot->model_index = index;

    for (dBodyID& body : slot->bodies) body = dBodyCreate(physics_world);
    dBodySetFiniteRotationMode(slot->bodies[FRONT_WHEEL_BODY], 1);
    dBodySetFiniteRotationMode(slot->bodies[REAR_WHEEL_BODY], 1);
    place_bike_in_start_pose(slot);
    set_body_masses(slot, m);

    set_wheel_contact(&slot->front_contact, slot->bodies[FRONT_WHEEL_BODY], m->front_radius, m->front_tube_radius);
    set_wheel_contact(&slot->rear_contact, slot->bodies[REAR_WHEEL_BODY], m->rear_radius, m->rear_tube_radius);
    make_joints(slot, m);
    create_slot_vectors(slot);
    apply_default_setup(slot);

    double total = 0;
    for (dBodyID body : slot->bodies) {
        dMass mass;
        dBodyGetMass(body, &mass);
        total += mass.mass;
    }
    slot->total_mass = (float)total;
    reset_bike(slot);
    slot->slot_index = n;
    slot->physics_contacts = simulated ? 1 : 0;
    return slot;
}

void free_rider_slot(rider_slot* slot) {
    for (dJointID& joint : slot->joints) {
        if (joint) dJointDestroy(joint);
        joint = nullptr;
    }
    for (dBodyID& body : slot->bodies) {
        if (body) dBodyDestroy(body);
        body = nullptr;
    }
    release_vector(&slot->gate_tics);
    release_vector(&slot->path_buffers[0]);
    release_vector(&slot->path_buffers[1]);
    release_vector(&slot->robot_path);
    if (slot->number_texture) {
        GLuint id = slot->number_texture;
        glDeleteTextures(1, &id);
        // The race reset may have cleared the count already; it never wraps.
        texture_memory = texture_memory > (unsigned)NUMBER_PLATE_TEXTURE_BYTES
                             ? texture_memory - NUMBER_PLATE_TEXTURE_BYTES
                             : 0;
        slot->number_texture = 0;
    }
    free_shape_copy(&slot->frame_shape);
    free_shape_copy(&slot->fork_upper_shape);
    free_shape_copy(&slot->fork_lower_shape);
    free_shape_copy(&slot->swingarm_shape);
    free_shape_copy(&slot->rider_shape);
    free_shape_copy(&slot->front_wheel_shape);
    free_shape_copy(&slot->rear_wheel_shape);
}

void set_wheel_mass(dBodyID wheel, const float centre[3], float radius, float tube_radius, float rim_mass,
                    float hub_radius, float hub_mass) {
    (void)centre;   // the mass is about the body's own origin, which sits at the centre
    dMass total, piece;
    dMassSetSphereTotal(&total, hub_mass, hub_radius);
    dMassSetSphereTotal(&piece, rim_mass / (double)WHEEL_RIM_PIECES, tube_radius);
    dMassTranslate(&piece, 0, radius, 0);
    dMatrix3 step;
    dRFromAxisAndAngle(step, 1, 0, 0, PI / 8);
    for (int i = 0; i < WHEEL_RIM_PIECES; i++) {
        dMassAdd(&total, &piece);
        dMassRotate(&piece, step);
    }
    dBodySetMass(wheel, &total);
}

char* make_variant_model_path(const char* path, const char* skin, const char* extension) {
    if (!path || !skin || !extension) return nullptr;
    const char* skin_slash = strrchr(skin, '/');
    const char* first_dash = strchr(skin_slash ? skin_slash + 1 : skin, '-');
    if (!first_dash) return nullptr;
    const char* second_dash = strchr(first_dash + 1, '-');
    if (!second_dash) return nullptr;

    const char* path_slash = strrchr(path, '/');
    const char* cut = strchr(path_slash ? path_slash + 1 : path, '-');
    if (!cut) {
        cut = strrchr(path, '.');
        if (!cut || (path_slash && path_slash > cut)) return nullptr;
    }
    size_t kept = (size_t)(cut - path);
    size_t variant = (size_t)(second_dash - first_dash);
    size_t tail = strlen(extension);
    char* result = (char*)xmalloc((int)(kept + variant + tail + 1));
    memcpy(result, path, kept);
    memcpy(result + kept, first_dash, variant);
    memcpy(result + kept + variant, extension, tail + 1);
    return result;
}

model* load_part_model(const char* file, const char* skin, int report) {
    char* variant = skin ? make_variant_model_path(file, skin, ".tq") : nullptr;
    if (!variant) {
        model* plain = load_model(file);
        if (!plain && report) log_load_failure(file);
        return plain;
    }
    model* found = load_model(variant);
    if (!found) {
        const char* skin_slash = strrchr(skin, '/');
        if (skin_slash) {
            const char* variant_slash = strrchr(variant, '/');
            const char* base = variant_slash ? variant_slash + 1 : variant + (variant[0] == '@');
            size_t folder = (size_t)(skin_slash + 1 - skin);
            size_t base_length = strlen(base);
            char* beside_skin = (char*)xmalloc((int)(folder + base_length + 1));
            memcpy(beside_skin, skin, folder);
            memcpy(beside_skin + folder, base, base_length + 1);
            found = load_model(beside_skin);
            if (!found && report) log_load_failures(variant, beside_skin);
            free_memory(beside_skin);
        } else if (report) {
            log_load_failure(variant);
        }
    }
    free_memory(variant);
    return found;
}

void find_skin_maps(unsigned int* normal_map, unsigned int* specular_map, const char* skin,
                    const char* default_skin) {
    *normal_map = 0;
    *specular_map = 0;
    if (!options.use_shader_programs || !skin) return;
    if (fill_skin_maps(normal_map, specular_map, skin)) return;
    char* variant = make_variant_model_path(skin, skin, ".foo");
    int done = 0;
    if (variant) done = fill_skin_maps(normal_map, specular_map, variant);
    free_memory(variant);
    if (done || !default_skin) return;
    char* own = make_variant_model_path(default_skin, skin, ".foo");
    if (own) fill_skin_maps(normal_map, specular_map, own);
    free_memory(own);
}
