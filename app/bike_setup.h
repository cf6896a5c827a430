// The bike setup of the menus copied into a bike: the stability sliders,
// assists, brakes, gearing, suspension clickers and the rider's body
// settings. A mechanic cannot work on a moving bike, so a setup given while
// it moves is refused; the menus keep the values for the next try.
#pragma once

struct rider_slot;

// total_time of the last refused setup; -20 at start-up so the first
// refusal is silent.
extern double last_refused_setup_time;

// Copies the setup settings into the bike unless its frame moves faster
// than 0.125 ft/s; a second refusal within 10 s says so in the message log.
// 1 when applied, 0 when refused.
int apply_bike_setup(rider_slot* slot);
