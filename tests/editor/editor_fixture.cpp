/*
 * Gives each editor test a small terrain with a running editor, and turns positions and brush
 * sizes in world units into the pixels the editor works in. Tests call start_on first, since it
 * resets the tools and sets the window and zoom that the later conversions depend on.
 */
#include "editor_fixture.h"

#include "core/memory.h"
#include "tests/support/terrain_fixture.h"

#include <math.h>

// Clears the pointers too, because start_on and finish both come through here and must not free a
// block twice.
static void free_extras(terrain* t) {
    free_memory(t->shading);
    free_memory(t->triangle_normals);
    free_memory(t->tile_map);
    free_memory(t->shadows);
    t->shadows = nullptr;
    t->shading = nullptr;
    t->triangle_normals = nullptr;
    t->tile_map = nullptr;
}

void editor_test::start_on(int k, float spacing, const float* heights) {
    // The editor stops before the terrain it works on is freed and rebuilt.
    if (is_editor_running()) stop_editor();
    free_extras(t);
    build_test_terrain(k, spacing, heights);
    int n = t->grid_size;
    // Two triangles per cell: a 9 x 9 grid has 16 * 8 = 128.
    int triangles = (2 * n - 2) * (n - 1);
    t->shading = (unsigned char*)alloc_zeroed_memory(3 * n * n, 1);
    t->triangle_normals = (float*)alloc_zeroed_memory(3 * triangles, (int)sizeof(float));
    t->tile_map = (unsigned char*)alloc_zeroed_memory(1 << (2 * k), 1);
    t->shadows = (unsigned char*)alloc_zeroed_memory(n * n, 1);
    reset_editor_tools();
    editor_tools.zoom.value = 0;   // the window's height shows the whole extent
    window_width = window_height = (int)lroundf(t->extent);
    mouse_x = mouse_y = 0;
    bind_editor_test_keys();
    start_editor(nullptr, t);
}

void editor_test::finish() {
    if (is_editor_running()) stop_editor();
    free_extras(t);
    free_test_terrain();
    reset_editor_tools();
}

void editor_test::move_mouse(float x, float z) {
    // The view centre sits at the terrain's centre: pixel = world there.
    editor_state.view_centre[0] = editor_state.view_centre[1] = t->extent * 0.5f;
    float per_pixel = get_editor_units_per_pixel();
    mouse_x = (int)lroundf(x / per_pixel);
    mouse_y = (int)lroundf(z / per_pixel);
}

// The radius is kept in pixels, so one in feet is divided by the feet per pixel. The sub mode is
// left as it was.
void editor_test::set_brush(int mode, float radius, float focus, double strength) {
    set_editor_mode(mode);
    editor_tools.radius.value = radius / get_editor_units_per_pixel();
    editor_tools.focus.value = focus;
    editor_tools.strength.value = strength;
}
