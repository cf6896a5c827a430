#include "gl_test_window.h"

#include <SDL.h>
#include <stdlib.h>

static SDL_Window*   test_window;
static SDL_GLContext test_context;
static int           tried;

static void close_gl_test_window(void) {
    if (test_context) SDL_GL_DeleteContext(test_context);
    if (test_window) SDL_DestroyWindow(test_window);
    test_context = 0;
    test_window = 0;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

int open_gl_test_window(void) {
    if (tried) return test_context != 0;
    tried = 1;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return 0;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    test_window = SDL_CreateWindow("test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 64, 64,
                                   SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (test_window) test_context = SDL_GL_CreateContext(test_window);
    if (!test_context || SDL_GL_MakeCurrent(test_window, test_context) != 0) {
        close_gl_test_window();
        return 0;
    }
    atexit(close_gl_test_window);
    return 1;
}
