/*
 * Packs a rider's choices into one text and unpacks such a text into slot_info. format_rider_info
 * chooses the long or short form by size, and store_slot_info reads either with the same loop,
 * splitting the caller's buffer in place through cut_at.
 */
#include "net/rider_info.h"

#include "core/intern.h"
#include "core/message_log.h"
#include "core/stream.h"
#include "net/client_state.h"
#include "net/net_local.h"

#include "platform/korl_log.h"

#include <stdio.h>
#include <string.h>

namespace {

const char* or_empty(const char* text) { return text ? text : ""; }

// Cuts text at the first c and returns what follows it, or none.
char* cut_at(char* text, char c) {
    char* at = strchr(text, c);
    if (!at) return nullptr;
    *at = 0;
    return at + 1;
}

}  // namespace

int format_rider_info(char* buffer, int capacity, const rider_info_fields* fields) {
    if (capacity <= 0) return 0;
    const char* texts[7] = {fields->bike_model, fields->riding_gear, fields->bike_graphics, fields->wheels,
                            fields->helmet,     fields->number,      fields->name};
    // Starts with the six separators, four '|' and two newlines. The terminator is not counted, so
    // the sum must stay below capacity, not equal it.
    size_t sum = 6;
    for (const char*& t : texts) {
        t = or_empty(t);
        sum += strlen(t);
    }
    int n;
    if (sum < (size_t)capacity)
        n = snprintf(buffer, (size_t)capacity, "%s|%s|%s|%s|%s\n%s\n%s", texts[0], texts[1], texts[2], texts[3],
                     texts[4], texts[5], texts[6]);
    else
        n = snprintf(buffer, (size_t)capacity, "%s\n%s\n%s", texts[0], texts[5], texts[6]);
    if (n < 0) n = 0;
    // snprintf returns the length it wanted to write, so a cut text is reported as capacity - 1.
    return n < capacity ? n : capacity - 1;
}

void clear_slot_info(int slot) {
    if (slot < 0 || slot >= RIDER_SLOT_COUNT) return;
    memset(&slot_info[slot], 0, sizeof slot_info[slot]);
}

void store_slot_info(int slot, char* text) {
    if (slot < 0 || slot >= RIDER_SLOT_COUNT || !text) return;
    slot_info_record* info = &slot_info[slot];
    // The lines are separated before the fields, so a '|' in the number or name does not split
    // anything.
    char* number = cut_at(text, '\n');
    if (number) {
        char* name = cut_at(number, '\n');
        if (name) {
            cut_at(name, '\n');
            clean_outside_text(name);
            info->rider_name = intern_string(name);
        }
        // Cleaned once cut, so that no escape is left cut open.
        snprintf(info->rider_number, sizeof info->rider_number, "%s", number);
        clean_outside_text(info->rider_number);
    }
    const char** entries[5] = {&info->bike_model, &info->riding_gear, &info->bike_graphics, &info->wheels,
                               &info->helmet};
    char* field = text;
    // The short form has no '|', so next is none after the bike model and the loop ends with the
    // four skin entries untouched.
    for (int i = 0; i < 5 && field; i++) {
        char* next = cut_at(field, '|');
        clean_outside_text(field);
        // The skins are texture data names that the race reset loads: one
        // that could lead outside the data folders counts as no skin.
        if (i > 0 && field[0] && (field[0] != '@' || !is_safe_data_name(field + 1))) {
            korl_log("Refused data name '%.900s'\n", field);
            field[0] = 0;
        }
        *entries[i] = intern_string(field);
        field = next;
    }
}
