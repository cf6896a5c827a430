// Moving the playback of a demo a second back or on (the Rewind and Skip
// keys). Two ways get there:
//
// - By simulation: a version 6 demo (or any demo with --accurate-skip)
//   moving forward simply runs the world tic up to the target, with no roost
//   thrown meanwhile. The riders end exactly where straight play puts them.
// - By moving in the file: the race clock is set to the new tic c, the
//   state history emptied and refilled from the file, the riders' gates
//   after c taken back, and one demo frame and one world tic pose them.
//   Versions 4 and 5 hold one fixed-size state per rider per tic from tic 0
//   on, so the states of tic c lie at the header's end plus c times the
//   riders times the state size (26 bytes in version 4, 39 in version 5).
//   Version 6 holds a chain of blocks whose first words link the lengths:
//   from the block read last the chain is walked back, one block head at a
//   time, to the first block no later than 64 tics before c (or the first
//   block), so that the history around c is whole again once read.
#pragma once

static const int SEEK_LOOK_BACK_TICS = 64;   // version 6: states read from this far before the new tic

// Moves playback by seconds (negative: back). Nothing happens unless a
// demo is being played, none is being recorded and every occupied slot is
// driven from the state history; nor when the file cannot be moved.
void seek_demo_playback(float seconds);

// 1 when seeking is possible now (the conditions above).
int  can_seek_demo_playback(void);
