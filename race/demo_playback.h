// The demo being played back, as the simulation sees it: whether one plays
// and which version its header gave, because version 4 demos carry the old
// 26-byte rider states, which are neither blended nor read like the others.
#pragma once

struct stream;

static const int OLD_DEMO_VERSION = 4;       // the 26-byte rider state form
static const int CURRENT_STATE_VERSION = 5;  // what the world tic passes on when no demo plays

extern stream* demo_in;        // the demo being played back; none when no demo plays
extern int     demo_version;   // version read from demo_in's header: 4, 5 or 6

int get_playback_state_version(void);   // demo_version while a demo plays, else CURRENT_STATE_VERSION
