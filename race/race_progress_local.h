// What the line learning needs of the gate progress and the classification
// of race control. Until those are linked in, race_progress_stand_ins.cpp
// gives weak stand-ins: the section count from the lap sequences, and a
// classification that does nothing.
#pragma once

int  gate_to_section(int gate);   // AI switch gates among gate positions 0 .. gate - 1, counted through the laps
void classify_race(void);
