// What the texture cache and the animated textures share inside gfx/.
//
// ".seq" animated texture file (text, white space free between numbers):
//   "ANIM1"
//   sequence length L (1..MAX_SEQUENCE_LENGTH), frame count F
//   (1..MAX_ANIMATION_FRAMES), tics per step (at least 1), loop flag
//   L frame indexes, each 0..F-1
//   F frames, each "T7" followed by a T7 picture, or "PNG" and a data name on
//   the rest of its line
// Link file: "LINK", then the target data name (the rest of the file, at most
// 1023 bytes, white space around it ignored).
#pragma once
#include <GL/gl.h>

#include "core/memory.h"

struct stream;

static const int MAX_SEQUENCE_LENGTH = 65536;
static const int MAX_ANIMATION_FRAMES = 1024;
static const int ANIMATION_PIXEL_LIMIT = 65536;   // frames above this lose top levels
static const int MAX_LINKED_NAME = 1023;
static const char WHITE_TEXTURE_NAME[] = "@colors/white.png";

struct animation_frame {
    int            width, height;
    int            bytes_per_pixel;   // 3 or 4
    unsigned char* pixels;            // owned mip chain
};

// One allocation: the record, then its frames, then its sequence.
struct animated_texture {
    GLuint           id;               // shared with the texture record of the ".seq" name
    int              sequence_length;
    int              frame_count;
    int              shown_frame;      // frame index now in the GL texture
    int              ticks_per_step;   // at least 1
    int              loop;             // non-zero: repeat; 0: hold the last entry
    int              start_tic;        // tic of sequence entry 0
    int              stopped;          // 1: frozen on the frame shown
    animation_frame* frames;
    unsigned char*   custom_frame;     // chain of frame 0's size, made by the first begin; or none
    int*             sequence;         // frame index per step, each 0..frame_count-1
};

struct texture_link {
    const char* name;     // interned: the link file's data name
    const char* target;   // the name it resolves to, or none
};

extern vector animated_textures;   // animated_texture* entries
extern vector texture_links;       // texture_link entries; kept until exit

// Both read from the stream just after the file's first word and leave it
// open for the caller; 0 when the file is refused.
GLuint load_animated_texture(stream* s, int wrap_flags);
// Closes the stream, then loads the target: the result of that load.
GLuint follow_texture_link(stream* s, const char* name);

void purge_animated_textures(void);   // frees the animations whose texture is gone
void free_animation_caches(void);     // at exit, after every animation is freed
int  is_texture_cached(GLuint id);

// The frame index a sequence shows at a tic.
int get_animation_frame(const animated_texture* a, int tic);

// The "over" compositing of one RGBA pixel onto another.
void composite_pixel_over(unsigned char destination[4], const unsigned char source[4]);

// Removes element index, keeping the order of the others.
void remove_vector_item(vector* v, int index);

// 1 when a name read from a file may be opened: an "@" data name, perhaps
// after a "!" (the
// streams refuse unsafe ones). Logs the refusal otherwise.
int is_data_name_from_file(const char* name);
