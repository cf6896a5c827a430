// The software mixer: any number of 8-bit voices into one block at a time.
//
// Volume and pan become one of 32 loudness levels per channel; each level
// has a list of the channel entries at it, so a block walks from the
// loudest down and only the first voice-limit entries are heard. The rest
// still advance, so they are in place when they become loud enough. A level
// change, a restart or a stop waits for the waveform's next zero crossing
// (the side of 128 changes), which keeps clicks out. Mixing is a table
// lookup and an add per sample; positions step in 32-bit fixed point.
#include "platform/korl_audio_local.h"

#include <stdlib.h>
#include <string.h>

static int8_t volume_rows[MIXER_LEVELS][256];   // row 0 stays silent
static bool volume_rows_built;

static mixer_entry* left_lists[MIXER_LEVELS];
static mixer_entry* right_lists[MIXER_LEVELS];

static void build_volume_rows(void) {
    for (int level = 1; level < MIXER_LEVELS; level++) {
        for (int b = 0; b < 256; b++) {
            int d = b - SILENT_SAMPLE;
            int magnitude = d == 0 ? 0 : ((d < 0 ? -d : d) - 1) * level / 32;
            volume_rows[level][b] = (int8_t)(d < 0 ? -magnitude : magnitude);
        }
    }
    volume_rows_built = true;
}

int get_mixer_contribution(int level, int sample) {
    if (!volume_rows_built)
        build_volume_rows();
    return volume_rows[level & (MIXER_LEVELS - 1)][sample & 255];
}

static mixer_sound* to_mixer(korl_sound* sound) {
    return (mixer_sound*)sound;
}

static void link_entry(mixer_entry** lists, mixer_entry* entry) {
    mixer_entry** head = &lists[entry->level];
    entry->previous = nullptr;
    entry->next = *head;
    if (*head)
        (*head)->previous = entry;
    *head = entry;
}

static void unlink_entry(mixer_entry** lists, mixer_entry* entry) {
    if (entry->previous)
        entry->previous->next = entry->next;
    else if (lists[entry->level] == entry)
        lists[entry->level] = entry->next;
    if (entry->next)
        entry->next->previous = entry->previous;
    entry->next = nullptr;
    entry->previous = nullptr;
}

static void link_sound(mixer_sound* s) {
    link_entry(left_lists, &s->left);
    if (s->flags & MIXER_STEREO)
        link_entry(right_lists, &s->right);
}

static void unlink_sound(mixer_sound* s) {
    unlink_entry(left_lists, &s->left);
    if (s->flags & MIXER_STEREO)
        unlink_entry(right_lists, &s->right);
}

static void apply_levels(mixer_sound* s) {
    bool playing = s->flags & MIXER_PLAYING;
    if (playing)
        unlink_sound(s);
    unsigned volume = (unsigned)s->volume;
    s->left.level = (int)(((unsigned)(0x7fff - s->pan) * volume) >> 26);
    s->right.level = (int)(((unsigned)(s->pan + 0x8000) * volume) >> 26);
    if (playing)
        link_sound(s);
}

static void init_entry(mixer_entry* entry, mixer_sound* owner) {
    entry->sound = owner;
    entry->next = nullptr;
    entry->previous = nullptr;
    entry->previous_level = 0;
}

korl_sound* create_mixer_sound(mixer_block* block, int length, const unsigned char* samples, int rate) {
    if (!volume_rows_built)
        build_volume_rows();
    if (length < 1 || rate < 0)
        return nullptr;
    // 64 bits: a long sample times a high rate does not fit in 32.
    int64_t output_length = rate ? (int64_t)length * block->output_rate / rate : length;
    if (output_length < 1 || output_length > 0x7fffffff)
        return nullptr;
    mixer_sound* s = (mixer_sound*)calloc(1, sizeof(mixer_sound));
    if (!s)
        return nullptr;
    s->data = create_sound_data((int)output_length);
    if (!s->data) {
        free(s);
        return nullptr;
    }
    if (samples) {
        // Output sample o takes input sample floor(o * length / output length).
        int out_length = (int)output_length;
        int whole = length / out_length;
        int remainder = length % out_length;
        int in = 0, carry = 0;
        for (int o = 0; o < out_length; o++) {
            s->data->samples[o] = samples[in];
            in += whole;
            carry += remainder;
            if (carry >= out_length) {
                carry -= out_length;
                in++;
            }
        }
    }
    init_entry(&s->left, s);
    init_entry(&s->right, s);
    s->output_rate = block->output_rate;
    s->play_rate = block->output_rate;
    s->volume = 0x7fff;
    s->flags = block->stereo ? (unsigned)MIXER_STEREO : 0u;
    set_mixer_sound_pan((korl_sound*)s, 0);
    return (korl_sound*)s;
}

korl_sound* clone_mixer_sound(korl_sound* sound) {
    mixer_sound* original = to_mixer(sound);
    mixer_sound* s = (mixer_sound*)malloc(sizeof(mixer_sound));
    if (!s)
        return nullptr;
    *s = *original;
    init_entry(&s->left, s);
    init_entry(&s->right, s);
    s->flags &= MIXER_LOOP | MIXER_STEREO;
    s->data->references++;
    return (korl_sound*)s;
}

void free_mixer_sound(korl_sound* sound) {
    mixer_sound* s = to_mixer(sound);
    if (!s)
        return;
    if (s->flags & MIXER_PLAYING)
        unlink_sound(s);
    release_sound_data(s->data);
    free(s);
}

int play_mixer_sound(korl_sound* sound) {
    mixer_sound* s = to_mixer(sound);
    s->flags &= ~MIXER_STOP;
    s->flags |= MIXER_RESTART;
    if (!(s->flags & MIXER_PLAYING)) {
        s->flags |= MIXER_PLAYING;
        link_sound(s);
    }
    return 1;
}

int stop_mixer_sound(korl_sound* sound) {
    to_mixer(sound)->flags |= MIXER_STOP;
    return 1;
}

// A rate of 0 would divide by zero in every block; the slowest rate is 1.
int set_mixer_sound_rate(korl_sound* sound, int rate) {
    to_mixer(sound)->play_rate = rate < 1 ? 1 : rate;
    return 1;
}

int set_mixer_sound_volume(korl_sound* sound, int volume) {
    mixer_sound* s = to_mixer(sound);
    s->volume = volume < 0 ? 0 : volume > 0x7fff ? 0x7fff : volume;
    apply_levels(s);
    return 1;
}

int set_mixer_sound_pan(korl_sound* sound, int pan) {
    mixer_sound* s = to_mixer(sound);
    if (!(s->flags & MIXER_STEREO))
        pan = -0x8000;   // a mono mixer puts everything on its one channel
    s->pan = pan < -0x8000 ? -0x8000 : pan > 0x7fff ? 0x7fff : pan;
    apply_levels(s);
    return 1;
}

int set_mixer_sound_loop(korl_sound* sound, int loop) {
    mixer_sound* s = to_mixer(sound);
    if (loop)
        s->flags |= MIXER_LOOP;
    else
        s->flags &= ~MIXER_LOOP;
    return 1;
}

int get_mixer_sound_position(korl_sound* sound) {
    mixer_sound* s = to_mixer(sound);
    if ((s->flags & MIXER_PLAYING) && !(s->flags & MIXER_RESTART))
        return s->left.position;
    return 0;
}

int write_mixer_sound(korl_sound* sound, int length, const unsigned char* bytes, int offset) {
    sound_data* data = to_mixer(sound)->data;
    int ring = data->length;
    if (length <= 0)
        return 1;
    int64_t start = offset;
    if (length > ring) {
        // only the last ring-length bytes survive the wrap
        start = (int64_t)offset + length - ring;
        bytes += length - ring;
        length = ring;
    }
    start %= ring;
    if (start < 0)
        start += ring;
    copy_into_ring(data->samples, ring, (int)start, bytes, length);
    return 1;
}

// A whole-sample step and a fraction step of the position per output frame.
struct mixer_step {
    uint32_t whole;
    uint32_t fraction;
};

static mixer_step get_step(const mixer_sound* s) {
    uint32_t play = (uint32_t)s->play_rate, out = (uint32_t)s->output_rate;
    return {play / out, (uint32_t)((uint64_t)(play % out) * (0x80000000u / out) * 2)};
}

// Frames that can be mixed from position before the data counts as ended.
static int64_t get_frames_before_end(const mixer_sound* s, int position) {
    int64_t left = (int64_t)s->data->length - position - 1;
    return left <= 0 ? 0 : left * s->output_rate / s->play_rate;
}

// Adds count frames of the row from the entry's position, stepping it.
static void add_frames(mixer_entry* e, mixer_step step, const int8_t* row, int32_t* acc, int count) {
    const unsigned char* samples = e->sound->data->samples;
    int position = e->position;
    if (step.whole == 1 && step.fraction == 0) {
        for (int i = 0; i < count; i++)
            acc[i] += row[samples[position + i]];
        e->position = position + count;
        return;
    }
    uint32_t fraction = e->fraction;
    for (int i = 0; i < count; i++) {
        acc[i] += row[samples[position]];
        uint32_t next = fraction + step.fraction;
        position += (int)step.whole + (next < fraction);
        fraction = next;
    }
    e->position = position;
    e->fraction = fraction;
}

// The data ran out: a looping sound goes on from the start, another is
// asked to stop and goes back to the start.
static void end_data(mixer_entry* e) {
    e->position = 0;
    if (!(e->sound->flags & MIXER_LOOP))
        e->sound->flags |= MIXER_STOP;
}

static void mix_entry(mixer_entry* e, int32_t* acc, int frames, bool audible) {
    mixer_sound* s = e->sound;
    const unsigned char* samples = s->data->samples;
    int length = s->data->length;
    mixer_step step = get_step(s);
    int new_level = audible && !(s->flags & MIXER_STOP) ? e->level : 0;
    int frame = 0;

    // Finish the old waveform at the old level up to its next zero crossing.
    // A restart always walks there first, even from silence: level 0's row
    // adds nothing, so such a sound starts from its first sample only once
    // the walk reaches a crossing (or the data's end, which stops a sound
    // that does not loop before it is ever heard).
    if ((e->previous_level != 0 && e->previous_level != new_level) || (s->flags & MIXER_RESTART)) {
        const int8_t* row = volume_rows[e->previous_level];
        int64_t bound = get_frames_before_end(s, e->position);
        int64_t limit = bound < frames ? bound : frames;
        int side = samples[e->position] & 0x80;
        int64_t mixed = 0;
        while (mixed < limit && (samples[e->position] & 0x80) == side) {
            add_frames(e, step, row, acc + frame, 1);
            frame++;
            mixed++;
        }
        if (mixed == bound)
            end_data(e);
    }
    e->previous_level = new_level;
    if (s->flags & MIXER_RESTART) {
        e->position = 0;
        e->fraction = 0;
    }

    if (!(s->flags & MIXER_STOP) && frame < frames) {
        if (new_level == 0) {
            int64_t position = e->position + (int64_t)(frames - frame) * s->play_rate / s->output_rate;
            e->fraction = 0;
            if (position < length) {
                e->position = (int)position;
            } else if (s->flags & MIXER_LOOP) {
                e->position = (int)(position % length);
            } else {
                end_data(e);
            }
        } else {
            const int8_t* row = volume_rows[new_level];
            while (frame < frames) {
                int64_t n = get_frames_before_end(s, e->position);
                int remaining = frames - frame;
                if (n > remaining) {
                    add_frames(e, step, row, acc + frame, remaining);
                    break;
                }
                add_frames(e, step, row, acc + frame, (int)n);
                frame += (int)n;
                bool stuck = n == 0 && e->position == 0;   // too short to play one frame
                end_data(e);
                if ((s->flags & MIXER_STOP) || stuck)
                    break;
            }
        }
    }
    if (e->position >= length)
        e->position = 0;
}

void mix_block(mixer_block* block) {
    int frames = block->frames;
    memset(block->left, 0, sizeof(int32_t) * (size_t)frames);
    if (block->stereo)
        memset(block->right, 0, sizeof(int32_t) * (size_t)frames);

    int voices = block->voice_limit;
    for (int level = MIXER_LEVELS - 1; level >= 0; level--) {
        mixer_entry* l = left_lists[level];
        mixer_entry* r = right_lists[level];
        while (l || r) {
            if (l) {
                bool audible = voices > 0 && level >= 1;
                voices -= audible;
                mix_entry(l, block->left, frames, audible);
                l = l->next;
            }
            if (r) {
                bool audible = voices > 0 && level >= 1;
                voices -= audible;
                mix_entry(r, block->right, frames, audible);
                r = r->next;
            }
        }
    }

    // Both sides of a voice go on from where the left one is.
    for (int level = 0; level < MIXER_LEVELS; level++) {
        mixer_entry* e = left_lists[level];
        while (e) {
            mixer_entry* next = e->next;
            mixer_sound* s = e->sound;
            s->flags &= ~MIXER_RESTART;
            s->right.position = s->left.position;
            s->right.fraction = s->left.fraction;
            if (s->flags & MIXER_STOP) {
                s->flags &= ~(MIXER_STOP | MIXER_PLAYING);
                unlink_sound(s);
            }
            e = next;
        }
    }

    int channels = block->stereo ? 2 : 1;
    for (int i = 0; i < frames; i++) {
        for (int c = 0; c < channels; c++) {
            int32_t v = c ? block->right[i] : block->left[i];
            if (block->sixteen_bit) {
                v = v < -127 ? -127 : v > 127 ? 127 : v;
                ((int16_t*)block->output)[i * channels + c] = (int16_t)(v * 256);
            } else {
                v = v < -128 ? -128 : v > 127 ? 127 : v;
                ((uint8_t*)block->output)[i * channels + c] = (uint8_t)(v + 128);
            }
        }
    }
}
