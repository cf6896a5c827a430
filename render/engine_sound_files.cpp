// Engine sound descriptions and the files they come from.
//
// A ".braap" file is text, one setting per line, anything after "#" a
// comment, unknown lines ignored:
//   pipe LENGTH [SPREAD [GAIN [FIRST [LAST]]]]   the pipe resonator (ft, ft, gain, taps 0..15)
//   minrpm RPM / lowtorque LBFT / hightorque LBFT
//   bias N N N ...    rpm added at successive firings (at most 100 numbers)
//   scale N N N ...   factors on the rpm at successive firings (at most 100)
//   soundtable NAME   the waveform table file
// A file without a pipe line has no pipe.
//
// A sound table file is white-space separated text:
//   SOUNDTABLE ROWS COLUMNS
//   ROWS rpm keys, ascending; COLUMNS load keys, ascending
//   then per row and within it per column: a remap list of cycle numbers
//   ended by -1, the number of engine cycles the sample holds, and the
//   sample file's name.
// A sample file is raw signed 16-bit little-endian mono at 44100 Hz; an odd
// last byte is ignored.
//
// Names in these files come with downloadable bikes, so each reaches the
// file system only as a data name: one written without the leading "@" is
// looked up as if it had it, and one leading out of the data folders is
// refused.
#include "core/math_helpers.h"
#include "render/engine_sound.h"
#include "render/engine_sound_local.h"

#include "core/intern.h"
#include "core/memory.h"
#include "core/message_log.h"
#include "core/run_state.h"
#include "core/scan_stream.h"
#include "core/stream.h"
#include "platform/korl_audio.h"
#include "platform/korl_log.h"
#include "sim/rider_setup.h"

#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

engine_sound engine_sounds[ENGINE_SOUND_COUNT];

static const int   BUILT_IN_WAVE_SIZE = 1024;
static const float DEFAULT_PIPE_SPREAD = 0.918207f;
static const float DEFAULT_PIPE_GAIN   = -0.85f;
static const int   SOUND_NAME_SIZE     = 1024;
static const int   SAMPLE_READ_CHUNK   = 65536;

// The built-in waveforms, each a table of one row and two loads: the quiet
// column is the loud one at a quarter.
struct built_in_table {
    float            quiet[BUILT_IN_WAVE_SIZE];
    float            loud[BUILT_IN_WAVE_SIZE];
    float            row_key;
    float            column_keys[2];
    sound_table_cell cells[2];
    sound_table      table;
};

static built_in_table four_stroke_table, two_stroke_table;
static engine_sound_desc four_stroke_desc, two_stroke_desc, fifty_desc;
static bool built_ins_made;

static vector table_cache;    // sound_table*, by name
static vector sample_cache;   // sound_sample*, by path

static float get_four_stroke_wave(float x) {
    float w = (fabsf(sinf(3.0f * (float)PI * x + 0.5246f)) - 0.5f) * 0.5f;
    if (x < 0.25f)
        w += sinf(16.0f * (float)PI * x) * (1.0f - 4.0f * x);
    return w;
}

static float get_two_stroke_wave(float x) {
    return x < 0.25f ? sinf(8.0f * (float)PI * x) * (1.0f - 4.0f * x) : 0.0f;
}

static void make_built_in_table(built_in_table* t, const char* name, float (*wave)(float)) {
    for (int i = 0; i < BUILT_IN_WAVE_SIZE; i++) {
        float w = wave((float)i / (float)(BUILT_IN_WAVE_SIZE - 1));
        t->loud[i] = w;
        t->quiet[i] = w * 0.25f;
    }
    t->row_key = 0.0f;
    t->column_keys[0] = 0.0f;
    t->column_keys[1] = 1.0f;
    const float* waves[2] = {t->quiet, t->loud};
    for (int c = 0; c < 2; c++) {
        sound_table_cell* cell = &t->cells[c];
        cell->samples = waves[c];
        cell->count = BUILT_IN_WAVE_SIZE;
        cell->cycles = 1;
        cell->remap = nullptr;
        cell->remap_count = 0;
        cell->row_key = t->row_key;
        cell->column_key = t->column_keys[c];
    }
    t->table.name = intern_string(name);
    t->table.rows = 1;
    t->table.columns = 2;
    t->table.row_keys = &t->row_key;
    t->table.column_keys = t->column_keys;
    t->table.cells = t->cells;
}

struct built_in_pipe {
    float length, spread, gain;
};

static void make_built_in_desc(engine_sound_desc* d, const built_in_table* t, float firings, float low, float high,
                               built_in_pipe pipe) {
    memset(d, 0, sizeof *d);
    d->table = &t->table;
    d->firings_per_revolution = firings;
    d->low_torque = low;
    d->high_torque = high;
    d->minimum_rpm = 1000.0f;
    set_pipe_taps(d, pipe.length, pipe.spread, pipe.gain, 0, PIPE_TAP_COUNT - 1);
    d->bias[0] = 0.0f;
    d->bias_count = 1;
    d->scale[0] = 1.0f;
    d->scale_count = 1;
}

static void make_built_ins(void) {
    if (built_ins_made)
        return;
    make_built_in_table(&four_stroke_table, "default_four_stroke", get_four_stroke_wave);
    make_built_in_table(&two_stroke_table, "default_two_stroke", get_two_stroke_wave);
    make_built_in_desc(&four_stroke_desc, &four_stroke_table, 0.5f, -2.5f, 2.5f, {5.0f, 0.918207f, -0.85f});
    make_built_in_desc(&two_stroke_desc, &two_stroke_table, 1.0f, -3.5f, 3.5f, {1.75f, 0.3f, -0.75f});
    make_built_in_desc(&fifty_desc, &two_stroke_table, 1.0f, -3.5f, 1.5f, {1.75f, 0.3f, -0.75f});
    built_ins_made = true;
}

// A travel time in samples as a ring read offset; a pipe too long for the
// ring wraps around it like the ring itself does.
static int get_tap_delay(float distance) {
    double travel = 2.0 * (double)distance / (double)SPEED_OF_SOUND * ENGINE_SAMPLE_RATE;
    if (!isfinite(travel))
        travel = 0.0;
    travel = fmod(trunc(travel), (double)ENGINE_RING_SIZE);
    int samples = (int)travel;
    if (samples < 0)
        samples += ENGINE_RING_SIZE;
    return ENGINE_RING_SIZE - samples;
}

void set_pipe_taps(engine_sound_desc* d, float length, float spread, float gain, int first, int last) {
    first = first < 0 ? 0 : first > PIPE_TAP_COUNT - 1 ? PIPE_TAP_COUNT - 1 : first;
    last = last < first ? first : last > PIPE_TAP_COUNT - 1 ? PIPE_TAP_COUNT - 1 : last;
    if (spread > length)
        spread = length;
    if (!isfinite(gain))   // "nan" from a file would echo in the ring for good
        gain = 0.0f;
    int n = last - first + 1;
    for (int i = first; i <= last; i++) {
        float distance = length;
        if (n > 1) {
            float k = (float)(i - first);
            float share = k / (float)(n - 1);
            distance = length - spread * ((k + share * share) / (float)n);
        }
        d->tap_gains[i] = gain / (float)n;
        d->tap_delays[i] = get_tap_delay(distance);
    }
}

stream* open_sound_file(const char* name) {
    if (name[0] == '@')
        return open_stream(name, "rb");
    if (!is_safe_data_name(name)) {
        korl_log("Refused sound file name '%.512s'\n", name);
        return nullptr;
    }
    char data_name[SOUND_NAME_SIZE + 1];
    if (snprintf(data_name, sizeof data_name, "@%s", name) >= (int)sizeof data_name)
        return nullptr;
    return open_stream(data_name, "rb");
}

stream* open_default_braap(const rider_slot* slot) {
    if (!slot)
        return nullptr;
    static const struct {
        const char* bike_class;
        const char* file;
    } DEFAULTS[] = {
        {"50", "@default50.braap"},     {"125", "@default125.braap"}, {"250f", "@default250f.braap"},
        {"250", "@default250.braap"},   {"450f", "@default450f.braap"},
    };
    const char* bike_class = get_bike_class(slot);
    for (const auto& d : DEFAULTS)
        if (strcmp(bike_class, d.bike_class) == 0)
            return open_stream(d.file, "rb");
    return nullptr;
}

// skin.png, then skin.braap; bike-red-2005.png tries bike-red-2005.braap,
// bike-red.braap and bike.braap before the class default.
static stream* find_braap(const char* name, const rider_slot* slot) {
    static const char SUFFIX[] = ".braap";
    char path[SOUND_NAME_SIZE];
    size_t length = name ? strlen(name) : 0;
    if (!name || length + sizeof SUFFIX > sizeof path)
        return open_default_braap(slot);
    memcpy(path, name, length + 1);
    char* component = strrchr(path, '/');
    component = component ? component + 1 : path;
    char* dot = strrchr(component, '.');
    if (!dot)
        return open_default_braap(slot);
    *dot = 0;
    for (;;) {
        size_t stem = strlen(path);
        memcpy(path + stem, SUFFIX, sizeof SUFFIX);
        stream* s = open_sound_file(path);
        if (s)
            return s;
        path[stem] = 0;
        char* dash = strrchr(component, '-');
        if (!dash)
            return open_default_braap(slot);
        *dash = 0;
    }
}

// ---- samples and tables ----

static sound_sample* find_cached_sample(const char* path) {
    for (int i = 0; i < sample_cache.count; i++) {
        sound_sample* s = *(sound_sample**)get_vector_item(&sample_cache, i);
        if (strcmp(s->path, path) == 0)
            return s;
    }
    return nullptr;
}

static void append_or_die(vector* v, const void* item) {
    if (!v->items && !create_vector(v, sizeof(void*)))
        fatal_out_of_memory();
    if (!append_vector(v, item))
        fatal_out_of_memory();
}

unsigned char* read_raw_sound_file(const char* name, int* size_out) {
    stream* s = open_sound_file(name);
    if (!s)
        return nullptr;
    int size = 0, capacity = SAMPLE_READ_CHUNK;
    unsigned char* bytes = (unsigned char*)xmalloc(capacity);
    for (;;) {
        if (size == capacity) {
            if (capacity > MAX_SOUND_SAMPLE_BYTES)
                break;
            capacity *= 2;
            unsigned char* grown = (unsigned char*)realloc_memory(bytes, capacity);
            if (!grown)
                fatal_out_of_memory();
            bytes = grown;
        }
        int got = read_stream(s, bytes + size, capacity - size);
        if (got <= 0)
            break;
        size += got;
    }
    close_stream(s);
    if (size < 1 || size > MAX_SOUND_SAMPLE_BYTES) {
        free_memory(bytes);
        return nullptr;
    }
    *size_out = size;
    return bytes;
}

// The whole file as samples; none when it cannot be read or holds no sample.
static sound_sample* read_sound_sample(const char* path) {
    int size = 0;
    unsigned char* bytes = read_raw_sound_file(path, &size);
    if (!bytes)
        return nullptr;
    int count = size / 2;
    if (count < 1) {
        free_memory(bytes);
        return nullptr;
    }
    sound_sample* sample = (sound_sample*)xmalloc(sizeof(sound_sample));
    sample->path = intern_string(path);
    sample->count = count;
    sample->samples = (float*)xmalloc(count * (int)sizeof(float));
    for (int i = 0; i < count; i++) {
        int16_t value = (int16_t)(bytes[2 * i] | bytes[2 * i + 1] << 8);
        sample->samples[i] = (float)value / 32768.0f;
    }
    free_memory(bytes);
    append_or_die(&sample_cache, &sample);
    return sample;
}

static sound_sample* get_sound_sample(const char* path) {
    sound_sample* sample = find_cached_sample(path);
    return sample ? sample : read_sound_sample(path);
}

static void free_table(sound_table* table) {
    if (table->cells)
        for (int i = 0; i < table->rows * table->columns; i++)
            free_memory(table->cells[i].remap);
    free_memory(table->cells);
    free_memory(table->row_keys);
    free_memory(table->column_keys);
    free_memory(table);
}

static int read_keys(stream* s, float* keys, int count) {
    for (int i = 0; i < count; i++)
        if (scan_stream(s, "%f", &keys[i]) != 1)
            return 0;
    return 1;
}

// The remap list up to its closing -1; every entry must name a cycle.
static int read_remap(stream* s, sound_table_cell* cell, int row, int column) {
    vector entries = {};
    if (!create_vector(&entries, sizeof(int)))
        fatal_out_of_memory();
    for (;;) {
        int entry = 0;
        if (scan_stream(s, "%d", &entry) != 1 || entry < -1 || entries.count >= MAX_REMAP_ENTRIES) {
            char line[64];
            snprintf(line, sizeof line, "(%d, %d) Bad remap entry\n", row, column);
            log_message(line);
            free_vector(&entries);
            return 0;
        }
        if (entry == -1)
            break;
        if (!append_vector(&entries, &entry))
            fatal_out_of_memory();
    }
    if (entries.count > 0) {
        cell->remap = (int*)xmalloc(entries.count * (int)sizeof(int));
        memcpy(cell->remap, entries.items, (size_t)entries.count * sizeof(int));
        cell->remap_count = entries.count;
    }
    free_vector(&entries);
    return 1;
}

static void log_cell_error(int row, int column, const char* path) {
    char line[600];
    snprintf(line, sizeof line, "(%d, %d) Error reading '%.512s'\n", row, column, path);
    log_message(line);
}

static int read_cell(stream* s, sound_table_cell* cell, int row, int column) {
    if (!read_remap(s, cell, row, column))
        return 0;
    float cycles = 0.0f;
    char path[SOUND_NAME_SIZE] = "";
    if (scan_stream(s, "%f %1023s", &cycles, path) != 2 || !(cycles >= 1.0f) || cycles > (float)(1 << 24)) {
        log_cell_error(row, column, path);
        return 0;
    }
    cell->cycles = (int)cycles;
    for (int i = 0; i < cell->remap_count; i++)
        cell->remap[i] %= cell->cycles;
    const sound_sample* sample = get_sound_sample(path);
    if (!sample) {
        log_cell_error(row, column, path);
        return 0;
    }
    cell->samples = sample->samples;
    cell->count = sample->count;
    return 1;
}

// A table needs a row and a column to synthesise from; counts are bounded
// before anything is allocated.
static sound_table* read_sound_table(const char* name) {
    stream* s = open_sound_file(name);
    if (!s)
        return nullptr;
    int rows = 0, columns = 0;
    if (scan_stream(s, "SOUNDTABLE %d %d", &rows, &columns) != 2 || rows < 1 || columns < 1 ||
        rows > MAX_SOUND_TABLE_SIDE || columns > MAX_SOUND_TABLE_SIDE || rows * columns > MAX_SOUND_TABLE_CELLS) {
        close_stream(s);
        return nullptr;
    }
    sound_table* table = (sound_table*)xmalloc(sizeof(sound_table));
    table->name = intern_string(name);
    table->rows = rows;
    table->columns = columns;
    table->row_keys = (float*)xmalloc(rows * (int)sizeof(float));
    table->column_keys = (float*)xmalloc(columns * (int)sizeof(float));
    table->cells = (sound_table_cell*)xmalloc(rows * columns * (int)sizeof(sound_table_cell));
    memset(table->cells, 0, (size_t)(rows * columns) * sizeof(sound_table_cell));
    int ok = read_keys(s, table->row_keys, rows) && read_keys(s, table->column_keys, columns);
    for (int r = 0; ok && r < rows; r++) {
        for (int c = 0; ok && c < columns; c++) {
            sound_table_cell* cell = &table->cells[r * columns + c];
            cell->row_key = table->row_keys[r];
            cell->column_key = table->column_keys[c];
            ok = read_cell(s, cell, r, c);
        }
    }
    close_stream(s);
    if (!ok) {
        free_table(table);
        return nullptr;
    }
    return table;
}

const sound_table* get_sound_table(const char* name) {
    for (int i = 0; i < table_cache.count; i++) {
        sound_table* t = *(sound_table**)get_vector_item(&table_cache, i);
        if (strcmp(t->name, name) == 0)
            return t;
    }
    sound_table* table = read_sound_table(name);
    if (!table) {
        char line[600];
        snprintf(line, sizeof line, "Error reading '%.512s'\n", name);
        log_message(line);
        return nullptr;
    }
    append_or_die(&table_cache, &table);
    return table;
}

void free_sound_tables(void) {
    for (int i = 0; i < table_cache.count; i++)
        free_table(*(sound_table**)get_vector_item(&table_cache, i));
    free_vector(&table_cache);
    table_cache = {};
    for (int i = 0; i < sample_cache.count; i++) {
        sound_sample* s = *(sound_sample**)get_vector_item(&sample_cache, i);
        free_memory(s->samples);
        free_memory(s);
    }
    free_vector(&sample_cache);
    sample_cache = {};
}

// ---- the ".braap" file ----

// The first word when it is keyword, followed by white space or the end;
// the rest of the line, or none.
static const char* match_first_word(const char* line, const char* keyword) {
    while (isspace((unsigned char)*line))
        line++;
    size_t n = strlen(keyword);
    if (strncmp(line, keyword, n) != 0 || (line[n] && !isspace((unsigned char)line[n])))
        return nullptr;
    return line + n;
}

static int read_modulation(const char* text, float* values) {
    int count = 0;
    while (count < MAX_MODULATION_STEPS) {
        char* end = nullptr;
        double value = strtod(text, &end);
        if (end == text)
            break;
        values[count++] = (float)value;
        text = end;
    }
    return count;
}

static void read_table_line(engine_sound_desc* d, const char* rest) {
    while (isspace((unsigned char)*rest))
        rest++;
    char name[BRAAP_LINE_SIZE];
    size_t n = strlen(rest);
    while (n > 0 && isspace((unsigned char)rest[n - 1]))
        n--;
    memcpy(name, rest, n);
    name[n] = 0;
    const sound_table* table = get_sound_table(name);
    if (table)
        d->table = table;
}

static void read_braap(engine_sound_desc* d, stream* s) {
    set_pipe_taps(d, 1.0f, 1.0f, 0.0f, 0, PIPE_TAP_COUNT - 1);
    char line[BRAAP_LINE_SIZE];
    while (read_stream_line(s, line, sizeof line)) {
        char* comment = strchr(line, '#');
        if (comment)
            *comment = 0;
        float length, spread = DEFAULT_PIPE_SPREAD, gain = DEFAULT_PIPE_GAIN, value;
        int first = 0, last = PIPE_TAP_COUNT - 1;
        const char* rest;
        if (sscanf(line, "pipe %f %f %f %d %d", &length, &spread, &gain, &first, &last) >= 1)
            set_pipe_taps(d, length, spread, gain, first, last);
        else if (sscanf(line, "minrpm %f", &value) == 1)
            d->minimum_rpm = value;
        else if (sscanf(line, "lowtorque %f", &value) == 1)
            d->low_torque = value;
        else if (sscanf(line, "hightorque %f", &value) == 1)
            d->high_torque = value;
        else if ((rest = match_first_word(line, "bias")))
            d->bias_count = read_modulation(rest, d->bias);
        else if ((rest = match_first_word(line, "scale")))
            d->scale_count = read_modulation(rest, d->scale);
        else if ((rest = match_first_word(line, "soundtable")))
            read_table_line(d, rest);
    }
    if (d->scale_count == 0) {
        d->scale[0] = 1.0f;
        d->scale_count = 1;
    }
    if (d->bias_count == 0) {
        d->bias[0] = 0.0f;
        d->bias_count = 1;
    }
}

static const engine_sound_desc* get_built_in_desc(const rider_slot* slot) {
    if (!slot)
        return &four_stroke_desc;
    const char* bike_class = get_bike_class(slot);
    size_t n = strlen(bike_class);
    if (strcmp(bike_class, "50") == 0)
        return &fifty_desc;
    if (n > 0 && bike_class[n - 1] == 'f')
        return &four_stroke_desc;
    return &two_stroke_desc;
}

void free_engine_sound(engine_sound* sound) {
    if (sound->voice)
        korl_free_sound(sound->voice);
    sound->voice = nullptr;
}

// A voice that a second load would leave behind keeps looping its last
// samples at its last volume: it is freed before the new one is made.
static void open_engine_voice(engine_sound* sound) {
    static unsigned char silence[ENGINE_RING_SIZE];
    free_engine_sound(sound);
    if (!main_audio)
        return;
    memset(silence, 128, sizeof silence);
    sound->voice = korl_create_sound(main_audio, ENGINE_RING_SIZE, silence, 0);
    if (!sound->voice)
        return;
    korl_set_sound_loop(sound->voice, 1);
    korl_set_sound_volume(sound->voice, 0);
    korl_play_sound(sound->voice);
}

void load_engine_sound(engine_sound* sound, const rider_slot* slot, const char* file_name) {
    make_built_ins();
    open_engine_voice(sound);
    memset(sound->ring, 0, sizeof sound->ring);
    sound->firing_rate = 10.0f;
    sound->audible_factor = 1.0f;
    sound->previous_rpm = 1000.0f;
    sound->write_position = ENGINE_START_WRITE;
    sound->phase = 0;
    sound->phase_step = (unsigned)lrintf(sound->firing_rate / ENGINE_SAMPLE_RATE * 16777216.0f);
    sound->firing_count = 0;
    sound->description = *get_built_in_desc(slot);

    if (!file_name && slot)
        file_name = get_bike_skin_name(slot);
    stream* s = find_braap(file_name, slot);
    if (s) {
        read_braap(&sound->description, s);
        close_stream(s);
    }
    const sound_table_cell* first = &sound->description.table->cells[0];
    for (engine_voice& v : sound->voices) {
        v.samples = first->samples;
        v.last = first->count - 1;
        v.weight = 0.0f;
        v.position = 0;
        v.step = 0;
    }
}
