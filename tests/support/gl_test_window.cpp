#include "gl_test_window.h"

#include <stdlib.h>

#include "platform/korl_window.h"

static const char* const SHADER_CACHE_SWITCH = "MESA_SHADER_CACHE_DISABLE";

static korl_window* test_window;
static int          tried;

static void close_gl_test_window(void) {
    korl_close_gl_window(test_window);
    test_window = 0;
}

int open_gl_test_window(void) {
    // A test that opened and closed a window of its own left no context
    // current: every test gets the shared one back.
    if (tried) return test_window != 0 && korl_make_gl_window_current(test_window);
    tried = 1;
    if (!getenv("DISPLAY")) return 0;
    // The driver's shader cache writes its files from a thread of its own,
    // and the leak checker's tracer has died on it at the exit of tests that
    // built GLSL programs. The driver reads the switch when the first window
    // makes its context; games that tests start later keep their cache.
    const int cache_switched = !getenv(SHADER_CACHE_SWITCH);
    if (cache_switched) setenv(SHADER_CACHE_SWITCH, "true", 1);
    test_window = korl_open_gl_window("test", 64, 64, 24 | KORL_FIXED_WINDOW, 8, 24, 8, 0);
    if (cache_switched) unsetenv(SHADER_CACHE_SWITCH);
    if (test_window) atexit(close_gl_test_window);
    return test_window != 0;
}
