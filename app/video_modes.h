// The Video Mode choice: its option texts and the window size of each
// option, built once at start-up from the display modes of the platform.
// Option 0 is full screen at the desktop size, option 1 a window of the
// xres by yres settings, then the modes of the desktop's colour depth.
#pragma once

struct display_mode;

static const int VIDEO_MODE_DEFAULT_FULLSCREEN = 0;
static const int VIDEO_MODE_WINDOWED = 1;
static const int VIDEO_MODE_TEXT_SIZE = 22;   // "%dx%d" of two ints and the end

struct video_mode_list {
    int          count;          // options
    const char** texts;          // count option texts
    int        (*sizes)[2];      // count {width, height}; 0 by 0 for the first two
    void*        block;          // the one allocation behind texts and sizes
};

// modes is ended by an all-zero entry, the desktop mode first; none counts
// as an empty list. The old list, if any, must have been freed.
void build_video_modes(const display_mode* modes, video_mode_list* out);

// The smallest window worth opening, and the largest when the desktop size
// is not known.
static const int MIN_WINDOW_WIDTH = 320;
static const int MIN_WINDOW_HEIGHT = 240;
static const int MAX_WINDOW_SIDE = 16384;
// The nearest window that can be opened for a configured size (xres, yres,
// --width, --height): a side that is not positive or below the minimum
// becomes the minimum, one wider or taller than the desktop (the first of
// modes, when known) the desktop's.
void fit_window_size(const display_mode* modes, int* width, int* height);
void free_video_modes(video_mode_list* list);
