#include "app/loading.h"

// Nothing is drawn yet: the loading and busy screens come with the shell's
// screens. The calls are kept so that the loaders already call them where
// the screens will show.
void show_loading_message(const char* text) {
    (void)text;
}

void begin_loading_step(const char* text) {
    (void)text;
}

void show_loading_progress(const char* text) {
    (void)text;
}

void show_loading_done(const char* text) {
    (void)text;
}

void tick_busy_screen(void) {
}
