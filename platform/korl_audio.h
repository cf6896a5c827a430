// The audio drivers: DirectSound-like buffers, the waveOut-like mixing
// thread and the read-back driver, behind one table of operations.
#pragma once

struct korl_audio;

void korl_close_audio(korl_audio* audio);   // closes the current driver and forgets it
