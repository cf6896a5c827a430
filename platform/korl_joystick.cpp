// Joysticks, wheels and pedals as input devices: their buttons become
// time-stamped events, their axes are read by name. With the option
// "dinputsticksonly" off the mouse joins them as a device whose axes are
// relative: each read gives the motion since the previous one.
//
// A stick's axes are read when asked for. Its buttons come as the window
// system's button events, each stamped with the time the window system saw
// the change (its own stamp, turned into our clock by how long the event
// waited), not the time the game fetched it, which may be a tic later. The
// mouse as a device is polled: a poll pushes an event, stamped then, for each
// button that changed since the previous poll.
#include "platform/korl_local.h"

#include "platform/korl_log.h"
#include "platform/korl_time.h"

#include <SDL2/SDL.h>
#include <initializer_list>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

const int MAX_DEVICE_AXES = 100;
// A button name carries its index in one byte, so a device keeps at most 256
// buttons; more could never be bound.
const int MAX_DEVICE_BUTTONS = 256;
// Device names are parsed back from bindings with a 63-character field; the
// base name leaves room for a "#nn" suffix.
const int MAX_DEVICE_BASE_NAME = 59;
const int MAX_DEVICE_NAME = 64;
const int RELATIVE_AXES = 2;   // flag: the device's axes report motion, not position
const int MOUSE_AXES = 3;      // x, y, wheel
const int MOUSE_BUTTONS = 3;   // left, right, middle

struct joystick_device {
    input_device  base;
    SDL_Joystick* joystick;                              // none for the mouse
    int           flags;                                 // RELATIVE_AXES
    int           stick_axes;                            // absolute axes of the stick, then 2 per ball
    int           axis_values[MAX_DEVICE_AXES];
    uint8_t       buttons_now[MAX_DEVICE_BUTTONS];       // the mouse's, as the pump saw them
    uint8_t       previous_buttons[MAX_DEVICE_BUTTONS];
    char          name[MAX_DEVICE_NAME];
};

static joystick_device* as_joystick(input_device* device) {
    return (joystick_device*)device;
}

static void take_stick_button_events(korl_window* window);

// Reads the whole state: axes into the value table (motion added for
// relative axes); a stick's button changes from their events, the mouse's
// as an event for each button that changed.
static void read_joystick(joystick_device* j) {
    if (j->joystick) {
        take_stick_button_events(j->base.window);
        for (int i = 0; i < j->base.axis_count && i < j->stick_axes; i++) {
            int value = SDL_JoystickGetAxis(j->joystick, i);
            j->axis_values[i] = value < -32767 ? -32767 : value;
        }
        // A ball hands out its x and y motion together and then forgets
        // both, so each ball is read once for its pair of axes.
        for (int i = j->stick_axes; i < j->base.axis_count; i += 2) {
            int motion[2] = {0, 0};
            SDL_JoystickGetBall(j->joystick, (i - j->stick_axes) / 2, &motion[0], &motion[1]);
            for (int k = 0; k < 2 && i + k < j->base.axis_count; k++) {
                if (j->flags & RELATIVE_AXES)
                    j->axis_values[i + k] += motion[k];
                else
                    j->axis_values[i + k] = motion[k];
            }
        }
        return;
    }
    for (int b = 0; b < j->base.button_count; b++) {
        if (j->buttons_now[b] != j->previous_buttons[b]) {
            j->previous_buttons[b] = j->buttons_now[b];
            push_event(j->base.window, j->base.id | b, j->buttons_now[b]);
        }
    }
}

static int joystick_enable(input_device*) { return 1; }
static int joystick_open_axes(input_device*) { return 1; }
static void joystick_close_axes(input_device*) {}
static void joystick_poll(input_device* device) { read_joystick(as_joystick(device)); }

static int joystick_read_axis(input_device* device, int index) {
    joystick_device* j = as_joystick(device);
    read_joystick(j);
    int value = j->axis_values[index];
    if (j->flags & RELATIVE_AXES)
        j->axis_values[index] = 0;
    return value;
}

static void joystick_free(input_device* device) {
    joystick_device* j = as_joystick(device);
    korl_log("Killing %s\n", j->name);
    if (j->joystick)
        SDL_JoystickClose(j->joystick);
    if (device->window->mouse_device == device)
        device->window->mouse_device = nullptr;
    free(j);
}

static const input_device_ops JOYSTICK_OPS = {
    joystick_enable, joystick_open_axes, joystick_close_axes, joystick_read_axis, joystick_poll, joystick_free,
};

static joystick_device* find_stick(korl_window* window, SDL_JoystickID instance) {
    for (input_device* device = window->devices; device; device = device->next) {
        if (device->ops != &JOYSTICK_OPS) continue;
        joystick_device* j = as_joystick(device);
        if (j->joystick && SDL_JoystickInstanceID(j->joystick) == instance) return j;
    }
    return nullptr;
}

void note_joystick_button(korl_window* window, int instance, int button, int down, uint32_t sdl_ticks) {
    joystick_device* j = find_stick(window, (SDL_JoystickID)instance);
    if (!j || button < 0 || button >= j->base.button_count) return;
    uint8_t now = down ? 1 : 0;
    if (j->previous_buttons[button] == now) return;
    j->previous_buttons[button] = now;
    if (!j->base.buttons_in_use) return;
    // How long the event waited in the window system's queue, on its own
    // clock; unsigned, so that its wrap after 49 days does no harm.
    uint32_t waited = (uint32_t)SDL_GetTicks() - sdl_ticks;
    int64_t stamp = korl_get_milliseconds() - (int64_t)waited;
    if (stamp < 0) stamp = 0;
    push_timed_event(window, j->base.id | button, now, (int)(stamp / 1000), (int)(stamp % 1000) * 1000);
}

// The sticks' button changes that wait in the window system's queue go to
// their devices now, leaving every other event queued for the window.
static void take_stick_button_events(korl_window* window) {
    SDL_JoystickUpdate();
    SDL_Event events[32];
    int n;
    while ((n = SDL_PeepEvents(events, 32, SDL_GETEVENT, SDL_JOYBUTTONDOWN, SDL_JOYBUTTONUP)) > 0)
        for (int i = 0; i < n; i++)
            note_joystick_button(window, events[i].jbutton.which, events[i].jbutton.button,
                                 events[i].type == SDL_JOYBUTTONDOWN, events[i].jbutton.timestamp);
}

// The device name is the product name without spaces and dots, made
// unique in the list with "#2", "#3", ...
static void make_device_name(korl_window* window, const char* product, char* name) {
    int n = 0;
    for (const char* p = product; *p && n < MAX_DEVICE_BASE_NAME; p++)
        if (*p != ' ' && *p != '.')
            name[n++] = *p;
    name[n] = 0;
    for (int suffix = 2; find_device(window, name) && suffix < 100; suffix++)
        snprintf(name + n, MAX_DEVICE_NAME - n, "#%d", suffix);
}

static joystick_device* new_device(korl_window* window, const char* product) {
    joystick_device* j = (joystick_device*)calloc(1, sizeof *j);
    if (!j) {
        korl_log("Out of memory\n");
        return nullptr;
    }
    make_device_name(window, product, j->name);
    j->base.name = j->name;
    j->base.id = make_device_id(window, j->name);
    j->base.ops = &JOYSTICK_OPS;
    return j;
}

// Returns 0 only when the enumeration must stop (out of memory).
// A device with more axes or buttons than a device record holds keeps the
// first ones; says which is the first one left out.
static int cap_device_count(int count, int most, const char* plural, const char* singular, const char* label) {
    if (count <= most)
        return count;
    korl_log("Wow! This thing has a lot of %s!\nThe first ignored %s is called \"%s %d\"\n", plural, singular,
             label, most);
    return most;
}

static int add_joystick(korl_window* window, int index) {
    const char* product = SDL_JoystickNameForIndex(index);
    if (!product)
        product = "Joystick";
    // The window system knows one name, both the instance's and the product's.
    korl_log("%s (%s)\n", product, product);
    joystick_device* j = new_device(window, product);
    if (!j)
        return 0;
    j->joystick = SDL_JoystickOpen(index);
    if (!j->joystick) {
        korl_log("Can't create \"%s\"\n", j->name);
        free(j);
        return 1;
    }
    int stick_axes = SDL_JoystickNumAxes(j->joystick);
    int balls = SDL_JoystickNumBalls(j->joystick);
    int buttons = SDL_JoystickNumButtons(j->joystick);
    if (stick_axes < 0 || balls < 0 || buttons < 0) {
        korl_log("Can't get device caps\n");
        SDL_JoystickClose(j->joystick);
        free(j);
        return 1;
    }
    int axes = stick_axes + 2 * balls;
    if (axes == 0 && buttons == 0) {
        korl_log("Ignoring Dunsel device\n");
        SDL_JoystickClose(j->joystick);
        free(j);
        return 1;
    }
    korl_log("%d axes, %d keys\n", axes, buttons);
    axes = cap_device_count(axes, MAX_DEVICE_AXES, "axes", "axis", "Axis");
    if (stick_axes > axes)
        stick_axes = axes;
    buttons = cap_device_count(buttons, MAX_DEVICE_BUTTONS, "buttons", "button", "Button");
    j->stick_axes = stick_axes;
    j->base.axis_count = axes;
    j->base.button_count = buttons;
    // Stick axes report positions, trackballs motion; the first axis decides.
    bool relative = stick_axes == 0 && axes > 0;
    if (relative)
        j->flags |= RELATIVE_AXES;
    for (int i = 0; i < axes; i++) {
        bool this_relative = i >= stick_axes;
        korl_log("axis %d is %s\n", i, this_relative ? "relative" : "absolute");
        if (this_relative != relative)
            korl_log("'%s' has both absolute and relative axes\n", j->name);
    }
    if (!relative) {
        for (int i = 0; i < axes; i++) {
            char axis_name[256];
            snprintf(axis_name, sizeof axis_name, "%.200s axis %d", j->name, i);
            korl_log("Adding axis \"%s\"\n", axis_name);
            add_axis_name(window, axis_name);
        }
    }
    // The first state read sets the baseline, so buttons already held when
    // the device appears do not come out as presses.
    SDL_JoystickUpdate();
    for (int b = 0; b < buttons; b++)
        j->previous_buttons[b] = SDL_JoystickGetButton(j->joystick, b) ? 1 : 0;
    add_device(window, &j->base);
    return 1;
}

static int add_mouse(korl_window* window) {
    korl_log("%s (%s)\n", "Mouse", "Mouse");
    joystick_device* j = new_device(window, "Mouse");
    if (!j)
        return 0;
    j->flags = RELATIVE_AXES;
    j->base.axis_count = MOUSE_AXES;
    j->base.button_count = MOUSE_BUTTONS;
    korl_log("%d axes, %d keys\n", MOUSE_AXES, MOUSE_BUTTONS);
    for (int i = 0; i < MOUSE_AXES; i++)
        korl_log("axis %d is %s\n", i, "relative");
    add_device(window, &j->base);
    window->mouse_device = &j->base;
    return 1;
}

void note_mouse_motion(korl_window* window, int dx, int dy, int wheel) {
    if (!window->mouse_device)
        return;
    joystick_device* j = as_joystick(window->mouse_device);
    j->axis_values[0] += dx;
    j->axis_values[1] += dy;
    j->axis_values[2] += wheel;
}

void note_mouse_button(korl_window* window, int button, int down) {
    if (!window->mouse_device || button < 0 || button >= MOUSE_BUTTONS)
        return;
    as_joystick(window->mouse_device)->buttons_now[button] = down ? 1 : 0;
}

static const char* const JOYSTICK_ALIASES[][2] = {
    {"mouse-x", "Mouse.axis[0]"},          {"mouse-y", "Mouse.axis[1]"},
    {"mouse-left", "Mouse.key[0]"},        {"mouse-right", "Mouse.key[1]"},
    {"mouse-middle", "Mouse.key[2]"},      {"joystick-a-x", "Joystick1.axis[0]"},
    {"joystick-a-y", "Joystick1.axis[1]"}, {"joystick-a-1", "Joystick1.key[0]"},
    {"joystick-a-2", "Joystick1.key[1]"},  {"joystick-b-x", "Joystick2.axis[0]"},
    {"joystick-b-y", "Joystick2.axis[1]"}, {"joystick-b-1", "Joystick2.key[0]"},
    {"joystick-b-2", "Joystick2.key[1]"},
};

// Every millisecond the thread has the window system read the sticks, which
// queues each button change as an event stamped then. The window system
// locks its stick state against the other thread's reads.
static const int STICK_READ_MS = 1;

static void* read_sticks(void* data) {
    korl_window* window = (korl_window*)data;
    while (!__atomic_load_n(&window->stick_reader_stop, __ATOMIC_ACQUIRE)) {
        SDL_JoystickUpdate();
        SDL_Delay(STICK_READ_MS);
    }
    return nullptr;
}

static void start_stick_reader(korl_window* window) {
    bool any_stick = false;
    for (input_device* device = window->devices; device; device = device->next)
        any_stick = any_stick || (device->ops == &JOYSTICK_OPS && as_joystick(device)->joystick);
    if (!any_stick) return;
    __atomic_store_n(&window->stick_reader_stop, 0, __ATOMIC_RELEASE);
    window->stick_reader_running = pthread_create(&window->stick_reader, nullptr, read_sticks, window) == 0;
    if (!window->stick_reader_running) korl_log("Can't create thread\n");
}

void stop_stick_reader(korl_window* window) {
    if (!window->stick_reader_running) return;
    __atomic_store_n(&window->stick_reader_stop, 1, __ATOMIC_RELEASE);
    pthread_join(window->stick_reader, nullptr);
    window->stick_reader_running = 0;
}

int open_joysticks(korl_window* window) {
    if (!korl_get_option_bool("dinput", 1)) {
        korl_log("DirectInput disabled\n");
        return 0;
    }
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
        korl_log("%s\n", SDL_GetError());
        korl_log("Can't open direct input library\n");
        return 0;
    }
    korl_log("Creating DirectInput object\n");
    window->joysticks_open = 1;
    // Button changes come as events with their stamps; the axes are read
    // when asked for, so their events would only fill the queue.
    SDL_JoystickEventState(SDL_ENABLE);
    for (Uint32 type : {SDL_JOYAXISMOTION, SDL_JOYBALLMOTION, SDL_JOYHATMOTION}) SDL_EventState(type, SDL_IGNORE);
    korl_log("DirectInput roll call...\n");
    bool sticks_only = korl_get_option_bool("dinputsticksonly", 1);
    bool going = sticks_only || add_mouse(window);
    int count = SDL_NumJoysticks();
    for (int i = 0; going && i < count; i++)
        going = add_joystick(window, i);
    korl_log("End of DirectInput roll call\n");
    for (const auto& alias : JOYSTICK_ALIASES)
        add_alias(alias[0], alias[1]);
    start_stick_reader(window);
    return 1;
}

void close_joysticks(korl_window* window) {
    if (!window->joysticks_open)
        return;
    window->joysticks_open = 0;
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

// Virtual joysticks for the tests, attached before a window opens.
const int MAX_TEST_JOYSTICKS = 8;
static SDL_Joystick* test_joysticks[MAX_TEST_JOYSTICKS];
static int test_joystick_count;

int attach_test_joystick(const char* name, int axes, int buttons) {
    if (test_joystick_count >= MAX_TEST_JOYSTICKS || SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
        return -1;
    SDL_VirtualJoystickDesc desc;
    memset(&desc, 0, sizeof desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
    desc.naxes = (Uint16)axes;
    desc.nbuttons = (Uint16)buttons;
    desc.name = name;
    int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) {
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        return -1;
    }
    test_joysticks[test_joystick_count++] = SDL_JoystickOpen(index);
    return index;
}

static SDL_Joystick* find_test_joystick(int device_index) {
    SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device_index);
    for (int i = 0; i < test_joystick_count; i++)
        if (test_joysticks[i] && SDL_JoystickInstanceID(test_joysticks[i]) == id)
            return test_joysticks[i];
    return nullptr;
}

void set_test_joystick_button(int device_index, int button, int down) {
    SDL_Joystick* j = find_test_joystick(device_index);
    if (j)
        SDL_JoystickSetVirtualButton(j, button, down ? SDL_PRESSED : SDL_RELEASED);
}

void set_test_joystick_axis(int device_index, int axis, int value) {
    SDL_Joystick* j = find_test_joystick(device_index);
    if (j)
        SDL_JoystickSetVirtualAxis(j, axis, (Sint16)value);
}

void detach_test_joysticks(void) {
    while (test_joystick_count > 0) {
        SDL_Joystick* j = test_joysticks[--test_joystick_count];
        if (j) {
            SDL_JoystickID id = SDL_JoystickInstanceID(j);
            SDL_JoystickClose(j);
            for (int i = 0; i < SDL_NumJoysticks(); i++)
                if (SDL_JoystickGetDeviceInstanceID(i) == id)
                    SDL_JoystickDetachVirtual(i);
        }
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
}
