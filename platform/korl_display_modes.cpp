// The display-mode list of the main display and the choice of a fullscreen
// mode. The list and the choice are pure functions over mode lists; only
// korl_get_display_modes asks the window system.
#include "platform/korl_local.h"

#include "platform/korl_log.h"

#include <SDL2/SDL.h>
#include <stdlib.h>
#include <string.h>

static bool is_accepted_depth(int bits) {
    return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

int build_display_mode_list(const found_mode* current, const found_mode* modes, int count,
                            display_mode* out) {
    int n = 0;
    if (current) {
        if (is_accepted_depth(current->bits_per_pixel)) {
            out[n++] = {current->width, current->height, current->bits_per_pixel};
            korl_log("Registry mode is %dx%dx%d@%dhz\n", current->width, current->height,
                     current->bits_per_pixel, current->refresh_rate);
        } else {
            korl_log("Registry mode is %dx%dx%d@%dhz (ignored)\n", current->width, current->height,
                     current->bits_per_pixel, current->refresh_rate);
        }
    }
    for (int i = 0; i < count; i++) {
        const found_mode& m = modes[i];
        if (!is_accepted_depth(m.bits_per_pixel)) {
            korl_log("Found mode %dx%dx%d@%dhz (ignored)\n", m.width, m.height, m.bits_per_pixel,
                     m.refresh_rate);
            continue;
        }
        bool listed = false;
        for (int j = 0; j < n && !listed; j++)
            listed = out[j].width == m.width && out[j].height == m.height &&
                     out[j].bits_per_pixel == m.bits_per_pixel;
        if (listed)
            continue;
        out[n++] = {m.width, m.height, m.bits_per_pixel};
        korl_log("Found mode %dx%dx%d@%dhz\n", m.width, m.height, m.bits_per_pixel, m.refresh_rate);
    }
    out[n] = {0, 0, 0};
    return n;
}

// The listed mode that covers the asked size with the least excess, the
// earliest on a tie, so that the desktop mode (listed first) wins ties.
int choose_fullscreen_mode(const display_mode* list, int desktop_width, int desktop_height,
                           int width, int height, int* mode_width, int* mode_height) {
    *mode_width = desktop_width;
    *mode_height = desktop_height;
    if (width == 0 || height == 0)
        return 0;
    int best_excess = -1;
    for (const display_mode* m = list; m && m->width; m++) {
        if (m->width < width || m->height < height)
            continue;
        int excess = m->width + m->height - width - height;
        if (best_excess < 0 || excess < best_excess) {
            best_excess = excess;
            *mode_width = m->width;
            *mode_height = m->height;
        }
    }
    return *mode_width != desktop_width || *mode_height != desktop_height;
}

// The game draws in physical pixels; the window system must not scale the
// window behind its back. Hints only act before the video side starts.
void disable_display_scaling(void) {
    static bool done;
    if (done)
        return;
    done = true;
    if (SDL_SetHint(SDL_HINT_VIDEO_HIGHDPI_DISABLED, "1"))
        korl_log("Display scaling disabled via SDL_HINT_VIDEO_HIGHDPI_DISABLED\n");
    else
        korl_log("Failed to disable display scaling\n");
}

// The video side stays up once started, for the whole run: stopping it
// unloads the OpenGL driver, and each window opened later (the tests open
// many) would load it afresh.
int start_video(void) {
    if (SDL_WasInit(SDL_INIT_VIDEO))
        return 1;
    // The close box must reach the game as an event, never end SDL by itself.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        korl_log("Can't open a window: %s\n", SDL_GetError());
        return 0;
    }
    // With no display SDL falls back to drivers that draw nowhere: a game
    // nobody can see would run on unnoticed. Only an explicit request for
    // one of them (SDL_VIDEODRIVER) is honoured.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    if (driver && (!strcmp(driver, "offscreen") || !strcmp(driver, "dummy") || !strcmp(driver, "evdev")) &&
        !(asked && strstr(asked, driver))) {
        korl_log("Can't open a window: no display (only the \"%s\" video driver)\n", driver);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return 0;
    }
    return 1;
}

static display_mode* mode_list;
static display_mode no_modes[1];

static found_mode to_found_mode(const SDL_DisplayMode& m) {
    return {m.w, m.h, (int)SDL_BITSPERPIXEL(m.format), m.refresh_rate};
}

const display_mode* korl_get_display_modes(void) {
    disable_display_scaling();
    if (mode_list)
        return mode_list;
    if (!start_video()) {
        korl_log("Can't read display modes: %s\n", SDL_GetError());
        return no_modes;
    }
    int count = SDL_GetNumDisplayModes(0);
    if (count < 0)
        count = 0;
    found_mode* found = (found_mode*)malloc(sizeof *found * (count + 1));
    display_mode* list = (display_mode*)malloc(sizeof *list * (count + 2));
    if (!found || !list) {
        free(found);
        free(list);
        return nullptr;
    }
    int kept = 0;
    for (int i = 0; i < count; i++) {
        SDL_DisplayMode m;
        if (SDL_GetDisplayMode(0, i, &m) == 0)
            found[kept++] = to_found_mode(m);
    }
    SDL_DisplayMode desktop;
    found_mode current;
    bool have_current = SDL_GetDesktopDisplayMode(0, &desktop) == 0;
    if (have_current)
        current = to_found_mode(desktop);
    build_display_mode_list(have_current ? &current : nullptr, found, kept, list);
    free(found);
    mode_list = list;
    return mode_list;
}
