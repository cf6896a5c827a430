// The audio drivers: DirectSound-like buffers, the waveOut-like mixing
// thread and the read-back driver, behind one table of operations.
//
// One driver is open at a time; every sound call goes to it. Samples are
// unsigned 8-bit mono, 128 being silence. A sound is made at the sample rate
// of its samples (which it then keeps) or with rate 0 for playback at the
// rate korl_set_sound_rate gives later. Clones share the samples.
#pragma once

struct korl_window;
struct korl_audio;
struct korl_sound;

const int KORL_SOUND_VOLUME_MAX = 0x7fff;    // korl_set_sound_volume: 0..this
const int KORL_SOUND_PAN_LEFT   = -0x8000;   // korl_set_sound_pan: left .. right
const int KORL_SOUND_PAN_RIGHT  = 0x7fff;

// Opens DirectSound-like buffers ("dsnd") or else the mixing thread
// ("waveout"), as the options allow. None when no device works or when a
// driver is already open (that driver stays open). The window may be none.
korl_audio* korl_open_audio(korl_window* window);
// Opens the read-back driver: the mix of frames stereo frames at rate is
// made on request by korl_render_audio. None when a driver is open already.
korl_audio* korl_open_audio_readback(korl_window* window, int rate, int frames);
void        korl_close_audio(korl_audio* audio);   // closes the current driver and forgets it
const char* korl_get_audio_driver_name(void);      // "dsnd", "waveout", "readback"; none when closed

int                  korl_update_audio(korl_audio* audio);   // 1
const unsigned char* korl_render_audio(korl_audio* audio);   // frames left-right byte pairs; none unless read-back

// Sounds belong to the driver that made them and are freed before it closes.
korl_sound* korl_create_sound(korl_audio* audio, int length, const unsigned char* samples, int rate);  // none on failure; samples may be none (silence)
korl_sound* korl_clone_sound(korl_sound* sound);       // shares the samples; none on failure
void        korl_free_sound(korl_sound* sound);
int         korl_play_sound(korl_sound* sound);        // from the start; 1 or 0
int         korl_stop_sound(korl_sound* sound);        // 1 or 0
int         korl_set_sound_rate(korl_sound* sound, int samples_per_second);   // 1 or 0
int         korl_set_sound_volume(korl_sound* sound, int volume);   // 0..KORL_SOUND_VOLUME_MAX; 1 or 0
int         korl_set_sound_pan(korl_sound* sound, int pan);         // KORL_SOUND_PAN_LEFT..RIGHT; 1 or 0
int         korl_set_sound_loop(korl_sound* sound, int loop);       // 1
int         korl_get_sound_position(korl_sound* sound);             // play offset in bytes
// Writes length bytes into the samples as a ring, starting at offset and
// wrapping to the start. 1 or 0.
int         korl_write_sound(korl_sound* sound, int length, const unsigned char* bytes, int offset);
