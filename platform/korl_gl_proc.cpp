/*
 * Hands the lookup to SDL, which needs an OpenGL library loaded first.
 */
#include "platform/korl_gl_proc.h"

#include <SDL.h>

void* korl_get_gl_proc_address(const char* name) { return SDL_GL_GetProcAddress(name); }
