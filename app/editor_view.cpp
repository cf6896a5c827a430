#include "app/editor_view.h"

#include "app/shell.h"
#include "core/run_state.h"
#include "core/start_options.h"
#include "editor/editor.h"
#include "sim/bike_collision.h"
#include "sim/bike_placement.h"
#include "sim/physics_world.h"
#include "sim/rider_slot.h"
#include "track/terrain.h"
#include "track/terrain_shading.h"

#include <ode/ode.h>

static const float BURIED_LIFT = 0.25f;        // ft per try while a bike still touches the ground
static const float CLEARANCE = 0.125f;         // ft: up first, down again at the end
static const int   MAX_LIFT_TRIES = 4096;      // 1024 ft: a bike under a mountain still ends


int is_editor_view_allowed(void) {
    return options.editor && is_editor_running();
}

// The editor reads the mouse where the menus do, in mouse_x and mouse_y,
// which the frame loop takes from the cursor axes once a frame.
int pass_event_to_editor(int code, int pressed) {
    return handle_editor_key(code, pressed);
}

void run_editor_tic(void) {
    apply_editor_tool();
}

// The map shows the ground's base textures, which cover the whole track
// evenly; only decal work needs the fine windows around the cursor.
static const int BASE_TEXTURES_ONLY = 6;

void draw_editor_view(void) {
    int level = options.first_window_level;
    if (editor_state.editor_mode != DECALS_MODE) options.first_window_level = BASE_TEXTURES_ONLY;
    draw_editor();
    options.first_window_level = level;
}

static void lift_buried_bikes(void) {
    for (int n = 0; n < RIDER_SLOT_COUNT; n++) {
        rider_slot* slot = rider_slots[n];
        if (!slot) continue;
        move_bike(slot, 0, CLEARANCE, 0);
        for (int tries = 0; tries < MAX_LIFT_TRIES && collide_bike_with_terrain(slot); tries++) {
            move_bike(slot, 0, BURIED_LIFT, 0);
            dJointGroupEmpty(contact_joint_group);
        }
        move_bike(slot, 0, -CLEARANCE, 0);
    }
    dJointGroupEmpty(contact_joint_group);
}

void switch_editor_view(void) {
    if (shell.view_mode == EDITOR_VIEW) {
        update_terrain_fully(terrain_ptr);
        lift_buried_bikes();
        shell.view_mode = CHASE_VIEW;
    } else if (is_editor_view_allowed()) {
        shell.view_mode = EDITOR_VIEW;
    }
}

