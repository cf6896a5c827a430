/*
 * Turns display modes into menu options and clamps window sizes to the desktop. One pass counts
 * the matching modes and a second fills them in, so a single block holds everything. The list owns
 * that block until it is freed.
 */
#include "app/video_modes.h"

#include "core/math_helpers.h"
#include "core/memory.h"
#include "platform/korl_window.h"

#include <stdio.h>
#include <string.h>

static const int FIXED_OPTIONS = 2;

static bool is_list_end(const display_mode& m) {
    return !m.width && !m.height && !m.bits_per_pixel;
}

void fit_window_size(const display_mode* modes, int* width, int* height) {
    int widest = MAX_WINDOW_SIDE, tallest = MAX_WINDOW_SIDE;
    // A desktop below either minimum is ignored, which keeps the clamp's lower bound under its
    // upper: 300x200 leaves both limits at 16384.
    if (modes && !is_list_end(modes[0]) && modes[0].width >= MIN_WINDOW_WIDTH && modes[0].height >= MIN_WINDOW_HEIGHT) {
        widest = modes[0].width;
        tallest = modes[0].height;
    }
    *width = clamp_int(*width, MIN_WINDOW_WIDTH, widest);
    *height = clamp_int(*height, MIN_WINDOW_HEIGHT, tallest);
}

void build_video_modes(const display_mode* modes, video_mode_list* out) {
    int depth = modes && !is_list_end(modes[0]) ? modes[0].bits_per_pixel : 0;
    int count = FIXED_OPTIONS;
    // A depth of 0 stops the loop before modes is read, so a null or empty list yields just the
    // two fixed options.
    for (int i = 0; depth && !is_list_end(modes[i]); i++)
        if (modes[i].bits_per_pixel == depth)
            count++;

    // Sizes first (ints), then the text pointers, then the texts themselves.
    size_t size_bytes = sizeof(int[2]) * count;
    size_t pointer_bytes = sizeof(const char*) * count;
    char* block = (char*)xmalloc(int(size_bytes + pointer_bytes) + VIDEO_MODE_TEXT_SIZE * count);
    out->block = block;
    out->count = count;
    out->sizes = (int(*)[2])block;
    out->texts = (const char**)(block + size_bytes);
    char* text = block + size_bytes + pointer_bytes;

    out->texts[VIDEO_MODE_DEFAULT_FULLSCREEN] = "Default Fullscreen";
    out->texts[VIDEO_MODE_WINDOWED] = "Windowed";
    memset(out->sizes, 0, sizeof(int[2]) * FIXED_OPTIONS);
    int n = FIXED_OPTIONS;
    // Must select exactly the modes counted above, or the writes overrun the block.
    for (int i = 0; depth && !is_list_end(modes[i]); i++) {
        if (modes[i].bits_per_pixel != depth)
            continue;
        snprintf(text, VIDEO_MODE_TEXT_SIZE, "%dx%d", modes[i].width, modes[i].height);
        out->texts[n] = text;
        out->sizes[n][0] = modes[i].width;
        out->sizes[n][1] = modes[i].height;
        text += VIDEO_MODE_TEXT_SIZE;
        n++;
    }
}

void free_video_modes(video_mode_list* list) {
    // The sizes, pointers and formatted texts lie inside the block; clearing the list drops the
    // pointers to them.
    free_memory(list->block);
    memset(list, 0, sizeof *list);
}
