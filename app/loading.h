// The shell's side of the loading and busy screens (core/loading_screen.h
// keeps their texts and timing): the title picture and the frames drawn.
#pragma once
#include "core/loading_screen.h"

#include <GL/gl.h>

static const char BUILD_LABEL[] = "2019-11-17-1519 snapshot";

extern GLuint title_texture;       // "!@title.png", loaded at start-up
extern int    mouse_left_down;     // the left button as the loop last saw it

void draw_textured_quad(GLuint texture, float x0, float y0, float x1, float y1);
void draw_title_screen(const char* text);        // in the current frame

// Points loading_hooks at the title and busy frames of the main window.
void install_loading_hooks(void);
