// The read-back driver: the software mixer renders one stereo 8-bit block
// whenever the game asks, so the mixed sound can be recorded to a file in
// step with the simulation. Everything runs on the caller's thread.
#include "platform/korl_audio_local.h"

#include "platform/korl_log.h"

#include <stdlib.h>

// The block, both accumulators and the output in one allocation.
static korl_audio* open_readback_audio(korl_window* window, int rate, int frames) {
    (void)window;
    korl_log("Opening readback audio...\n");
    if (rate < 1 || frames < 1 || frames > (1 << 24)) {
        korl_log("Can't open readback audio at %d Hz, %d frames\n", rate, frames);
        return nullptr;
    }
    size_t size = sizeof(mixer_block) + sizeof(int32_t) * 2 * (size_t)frames + 2 * (size_t)frames;
    mixer_block* block = (mixer_block*)malloc(size);
    if (!block) {
        korl_log("Malloc failed\n");
        return nullptr;
    }
    block->left = (int32_t*)(block + 1);
    block->right = block->left + frames;
    block->output = block->right + frames;
    block->voice_limit = korl_get_option_int("sound-channels", DEFAULT_SOUND_CHANNELS);
    block->stereo = 1;
    block->output_rate = rate;
    block->frames = frames;
    block->sixteen_bit = 0;
    korl_log("Audio opened!\n");
    return (korl_audio*)block;
}

static void close_readback_audio(korl_audio* audio) {
    free(audio);
}

static const unsigned char* render_readback_audio(korl_audio* audio) {
    mixer_block* block = (mixer_block*)audio;
    mix_block(block);
    return (const unsigned char*)block->output;
}

static korl_sound* create_readback_sound(korl_audio* audio, int length, const unsigned char* samples, int rate) {
    return create_mixer_sound((mixer_block*)audio, length, samples, rate);
}

const audio_driver READBACK_DRIVER = {
    "readback",
    open_audio_nothing,
    open_readback_audio,
    close_readback_audio,
    update_audio_nothing,
    render_readback_audio,
    create_readback_sound,
    clone_mixer_sound,
    free_mixer_sound,
    play_mixer_sound,
    stop_mixer_sound,
    set_mixer_sound_rate,
    set_mixer_sound_volume,
    set_mixer_sound_pan,
    set_mixer_sound_loop,
    get_mixer_sound_position,
    write_mixer_sound,
};
