// The busy screen of long scans, drawn in the view's projection.
#pragma once
#include "gfx/view.h"

// The busy screen of long scans: a grey disc and a row of 32 blocks showing
// the counter in binary, faded in after the first quarter second.
void draw_busy_screen(unsigned counter);
