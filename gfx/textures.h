// The texture manager: data names turned into OpenGL textures and into RGBA
// images, each kept in a cache by name so that a picture that several
// objects, tracks or riders use is decoded once.
//
// Names compare exactly first, then ignoring letter case (taken, with
// "Warning: case mismatch on '%.900s'", unless the two names reach two
// different files, as they can on Linux). A leading "!" spares a picture the
// texture detail reduction. "-hrepeat." in a name makes the texture repeat
// horizontally, "-vrepeat." vertically, "-repeat." both ways.
//
// Every entry carries the load epoch of its last use. Race reset raises
// load_epoch and clears texture_memory before each track load and calls
// purge_textures(0) after it, which deletes what the new track did not use;
// entries of epoch 0 (made before the first track load: menus, HUD) stay for
// the whole run. purge_textures(1) at exit frees everything.
//
// Animated textures (".seq" files beginning "ANIM1") and link files
// (beginning "LINK") are loaded through load_texture too.
#pragma once
#include <GL/gl.h>

#include "core/memory.h"

struct texture {
    GLuint id;          // the GL texture name
    int    epoch;       // load_epoch at creation or at the last use in a newer epoch; 0 before the first track
    int    bytes;       // growth of texture_memory while it was made; added again on use in a newer epoch
    char*  info;        // the PNG's info text (text chunks and ".info" side file), or none
    char*  name;        // stored in the same block: the name without "!", links resolved
};

struct image {
    int            width, height;   // level 0 after fitting
    unsigned char* pixels;          // owned RGBA mip chain
    int            epoch;           // as for texture
    char*          name;            // stored in the same block: the name without "!"
};

extern vector textures;   // texture* entries, searched front to back
extern vector images;     // image* entries
extern int    load_epoch; // 0 until the first track load

GLuint      load_texture(const char* name);   // 0 when it cannot be loaded
int         load_image(const char* name, unsigned char** pixels, int* width, int* height);   // 1; the cache keeps the pixels
const char* get_texture_name(GLuint id);      // none when no cached texture has that GL name
const char* get_texture_info(GLuint id);      // none when not cached or without info text
const char* get_image_name(const unsigned char* pixels);   // the cached image of exactly that block, or none
void        purge_textures(int all);          // 0 after a track load; 1 at exit

// Animated textures: the frame is chosen by the race tic. Operations on a
// GL name that is no animated texture do nothing (or give 0).
void update_animated_textures(int tic);       // once per frame; negative tics do nothing
void start_texture_animation(GLuint id, int tic);
void stop_texture_animation(GLuint id);
// A custom frame of an animated texture: begin clears it (transparent black),
// paste copies (RGB) or composites "over" (RGBA) a rectangle of a frame into
// it, all six numbers fractions of the frame size; end shows it until the
// sequence moves on.
int begin_texture_custom_frame(GLuint id);    // 1, or 0 when no animated texture has that name
int paste_texture_custom_frame(GLuint id, int frame, float source_x, float source_y, float destination_x,
                               float destination_y, float width, float height);   // 1 when something was pasted
int end_texture_custom_frame(GLuint id);      // 1, or 0 without a custom frame
