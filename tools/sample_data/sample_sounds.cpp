// Engine sounds for every bike class: a ".braap" description per class
// ("@default125.braap" and its siblings, the files the game falls back to
// for any skin without one of its own), each naming a sound table of
// waveforms by engine speed and load, and the raw sample files the table
// names. The waveforms are synthesised here: one firing's pressure pulse,
// ringing at a few harmonics, fuller and rougher under load.
#include "tools/sample_data/sample_data_local.h"

#include "core/stream.h"

#include <math.h>
#include <stdio.h>

namespace sample {

namespace {

const int FIRING_SAMPLES = 512;   // samples of one firing in a cell; the game stretches it to the real period
const int CELL_FIRINGS = 2;       // firings per cell, played in turn so that no two in a row are alike
const int ROWS = 3;
const int COLUMNS = 2;
const float ROW_RPM[ROWS] = {2000, 6500, 11000};
const float COLUMN_LOAD[COLUMNS] = {0, 1};

struct engine_class {
    const char* name;          // the bike class, as the bike model table writes it
    int         four_stroke;
    double      body;          // the pulse's ringing, in harmonics of the firing
    const char* description;   // the ".braap" lines besides the table
};

const engine_class CLASSES[] = {
    {"50", 0, 5.0, "pipe 1.5 0.3 -0.7 0 15\nminrpm 1500\nlowtorque -3.5\nhightorque 1.5\n"},
    {"125", 0, 4.0, "pipe 1.75 0.3 -0.75 0 15\nminrpm 1200\nlowtorque -3.5\nhightorque 3.5\n"},
    {"250", 0, 3.2, "pipe 2.2 0.4 -0.75 0 15\nminrpm 1100\nlowtorque -3.5\nhightorque 3.5\n"},
    {"250f", 1, 2.4, "pipe 4.5 0.9 -0.85 0 15\nminrpm 1000\nlowtorque -2.5\nhightorque 2.5\n"},
    {"450f", 1, 1.8, "pipe 5.0 0.918207 -0.85 0 15\nminrpm 900\nlowtorque -2.5\nhightorque 2.5\n"},
};

int put_sample(unsigned char* out, double value) {
    double v = value * 32767.0;
    int s = v >= 32767 ? 32767 : v <= -32768 ? -32768 : (int)lrint(v);
    out[0] = (unsigned char)(s & 0xff);
    out[1] = (unsigned char)((s >> 8) & 0xff);
    return 2;
}

// One cell's firings: a pulse that rings and dies away, its harmonics
// richer with speed and load; the second firing a little weaker, as an
// engine never fires twice alike.
int write_cell_samples(const char* name, const engine_class& e, int row, int column, sample_random* r) {
    static unsigned char bytes[2 * FIRING_SAMPLES * CELL_FIRINGS];
    int n = 0;
    const double load = COLUMN_LOAD[column], speed = (double)row / (ROWS - 1);
    for (int f = 0; f < CELL_FIRINGS; f++) {
        double strength = (0.35 + 0.55 * load) * (f ? 0.85 : 1.0);
        for (int i = 0; i < FIRING_SAMPLES; i++) {
            double t = (double)i / FIRING_SAMPLES;
            double decay = exp(-t * (e.four_stroke ? 3.0 : 5.5));
            double v = sin(2 * PI * e.body * t) + (0.3 + 0.4 * load) * sin(2 * PI * 2.03 * e.body * t + 0.7) +
                       (0.15 + 0.3 * speed) * sin(2 * PI * 3.1 * e.body * t + 1.9);
            double grit = (next_random(r, 2001) - 1000) / 1000.0 * (0.05 + 0.15 * load);
            n += put_sample(bytes + n, strength * decay * (0.6 * v + grit) * 0.8);
        }
    }
    stream* s = open_stream(name, "wb");
    if (!s) return fail_file(name);
    int ok = write_stream(s, bytes, n) == n;
    ok = flush_stream(s) == 0 && ok;
    ok = close_stream(s) && ok;
    return ok ? 1 : fail_file(name);
}

int write_engine_class(const engine_class& e, sample_random* r) {
    char table[NAME_SIZE], text[4096];
    snprintf(table, sizeof table, "@sounds/engine%s.table", e.name);
    int length = snprintf(text, sizeof text, "SOUNDTABLE %d %d\n", ROWS, COLUMNS);
    for (float rpm : ROW_RPM) length += snprintf(text + length, sizeof text - (size_t)length, "%g ", rpm);
    length += snprintf(text + length, sizeof text - (size_t)length, "\n");
    for (float load : COLUMN_LOAD) length += snprintf(text + length, sizeof text - (size_t)length, "%g ", load);
    length += snprintf(text + length, sizeof text - (size_t)length, "\n");
    for (int row = 0; row < ROWS; row++) {
        for (int column = 0; column < COLUMNS; column++) {
            char sample[NAME_SIZE];
            snprintf(sample, sizeof sample, "@sounds/engine%s-%d-%d.raw", e.name, row, column);
            if (!write_cell_samples(sample, e, row, column, r)) return 0;
            length += snprintf(text + length, sizeof text - (size_t)length, "-1 %d %s\n", CELL_FIRINGS, sample);
        }
    }
    if (!write_text_file(table, text)) return 0;
    char braap[NAME_SIZE];
    snprintf(braap, sizeof braap, "@default%s.braap", e.name);
    snprintf(text, sizeof text, "# engine sound of the %s class\n%ssoundtable %s\n", e.name, e.description, table);
    return write_text_file(braap, text);
}

}   // namespace

int write_engine_sounds(void) {
    sample_random r = {19990705u};
    for (const engine_class& e : CLASSES)
        if (!write_engine_class(e, &r)) return 0;
    return 1;
}

}   // namespace sample
