// Long tests of a slower build run at release speed. A race of eight robots
// over three laps of every track takes the sanitized build many minutes and
// the game's own build a few seconds; such a test runs in place in a build
// of the game's own configuration, and from the sanitized build in its
// release-speed twin: the same test program built in that configuration (in
// "release/" below the build, made with it), run as a child on this very
// test alone. The twin's failures, with its whole output, are this test's.
// What the twin checks is exactly what the test checks in place; only the
// sanitizers do not watch it, so keep beside it (or inside the same test)
// a short run of the same path at sanitized speed.
#pragma once

// At the start of a test body: the test ran in the twin, its outcome is
// reported, and the body is left; the body runs here in a build that is its
// own release-speed half.
#define RUN_AT_RELEASE_SPEED()              \
    do {                                    \
        if (run_in_release_twin()) return;  \
    } while (0)

// true when the running test was run in the twin (its failures, and a
// missing or failing twin, are added to the test); false when this build is
// the release-speed one.
bool run_in_release_twin(void);
