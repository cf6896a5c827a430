// Loading the three fonts from their pictures: the main font becomes a
// texture, the digit fonts stay pixels for the number plates.
#include "gfx/font.h"

#include "core/memory.h"
#include "core/message_log.h"
#include "gfx/image.h"
#include "gfx/texture_create.h"

#include <GL/gl.h>
#include <initializer_list>
#include <stdio.h>

static const char* const MAIN_FONT_CHARACTERS =
    "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
static const char* const DIGITS = "0123456789";

int load_font(font* f, const char* picture_name, const char* characters) {
    clear_font(f);
    unsigned char* pixels = 0;
    int width = 0, height = 0;
    if (!read_rgba_image(picture_name, &pixels, &width, &height)) {
        char line[600];
        // The precision caps the name at 512 characters; with 17 before it, the closing quote and
        // the terminator, the line needs at most 531 bytes of the 600.
        snprintf(line, sizeof line, "Can't open font '%.512s'", picture_name);
        log_message(line);
        return 0;
    }
    // Cutting comes before the levels are built because it turns the separator marks transparent
    // in level 0; the other way round their colour would blend into the smaller levels.
    cut_font_glyphs(f, pixels, width, height, characters);
    build_mips_rgba(pixels, width, height);
    f->pixels = pixels;
    return 1;
}

void load_fonts(void) {
    if (load_font(&main_font, "@font.png", MAIN_FONT_CHARACTERS)) {
        main_font.texture = create_texture(main_font.pixels, main_font.width, main_font.height, 4);
        free_memory(main_font.pixels);
        // Cleared because free_fonts frees whatever pointer is still held here, which would free
        // the block twice.
        main_font.pixels = 0;
    }
    load_font(&number_font, "@numbers.png", DIGITS);
    load_font(&condensed_number_font, "@numbers-condensed.png", DIGITS);
}

// The GL context must still be current if a texture is held.
void free_fonts(void) {
    for (font* f : {&main_font, &number_font, &condensed_number_font}) {
        if (f->texture)
            glDeleteTextures(1, &f->texture);
        f->texture = 0;
        free_memory(f->pixels);
        f->pixels = 0;
    }
}
