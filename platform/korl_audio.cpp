#include "platform/korl_audio.h"

// Placeholder until the audio drivers land: no driver is ever open.
void korl_close_audio(korl_audio* audio) {
    (void)audio;
}
