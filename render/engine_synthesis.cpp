// Engine sound synthesis, and the pitch, volume and pan of every sound
// heard from the listener.
//
// Each output sample is the pipe (16 echoes read back from the ring) plus
// four waveform voices. At every engine firing the voices restart on one
// cycle of the four table cells around the current speed and load, each
// stretched to last one firing period and weighted by how close the cell's
// keys are; the firing count (or the cell's remap list) picks the cycle, so
// a sample holding several cycles plays them in turn. The inner loop has no
// division; everything that needs one happens at firings.
#include "render/engine_sound.h"

#include "core/math_helpers.h"
#include "platform/korl_audio.h"
#include "render/engine_sound_local.h"
#include "render/script_sounds.h"
#include "render/view.h"
#include "sim/rider_setup.h"

#include <math.h>
#include <string.h>


// The phase counts from 0 up to this between firings. A float holds 2^24 exactly, so a firing rate
// equal to the sample rate gives a step of exactly one period.
static const unsigned FIRING_PERIOD = 1u << 24;   // phase units
// The rate is worked out anew only at a firing, so a rate of 0 would stop the phase and no later
// firing could raise it again.
static const float    MIN_FIRING_RATE = 5.0f;
// One firing per sample is as fast as the phase can run.
static const float    MAX_FIRING_RATE = (float)ENGINE_SAMPLE_RATE;
static const double   MAX_VOICE_STEP = 2147483648.0;
static const float    MIN_PITCH = 100.0f;
static const float    MAX_PITCH = 1000000.0f;
// A squared distance, so the limit is 1/32 of a unit. Closer than that, the direction to the
// source is not used.
static const float    NEAR_SQUARED = 1.0f / 1024.0f;

static unsigned get_phase_step(float firing_rate) {
    return (unsigned)lrintf(firing_rate / (float)ENGINE_SAMPLE_RATE * (float)FIRING_PERIOD);
}

// The two neighbouring keys of value and how far value is from the first
// toward the second.
static void find_keys(const float* keys, int count, float value, int* k0, int* k1, float* fraction) {
    // The test is written so that a NaN value runs to the end and takes the last key. With keys
    // 1000, 2000, 4000 and value 2500 the loop stops at i = 2, giving keys 1 and 2 and fraction
    // 0.25. Outside the table both indices are the same end key. Where they differ, the first key
    // is <= value < the second, so the division is never by zero.
    int i = 0;
    while (i < count && !(keys[i] > value))
        i++;
    *k0 = i - 1 < 0 ? 0 : i - 1 > count - 1 ? count - 1 : i - 1;
    *k1 = i > count - 1 ? count - 1 : i;
    *fraction = *k0 == *k1 ? 1.0f : clamp_float_nan_low((value - keys[*k0]) / (keys[*k1] - keys[*k0]), 0.0f, 1.0f);
}

static void start_voice(engine_voice* v, const sound_table_cell* cell, float weight, unsigned firing, float firing_rate) {
    unsigned m = cell->remap ? (unsigned)cell->remap[firing % (unsigned)cell->remap_count] : firing;
    float cycle_length = (float)cell->count / (float)cell->cycles;
    v->samples = cell->samples;
    v->last = cell->count - 1;
    v->weight = weight;
    // Positions are fixed point with 10 fraction bits, so sample 500 is stored as 512000 and a
    // step of 2.5 samples as 2560.
    v->position = (unsigned)truncf((float)(m % (unsigned)cell->cycles) * cycle_length) * 1024u;
    double step = trunc((double)(firing_rate / (float)ENGINE_SAMPLE_RATE * cycle_length * 1024.0f));
    // Converting a double that does not fit an unsigned is undefined, so the step is limited
    // before the cast.
    v->step = step > MAX_VOICE_STEP ? (unsigned)MAX_VOICE_STEP : step < 0 ? 0u : (unsigned)step;
}

// The firing at sample j of n, with the frame's speed going from the
// previous rpm to rpm.
static void fire_engine(engine_sound* sound, float rpm, float load, int j, int n) {
    const engine_sound_desc* d = &sound->description;
    unsigned k = sound->firing_count;
    // Going from 6000 to 6600 rpm, sample 100 of 400 fires at 6150 before bias and scale. Those
    // two lists are stepped through by firing number, each at its own length, which makes
    // successive firings uneven.
    float r = (sound->previous_rpm + (rpm - sound->previous_rpm) * (float)j / (float)n + d->bias[k % (unsigned)d->bias_count]) *
              d->scale[k % (unsigned)d->scale_count];
    if (!(r >= d->minimum_rpm))   // NaN too
        r = d->minimum_rpm;
    sound->firing_count = k + 1;
    // Revolutions per minute to firings per second: 6000 rpm at half a firing per revolution is
    // 50.
    float rate = r * d->firings_per_revolution / 60.0f;
    if (!(rate >= MIN_FIRING_RATE))
        rate = MIN_FIRING_RATE;
    // A faster rate would make the phase step longer than a period, and the single subtraction in
    // synthesize_engine_sound could no longer bring the phase back below it.
    if (rate > MAX_FIRING_RATE)
        rate = MAX_FIRING_RATE;
    sound->firing_rate = rate;
    sound->phase_step = get_phase_step(rate);

    const sound_table* t = d->table;
    int r0, r1, c0, c1;
    float a, b;
    find_keys(t->row_keys, t->rows, r, &r0, &r1, &a);
    find_keys(t->column_keys, t->columns, load, &c0, &c1, &b);
    const sound_table_cell* cells[ENGINE_VOICE_COUNT] = {
        &t->cells[r0 * t->columns + c0], &t->cells[r1 * t->columns + c0],
        &t->cells[r0 * t->columns + c1], &t->cells[r1 * t->columns + c1]};
    // Same order as the cells above, and the four add up to 1. With a = 0.25 and b = 0.5 they are
    // 0.375, 0.125, 0.375 and 0.125. At a table edge the paired cells are the same one, so the
    // fraction of 1 from find_keys loses nothing.
    const float weights[ENGINE_VOICE_COUNT] = {(1 - a) * (1 - b), a * (1 - b), (1 - a) * b, a * b};
    for (int i = 0; i < ENGINE_VOICE_COUNT; i++)
        start_voice(&sound->voices[i], cells[i], weights[i], k + 1, rate);
}

void synthesize_engine_sound(engine_sound* sound, float rpm, float load, int count) {
    const engine_sound_desc* d = &sound->description;
    float* ring = sound->ring;
    int w = sound->write_position & ENGINE_RING_MASK;
    for (int j = 0; j < count; j++) {
        float s = 0.0f;
        // The offset is added to the write index: -5 reads the sample written five ago, and a
        // positive offset wraps round to the older end of the ring. This must come before ring[w]
        // is overwritten, as an offset of 0 reads its oldest value.
        for (int i = 0; i < PIPE_TAP_COUNT; i++)
            s += d->tap_gains[i] * ring[(w + d->tap_delays[i]) & ENGINE_RING_MASK];
        for (engine_voice& v : sound->voices) {
            int index = (int)(v.position >> 10);
            // A voice that runs past its sample holds the last value until the next firing
            // restarts it.
            s += v.weight * v.samples[index < v.last ? index : v.last];
            v.position += v.step;
        }
        // The stored sample is read again by the pipe, so the limit also stops the echoes from
        // building up without end.
        ring[w] = s < -ENGINE_RING_LIMIT ? -ENGINE_RING_LIMIT : s > ENGINE_RING_LIMIT ? ENGINE_RING_LIMIT : s;
        sound->phase += sound->phase_step;
        // The firing comes after the sample is stored, so the new voices are first heard in the
        // next one. Subtracting the period instead of clearing the phase keeps the remainder, and
        // with it the average firing rate.
        if (sound->phase >= FIRING_PERIOD) {
            fire_engine(sound, rpm, load, j, count);
            sound->phase -= FIRING_PERIOD;
        }
        w = (w + 1) & ENGINE_RING_MASK;
    }
    sound->write_position = w;
    // The next call starts its speed ramp here, so the speed does not jump between frames.
    sound->previous_rpm = rpm;
}

// The number of samples that brings the write position to ENGINE_LEAD_SAMPLES ahead of the play
// position, counted round the ring. The cap bounds the work of one frame; what it cuts off is left
// for later frames.
int get_engine_sample_count(int play_position, int write_position) {
    int n = (play_position + ENGINE_LEAD_SAMPLES - write_position) & ENGINE_RING_MASK;
    return n > ENGINE_MAX_FRAME_SAMPLES ? ENGINE_MAX_FRAME_SAMPLES : n;
}

void convert_engine_samples(const float* ring, int start, int count, unsigned char* bytes) {
    for (int i = 0; i < count; i++) {
        // Unsigned 8-bit output: -1 becomes 0, silence 127 and 1 becomes 254. Louder samples are
        // clamped, as the cast alone would wrap them round.
        long value = lrintf(ring[(start + i) & ENGINE_RING_MASK] * 127.0f + 127.0f);
        bytes[i] = (unsigned char)(value < 0 ? 0 : value > 255 ? 255 : value);
    }
}

float compute_doppler_factor(const float listener_position[3], const float listener_velocity[3],
                             const float source_position[3], const float source_velocity[3]) {
    float d[3] = {listener_position[0] - source_position[0], listener_position[1] - source_position[1],
                  listener_position[2] - source_position[2]};
    float squared = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    if (squared < NEAR_SQUARED)
        return 1.0f;
    float length = sqrtf(squared);
    float u[3] = {d[0] / length, d[1] / length, d[2] / length};
    // u points from source to listener, so a listener moving along it is moving away and hears a
    // lower pitch, while a source moving along it is approaching and raises it. A source
    // approaching a still listener at a tenth of the speed of sound gives 1 / 0.9, about 1.11.
    float heard = 1.0f - (listener_velocity[0] * u[0] + listener_velocity[1] * u[1] + listener_velocity[2] * u[2]) / SPEED_OF_SOUND;
    float sent = 1.0f - (source_velocity[0] * u[0] + source_velocity[1] * u[1] + source_velocity[2] * u[2]) / SPEED_OF_SOUND;
    if (heard > 8.0f * sent)
        return 0.125f;
    return heard / sent;
}

sound_placement place_sound(const float source_position[3], const float source_velocity[3]) {
    sound_placement p;
    p.doppler = compute_doppler_factor(eye_position, listener.velocity, source_position, source_velocity);
    float d[3] = {source_position[0] - eye_position[0], source_position[1] - eye_position[1],
                  source_position[2] - eye_position[2]};
    float squared = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    float distance = sqrtf(squared);
    // Full volume up to 1 unit away, half at 49 units and a third at 97.
    float attenuation = (distance - 1.0f) / 48.0f + 1.0f;
    p.attenuation = attenuation > 1.0f ? attenuation : 1.0f;
    p.pan = 0.0f;
    if (squared >= NEAR_SQUARED) {
        const float* m = listener.rotation;
        // The part of the unit direction that lies along the listener axis in elements 0, 3 and 6:
        // 0 for a sound at right angles to that axis.
        p.pan = (d[0] * m[0] + d[1] * m[3] + d[2] * m[6]) / distance;
    }
    return p;
}

static int get_pitch(float doppler, float frequency) {
    float pitch = doppler * frequency;
    // Written as a negated test so that a NaN pitch also ends at the minimum.
    if (!(pitch >= MIN_PITCH))
        pitch = MIN_PITCH;
    return (int)(pitch > MAX_PITCH ? MAX_PITCH : pitch);
}

static int get_voice_volume(float level) {
    float v = level * (float)KORL_SOUND_VOLUME_MAX;
    if (!(v > 0.0f))
        return 0;
    return v > (float)KORL_SOUND_VOLUME_MAX ? KORL_SOUND_VOLUME_MAX : (int)v;
}

// The attenuation in p is not applied here; callers divide level by it first.
static void apply_placement(korl_sound* voice, const sound_placement& p, float frequency, float level) {
    korl_set_sound_rate(voice, get_pitch(p.doppler, frequency));
    korl_set_sound_volume(voice, get_voice_volume(level));
    korl_set_sound_pan(voice, (int)(p.pan * (float)KORL_SOUND_VOLUME_MAX));
}

// Reused by every rider of every frame.
static unsigned char frame_bytes[ENGINE_RING_SIZE];

void update_engine_sound(engine_sound* sound, const rider_slot* slot, float gain) {
    const engine_sound_desc* d = &sound->description;
    float rpm = get_engine_rpm(slot);
    // With low torque -10 and high torque 40, a torque of 15 is a load of 0.5.
    float load = clamp_float_nan_low((get_engine_torque(slot) - d->low_torque) / (d->high_torque - d->low_torque), 0.0f, 1.0f);
    // Counting from the play position instead of elapsed time lets the amount follow the playing
    // rate, which the Doppler factor changes.
    int n = get_engine_sample_count(korl_get_sound_position(sound->voice), sound->write_position);
    if (n > 0) {
        synthesize_engine_sound(sound, rpm, load, n);
        // write_position has already moved on by n, so the new block starts n back. The same index
        // serves as the offset into the voice's buffer.
        int start = (sound->write_position - n) & ENGINE_RING_MASK;
        convert_engine_samples(sound->ring, start, n, frame_bytes);
        korl_write_sound(sound->voice, n, frame_bytes, start);
    }
    float position[3] = {0, 0, 0}, velocity[3] = {0, 0, 0};
    dBodyID frame = get_bike_body(slot);
    if (frame) {
        const dReal* p = dBodyGetPosition(frame);
        const dReal* v = dBodyGetLinearVel(frame);
        for (int i = 0; i < 3; i++) {
            position[i] = (float)p[i];
            velocity[i] = (float)v[i];
        }
    }
    sound_placement placement = place_sound(position, velocity);
    apply_placement(sound->voice, placement, (float)ENGINE_SAMPLE_RATE,
                    gain * sound->audible_factor / placement.attenuation);
}

float get_master_sound_gain(int paused_or_editor, int menu_open, int local_view) {
    if (paused_or_editor)
        return 0.0f;
    if (!menu_open)
        return 1.0f;
    return local_view ? 0.0f : 0.25f;
}

void update_engine_sounds(float master_gain) {
    // Both settings count in tenths: volume 8 and competitor volume 5 at master gain 1 give 0.8
    // for the viewed rider and 0.4 for the others.
    float f = (float)volume.value * master_gain * 0.1f;
    float competitor = f * (float)comp_volume.value * 0.1f;
    for (int i = 0; i < ENGINE_SOUND_COUNT; i++) {
        const rider_slot* slot = get_rider_slot(i);
        if (!slot || !engine_sounds[i].voice)
            continue;
        // A hidden rider gets gain 0 but is still synthesized, so his ring keeps pace with the
        // play position.
        float gain = rider_hidden(i) ? 0.0f : i == viewed_slot ? f : competitor;
        update_engine_sound(&engine_sounds[i], slot, gain);
    }
    for (int i = 0; i < script_sound_count; i++) {
        const script_sound* s = &script_sounds[i];
        if (!s->voice)
            continue;
        sound_placement placement = place_sound(s->position, s->velocity);
        float v = clamp_float_nan_low(s->volume / placement.attenuation, 0.0f, 1.0f);
        apply_placement(s->voice, placement, s->frequency, competitor * v);
    }
}
