/*
 * Defines the single connection record that the header's inline references alias.
 */
#include "race/server_race.h"

server_race_state server_race;
