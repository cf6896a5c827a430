// The "tileinfo" and "decals" readers of a track folder and the tile name
// codes of the editor's tile painting.
//
// "tileinfo" is a keyword file: one keyword and its argument per line, the
// lines of one tile ended by "addtile". A bad line costs a warning in the
// message log and leaves the value at its default; reading never fails, so a
// track with a typo still loads and rides. Numbers that are not finite are
// refused like numbers that do not parse: an infinite dig radius or depth
// would stall or ruin the ground.
#include "track/tile_materials.h"

#include "core/loading_screen.h"
#include "core/memory.h"
#include "core/message_log.h"
#include "core/run_state.h"
#include "core/scan_stream.h"
#include "core/stream.h"
#include "gfx/textures.h"
#include "track/ground_compose.h"
#include "track/terrain.h"
#include "track/track_files_local.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Turns the text of a track folder into the terrain's tile tables and decal list, and finds the
// tile under a position. Tile lines fill one temporary record, which "addtile" sorts, copies into
// the terrain's arrays at the next index and resets. Only when all tiles are in are their short
// names compared with each other to give the painting codes, since a name may refer to a tile
// further down. Decals are read one by one into a list emptied beforehand, and their grid is
// rebuilt after the last.
static const int TILE_NAME_LENGTH = TILE_NAME_SIZE - 1;

// Reads up to count numbers separated by blanks, as "%f %f ..." would;
// the number of finite values read.
static int parse_floats(const char* text, float* out, int count) {
    for (int i = 0; i < count; i++) {
        char* end;
        float value = strtof(text, &end);
        // strtof accepts "inf" and "nan", so a parsed value still needs the finite test. Callers
        // compare the result with the count they need: "1.5 abc" read for two numbers gives 1 and
        // is refused, while text after the last wanted number is ignored.
        if (end == text || !isfinite(value)) return i;
        out[i] = value;
        text = end;
    }
    return count;
}

// Copies at most length characters and always adds a terminator, so the destination needs room for
// length + 1 bytes. Longer names are cut without a warning.
static void copy_cut(char* destination, const char* source, int length) {
    int n = (int)strnlen(source, (size_t)length);
    memcpy(destination, source, (size_t)n);
    destination[n] = 0;
}

static const roost_type DEFAULT_ROOST = {
    0,            // kind
    0,            // texture: "@roost.png", loaded when a record is made
    10.0f,        // count
    1.0f,         // dig
    4.0f,         // slip_threshold
    1.5707964f,   // slow_angle, pi/2
    0.19634955f,  // fast_angle, pi/16
    0.0f,         // slow_speed
    64.0f,        // fast_speed
    0.25f,        // size
    4.0f,         // grow
    0.5f,         // drag
    1.0f,         // vscale
    15.0f,        // randomize
    255, 255, 255, 255,
    0, 0, 0, -2,
};

// Clearing the record first also zeroes the limit rows after row 0, which are not set one by one
// below.
static erode_params make_default_erode_params(void) {
    erode_params p;
    memset(&p, 0, sizeof p);
    p.erode_depth = 1.0f;
    p.erode_lower = 50.0f;
    p.erode_upper = 150.0f;
    p.erode_displacement = 2.0f;
    p.erode_radius = 4.0f;
    p.erode_inner_depth = 0.125f;
    p.erode_inner_radius = 2.0f;
    p.erode_min_slope = -0.5f;
    p.erode_max_slope = 0.5f;
    p.erode_off_speed = 10.0f;
    p.erode_on_speed = 15.0f;
    p.erode_slip_lower = 0.0f;
    p.erode_slip_upper = 5.0f;
    p.erode_slip_base_scale = 1.0f;
    p.erode_slip_scale = 1.5f;
    p.erode_downhill_scale = 0.0f;
    p.erode_limit_depths[0] = 0.0f;
    p.erode_limit_outer[0] = 1.0f;
    p.erode_limit_inner[0] = 1.0f;
    p.erode_project_to_ground = 1.0f;
    p.erode_lateral_scale = 1.0f;
    p.erode_front_scale = 1.0f;
    p.erode_limit_count = 0;   // no row given yet; a committed tile has at least 1
    return p;
}

// Must run before the first line of a tile and again after each "addtile", or settings would carry
// over into the next tile. The point counts stay 0 although point 0 holds usable defaults: the
// first "friction" or "roll_resist" line overwrites that point, and without such a line the
// default is what gets committed.
void init_tile_record(tile_record* tile) {
    memset(tile, 0, sizeof *tile);
    for (int i = 0; i < TILE_POINTS; i++) {
        tile->friction_coefficients[i] = 1.0f;
        tile->friction_speeds[i] = i == 0 ? 1.0f : UNUSED_FRICTION_SPEED;
        tile->roll_resistances[i][0] = 5.0f;
        tile->roll_resistances[i][1] = 15.0f;
        tile->roll_speeds[i] = i == 0 ? 1.0f : 0.0f;
    }
    roost_type roost = DEFAULT_ROOST;
    roost.texture = load_texture("@roost.png");
    for (int i = 0; i < TILE_ROOST_TYPES; i++) tile->roost_types[i] = roost;
    tile->erode = make_default_erode_params();
}

// ---- roost lines

struct roost_float_key { const char* key; float roost_type::*field; };
// The "=" belongs to each key, so matching by prefix cannot confuse keys that begin alike: "r="
// does not match "randomize=5". A key added here needs its "=" too, because the warning cuts off
// the last character.
static const roost_float_key ROOST_FLOAT_KEYS[] = {
    {"count=", &roost_type::count},
    {"dig=", &roost_type::dig},
    {"slip_threshold=", &roost_type::slip_threshold},
    {"slow_angle=", &roost_type::slow_angle},
    {"fast_angle=", &roost_type::fast_angle},
    {"slow_speed=", &roost_type::slow_speed},
    {"fast_speed=", &roost_type::fast_speed},
    {"size=", &roost_type::size},
    {"grow=", &roost_type::grow},
    {"drag=", &roost_type::drag},
    {"vscale=", &roost_type::vscale},
    {"randomize=", &roost_type::randomize},
};

struct roost_colour_key { const char* key; unsigned char roost_type::*field; };
static const roost_colour_key ROOST_COLOUR_KEYS[] = {
    {"r=", &roost_type::r}, {"g=", &roost_type::g}, {"b=", &roost_type::b}, {"a=", &roost_type::a},
};

// Fades have a table of their own because their fields are signed and their values are scaled by
// the length of a tic before they are stored.
struct roost_fade_key { const char* key; signed char roost_type::*field; };
static const roost_fade_key ROOST_FADE_KEYS[] = {
    {"fade_r=", &roost_type::fade_r}, {"fade_g=", &roost_type::fade_g},
    {"fade_b=", &roost_type::fade_b}, {"fade_a=", &roost_type::fade_a},
};

static int starts_with(const char* text, const char* prefix) {
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

static void warn_bad_roost_value(const char* key) {
    // The precision drops the trailing "=", so the key "slow_angle=" is logged as "slow_angle".
    log_track_message("tileinfo warning: bad %.*s\n", (int)strlen(key) - 1, key);
}

// A finite number at the start of text, in the C library's syntax; 0 when
// there is none.
static int read_roost_number(const char* text, double* value) {
    char* end;
    *value = strtod(text, &end);
    return end != text && isfinite(*value);
}

// Truncated toward zero to a 16-bit integer and kept as its low byte.
static unsigned char get_low_byte(double value) {
    // The limits come before the cast because converting a double that does not fit the integer
    // type is undefined. Within them the value wraps instead of saturating: 300 is 0x12c and gives
    // 44, and -1.9 truncates to -1 and gives 255.
    if (value > 2147483647.0) value = 2147483647.0;
    if (value < -2147483648.0) value = -2147483648.0;
    return (unsigned char)((unsigned long long)(long long)value & 0xffu);
}

// Applies one "key=value" word to the roost type. Words are handled in the order they are written,
// so a repeated key takes the last value. An unknown key changes nothing but the log.
static void apply_roost_word(roost_type* roost, const char* word) {
    double value;
    if (starts_with(word, "texture=")) {
        roost->texture = load_track_texture(word + 8);
        return;
    }
    if (starts_with(word, "splash=")) {
        // A zero or unreadable value leaves the kind at the 1 that parse_roost_params set, without
        // a warning.
        if (read_roost_number(word + 7, &value) && value != 0.0) roost->kind = 2;
        return;
    }
    for (const roost_float_key& k : ROOST_FLOAT_KEYS) {
        if (!starts_with(word, k.key)) continue;
        char* end;
        const char* rest = word + strlen(k.key);
        float number = strtof(rest, &end);
        if (end == rest || !isfinite(number)) {
            // An unreadable number sets the field to 0 here; it does not keep the default from
            // DEFAULT_ROOST.
            roost->*k.field = 0.0f;
            warn_bad_roost_value(k.key);
        } else {
            roost->*k.field = number;
        }
        return;
    }
    for (const roost_colour_key& k : ROOST_COLOUR_KEYS) {
        if (!starts_with(word, k.key)) continue;
        if (read_roost_number(word + strlen(k.key), &value)) {
            roost->*k.field = get_low_byte(value);
        } else {
            roost->*k.field = 0;
            warn_bad_roost_value(k.key);
        }
        return;
    }
    for (const roost_fade_key& k : ROOST_FADE_KEYS) {
        if (!starts_with(word, k.key)) continue;
        if (read_roost_number(word + strlen(k.key), &value)) {
            // The file gives the fade per second and the field holds it per tic, in whole steps.
            // If a tic were 1/128 second, -300 would become -2.34, truncate to -2, pass through
            // the low byte 254 and be read back as -2. A product between -1 and 1 ends up as 0.
            roost->*k.field = (signed char)get_low_byte(value * seconds_per_tic);
        } else {
            roost->*k.field = 0;
            warn_bad_roost_value(k.key);
        }
        return;
    }
    log_track_message("tileinfo warning: unknown roost parameter '%.40s'\n", word);
}

static int is_roost_separator(char c) {
    return c == ' ' || c == '\f' || c == '\n' || c == '\r' || c == '\t' || c == '\b';
}

// Fills the next free roost type from the words of one line and counts it even when the line has
// no words, in which case it keeps the defaults with kind 1. The text is modified on the way. When
// all types are taken it returns without a message, so read_tileinfo checks for that first and
// logs the warning.
int parse_roost_params(tile_record* tile, char* text) {
    int r = tile->roost_count;
    if (r >= TILE_ROOST_TYPES) return 1;
    roost_type* roost = &tile->roost_types[r];
    roost->kind = 1;
    // Words are gathered in place: dropping the quotes only ever moves
    // characters toward the front.
    char* read = text;
    for (;;) {
        while (*read && is_roost_separator(*read)) read++;
        if (!*read) break;
        char* word = read;
        char* write = read;
        int quoted = 0;
        // Inside quotes separators belong to the word, so texture="a b.png" stays one word and
        // loses its quotes. A quote left open runs to the end of the line.
        while (*read && (quoted || !is_roost_separator(*read))) {
            if (*read == '"') {
                quoted = !quoted;
                read++;
            } else {
                *write++ = *read++;
            }
        }
        // The separator has to be stepped over before the terminator is written. In a word without
        // quotes write stands on that same character, and the 0 put there would otherwise look
        // like the end of the line and drop the remaining words.
        if (*read) read++;
        *write = 0;
        apply_roost_word(roost, word);
    }
    tile->roost_count = r + 1;
    return 1;
}

// ---- tile names and codes

char* make_tile_short_name(const char* texture_name) {
    const char* name = texture_name[0] == '@' ? texture_name + 1 : texture_name;
    const char* slash = strrchr(name, '/');
    if (slash) name = slash;
    int length = (int)strlen(name);
    // The copy belongs to the caller; read_tileinfo frees it once the codes are assigned.
    char* copy = (char*)xmalloc(length + 1);
    memcpy(copy, name, (size_t)length + 1);
    return copy;
}

// The first tile whose short name is the stem followed by ".".
static int find_tile_by_stem(const char* stem, int stem_length, char* const names[], int count) {
    for (int i = 0; i < count; i++) {
        const char* name = names[i] ? names[i] : "";
        // The "." test makes the stem match whole: "grass" finds "grass.png" but not "grass2.png".
        // The index is in range, since a matching strncmp proves the name has at least stem_length
        // characters.
        if (!strncmp(name, stem, (size_t)stem_length) && name[stem_length] == '.') return i;
    }
    return -1;
}

// Decodes names of the form base-variant-bits into base << 16 | variant << 8 | bits. If
// "grass.png" is tile 3 and "dirt.png" tile 5, "grass-dirt-0110.png" gives 3 << 16 | 5 << 8 | 6 =
// 197894. The result is -1 when there is no dash or the base is not found, and -256 when the base
// is known but the variant part is missing or unknown.
int match_tile_name(const char* name, char* const names[], int count) {
    if (count <= 0) return -1;
    const char* dash = strchr(name, '-');
    if (!dash) return -1;
    int base = find_tile_by_stem(name, (int)(dash - name), names, count);
    if (base < 0) return -1;
    const char* after = dash + 1;
    // An "alt" followed by a digit uses the base as its own variant with bits 0, the same code
    // assign_tile_codes gives to a plain tile with that index.
    if (!strncmp(after, "alt", 3) && after[3] >= '0' && after[3] <= '9') return base << 16 | base << 8;
    const char* second = strchr(after, '-');
    if (!second) return -256;
    int variant = find_tile_by_stem(after, (int)(second - after), names, count);
    if (variant < 0) return -256;
    int code = 0;
    for (int i = 0; i < 4; i++) {
        char c = second[1 + i];
        // Fewer than four binary digits count as bits 0. The terminator is neither '0' nor '1', so
        // a short name ends the loop before anything beyond it is read.
        if (c != '0' && c != '1') return base << 16 | variant << 8;
        code = code << 1 | (c - '0');
    }
    return base << 16 | variant << 8 | code;
}

void assign_tile_codes(terrain* t, char* const short_names[]) {
    for (int i = 0; i < t->tile_count; i++) {
        int code = match_tile_name(short_names[i] ? short_names[i] : "", short_names, t->tile_count);
        // Only -1 makes a tile its own base, so tile 2 gets 0x20200. The -256 of a half-resolved
        // name is stored as it is.
        t->tile_codes[i] = code == -1 ? (i << 16 | i << 8) : code;
    }
}

// ---- committing a tile

// Exchanges points i and j whenever speed i is greater than speed j, for
// every j after i: the given points end up ascending by speed.
static void sort_friction_points(tile_record* tile) {
    for (int i = 0; i < tile->friction_count - 1; i++) {
        for (int j = i + 1; j < tile->friction_count; j++) {
            if (tile->friction_speeds[i] > tile->friction_speeds[j]) {
                float speed = tile->friction_speeds[i];
                tile->friction_speeds[i] = tile->friction_speeds[j];
                tile->friction_speeds[j] = speed;
                float coefficient = tile->friction_coefficients[i];
                tile->friction_coefficients[i] = tile->friction_coefficients[j];
                tile->friction_coefficients[j] = coefficient;
            }
        }
    }
}

// The same exchange sort as for friction, with both resistances moving along with their speed.
// Points from roll_count onward are unused defaults and stay where they are.
static void sort_roll_points(tile_record* tile) {
    for (int i = 0; i < tile->roll_count - 1; i++) {
        for (int j = i + 1; j < tile->roll_count; j++) {
            if (tile->roll_speeds[i] > tile->roll_speeds[j]) {
                float speed = tile->roll_speeds[i];
                tile->roll_speeds[i] = tile->roll_speeds[j];
                tile->roll_speeds[j] = speed;
                for (int k = 0; k < 2; k++) {
                    float resistance = tile->roll_resistances[i][k];
                    tile->roll_resistances[i][k] = tile->roll_resistances[j][k];
                    tile->roll_resistances[j][k] = resistance;
                }
            }
        }
    }
}

// Commits the record as the next tile and returns 1, or returns 0 with nothing changed when the
// table is full. The texture and image pointer are copied as they are, so the pixels are shared
// with the terrain until the record is reset. The points are sorted in the caller's record before
// they are copied.
int add_tile_record(terrain* t, tile_record* tile) {
    int n = t->tile_count;
    if (n < 0 || n >= MAX_TILES) return 0;
    // A tile without a "name" line is listed under its texture name.
    copy_cut(t->tile_names[n], tile->name[0] ? tile->name : tile->texture_name, TILE_NAME_LENGTH);
    t->tile_textures[n] = tile->texture;
    t->tile_images[n] = tile->image;
    t->tile_image_widths[n] = tile->image_width;
    t->tile_image_heights[n] = tile->image_height;
    t->tile_slip_functions[n] = tile->slip_function;
    sort_friction_points(tile);
    sort_roll_points(tile);
    memcpy(t->tile_friction_coefficients[n], tile->friction_coefficients, sizeof tile->friction_coefficients);
    memcpy(t->tile_friction_speeds[n], tile->friction_speeds, sizeof tile->friction_speeds);
    memcpy(t->tile_roll_resistances[n], tile->roll_resistances, sizeof tile->roll_resistances);
    memcpy(t->tile_roll_speeds[n], tile->roll_speeds, sizeof tile->roll_speeds);
    memcpy(t->tile_roost_types[n], tile->roost_types, sizeof tile->roost_types);
    erode_params* erode = &t->tile_erode_params[n];
    *erode = tile->erode;
    // Without any accepted "erode_limit" line the tile gets one neutral row at depth 0, so a
    // committed table is never empty.
    if (erode->erode_limit_count == 0) {
        erode->erode_limit_count = 1;
        erode->erode_limit_depths[0] = 0.0f;
        erode->erode_limit_outer[0] = 1.0f;
        erode->erode_limit_inner[0] = 1.0f;
    }
    t->tile_count = n + 1;
    return 1;
}

// ---- "tileinfo"

struct erode_key { const char* keyword; float erode_params::*field; };
// Keywords are compared whole and each takes one number. "erode_limit" takes three and is handled
// separately, ahead of this table.
static const erode_key ERODE_KEYS[] = {
    {"erode_depth", &erode_params::erode_depth},
    {"erode_lower", &erode_params::erode_lower},
    {"erode_upper", &erode_params::erode_upper},
    {"erode_displacement", &erode_params::erode_displacement},
    {"erode_radius", &erode_params::erode_radius},
    {"erode_inner_depth", &erode_params::erode_inner_depth},
    {"erode_inner_radius", &erode_params::erode_inner_radius},
    {"erode_min_slope", &erode_params::erode_min_slope},
    {"erode_max_slope", &erode_params::erode_max_slope},
    {"erode_off_speed", &erode_params::erode_off_speed},
    {"erode_on_speed", &erode_params::erode_on_speed},
    {"erode_slip_lower", &erode_params::erode_slip_lower},
    {"erode_slip_upper", &erode_params::erode_slip_upper},
    {"erode_slip_base_scale", &erode_params::erode_slip_base_scale},
    {"erode_slip_scale", &erode_params::erode_slip_scale},
    {"erode_downhill_scale", &erode_params::erode_downhill_scale},
    {"erode_project_to_ground", &erode_params::erode_project_to_ground},
    {"erode_lateral_scale", &erode_params::erode_lateral_scale},
    {"erode_front_scale", &erode_params::erode_front_scale},
};

void load_ground_picture(const terrain* t, const char* name, unsigned int* texture, unsigned char** image,
                         int* width, int* height) {
    // These two render methods get a texture; the others get the pixels in memory with their size.
    // When load_image fails the outputs are not touched, so callers must have zeroed them.
    if (t->render_method == 2 || t->render_method == 3) {
        *texture = load_texture(name);
        return;
    }
    unsigned char* pixels;
    int image_width, image_height;
    if (load_image(name, &pixels, &image_width, &image_height)) {
        *image = pixels;
        *width = image_width;
        *height = image_height;
    }
}

static void read_tile_texture(const terrain* t, tile_record* tile, const char* name) {
    copy_cut(tile->texture_name, name, TILE_LINE_SIZE - 1);
    tile->texture = 0;
    tile->image = nullptr;
    tile->image_width = tile->image_height = 0;
    // The texture name is already stored at this point, so a tile whose name is refused has no
    // picture but still takes its place in the table and in the name matching.
    if (!is_track_texture_name(name)) return;
    load_ground_picture(t, name, &tile->texture, &tile->image, &tile->image_width, &tile->image_height);
}

static void read_friction(tile_record* tile, const char* argument) {
    if (tile->friction_count >= TILE_POINTS) {
        log_message("tileinfo warning: too many friction points\n");
        return;
    }
    float v[2];
    if (parse_floats(argument, v, 2) != 2) {
        log_message("tileinfo warning: bad friction parameters\n");
        return;
    }
    int i = tile->friction_count++;
    // The line gives the coefficient first and the speed second. A negative coefficient becomes 0,
    // and a speed above the maximum is lowered to it rather than refused.
    tile->friction_coefficients[i] = v[0] > 0.0f ? v[0] : 0.0f;
    tile->friction_speeds[i] = v[1] > MAX_FRICTION_SPEED ? MAX_FRICTION_SPEED : v[1];
}

static void read_roll_resist(tile_record* tile, const char* argument) {
    if (tile->roll_count >= TILE_POINTS) {
        log_message("tileinfo warning: too many roll_resist points\n");
        return;
    }
    float v[3];
    if (parse_floats(argument, v, 3) != 3) {
        log_message("tileinfo warning: bad roll_resist parameters\n");
        return;
    }
    int i = tile->roll_count++;
    // Two resistances come first, then their speed. Negative resistances become 0, and the speed
    // is raised to the minimum when below it.
    tile->roll_resistances[i][0] = v[0] > 0.0f ? v[0] : 0.0f;
    tile->roll_resistances[i][1] = v[1] > 0.0f ? v[1] : 0.0f;
    tile->roll_speeds[i] = v[2] < MIN_ROLL_SPEED ? MIN_ROLL_SPEED : v[2];
}

static void read_slip_function(tile_record* tile, const char* argument) {
    char* end;
    long value = strtol(argument, &end, 10);
    if (end == argument) {
        log_message("tileinfo warning: bad slip_function\n");
        return;
    }
    // Where long is wider than int, a plain cast could wrap a huge number into the valid range.
    // Clamped, 4294967297 becomes 2147483647 and still draws the warning below instead of turning
    // into 1.
    if (value > 2147483647L) value = 2147483647L;
    if (value < -2147483647L - 1) value = -2147483647L - 1;
    // Kept even when out of range: the tyre contact reads such values as 0.
    tile->slip_function = (int)value;
    if (value < 0 || value > 2) log_message("tileinfo warning: bad slip_function\n");
}

// A row is counted only when it deepens the table; a row that does not
// stays where the next "erode_limit" line will overwrite it.
static void read_erode_limit(tile_record* tile, const char* argument) {
    erode_params* p = &tile->erode;
    int row = p->erode_limit_count;
    if (row >= ERODE_LIMIT_ROWS) {
        log_message("tileinfo warning: too many erode limits\n");
        return;
    }
    float v[3];
    if (parse_floats(argument, v, 3) != 3) {
        log_message("tileinfo warning: bad erode_limit\n");
        return;
    }
    p->erode_limit_depths[row] = v[0];
    p->erode_limit_outer[row] = v[1];
    p->erode_limit_inner[row] = v[2];
    // Keeps the depths strictly ascending. After rows at 0 and 1 another row at 1 is written to
    // index 2 but not counted, so the next line reuses index 2. Row 0 has nothing to compare with
    // and is accepted at any finite depth.
    if (row == 0 || v[0] > p->erode_limit_depths[row - 1]) {
        p->erode_limit_count = row + 1;
    } else {
        log_message("tileinfo warning: erode_limit depth <= prev depth\n");
    }
}

// Returns 1 as soon as the keyword is known, even if its number is bad, because 0 makes the caller
// report an unknown identifier.
static int read_erode_value(tile_record* tile, const char* keyword, const char* argument) {
    for (const erode_key& k : ERODE_KEYS) {
        if (strcmp(keyword, k.keyword)) continue;
        float value;
        if (parse_floats(argument, &value, 1) == 1) {
            tile->erode.*k.field = value;
        } else {
            log_track_message("tileinfo warning: bad %s\n", keyword);
        }
        return 1;
    }
    return 0;
}

static int is_line_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int read_tileinfo(terrain* t, stream* s) {
    tile_record tile;
    char* short_names[MAX_TILES];
    char line[TILE_LINE_SIZE];
    init_tile_record(&tile);
    t->tile_count = 0;
    // Reading ends once the tile table is full, so any further lines are left unread.
    while (t->tile_count < MAX_TILES && read_stream_line(s, line, sizeof line)) {
        show_loading_progress("Loading tileinfo");
        char* keyword = line;
        while (*keyword && is_line_blank(*keyword)) keyword++;
        if (!*keyword) continue;
        char* end = keyword;
        while (*end && !is_line_blank(*end)) end++;
        char* argument = end;
        if (*argument) {
            *argument++ = 0;
            while (*argument == ' ' || *argument == '\t') argument++;
        }
        // For a line with only a keyword the argument is the empty string. Blanks at the end of an
        // argument are kept; only the line ending is cut.
        argument[strcspn(argument, "\r\n")] = 0;

        if (!strcmp(keyword, "addtile")) {
            int n = t->tile_count;
            // n is taken before the call because add_tile_record advances tile_count. A short name
            // is stored exactly when its tile is counted, so the loops up to tile_count below
            // never meet an unset entry.
            if (add_tile_record(t, &tile)) short_names[n] = make_tile_short_name(tile.texture_name);
            init_tile_record(&tile);
        } else if (!strcmp(keyword, "name")) {
            copy_cut(tile.name, argument, TILE_NAME_LENGTH);
        } else if (!strcmp(keyword, "texture")) {
            read_tile_texture(t, &tile, argument);
        } else if (!strcmp(keyword, "friction")) {
            read_friction(&tile, argument);
        } else if (!strcmp(keyword, "slip_function")) {
            read_slip_function(&tile, argument);
        } else if (!strcmp(keyword, "roll_resist")) {
            read_roll_resist(&tile, argument);
        } else if (!strcmp(keyword, "roost")) {
            if (tile.roost_count >= TILE_ROOST_TYPES) {
                log_message("tileinfo warning: too many roost types\n");
            } else {
                parse_roost_params(&tile, argument);
            }
        } else if (!strcmp(keyword, "erode_limit")) {
            read_erode_limit(&tile, argument);
        } else if (!read_erode_value(&tile, keyword, argument)) {
            log_track_message("tileinfo warning: Unknown identifier '%.950s'\n", keyword);
        }
    }
    assign_tile_codes(t, short_names);
    for (int i = 0; i < t->tile_count; i++) free_memory(short_names[i]);
    return 1;
}

// ---- "decals"

char* replace_suffix(const char* name, const char* tail, const char* replacement) {
    size_t length = strlen(name), tail_length = strlen(tail), replacement_length = strlen(replacement);
    // The length test has to come first: with a tail longer than the name the subtraction would
    // point before the string. A null result means the name does not end in the tail, otherwise
    // the caller owns the new string.
    if (tail_length > length || strcmp(name + length - tail_length, tail)) return nullptr;
    size_t kept = length - tail_length;
    char* result = (char*)xmalloc((int)(kept + replacement_length + 1));
    memcpy(result, name, kept);
    memcpy(result + kept, replacement, replacement_length + 1);
    return result;
}

// The map of a decal: the name with its part from the last "." replaced by
// each ending in turn, the first that loads.
static unsigned int load_decal_map(const char* name, const char* first, const char* second) {
    // The part from the last dot serves as the tail to replace, so "mud.png" tries "mud_tnorm.png"
    // first and "mud_tnorm.ppm" next. A name without a dot has no map and gives 0.
    const char* dot = strrchr(name, '.');
    if (!dot) return 0;
    unsigned int texture = 0;
    const char* endings[2] = {first, second};
    for (const char* ending : endings) {
        char* map_name = replace_suffix(name, dot, ending);
        if (map_name) texture = load_texture(map_name);
        free_memory(map_name);
        if (texture) break;
    }
    return texture;
}

int read_decals(terrain* t, stream* s) {
    free_decal_lists(t);
    create_decal_lists(t);   // out of memory: no list, and every decal is dropped
    for (;;) {
        show_loading_progress("Loading decals");
        float x, z, angle, size, aspect;
        char name[1024];
        // A decal counts only when all five numbers and the name are read, so the end of the
        // stream or the first malformed entry ends the list. The width 1023 leaves one byte of the
        // name buffer for the terminator.
        if (scan_stream(s, "[ %f %f ] %f %f %f %1023s ", &x, &z, &angle, &size, &aspect, name) != 6) break;
        // Placing a decal turns its numbers into grid cells and pixels;
        // one that is not finite is left out rather than placed nowhere.
        if (!isfinite(x) || !isfinite(z) || !isfinite(angle) || !isfinite(size) || !isfinite(aspect)) {
            log_track_message("decals warning: bad numbers for '%.900s'\n", name);
            continue;
        }
        if (!is_track_texture_name(name)) continue;
        decal d;
        memset(&d, 0, sizeof d);
        load_ground_picture(t, name, &d.texture, &d.image, &d.image_width, &d.image_height);
        if (t->per_pixel_lighting) {
            d.normal_texture = load_decal_map(name, "_tnorm.png", "_tnorm.ppm");
            d.specular_texture = load_decal_map(name, "_tspec.png", "_tspec.ppm");
        }
        d.x = x;
        d.z = z;
        d.angle = angle;
        d.size = size;
        d.aspect = aspect;
        d.sine = sinf(angle);
        d.cosine = cosf(angle);
        // A decal whose picture did not load in either form is left out, since it would have
        // nothing to draw.
        if (!d.texture && !d.image) continue;
        if (has_decal_list(t)) append_vector(&t->decals, &d);   // a list that cannot grow drops the decal
    }
    show_loading_done("Loading decals");
    rebuild_decal_grid(t);
    return 1;
}

int get_tile_under(const terrain* t, float x, float z) {
    // Tile 0 is the answer when there is no map or the spacing is not positive, which also keeps
    // the divisions below from dividing by zero.
    if (!t->tile_map || !(t->spacing > 0.0f)) return 0;
    int side = 1 << t->grid_depth;
    float last = (float)(side - 1);
    // A tile is two grid cells wide, hence the half. With spacing 1 and a depth of 6, x = 5 and z
    // = 3 give 2.5 and 1.5, so column 2 of row 1 is read at index 66.
    float u = x * (0.5f / t->spacing), v = z * (0.5f / t->spacing);
    // Positions outside the map take the nearest border tile. The negated comparison also turns a
    // NaN into 0, which a plain u < 0 would let through to the integer cast.
    u = !(u > 0.0f) ? 0.0f : u > last ? last : u;
    v = !(v > 0.0f) ? 0.0f : v > last ? last : v;
    return t->tile_map[(int)v * side + (int)u];
}
