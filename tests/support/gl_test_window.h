// A small OpenGL window for tests that need a GL context (a compatibility
// profile, through korl_open_gl_window), opened once per test program on
// first use and made current again at every later use (a test may have
// opened a window of its own meanwhile), closed at exit. Tests skip without
// a display.
#pragma once

int open_gl_test_window(void);   // 1 with the context current; 0 when no window can be opened

// At the start of a test body: skips the test when there is no GL window.
#define REQUIRE_GL_WINDOW()                                              \
    do {                                                                 \
        if (!open_gl_test_window()) GTEST_SKIP() << "no OpenGL window";  \
    } while (0)
