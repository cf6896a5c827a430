// One row per setting. Every value the player can change is declared once,
// as a row, by the layer whose code reads it: the configuration key, what
// the menus show (label, range, step, options), the built-in value and a
// pointer to the one live value. The configuration file, the console and
// the menus all act on that row, so no second copy can fall out of step.
//
// How to use it:
// - The live value is a plain int or float, or one of the widget records
//   below, which the menus' widgets draw and change in place. It lives with
//   its reader (render's map_scale, race's demo_backups, the shell's
//   settings.fov) under its own name, and the code reads it directly.
// - A layer declares its rows in a static table with the *_setting makers
//   and hands the table to register_settings (the shell registers every
//   layer's table at start-up, before the configuration is read).
//   Registering a row gives its value the built-in value; registering the
//   same row again changes nothing.
// - find_setting finds a row by its key; read_setting_text takes a value
//   from its text as the configuration file writes it, format_setting_text
//   gives that text; reset_setting and reset_every_setting bring back the
//   built-in values (a widget record gets its label, options, range and
//   step again too).
// - A menu shows a setting_slider (value between minimum and maximum, moved
//   by step), a setting_choice (the selected one of option_count texts) or
//   a setting_text (at most max_length characters) from the live record.
#pragma once

struct setting_slider {
    const char* label;
    double      value;
    double      minimum, maximum;
    double      step;
};

struct setting_choice {
    const char*        label;
    const char* const* options;       // option texts; may be replaced when a list is built at run time
    int                option_count;
    int                selected;      // index into options; -1 when none is selected
};

static const int SETTING_TEXT_SIZE = 128;   // bytes of the longest text field, its terminator included

struct setting_text {
    const char* label;
    int         max_length;               // characters kept, below SETTING_TEXT_SIZE
    char        text[SETTING_TEXT_SIZE];
};

enum setting_kind { INTEGER_SETTING, FLOAT_SETTING, SLIDER_SETTING, CHOICE_SETTING, TEXT_SETTING };

static const int MAX_SETTINGS = 256;   // rows that can be registered

struct setting_row {
    const char*        key;              // the configuration key, unique ("map_scale")
    setting_kind       kind;
    void*              value;            // the live int, float or widget record
    const char*        label;            // sliders, choices and texts; none for plain numbers
    double             minimum, maximum; // numbers and sliders; a number's range only when minimum < maximum
    double             step;             // sliders
    double             initial;          // the built-in value of numbers and sliders
    const char* const* options;          // choices
    int                option_count;
    const char*        initial_text;     // choices: the option selected at first; texts: the text
    int                max_length;       // texts
};

// The row makers. A number without a range takes any value its text holds.
constexpr setting_row integer_setting(const char* key, int* value, int initial, int minimum = 0, int maximum = 0) {
    return {key, INTEGER_SETTING, value, nullptr, (double)minimum, (double)maximum, 0, (double)initial,
            nullptr, 0, nullptr, 0};
}
constexpr setting_row float_setting(const char* key, float* value, float initial, float minimum = 0,
                                    float maximum = 0) {
    return {key, FLOAT_SETTING, value, nullptr, minimum, maximum, 0, initial, nullptr, 0, nullptr, 0};
}
constexpr setting_row slider_setting(const char* key, setting_slider* value, const char* label, double minimum,
                                     double maximum, double step, double initial) {
    return {key, SLIDER_SETTING, value, label, minimum, maximum, step, initial, nullptr, 0, nullptr, 0};
}
constexpr setting_row choice_setting(const char* key, setting_choice* value, const char* label,
                                     const char* const* options, int option_count, const char* initial) {
    return {key, CHOICE_SETTING, value, label, 0, 0, 0, 0, options, option_count, initial, 0};
}
constexpr setting_row text_setting(const char* key, setting_text* value, const char* label, int max_length,
                                   const char* initial) {
    return {key, TEXT_SETTING, value, label, 0, 0, 0, 0, nullptr, 0, initial, max_length};
}

// The widget records a row starts from, for layers that give their live
// values the built-in value as they are defined:
//     constexpr setting_row MAP_SCALE_ROW = float_setting("map_scale", &map_scale, 1, 0.125f, 8);
//     float map_scale = (float)MAP_SCALE_ROW.initial;
constexpr bool is_same_text(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}
constexpr setting_slider initial_slider(const setting_row& row) {
    return {row.label, row.initial, row.minimum, row.maximum, row.step};
}
constexpr setting_choice initial_choice(const setting_row& row) {
    int selected = 0;
    for (int i = 0; i < row.option_count; i++) {
        if (row.initial_text && row.options[i] && is_same_text(row.options[i], row.initial_text)) {
            selected = i;
            break;
        }
    }
    return {row.label, row.options, row.option_count, selected};
}

// Adds the rows that are not registered yet, each with its built-in value.
// Beyond MAX_SETTINGS, or a key that another row already has: that row is
// left out with a log line.
void register_settings(const setting_row* rows, int count);
const setting_row* find_setting(const char* key);   // none when no row has the key
int                count_settings(void);
const setting_row* get_setting(int index);          // in the order registered; none outside

void reset_setting(const setting_row* row);
void reset_every_setting(void);

// The value from its text: integers "%d", floats "%f" (NaN refused) and
// sliders "%f" (not a finite number: refused), each held in its range, choices the option of exactly
// that text, texts cut to their length. 1 when taken; 0 leaves the value.
int  read_setting_text(const setting_row* row, const char* text);
// The same forms back: "%d", "%f", the selected option's text (empty when
// none is selected), the text. Cut to size - 1 characters.
void format_setting_text(const setting_row* row, char* out, int size);
// An integer or float row's value clamped to its range, when it has one.
double clamp_to_setting_range(const setting_row* row, double value);

// The widget records' setters, for the menus and the rows alike.
// Selects the option whose text equals text exactly: 1, or 0 (unchanged).
int  select_choice_by_name(setting_choice* choice, const char* text);
// The selected option's text, or "" when none is selected.
const char* get_choice_text(const setting_choice* choice);
// Reads a "%f" number into the slider, clamped to its range: 1, or 0
// (unchanged) when the text does not start with a finite number.
int  set_slider_from_text(setting_slider* slider, const char* text);
// Copies the text, cut to the field's maximum length.
void set_text_field(setting_text* field, const char* text);

// Forgets every row; for tests that register tables of their own.
void forget_settings(void);
