// What race control reads of the network client (whether the game is
// online, the client's own slots, the freshness of each remote rider, the
// server's off-course settings) and the rider the view follows.
#pragma once

#include "race/race_reset.h"
#include "race/server_race.h"
