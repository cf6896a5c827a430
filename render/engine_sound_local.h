// What the engine sound files share inside render/ and with their tests:
// the frame's steps of one rider, and the two things of race control that
// decide who is heard how loud.
#pragma once

#include "render/engine_sound.h"
#include "sim/drivetrain.h"

// Race control's viewed rider and its rule for riders that must not be seen
// or heard decide who is heard how loud.
#include "race/classification.h"
#include "race/race_reset.h"

// Samples to make this frame so that writing stays a lead ahead of playback.
int  get_engine_sample_count(int play_position, int write_position);   // 0..8820
// count ring values from start (wrapping) as voice bytes, 127 being silence.
void convert_engine_samples(const float* ring, int start, int count, unsigned char* bytes);
// One rider's frame: synthesis, voice bytes, pitch, volume and pan at gain.
void update_engine_sound(engine_sound* sound, const rider_slot* slot, float gain);

struct stream;

// A name from a sound file or a script as a data name, opened for reading;
// none with a log line when it would leave the data folders.
stream*        open_sound_file(const char* name);
// The whole file, at most MAX_SOUND_SAMPLE_BYTES; none when it cannot be
// opened, is empty or is longer. The caller frees the block.
unsigned char* read_raw_sound_file(const char* name, int* size);
