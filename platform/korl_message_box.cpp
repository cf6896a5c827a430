/*
 * Writes a formatted message to stderr, then repeats it in an SDL error box if DISPLAY allows.
 */
#include "platform/korl_window.h"

#include <SDL2/SDL.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

void korl_message_box(const char* title, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    fprintf(stderr, "%s: %s\n", title, text);
    fflush(stderr);
    const char* display = getenv("DISPLAY");
    // Either variable suppresses the box by being set, even to nothing; an empty DISPLAY counts as
    // none.
    if (!display || !display[0] || getenv("KORL_NO_MESSAGE_BOX") || getenv("CI"))
        return;
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr);
}
