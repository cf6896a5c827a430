// The editor on a tiny made-up terrain: 9 x 9 vertices 1 ft apart by
// default, with shading and triangle normals so that commits and undo
// have something to copy, and a view in which one map pixel is one foot
// and pixel (x, z) lies over world (x, z).
#pragma once
#include "editor/editor.h"
#include "platform/korl_input.h"
#include "render/widgets.h"
#include "track/terrain.h"

#include <gtest/gtest.h>
#include <vector>

// The interface keys as the game binds them; the mouse buttons' names are
// aliases that only a window adds, so they are given here.
inline void bind_editor_test_keys() {
    bind_ui_keys(nullptr);
    ui_keys.cursor_left = KORL_MOUSE_LEFT;
    ui_keys.cursor_right = KORL_MOUSE_RIGHT;
}

struct editor_test : ::testing::Test {
    terrain* t = terrain_ptr;
    void SetUp() override { start_on(2, 1.0f, nullptr); }
    void TearDown() override { finish(); }

    // Restarts the editor on a new grid of depth k (N = 2^(k+1) + 1).
    void start_on(int k, float spacing, const float* heights);
    void finish();
    int   size() const { return t->grid_size; }
    float height(int x, int z) const { return t->heights[z * t->grid_size + x]; }
    std::vector<float> heights() const { return std::vector<float>(t->heights, t->heights + size() * size()); }

    // The mouse over world (x, z), and the tool settings a brush needs:
    // a radius of r ft and a focus (part of r at full weight).
    void move_mouse(float x, float z);
    void set_brush(int mode, float radius, float focus, double strength);
    void press() { handle_editor_key(0x2000, 1); }
    void release() { handle_editor_key(0x2000, 0); }
    void tics(int count) { for (int i = 0; i < count; i++) apply_editor_tool(); }
    // A press held for one stroke step and released.
    void stroke() { press(); tics(1); release(); }
};
