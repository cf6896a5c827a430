// Number plates: the rider's number drawn on the processor with the digit
// fonts into a 128 x 128 RGBA texture in the plate colours of the bike skin.
//
// The digits are centred; a number too wide for the plate (more than 9/8 of
// its width) uses the condensed digits when they are loaded, else it is cut
// at the edges. The outermost ring of texels of every mip level is
// transparent white, so a clamped plate never bleeds into its neighbours.
#pragma once

static const int NUMBER_PLATE_SIZE = 128;   // pixels per side of a rider's plate

// Composites the text into level 0 of the destination with the digit
// fonts' pixels, in the colour given (channels 0..1).
void render_number_string(unsigned char* pixels, int width, int height, float red, float green,
                          float blue, float alpha, const char* text);
// The plate's RGBA mip chain (the caller frees it with free_memory).
unsigned char* build_number_plate(const char* text, int width, int height,
                                  const unsigned char background[3], const unsigned char foreground[3]);
unsigned create_number_texture(const char* text, int width, int height,
                               const unsigned char background[3], const unsigned char foreground[3]);
