/*
 * Keeps a list of registered setting rows and moves values between their text, their built-in
 * defaults and the live variables they point at. register_settings fills the shared array, and
 * lookups search its first row_count entries in order. Resetting, reading and formatting switch on
 * the row's kind and cast its value pointer to match, so the two must agree. The widget helpers at
 * the end work on a record alone and need no registered row.
 */
#include "core/setting_rows.h"

#include "core/math_helpers.h"
#include "platform/korl_log.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

// The registered rows point into the tables of their layers, which live as
// long as the program.
static const setting_row* rows[MAX_SETTINGS];
static int                row_count;

static int has_range(const setting_row* row) {
    // Equal bounds mean no range, which is what the number makers' default of 0 and 0 relies on.
    return row->minimum < row->maximum;
}

double clamp_to_setting_range(const setting_row* row, double value) {
    return has_range(row) ? clamp_double(value, row->minimum, row->maximum) : value;
}

void reset_setting(const setting_row* row) {
    switch (row->kind) {
    case INTEGER_SETTING: *(int*)row->value = (int)row->initial; break;
    case FLOAT_SETTING: *(float*)row->value = (float)row->initial; break;
    // The whole record is rebuilt from the row, not just its value.
    case SLIDER_SETTING: *(setting_slider*)row->value = initial_slider(*row); break;
    // When no option matches the initial text, option 0 is selected.
    case CHOICE_SETTING: *(setting_choice*)row->value = initial_choice(*row); break;
    case TEXT_SETTING: {
        // The record must be rebuilt before the text is set, because set_text_field takes its
        // limit from max_length.
        setting_text* t = (setting_text*)row->value;
        *t = setting_text{row->label, row->max_length, {0}};
        set_text_field(t, row->initial_text ? row->initial_text : "");
        break;
    }
    }
}

void reset_every_setting(void) {
    for (int i = 0; i < row_count; i++) reset_setting(rows[i]);
}

static int is_registered(const setting_row* row) {
    for (int i = 0; i < row_count; i++)
        if (rows[i] == row) return 1;
    return 0;
}

void register_settings(const setting_row* table, int count) {
    for (int i = 0; i < count; i++) {
        const setting_row* row = &table[i];
        // This test must precede the key search, which would find the row itself and report a
        // repeated registration as a duplicate.
        if (is_registered(row)) continue;
        if (find_setting(row->key)) {
            korl_log("Setting '%.64s' is declared twice; the second is left out\n", row->key);
            continue;
        }
        if (row_count >= MAX_SETTINGS) {
            korl_log("Too many settings; '%.64s' is left out\n", row->key);
            continue;
        }
        rows[row_count++] = row;
        // Overwrites whatever the live value held, so values from the configuration have to be
        // read after registration.
        reset_setting(row);
    }
}

const setting_row* find_setting(const char* key) {
    for (int i = 0; i < row_count; i++)
        if (strcmp(rows[i]->key, key) == 0) return rows[i];
    return nullptr;
}

int count_settings(void) {
    return row_count;
}

const setting_row* get_setting(int index) {
    return index >= 0 && index < row_count ? rows[index] : nullptr;
}

void forget_settings(void) {
    // Only the list is emptied; the live values keep their contents.
    row_count = 0;
}

int read_setting_text(const setting_row* row, const char* text) {
    switch (row->kind) {
    case INTEGER_SETTING: {
        int v;
        if (sscanf(text, "%d", &v) != 1) return 0;
        *(int*)row->value = (int)clamp_to_setting_range(row, v);
        return 1;
    }
    case FLOAT_SETTING: {
        float v;
        // NaN has no place in a range and is refused, but an infinity is accepted and then clamped
        // when the row has a range.
        if (sscanf(text, "%f", &v) != 1 || isnan(v)) return 0;
        *(float*)row->value = (float)clamp_to_setting_range(row, v);
        return 1;
    }
    case SLIDER_SETTING: return set_slider_from_text((setting_slider*)row->value, text);
    case CHOICE_SETTING: return select_choice_by_name((setting_choice*)row->value, text);
    case TEXT_SETTING: set_text_field((setting_text*)row->value, text); return 1;
    }
    return 0;
}

void format_setting_text(const setting_row* row, char* out, int size) {
    // A negative size would turn into a huge size_t in the calls below.
    if (size <= 0) return;
    switch (row->kind) {
    case INTEGER_SETTING: snprintf(out, (size_t)size, "%d", *(const int*)row->value); break;
    case FLOAT_SETTING: snprintf(out, (size_t)size, "%f", (double)*(const float*)row->value); break;
    case SLIDER_SETTING: snprintf(out, (size_t)size, "%f", ((const setting_slider*)row->value)->value); break;
    case CHOICE_SETTING: snprintf(out, (size_t)size, "%s", get_choice_text((const setting_choice*)row->value)); break;
    case TEXT_SETTING: snprintf(out, (size_t)size, "%s", ((const setting_text*)row->value)->text); break;
    }
}

int select_choice_by_name(setting_choice* choice, const char* text) {
    for (int i = 0; i < choice->option_count; ++i) {
        // Empty slots in the option list are skipped, and the first of several equal texts wins.
        if (choice->options[i] && strcmp(choice->options[i], text) == 0) {
            choice->selected = i;
            return 1;
        }
    }
    return 0;
}

const char* get_choice_text(const setting_choice* choice) {
    // The index is checked before it is used; an empty list, where even 0 is out of range, gives
    // "".
    if (choice->selected < 0 || choice->selected >= choice->option_count || !choice->options[choice->selected])
        return "";
    return choice->options[choice->selected];
}

int set_slider_from_text(setting_slider* slider, const char* text) {
    // The number passes through float, so "0.1" is stored in the double as about 0.1000000015.
    float v;
    if (sscanf(text, "%f", &v) != 1 || !isfinite(v)) return 0;
    slider->value = clamp_double(v, slider->minimum, slider->maximum);
    return 1;
}

void set_text_field(setting_text* field, const char* text) {
    // One byte is kept for the terminator: a max_length of 200 gives a limit of 127, with the NUL
    // at text[127].
    int limit = field->max_length < SETTING_TEXT_SIZE - 1 ? field->max_length : SETTING_TEXT_SIZE - 1;
    int n = (int)strnlen(text, (size_t)limit);
    memcpy(field->text, text, (size_t)n);
    field->text[n] = '\0';
}
