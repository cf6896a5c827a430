#include "race/demo_playback.h"

stream* demo_in = nullptr;
int     demo_version = CURRENT_STATE_VERSION;

int get_playback_state_version(void) { return demo_in ? demo_version : CURRENT_STATE_VERSION; }
