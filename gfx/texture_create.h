// Making OpenGL textures from mip chains, and sizing them: power-of-two
// resampling and the detail reduction that drops top levels of large
// textures, either because the texture detail setting asks for it or because
// the next level, upsampled, would reproduce the level anyway.
#pragma once
#include <GL/gl.h>

static const int TEXTURE_REPEAT_H = 1;      // horizontal wrap repeats, else clamps
static const int TEXTURE_REPEAT_V = 2;      // vertical wrap repeats
static const int TEXTURE_COMPRESS = 4;      // driver-compressed storage (OpenGL 2 and later)
static const int TEXTURE_LEVEL0_ONLY = 8;   // no mip levels uploaded

static const int NO_PIXEL_LIMIT = 0x7fffffff;         // fit_image without a limit
static const int SMALLEST_REDUCED_PIXELS = 16384;     // fit_image never drops a level this small
static const int FORCED_REDUCTION_SIDE = 128;         // forced levels stop once a side is this small
static const int PREDICTED_REDUCTION_SIDE = 16;       // the prediction test stops once both sides are this small
static const int PREDICTION_TOLERANCE = 4;            // per channel, for a level to count as reproduced

// Bytes of texture levels uploaded for the textures used in this load epoch.
extern unsigned texture_memory;

GLuint create_texture_ex(const unsigned char* pixels, int width, int height, int bytes_per_pixel, int flags);
GLuint create_texture(const unsigned char* pixels, int width, int height, int bytes_per_pixel);
GLuint create_texture_no_mips(const unsigned char* pixels, int width, int height, int bytes_per_pixel);

// Makes a chain power-of-two sized (each side the largest power of two not
// above it) and drops top levels while a level has more than
// SMALLEST_REDUCED_PIXELS and forced levels remain or it exceeds the limit.
// May replace the block (the old one is freed) and updates the three values.
void fit_image(unsigned char** pixels, int* width, int* height, int bytes_per_pixel, int pixel_limit,
               int forced_levels);

// Power-of-two resampling (to the smallest power of two at least half of
// each side), forced and predicted reduction, then create_texture_ex. Logs
// "%.64s reduced to %dx%d (originally %dx%d)" when a name is given and the
// prediction dropped levels. The caller keeps the pixels.
GLuint create_texture_reduced(const unsigned char* pixels, int width, int height, int bytes_per_pixel,
                              int forced_levels, int flags, const char* name);

// The pieces of the above that need no GL.

int is_power_of_two(int side);
int get_fitted_side(int side);     // the largest power of two not above side
int get_reduced_side(int side);    // the smallest power of two at least half of side (1 and 2 give 1)

// A new chain of new_width x new_height, level 0 by nearest sampling of
// level 0 of the source, its lower levels built from it.
unsigned char* resample_mip_chain(const unsigned char* pixels, int width, int height, int bytes_per_pixel,
                                  int new_width, int new_height);

// 1 when the level after this one (right behind it in the chain), upsampled,
// reproduces this level within PREDICTION_TOLERANCE on every channel.
int is_level_predicted(const unsigned char* level, int width, int height, int bytes_per_pixel);

// Where the upload of a power-of-two chain starts after the forced and the
// predicted reduction.
struct texture_reduction {
    int level;              // first level uploaded
    int width, height;      // its size
    int predicted_levels;   // of those dropped, how many the prediction test dropped
};
texture_reduction plan_texture_reduction(const unsigned char* chain, int width, int height, int bytes_per_pixel,
                                         int forced_levels);

// The border colour of an RGB level: the most frequent colour of its
// outermost pixels in bins of 8 levels per channel, alpha 0.
void get_border_colour(const unsigned char* pixels, int width, int height, float colour[4]);
