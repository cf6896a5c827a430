// The window and its OpenGL context, the frame bracket, mode switches and
// the window-system pump that turns its events into ring events.
//
// The window system's events must be taken on the thread that made the
// window, so the main thread pumps them whenever it fetches an event, with
// or without the "threaded" option. A mode switch asked between pumps waits
// for the next one, the way a posted window message would.
#include "platform/korl_local.h"

#include "platform/korl_log.h"
#include "platform/korl_time.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#endif
#include <stdlib.h>
#include <string.h>

static int threaded_option = -1;   // read once, at the first open
static const char* no_axis_names[1];

// ------------------------------------------------------------- the record

korl_window* create_window_record(const char* title, int width, int height, int flags) {
    size_t title_size = strlen(title) + 1;
    korl_window* window = (korl_window*)calloc(1, sizeof *window + title_size);
    if (!window)
        return nullptr;
    char* title_copy = (char*)(window + 1);
    memcpy(title_copy, title, title_size);
    window->title = title_copy;
    window->client_width = width;
    window->client_height = height;
    window->colour_bits = flags & KORL_COLOUR_BITS_MASK;
    window->opening_thread = pthread_self();
    if (!(flags & KORL_FIXED_WINDOW))
        window->style |= STYLE_SWITCHABLE;
    if (threaded_option > 0)
        window->style |= STYLE_THREADED;
    pthread_mutex_init(&window->window_mutex, nullptr);
    pthread_mutex_init(&window->event_mutex, nullptr);
    return window;
}

void add_window_devices(korl_window* window) {
    open_joysticks(window);
    add_cursor_device(window);
    name_list* list = &window->axis_list;
    const char** names = (const char**)realloc(list->items, sizeof *names * (list->count + 1));
    if (names) {
        names[list->count] = nullptr;
        window->axis_names = names;
    } else {
        // Out of memory: an empty list still answers korl_get_axis_names.
        free(list->items);
        window->axis_names = no_axis_names;
    }
    list->items = nullptr;
    list->capacity = 0;
    add_alias("cursor-left", "Mouse Left");
    add_alias("cursor-middle", "Mouse Middle");
    add_alias("cursor-right", "Mouse Right");
    window->frame.reserved = 0;
}

void destroy_window_record(korl_window* window) {
    pthread_mutex_destroy(&window->window_mutex);
    pthread_mutex_destroy(&window->event_mutex);
    if (window->axis_names != no_axis_names)
        free(window->axis_names);
    free(window->axis_list.items);
    window->axis_names = nullptr;
    stop_stick_reader(window);
    if (window->devices) {
        korl_log("Closing input devices\n");
        close_devices(window);
    }
    close_joysticks(window);
    free(window);
}

korl_window* open_null_window(void) {
    korl_window* window = create_window_record("", 0, 0, 0);
    if (window)
        add_window_devices(window);
    return window;
}

// ----------------------------------------------------------- mode switches

static void set_busy(korl_window* window, int busy) {
    pthread_mutex_lock(&window->window_mutex);
    window->busy_flag = busy;
    pthread_mutex_unlock(&window->window_mutex);
}

static void set_client_size(korl_window* window, int width, int height) {
    pthread_mutex_lock(&window->window_mutex);
    window->client_width = width;
    window->client_height = height;
    pthread_mutex_unlock(&window->window_mutex);
}

static int get_desktop_size(korl_window* window, int* width, int* height) {
    int display = window->native ? SDL_GetWindowDisplayIndex(window->native) : 0;
    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(display < 0 ? 0 : display, &desktop) != 0) {
        *width = 640;
        *height = 480;
        return 0;
    }
    *width = desktop.w;
    *height = desktop.h;
    return 1;
}

// Chooses the mode for the asked size and switches the display to it, or
// back to the desktop mode when the choice is the desktop size.
static void set_fullscreen_mode(korl_window* window, int width, int height) {
    int desktop_width, desktop_height;
    int known = get_desktop_size(window, &desktop_width, &desktop_height);
    int mode_width, mode_height;
    int change = choose_fullscreen_mode(korl_get_display_modes(), desktop_width, desktop_height,
                                        width, height, &mode_width, &mode_height);
    window->mode_width = mode_width;
    window->mode_height = mode_height;
    int failed;
    if (change || !known) {
        SDL_DisplayMode wanted;
        memset(&wanted, 0, sizeof wanted);
        wanted.w = mode_width;
        wanted.h = mode_height;
        failed = SDL_SetWindowDisplayMode(window->native, &wanted) != 0 ||
                 SDL_SetWindowFullscreen(window->native, SDL_WINDOW_FULLSCREEN) != 0;
    } else {
        failed = SDL_SetWindowFullscreen(window->native, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    }
    if (failed)
        korl_log("Can't set display mode %dx%d: %s\n", mode_width, mode_height, SDL_GetError());
}

static void enter_fullscreen(korl_window* window, int width, int height) {
    if (!(window->style & STYLE_SWITCHABLE))
        return;
    set_busy(window, 1);
    window->style &= ~STYLE_FULLSCREEN;
    set_fullscreen_mode(window, width, height);
    SDL_SetWindowPosition(window->native, 0, 0);
    SDL_ShowWindow(window->native);
    window->style |= STYLE_FULLSCREEN;
    set_busy(window, 0);
}

static void enter_windowed(korl_window* window, int width, int height) {
    set_busy(window, 1);
    window->style &= ~STYLE_FULLSCREEN;
    if (window->style & STYLE_SWITCHABLE) {
        SDL_SetWindowFullscreen(window->native, 0);
        if (width == 0 || height == 0)
            get_desktop_size(window, &width, &height);
        SDL_SetWindowSize(window->native, width, height);
        SDL_SetWindowPosition(window->native, 0, 0);
        SDL_ShowWindow(window->native);
    }
    set_busy(window, 0);
}

int korl_set_window_mode(korl_window* window, int width, int height, int flags) {
    pthread_mutex_lock(&window->window_mutex);
    window->pending_mode = {1, width, height, flags};
    pthread_mutex_unlock(&window->window_mutex);
    return 1;
}

static void do_mode_request(korl_window* window) {
    pthread_mutex_lock(&window->window_mutex);
    mode_request request = window->pending_mode;
    window->pending_mode.asked = 0;
    pthread_mutex_unlock(&window->window_mutex);
    if (!request.asked)
        return;
    if (request.flags & KORL_FULLSCREEN)
        enter_fullscreen(window, request.width, request.height);
    else
        enter_windowed(window, request.width, request.height);
}

// ---------------------------------------------------------------- opening

static int read_threaded_option(void) {
    if (threaded_option < 0) {
        korl_get_option_bool("fullscreen", 0);   // read for the log's sake; the open flags decide
        threaded_option = korl_get_option_bool("threaded", 0);
        korl_log("Options:\n");
        korl_log("%10s [%s]\n", "threaded:", threaded_option ? "on" : "off");
    }
    return threaded_option;
}

// Where the window lives in X, for asking the server where the pointer is.
static void note_x_window(korl_window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window->native, &info))
        return;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11) {
        window->x_display = info.info.x11.display;
        window->x_window = (unsigned long)info.info.x11.window;
        // Each X event reaches the pump ahead of what SDL made of it, so
        // that a key or button can be stamped with the server's time of it.
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    }
#endif
}

struct gl_request {
    int alpha_bits;
    int depth_bits;
    int stencil_bits;
    int accumulation_bits;
};

static void set_gl_attributes(int colour_bits, const gl_request* gl) {
    int red = 8, green = 8, blue = 8;
    if (colour_bits == 16) {
        red = 5, green = 6, blue = 5;
    } else if (colour_bits == 15) {
        red = 5, green = 5, blue = 5;
    } else if (colour_bits == 8) {
        red = 3, green = 3, blue = 2;
    }
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, red);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, green);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, blue);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, gl->alpha_bits);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, gl->depth_bits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, gl->stencil_bits);
    int accumulation = gl->accumulation_bits;
    int per_channel = accumulation >= 32 ? accumulation / 4 : accumulation / 3;
    SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, per_channel);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, per_channel);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, per_channel);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, accumulation >= 32 ? per_channel : 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // The drawing code is OpenGL 1.x with extensions: never a core profile.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
}

static korl_window* open_native_window(const char* title, int width, int height, int flags,
                                       const gl_request* gl) {
    korl_get_display_modes();
    read_threaded_option();
    korl_window* window = create_window_record(title, width, height, flags);
    if (!window)
        return nullptr;
    if (!start_video()) {
        korl_log("%s\n", SDL_GetError());
        korl_log_error("Can't create window!\n");
        destroy_window_record(window);
        return nullptr;
    }
    if (width == 0 || height == 0) {
        get_desktop_size(window, &width, &height);
        window->client_width = width;
        window->client_height = height;
    }
    Uint32 native_flags = 0;
    if (gl) {
        set_gl_attributes(window->colour_bits == 32 ? 24 : window->colour_bits, gl);
        native_flags |= SDL_WINDOW_OPENGL;
    }
    if (window->style & STYLE_SWITCHABLE)
        native_flags |= SDL_WINDOW_RESIZABLE;
    korl_log("Creating window\n");
    // The window system picks the pixel format as it makes an OpenGL window.
    if (gl)
        korl_log("Choosing pixel format\n");
    window->native = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                      width, height, native_flags);
    if (!window->native) {
        korl_log("%s\n", SDL_GetError());
        if (gl)
            korl_log("No suitable pixel formats found\n");
        else
            korl_log_error("Can't create window!\n");
        destroy_window_record(window);
        return nullptr;
    }
    window->native_id = SDL_GetWindowID(window->native);
    note_x_window(window);
    if (flags & KORL_FULLSCREEN) {
        set_busy(window, 1);
        set_fullscreen_mode(window, width, height);
        window->style |= STYLE_FULLSCREEN;
        set_busy(window, 0);
    }
    SDL_RaiseWindow(window->native);
    SDL_StartTextInput();
    add_window_devices(window);
    return window;
}

korl_window* korl_open_window(const char* title, int width, int height, int flags) {
    return open_native_window(title, width, height, flags, nullptr);
}

static void destroy_native_window(korl_window* window) {
    window->close_flag = 1;
    SDL_Window* native = window->native;
    bool fullscreen = window->style & STYLE_FULLSCREEN;
    destroy_window_record(window);
    if (!native)
        return;
    korl_log("Destroying window\n");
    if (fullscreen)
        SDL_SetWindowFullscreen(native, 0);
    SDL_DestroyWindow(native);
    korl_log("Window shutdown complete\n");
}

void korl_close_window(korl_window* window) {
    if (!window)
        return;
    destroy_native_window(window);
}

korl_window* korl_open_gl_window(const char* title, int width, int height, int flags,
                                 int alpha_bits, int depth_bits, int stencil_bits,
                                 int accumulation_bits) {
    gl_request gl = {alpha_bits, depth_bits, stencil_bits, accumulation_bits};
    korl_window* window = open_native_window(title, width, height, flags, &gl);
    if (!window)
        return nullptr;
    korl_log("Setting pixel format %d\n", (int)SDL_GetWindowPixelFormat(window->native));
    korl_log("Creating OpenGL context\n");
    window->gl_context = SDL_GL_CreateContext(window->native);
    if (!window->gl_context) {
        korl_log("%s\n", SDL_GetError());
        korl_log("Couldn't create OpenGL context\n");
        korl_close_window(window);
        return nullptr;
    }
    if (SDL_GL_MakeCurrent(window->native, window->gl_context) != 0) {
        korl_log("Can't make the OpenGL context current: %s\n", SDL_GetError());
        korl_close_gl_window(window);
        return nullptr;
    }
    SDL_GL_SetSwapInterval(0);
    return window;
}

void korl_close_gl_window(korl_window* window) {
    if (!window)
        return;
    if (window->gl_context) {
        korl_log("Deleting OpenGL context\n");
        SDL_GL_MakeCurrent(window->native, nullptr);
        SDL_GL_DeleteContext(window->gl_context);
        window->gl_context = nullptr;
    }
    korl_close_window(window);
}

int korl_make_gl_window_current(korl_window* window) {
    if (!window || !window->gl_context)
        return 0;
    return SDL_GL_MakeCurrent(window->native, window->gl_context) == 0;
}

// ----------------------------------------------------------------- frames

korl_frame* korl_begin_frame(korl_window* window) {
    if (!window || !window->gl_context)
        return nullptr;
    Uint32 state = SDL_GetWindowFlags(window->native);
    if (state & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN))
        return nullptr;
    pthread_mutex_lock(&window->window_mutex);
    if (window->busy_flag) {
        pthread_mutex_unlock(&window->window_mutex);
        return nullptr;
    }
    korl_frame* frame = &window->frame;
    frame->pixels = nullptr;
    frame->width = window->client_width;
    frame->height = window->client_height;
    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(window->native, &width, &height);
    if (width > 0 && height > 0) {
        frame->width = width;
        frame->height = height;
    }
    frame->pitch = 0;
    frame->reserved = 0;
    return frame;
}

int korl_end_frame(korl_window* window) {
    if (!window || !window->gl_context)
        return 0;
    SDL_GL_SwapWindow(window->native);
    pthread_mutex_unlock(&window->window_mutex);
    return 1;
}

// ------------------------------------------------------------ the pump

// Typed text arrives as UTF-8; the game's characters are Latin-1, so code
// points above 255 are not typed at all.
static void push_typed_text(korl_window* window, const char* text, int seconds, int microseconds) {
    const unsigned char* p = (const unsigned char*)text;
    while (*p) {
        int code_point;
        int length;
        if (*p < 0x80) {
            code_point = *p, length = 1;
        } else if ((*p & 0xe0) == 0xc0) {
            code_point = *p & 0x1f, length = 2;
        } else if ((*p & 0xf0) == 0xe0) {
            code_point = *p & 0x0f, length = 3;
        } else {
            code_point = *p & 0x07, length = 4;
        }
        int i = 1;
        for (; i < length && (p[i] & 0xc0) == 0x80; i++)
            code_point = code_point << 6 | (p[i] & 0x3f);
        p += i;
        if (i == length && code_point <= 0xff)
            push_timed_event(window, code_point, 1, seconds, microseconds);
    }
}

static const int MOUSE_DEVICE_BUTTON[4] = {-1, 0, 2, 1};   // left, middle, right as the mouse device counts them

static void handle_native_event(korl_window* window, const SDL_Event& e, int seconds, int microseconds) {
    switch (e.type) {
    case SDL_QUIT:
        push_timed_event(window, KORL_CLOSE_REQUEST, 1, seconds, microseconds);
        break;
    case SDL_WINDOWEVENT:
        if (e.window.windowID != window->native_id)
            break;
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
            push_timed_event(window, KORL_CLOSE_REQUEST, 1, seconds, microseconds);
        } else if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED && window->gl_context) {
            set_client_size(window, e.window.data1, e.window.data2);
            korl_log("WM_SIZE message %dx%d\n", e.window.data1, e.window.data2);
        }
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        int scan = get_scan_code(e.key.keysym.scancode);
        if (scan < 0)
            break;
        int down = e.type == SDL_KEYDOWN;
        push_timed_event(window, KORL_KEY_BASE + scan, down, seconds, microseconds);
        int typed = down ? get_typed_control(scan) : 0;
        if (typed)
            push_timed_event(window, typed, 1, seconds, microseconds);
        break;
    }
    case SDL_TEXTINPUT:
        push_typed_text(window, e.text.text, seconds, microseconds);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (e.button.button >= 1 && e.button.button <= 3) {
            int down = e.type == SDL_MOUSEBUTTONDOWN;
            push_timed_event(window, KORL_MOUSE_LEFT + e.button.button - 1, down, seconds, microseconds);
            note_mouse_button(window, MOUSE_DEVICE_BUTTON[e.button.button], down);
        }
        break;
    case SDL_MOUSEMOTION:
        note_mouse_motion(window, e.motion.xrel, e.motion.yrel, 0);
        break;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
        note_joystick_button(window, e.jbutton.which, e.jbutton.button, e.type == SDL_JOYBUTTONDOWN, e.jbutton.timestamp);
        break;
    case SDL_MOUSEWHEEL:
        note_mouse_motion(window, 0, 0, e.wheel.y * 120);
        break;
    default:
        break;
    }
}

// Oldest a key or button may be and still keep the X server's time of it.
static const int64_t MOST_INPUT_AGE_MS = 60000;

// The stamp of the X event SDL hands over ahead of the events it makes of
// it. A key or a mouse button keeps the server's time of it, as long as
// that reads as a time of this machine's clock: a server on this machine
// counts the same monotonic milliseconds, cut to 32 bits; a remote one, or
// an event sent by another program (stamped 0), does not, and is stamped
// with the pump's time. Anything else is stamped with the pump's time.
static int64_t get_x_event_stamp(const SDL_Event& e, int64_t pump_ms) {
#if defined(SDL_VIDEO_DRIVER_X11)
    if (e.syswm.msg->subsystem != SDL_SYSWM_X11)
        return pump_ms;
    const XEvent& x = e.syswm.msg->msg.x11.event;
    unsigned long time;
    if (x.type == KeyPress || x.type == KeyRelease)
        time = x.xkey.time;
    else if (x.type == ButtonPress || x.type == ButtonRelease)
        time = x.xbutton.time;
    else
        return pump_ms;
    const int64_t age = (int64_t)(uint32_t)((uint32_t)pump_ms - (uint32_t)time);
    return time != 0 && age <= MOST_INPUT_AGE_MS ? pump_ms - age : pump_ms;
#else
    (void)e;
    return pump_ms;
#endif
}

// A key or button is stamped when the window system got it, so that a
// press and release within one frame reach the tics they fall in; a key
// and the character it typed share their stamp. Elsewhere, and for every
// other event, the stamp is the pump's time: they all arrived before it.
static void pump_window(korl_window* window) {
    if (!window->native)
        return;
    do_mode_request(window);
    const int64_t pump_ms = korl_get_milliseconds();
    int64_t input_ms = pump_ms;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_SYSWMEVENT) {
            input_ms = get_x_event_stamp(e, pump_ms);
            continue;
        }
        const bool input = e.type == SDL_KEYDOWN || e.type == SDL_KEYUP || e.type == SDL_TEXTINPUT ||
                           e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP;
        const int64_t ms = input ? input_ms : pump_ms;
        handle_native_event(window, e, (int)(ms / 1000), (int)(ms % 1000) * 1000);
    }
}

int korl_get_event_until(korl_window* window, int* code, int* pressed, int seconds, int microseconds) {
    pump_window(window);
    if (pop_window_event_until(window, code, pressed, seconds, microseconds))
        return 1;
    poll_devices(window);
    return pop_window_event_until(window, code, pressed, seconds, microseconds);
}

int korl_get_timed_event(korl_window* window, int* code, int* pressed, int* seconds, int* microseconds) {
    pump_window(window);
    if (pop_window_event(window, code, pressed, seconds, microseconds))
        return 1;
    poll_devices(window);
    return pop_window_event(window, code, pressed, seconds, microseconds);
}

int korl_get_event(korl_window* window, int* code, int* pressed) {
    return korl_get_timed_event(window, code, pressed, nullptr, nullptr);
}

// --------------------------------------------------------------- the rest

void get_cursor_position(korl_window* window, int* x, int* y) {
    *x = 0;
    *y = 0;
    if (!window || !window->native)
        return;
    // The frame looks for the pointer before its tics fetch the events, so
    // the place its events left at the last pump is a frame old: a pointer
    // moved and clicked at once would click where it was. The X server
    // knows where it is now, inside the window or not.
#if defined(SDL_VIDEO_DRIVER_X11)
    if (window->x_display) {
        Window root, child;
        int root_x, root_y, window_x, window_y;
        unsigned int buttons;
        if (XQueryPointer((Display*)window->x_display, (Window)window->x_window, &root, &child, &root_x, &root_y,
                          &window_x, &window_y, &buttons)) {
            *x = window_x;
            *y = window_y;
        }
        return;
    }
#endif
    // Elsewhere the pending events are taken into the window system's
    // state now; they stay queued, in order, for the next pump.
    SDL_PumpEvents();
    // Over the window its own pointer events give the place; the global
    // state comes from raw device motion, which a pointer moved by software
    // (a warp, a test's pointer) never sends.
    if (SDL_GetMouseFocus() == window->native) {
        SDL_GetMouseState(x, y);
        return;
    }
    int global_x, global_y, window_x, window_y;
    SDL_GetGlobalMouseState(&global_x, &global_y);
    SDL_GetWindowPosition(window->native, &window_x, &window_y);
    *x = global_x - window_x;
    *y = global_y - window_y;
}

void* korl_get_window_handle(korl_window* window) {
    return window ? window->native : nullptr;
}

void korl_get_window_scale(int* x_scale, int* y_scale) {
    *x_scale = 1000;
    *y_scale = 1000;
}

void* korl_get_gl_proc_address(const char* name) {
    return SDL_GL_GetProcAddress(name);
}

void korl_request_close(korl_window* window) {
    if (!window)
        return;
    if (!window->native) {
        push_event(window, KORL_CLOSE_REQUEST, 1);
        return;
    }
    // The close box's own message, so that it takes the close box's way.
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    e.window.windowID = window->native_id;
    SDL_PushEvent(&e);
}

unsigned long get_test_native_id(korl_window* window) {
    return window ? window->x_window : 0;
}
