// The event ring, key names and their aliases, the interned names, the
// device list and the axes read by name. Nothing here needs a native window,
// so the null window runs all of it.
#include "platform/korl_local.h"

#include "platform/korl_log.h"
#include "platform/korl_time.h"

#include <SDL2/SDL_scancode.h>
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// ---------------------------------------------------------------- the ring

static bool is_later(const event_ring* ring, int slot, int seconds, int microseconds) {
    // Microseconds count only when the seconds are equal, so a stamp must arrive normalised, with
    // its microseconds below one million.
    if (ring->seconds[slot] != seconds)
        return ring->seconds[slot] > seconds;
    // The comparison is strict. An equal stamp is not later, which makes push_ring_event stop
    // behind an event that arrived first with the same stamp.
    return ring->microseconds[slot] > microseconds;
}

// The new event goes in at the tail and moves toward the head past every
// later event, so the ring stays in stamp order while equal stamps keep
// their arrival order (a key and the character it types share a stamp).
int push_ring_event(event_ring* ring, int code, int pressed, int seconds, int microseconds) {
    // A full ring refuses the new event and keeps the ones already waiting; no unread slot is
    // overwritten.
    if (ring->count >= EVENT_RING_SIZE)
        return 0;
    // The release flag shares one word with the code, so no event code may use RELEASED_BIT: it
    // would be masked off here and lost.
    uint32_t stored = ((uint32_t)code & ~RELEASED_BIT) | (pressed ? 0 : RELEASED_BIT);
    int k = ring->count;
    // With stamps 10, 20 and 30 waiting, a new 15 moves 30 and then 20 one slot toward the tail,
    // stops at 10 and takes second place. Working back from the tail means each copy lands in a
    // slot whose content is no longer needed.
    while (k > 0) {
        // The mask stands in for a modulo and holds only while EVENT_RING_SIZE is a power of two.
        // With a size of 8, head 6 and k 3 give 8 & 7, which is slot 0.
        int before = (ring->head + k - 1) & (EVENT_RING_SIZE - 1);
        if (!is_later(ring, before, seconds, microseconds))
            break;
        int slot = (ring->head + k) & (EVENT_RING_SIZE - 1);
        ring->codes[slot] = ring->codes[before];
        ring->seconds[slot] = ring->seconds[before];
        ring->microseconds[slot] = ring->microseconds[before];
        k--;
    }
    int slot = (ring->head + k) & (EVENT_RING_SIZE - 1);
    ring->codes[slot] = stored;
    ring->seconds[slot] = seconds;
    ring->microseconds[slot] = microseconds;
    ring->count++;
    return 1;
}

// Any output pointer may be null when the caller has no use for that value. On an empty ring the
// outputs stay untouched and the result is 0.
int pop_ring_event(event_ring* ring, int* code, int* pressed, int* seconds, int* microseconds) {
    if (ring->count == 0)
        return 0;
    int slot = ring->head;
    uint32_t stored = ring->codes[slot];
    if (code)
        *code = (int)(stored & ~RELEASED_BIT);
    if (pressed)
        *pressed = (stored & RELEASED_BIT) ? 0 : 1;
    if (seconds)
        *seconds = ring->seconds[slot];
    if (microseconds)
        *microseconds = ring->microseconds[slot];
    ring->head = (ring->head + 1) & (EVENT_RING_SIZE - 1);
    ring->count--;
    return 1;
}

// Since the ring is in stamp order, testing the head is enough: if it is later than the limit, so
// is everything behind it. An event stamped exactly at the limit is still handed out.
int pop_ring_event_until(event_ring* ring, int* code, int* pressed, int seconds, int microseconds) {
    if (ring->count == 0 || is_later(ring, ring->head, seconds, microseconds))
        return 0;
    return pop_ring_event(ring, code, pressed, nullptr, nullptr);
}

// The ring functions take no lock themselves, so access to a window's ring goes through these
// wrappers, which hold event_mutex. The push result is not passed on, so the caller does not learn
// that a full ring refused the event.
void push_timed_event(korl_window* window, int code, int pressed, int seconds, int microseconds) {
    pthread_mutex_lock(&window->event_mutex);
    push_ring_event(&window->ring, code, pressed, seconds, microseconds);
    pthread_mutex_unlock(&window->event_mutex);
}

// The stamp is taken before the lock. If another thread gets in between with a later stamp, the
// ordered insertion still puts this event ahead of it.
void push_event(korl_window* window, int code, int pressed) {
    int seconds, microseconds;
    korl_get_time(&seconds, &microseconds);
    push_timed_event(window, code, pressed, seconds, microseconds);
}

int pop_window_event(korl_window* window, int* code, int* pressed, int* seconds, int* microseconds) {
    pthread_mutex_lock(&window->event_mutex);
    int got = pop_ring_event(&window->ring, code, pressed, seconds, microseconds);
    pthread_mutex_unlock(&window->event_mutex);
    return got;
}

// The test of the head and its removal happen under one lock, so no other thread can change the
// head between them.
int pop_window_event_until(korl_window* window, int* code, int* pressed, int seconds, int microseconds) {
    pthread_mutex_lock(&window->event_mutex);
    int got = pop_ring_event_until(&window->ring, code, pressed, seconds, microseconds);
    pthread_mutex_unlock(&window->event_mutex);
    return got;
}

// --------------------------------------------------------------- key names

struct key_name {
    int         code;   // event code, or scan code in the key tables
    const char* name;
};

static const int SPECIAL_NAME_COUNT = 4;
// These rows hold whole event codes rather than scan codes, which is why their table in
// NAME_TABLES has base 0.
static const key_name SPECIAL_NAMES[SPECIAL_NAME_COUNT] = {
    {KORL_CLOSE_REQUEST, "Close"},
    {KORL_MOUSE_LEFT, "Mouse Left"},
    {KORL_MOUSE_MIDDLE, "Mouse Middle"},
    {KORL_MOUSE_RIGHT, "Mouse Right"},
};

// The names the bindings store, the same on every keyboard layout. A scan
// code may have more than one row; the first row is its name.
static const int BUILT_IN_KEY_COUNT = 98;
// The count must equal the number of rows: a larger one would leave zeroed rows at the end, whose
// null names would reach strcmp. Scan code 0x39 has two rows, so "Space" and " " both map to it,
// while korl_get_key_name gives "Space".
static const key_name BUILT_IN_KEYS[BUILT_IN_KEY_COUNT] = {
    {0x01, "Esc"}, {0x0b, "0"}, {0x02, "1"}, {0x03, "2"},
    {0x04, "3"}, {0x05, "4"}, {0x06, "5"}, {0x07, "6"},
    {0x08, "7"}, {0x09, "8"}, {0x0a, "9"}, {0x1e, "A"},
    {0x30, "B"}, {0x2e, "C"}, {0x20, "D"}, {0x12, "E"},
    {0x21, "F"}, {0x22, "G"}, {0x23, "H"}, {0x17, "I"},
    {0x24, "J"}, {0x25, "K"}, {0x26, "L"}, {0x32, "M"},
    {0x31, "N"}, {0x18, "O"}, {0x19, "P"}, {0x10, "Q"},
    {0x13, "R"}, {0x1f, "S"}, {0x14, "T"}, {0x16, "U"},
    {0x2f, "V"}, {0x11, "W"}, {0x2d, "X"}, {0x15, "Y"},
    {0x2c, "Z"}, {0x0c, "-"}, {0x0d, "="}, {0x1a, "["},
    {0x1b, "]"}, {0x27, ";"}, {0x28, "'"}, {0x29, "`"},
    {0x2b, "\\"}, {0x33, ","}, {0x34, "."}, {0x35, "/"},
    {0x0e, "Backspace"}, {0x0f, "Tab"}, {0x1c, "Enter"}, {0x1d, "Left Ctrl"},
    {0x2a, "Left Shift"}, {0x36, "Right Shift"}, {0x39, "Space"}, {0x39, " "},
    {0x3a, "Caps Lock"}, {0x11d, "Right Ctrl"}, {0x152, "Insert"}, {0x153, "Delete"},
    {0x147, "Home"}, {0x14f, "End"}, {0x149, "Page Up"}, {0x151, "Page Down"},
    {0x148, "Up"}, {0x150, "Down"}, {0x14b, "Left"}, {0x14d, "Right"},
    {0x3b, "F1"}, {0x3c, "F2"}, {0x3d, "F3"}, {0x3e, "F4"},
    {0x3f, "F5"}, {0x40, "F6"}, {0x41, "F7"}, {0x42, "F8"},
    {0x43, "F9"}, {0x44, "F10"}, {0x57, "F11"}, {0x58, "F12"},
    {0x45, "Pause"}, {0x145, "Num Lock"}, {0x135, "Keypad /"}, {0x37, "Keypad *"},
    {0x4a, "Keypad -"}, {0x47, "Keypad 7"}, {0x48, "Keypad 8"}, {0x49, "Keypad 9"},
    {0x4e, "Keypad +"}, {0x4b, "Keypad 4"}, {0x4c, "Keypad 5"}, {0x4d, "Keypad 6"},
    {0x4f, "Keypad 1"}, {0x50, "Keypad 2"}, {0x51, "Keypad 3"}, {0x11c, "Keypad Enter"},
    {0x52, "Keypad 0"}, {0x53, "Keypad ."},
};

// Keys the built-in table leaves unnamed but every PC keyboard has; without
// these they would be bound as bare "0x38" and the like.
static const int EXTRA_KEY_COUNT = 8;
// A scan code that already has a row in BUILT_IN_KEYS would never be named from here, because that
// table is searched first.
static const key_name EXTRA_KEYS[EXTRA_KEY_COUNT] = {
    {0x38, "Left Alt"}, {0x138, "Right Alt"}, {0x15b, "Left GUI"}, {0x15c, "Right GUI"},
    {0x15d, "Menu"}, {0x137, "Print Screen"}, {0x46, "Scroll Lock"}, {0x56, "Non-US Backslash"},
};

struct key_table {
    const key_name* rows;
    int             count;
    int             base;   // added to a row's code to make the event code
};

// Searches go through the tables in this order and the first match wins. The special names must
// stay at index 0, since korl_get_key_name skips that index when it looks up scan codes. "A"
// becomes 0x1000 + 0x1e = 0x101e.
static const key_table NAME_TABLES[] = {
    {SPECIAL_NAMES, SPECIAL_NAME_COUNT, 0},
    {BUILT_IN_KEYS, BUILT_IN_KEY_COUNT, KORL_KEY_BASE},
    {EXTRA_KEYS, EXTRA_KEY_COUNT, KORL_KEY_BASE},
};
static const int NAME_TABLE_COUNT = sizeof NAME_TABLES / sizeof NAME_TABLES[0];

static int fold_name_char(char c) {
    // isspace and tolower are undefined for negative values other than EOF, so a char above 127
    // has to become unsigned first.
    unsigned char u = (unsigned char)c;
    if (u == '_' || isspace(u))
        return ' ';
    return tolower(u);
}

// "left_shift" equals "Left Shift", but "LeftShift" does not, as separators are folded and not
// skipped. Only the terminator folds to 0, so the result is 0 just when both texts end together.
int compare_names_loosely(const char* a, const char* b) {
    for (;; a++, b++) {
        int ca = fold_name_char(*a);
        int cb = fold_name_char(*b);
        if (ca != cb || !*a || !*b)
            return ca - cb;
    }
}

// One lasting copy per distinct text, in an array kept sorted by strcmp.
static const char** interned;
static int interned_count;
static int interned_capacity;

// Equal texts give the same pointer, so callers may compare interned names by address. Growing the
// array moves only the pointers, never the texts. Nothing here locks, so calls must not overlap
// between threads.
const char* intern_name(const char* text) {
    int low = 0, high = interned_count;
    // When the text is not found, low ends at the first entry that sorts after it, which is where
    // the new copy must go.
    while (low < high) {
        int middle = (low + high) / 2;
        int order = strcmp(interned[middle], text);
        if (order == 0)
            return interned[middle];
        if (order < 0)
            low = middle + 1;
        else
            high = middle;
    }
    if (interned_count == interned_capacity) {
        int capacity = interned_capacity ? interned_capacity * 2 : 64;
        // The result goes to a separate pointer first, because a failed realloc leaves the old
        // array valid and still needed.
        const char** grown = (const char**)realloc(interned, sizeof *interned * capacity);
        if (!grown)
            return nullptr;
        interned = grown;
        interned_capacity = capacity;
    }
    // The copy is made before any entry moves, so running out of memory here leaves the sorted
    // array as it was.
    char* copy = strdup(text);
    if (!copy)
        return nullptr;
    memmove(interned + low + 1, interned + low, sizeof *interned * (interned_count - low));
    interned[low] = copy;
    interned_count++;
    return copy;
}

// Process-wide aliases, newest first, never freed.
struct alias {
    alias* next;
    char*  name;
    char*  target;
};
static alias* aliases;

static alias* find_alias_entry(const char* name) {
    for (alias* a = aliases; a; a = a->next)
        if (!strcmp(a->name, name))
            return a;
    return nullptr;
}

// The first alias for a name stays in force; a later one is logged and refused, even with the same
// target. Both texts are copied, so the caller keeps its own.
int add_alias(const char* name, const char* target) {
    if (find_alias_entry(name)) {
        korl_log("Second alias for '%s' ('%s') ignored\n", name, target);
        return 0;
    }
    alias* a = (alias*)malloc(sizeof *a);
    char* name_copy = strdup(name);
    char* target_copy = strdup(target);
    // free accepts null, so one branch cleans up whichever of the three allocations succeeded.
    if (!a || !name_copy || !target_copy) {
        free(a);
        free(name_copy);
        free(target_copy);
        korl_log("Can't alias %s to %s -- out of memory\n", name, target);
        return 0;
    }
    a->name = name_copy;
    a->target = target_copy;
    a->next = aliases;
    aliases = a;
    return 1;
}

// Follows a single step: the target is not looked up as an alias in turn. Names compare exactly,
// case included, and a name without an alias comes back as the caller's own pointer.
const char* find_alias(const char* name) {
    alias* a = find_alias_entry(name);
    return a ? a->target : name;
}

static int find_device_button(korl_window* window, const char* name, int* code) {
    char device_name[64];
    int index;
    // "Mouse.key[1]" fits the first form and "Mouse button 1" the second; both give "Mouse" and 1.
    // The second form ends the device name at white space, so a name with a space in it cannot be
    // read back. The width 63 leaves room for the terminator.
    if (sscanf(name, "%63[^.].key[%d]", device_name, &index) != 2 &&
        sscanf(name, "%63s button %d", device_name, &index) != 2)
        return 0;
    // Button names carry the index in one byte, so no device keeps more
    // than 256 buttons.
    if (index < 0 || index > 255)
        return 0;
    input_device* device = find_device(window, device_name);
    if (!device || index >= device->button_count)
        return 0;
    // Looking up a button also switches the device's buttons on. poll_devices passes over a device
    // until this flag is set, so a binding has to be resolved here before its polled buttons
    // produce events.
    device->buttons_in_use = device->ops->enable_buttons(device);
    *code = device->id | index;
    return 1;
}

// Tries the name tables, then a hexadecimal scan code, then the window's devices. The code is
// written only on success, and without a window the device step is left out.
int korl_get_key_code(korl_window* window, int* code, const char* name) {
    name = find_alias(name);
    // An empty binding is unbound; it must not pick up some unnamed entry.
    if (!name[0])
        return 0;
    // The loose pass starts only after the exact pass has failed in every table, so an exact name
    // always beats a loose one.
    for (int loose = 0; loose < 2; loose++) {
        for (int t = 0; t < NAME_TABLE_COUNT; t++) {
            const key_table& table = NAME_TABLES[t];
            for (int i = 0; i < table.count; i++) {
                const char* entry = table.rows[i].name;
                if (loose ? compare_names_loosely(entry, name) == 0 : strcmp(entry, name) == 0) {
                    *code = table.base + table.rows[i].code;
                    return 1;
                }
            }
        }
    }
    // A larger number is no key, but the name may still be a device's
    // button (a pad called "0x200Pad").
    unsigned value;
    // Reads back the form korl_get_key_name makes for unnamed keys: "0x38" is 56 and gives event
    // code 0x1038.
    if (sscanf(name, "0x%x", &value) == 1 && value <= (unsigned)KORL_MAX_SCAN_CODE) {
        *code = KORL_KEY_BASE + (int)value;
        return 1;
    }
    return window ? find_device_button(window, name, code) : 0;
}

const char* korl_get_key_name(korl_window* window, int code) {
    for (const key_name& special : SPECIAL_NAMES)
        if (special.code == code)
            return special.name;
    if (code >= KORL_KEY_BASE && code <= KORL_KEY_BASE + KORL_MAX_SCAN_CODE) {
        int scan = code - KORL_KEY_BASE;
        // Starts at 1 to skip the special names, whose codes are not scan codes.
        for (int t = 1; t < NAME_TABLE_COUNT; t++)
            for (int i = 0; i < NAME_TABLES[t].count; i++)
                if (NAME_TABLES[t].rows[i].code == scan)
                    return NAME_TABLES[t].rows[i].name;
        char text[16];
        snprintf(text, sizeof text, "0x%x", scan);
        // The text buffer ends with this call; the interned copy is what keeps the returned name
        // valid.
        return intern_name(text);
    }
    if (!window)
        return nullptr;
    for (input_device* device = window->devices; device; device = device->next) {
        // The upper 16 bits pick the device and the low byte is the button index. The index is not
        // compared with the device's button count.
        if (device->id == (int)((unsigned)code & 0xffff0000u)) {
            char text[1100];
            // Uses the "button" form that find_device_button reads, so the name can be turned back
            // into the code.
            snprintf(text, sizeof text, "%.1000s button %d", device->name, code & 0xff);
            return intern_name(text);
        }
    }
    return nullptr;
}

// ----------------------------------------------------------------- devices

int make_device_id(korl_window* window, const char* name) {
    // The id comes from the name, so a device gets the same one in each run unless another device
    // holds it. For "cursor", even is 99 + 114 + 111 = 324 and odd is 117 + 115 + 114 = 346; 346 *
    // 256 + 324 = 88900, masked to 0x5b44, gives 0x5b440000.
    int even = 0, odd = 0;
    for (int i = 0; name[i]; i++) {
        // The cast fixes the sign of characters above 127, which plain char leaves to the
        // platform, so the sums agree everywhere.
        if (i % 2 == 0)
            even += (signed char)name[i];
        else
            odd += (signed char)name[i];
    }
    int id = ((odd * 256 + even) & 0x7fff) << 16;
    for (int tries = 0;; tries++) {
        // Zero counts as taken: it is the failure result, and button codes built on it would fall
        // among the typed characters 0..255. Only devices already in the list are checked, so add
        // each device before making the next id.
        bool used = id == 0;
        for (input_device* device = window->devices; device && !used; device = device->next)
            used = device->id == id;
        if (!used)
            return id;
        if (tries >= 65535)
            return 0;
        id = (id + 0x10000) & KORL_DEVICE_ID_MASK;
    }
}

// From here the window owns the device, and close_devices frees it through its ops. Callbacks that
// use device->window depend on this call having set it.
void add_device(korl_window* window, input_device* device) {
    device->window = window;
    device->next = window->devices;
    window->devices = device;
}

input_device* find_device(korl_window* window, const char* name) {
    for (input_device* device = window->devices; device; device = device->next)
        if (!strcmp(device->name, name))
            return device;
    return nullptr;
}

void add_axis_name(korl_window* window, const char* name) {
    const char* interned_name = intern_name(name);
    if (!interned_name)
        return;
    name_list* list = &window->axis_list;
    // Comparing addresses is enough to find a duplicate, because both names come from intern_name.
    for (int i = 0; i < list->count; i++)
        if (list->items[i] == interned_name)
            return;
    if (list->count == list->capacity) {
        int capacity = list->capacity ? list->capacity * 2 : 16;
        const char** grown = (const char**)realloc(list->items, sizeof *list->items * capacity);
        if (!grown)
            return;
        list->items = grown;
        list->capacity = capacity;
    }
    // No null entry is written after the last name; a reader of this list has to go by count.
    list->items[list->count++] = interned_name;
}

// Devices whose buttons were never looked up by name are left alone, so their ops->poll is not
// called from here.
void poll_devices(korl_window* window) {
    for (input_device* device = window->devices; device; device = device->next)
        if (device->buttons_in_use)
            device->ops->poll(device);
}

// Axes still open are closed at the device but their input_axis records are not freed. Such a
// record points to a device that is gone after this call, so callers must close their axes first.
void close_devices(korl_window* window) {
    input_device* device = window->devices;
    window->devices = nullptr;
    while (device) {
        // The link must be read before ops->free releases the device that holds it.
        input_device* next = device->next;
        if (device->open_axes) {
            device->ops->close_axes(device);
            device->open_axes = 0;
        }
        device->ops->free(device);
        device = next;
    }
}

// Accepts "Joystick1.axis[0]" and "Joystick1 axis 0". The buffer must hold 64 bytes, and after a
// failure its content and the index mean nothing.
static int parse_axis_name(const char* name, char* device_name, int* index) {
    return sscanf(name, "%63[^.].axis[%d]", device_name, index) == 2 ||
           sscanf(name, "%63s axis %d", device_name, index) == 2;
}

// "cursor-x" becomes "cursor.axis[0]" through its alias, then device "cursor" and index 0. Each
// successful call returns a new record, to be released with korl_close_axis.
input_axis* korl_open_axis(korl_window* window, const char* name) {
    char device_name[64];
    int index;
    if (!window || !parse_axis_name(find_alias(name), device_name, &index) || index < 0)
        return nullptr;
    input_device* device = find_device(window, device_name);
    if (!device || index >= device->axis_count)
        return nullptr;
    input_axis* axis = (input_axis*)malloc(sizeof *axis);
    if (!axis)
        return nullptr;
    // Only the first open axis of a device calls its open_axes, and the count rises only after
    // that succeeds. A failed open therefore leaves nothing for korl_close_axis to undo.
    if (device->open_axes == 0 && !device->ops->open_axes(device)) {
        free(axis);
        return nullptr;
    }
    device->open_axes++;
    axis->device = device;
    axis->index = index;
    return axis;
}

// The axis must not be null. Records opened on the same axis share the device's state, so on a
// relative axis one reader takes the motion and the next finds only what came since.
int korl_read_axis(input_axis* axis) {
    return axis->device->ops->read_axis(axis->device, axis->index);
}

void korl_close_axis(input_axis* axis) {
    if (!axis)
        return;
    input_device* device = axis->device;
    // The device's axes are shut down only when the last open record goes, matching the first open
    // in korl_open_axis.
    if (--device->open_axes == 0)
        device->ops->close_axes(device);
    free(axis);
}

const char** korl_get_axis_names(korl_window* window) {
    return window->axis_names;
}

// The cursor: two axes, the pointer position in client coordinates.
static int cursor_enable(input_device*) { return 1; }
static void cursor_nothing(input_device*) {}
static void cursor_free(input_device* device) { free(device); }
static int cursor_read_axis(input_device* device, int index) {
    int x, y;
    get_cursor_position(device->window, &x, &y);
    // Each read fetches the position afresh, so x and y read one after the other may belong to
    // different moments.
    return index == 0 ? x : y;
}
// The entries go by position: enable buttons, open axes, close axes, read axis, poll, free. One
// function serves the first two because both only have to report success.
static const input_device_ops CURSOR_OPS = {
    cursor_enable, cursor_enable, cursor_nothing, cursor_read_axis, cursor_nothing, cursor_free,
};

void add_cursor_device(korl_window* window) {
    // calloc leaves button_count at 0, so find_device_button rejects every button index for the
    // cursor.
    input_device* device = (input_device*)calloc(1, sizeof *device);
    if (!device)
        return;
    device->name = "cursor";
    device->id = make_device_id(window, device->name);
    device->axis_count = 2;
    device->ops = &CURSOR_OPS;
    add_device(window, device);
    // Aliases belong to the process, not the window. When a second window adds its cursor, these
    // calls are refused and the first entries serve it too, since they hold only the device's
    // name.
    add_alias("cursor-x", "cursor.axis[0]");
    add_alias("cursor-y", "cursor.axis[1]");
}

// ------------------------------------------------------- window-system keys

struct scan_code_row {
    int sdl;    // the window system's key
    int scan;   // PC scan code, bit 8 the extended flag
};

// Bit 8 separates keys that share a low byte: left Ctrl is 0x1d and right Ctrl 0x11d, Enter 0x1c
// and keypad Enter 0x11c. Backslash and the non-US hash key both give 0x2b, so bindings cannot
// tell them apart.
static const scan_code_row SCAN_CODE_ROWS[] = {
    {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_1, 0x02}, {SDL_SCANCODE_2, 0x03},
    {SDL_SCANCODE_3, 0x04}, {SDL_SCANCODE_4, 0x05}, {SDL_SCANCODE_5, 0x06},
    {SDL_SCANCODE_6, 0x07}, {SDL_SCANCODE_7, 0x08}, {SDL_SCANCODE_8, 0x09},
    {SDL_SCANCODE_9, 0x0a}, {SDL_SCANCODE_0, 0x0b}, {SDL_SCANCODE_MINUS, 0x0c},
    {SDL_SCANCODE_EQUALS, 0x0d}, {SDL_SCANCODE_BACKSPACE, 0x0e}, {SDL_SCANCODE_TAB, 0x0f},
    {SDL_SCANCODE_Q, 0x10}, {SDL_SCANCODE_W, 0x11}, {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_R, 0x13}, {SDL_SCANCODE_T, 0x14}, {SDL_SCANCODE_Y, 0x15},
    {SDL_SCANCODE_U, 0x16}, {SDL_SCANCODE_I, 0x17}, {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19}, {SDL_SCANCODE_LEFTBRACKET, 0x1a}, {SDL_SCANCODE_RIGHTBRACKET, 0x1b},
    {SDL_SCANCODE_RETURN, 0x1c}, {SDL_SCANCODE_LCTRL, 0x1d}, {SDL_SCANCODE_A, 0x1e},
    {SDL_SCANCODE_S, 0x1f}, {SDL_SCANCODE_D, 0x20}, {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22}, {SDL_SCANCODE_H, 0x23}, {SDL_SCANCODE_J, 0x24},
    {SDL_SCANCODE_K, 0x25}, {SDL_SCANCODE_L, 0x26}, {SDL_SCANCODE_SEMICOLON, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0x28}, {SDL_SCANCODE_GRAVE, 0x29}, {SDL_SCANCODE_LSHIFT, 0x2a},
    {SDL_SCANCODE_BACKSLASH, 0x2b}, {SDL_SCANCODE_NONUSHASH, 0x2b}, {SDL_SCANCODE_Z, 0x2c},
    {SDL_SCANCODE_X, 0x2d}, {SDL_SCANCODE_C, 0x2e}, {SDL_SCANCODE_V, 0x2f},
    {SDL_SCANCODE_B, 0x30}, {SDL_SCANCODE_N, 0x31}, {SDL_SCANCODE_M, 0x32},
    {SDL_SCANCODE_COMMA, 0x33}, {SDL_SCANCODE_PERIOD, 0x34}, {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_RSHIFT, 0x36}, {SDL_SCANCODE_KP_MULTIPLY, 0x37}, {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_SPACE, 0x39}, {SDL_SCANCODE_CAPSLOCK, 0x3a}, {SDL_SCANCODE_F1, 0x3b},
    {SDL_SCANCODE_F2, 0x3c}, {SDL_SCANCODE_F3, 0x3d}, {SDL_SCANCODE_F4, 0x3e},
    {SDL_SCANCODE_F5, 0x3f}, {SDL_SCANCODE_F6, 0x40}, {SDL_SCANCODE_F7, 0x41},
    {SDL_SCANCODE_F8, 0x42}, {SDL_SCANCODE_F9, 0x43}, {SDL_SCANCODE_F10, 0x44},
    {SDL_SCANCODE_PAUSE, 0x45}, {SDL_SCANCODE_SCROLLLOCK, 0x46}, {SDL_SCANCODE_KP_7, 0x47},
    {SDL_SCANCODE_KP_8, 0x48}, {SDL_SCANCODE_KP_9, 0x49}, {SDL_SCANCODE_KP_MINUS, 0x4a},
    {SDL_SCANCODE_KP_4, 0x4b}, {SDL_SCANCODE_KP_5, 0x4c}, {SDL_SCANCODE_KP_6, 0x4d},
    {SDL_SCANCODE_KP_PLUS, 0x4e}, {SDL_SCANCODE_KP_1, 0x4f}, {SDL_SCANCODE_KP_2, 0x50},
    {SDL_SCANCODE_KP_3, 0x51}, {SDL_SCANCODE_KP_0, 0x52}, {SDL_SCANCODE_KP_PERIOD, 0x53},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56}, {SDL_SCANCODE_F11, 0x57}, {SDL_SCANCODE_F12, 0x58},
    {SDL_SCANCODE_KP_ENTER, 0x11c}, {SDL_SCANCODE_RCTRL, 0x11d}, {SDL_SCANCODE_KP_DIVIDE, 0x135},
    {SDL_SCANCODE_PRINTSCREEN, 0x137}, {SDL_SCANCODE_RALT, 0x138}, {SDL_SCANCODE_NUMLOCKCLEAR, 0x145},
    {SDL_SCANCODE_HOME, 0x147}, {SDL_SCANCODE_UP, 0x148}, {SDL_SCANCODE_PAGEUP, 0x149},
    {SDL_SCANCODE_LEFT, 0x14b}, {SDL_SCANCODE_RIGHT, 0x14d}, {SDL_SCANCODE_END, 0x14f},
    {SDL_SCANCODE_DOWN, 0x150}, {SDL_SCANCODE_PAGEDOWN, 0x151}, {SDL_SCANCODE_INSERT, 0x152},
    {SDL_SCANCODE_DELETE, 0x153}, {SDL_SCANCODE_LGUI, 0x15b}, {SDL_SCANCODE_RGUI, 0x15c},
    {SDL_SCANCODE_APPLICATION, 0x15d},
};

int get_scan_code(int sdl_scancode) {
    for (const scan_code_row& row : SCAN_CODE_ROWS)
        if (row.sdl == sdl_scancode)
            return row.scan;
    // Callers must test for -1 before adding KORL_KEY_BASE, as the sum 0xfff is no key code.
    return -1;
}

// The window system types no character for these keys; the game's text
// fields still expect them.
int get_typed_control(int scan_code) {
    // Expects a PC scan code as returned by get_scan_code, not an SDL one. The extended bit
    // matters: 0x153 gives 127, while 0x53, the keypad period, gives 0 for no character.
    switch (scan_code) {
    case 0x0e: return 8;     // Backspace
    case 0x0f: return 9;     // Tab
    case 0x1c:               // Enter
    case 0x11c: return 13;   // Keypad Enter
    case 0x01: return 27;    // Esc
    case 0x153: return 127;  // Delete
    default: return 0;
    }
}
