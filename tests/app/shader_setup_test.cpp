// The GLSL programs at start-up: built and used where the Use Shader
// Programs setting is on and the driver can run them, the fixed-function
// path everywhere else.
#include "app/shell.h"

#include <gtest/gtest.h>

#include "core/run_state.h"
#include "core/start_options.h"
#include "app/settings.h"
#include "gfx/gl_caps.h"
#include "gfx/shader_programs.h"
#include "tests/support/gl_test_window.h"

#include <string>

namespace {

struct shader_case {
    const char* name;
    const char* use_shader;
    const char* method;
    int         driver_has_them;   // 0: the driver is made to lack the fragment shaders
    int         programs, terrain;   // with a driver that has them
};

TEST(shader_setup, the_programs_follow_the_setting_and_the_driver) {
    REQUIRE_GL_WINDOW();
    detect_gl_extensions();
    const gl_capabilities real = gl_caps;
    const int usable = are_shader_programs_usable(&gl_caps);
    const shader_case CASES[] = {
        {"on, shaded terrain", "Yes", "Shaders/Direct", 1, 1, 1},
        {"on, shaded terrain by copy", "Yes", "Shaders/Copy", 1, 1, 1},
        {"on, software terrain", "Yes", "Software", 1, 1, 0},
        {"off", "No", "Shaders/Direct", 1, 0, 0},
        {"on, driver without them", "Yes", "Shaders/Direct", 0, 0, 0},
    };
    for (const shader_case& c : CASES) {
        SCOPED_TRACE(c.name);
        reset_settings();
        ASSERT_TRUE(select_choice_by_name(&settings.use_shader, c.use_shader));
        ASSERT_TRUE(select_choice_by_name(&settings.render_texture, c.method));
        if (!c.driver_has_them)
            gl_caps.has_fragment_shader = 0;
        set_up_shader_programs();
        const int expected = c.programs && (c.driver_has_them ? usable : 0);
        EXPECT_EQ(options.use_shader_programs, expected);
        EXPECT_EQ(options.shader_terrain, expected && c.terrain);
        EXPECT_EQ(get_shader_program(SHADER_LIT) != 0, expected != 0);
        delete_shader_programs();
        gl_caps = real;
    }
    // Mesa under Xvfb offers the programs; say so when it did not, so that
    // a run that only saw the fixed-function path is known for one.
    if (!usable)
        GTEST_SKIP() << "this driver runs no GLSL programs: only the fixed-function path was seen";
    options.use_shader_programs = 0;
    options.shader_terrain = 0;
}

}   // namespace
