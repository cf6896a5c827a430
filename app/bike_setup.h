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

// The 39 setup values the server is told about when they change: each has
// a code letter, a snapshot and a changed flag.
static const int SETUP_WATCH_COUNT = 39;
// "[SPAM] Setup change ", one character per watched value and a newline.
static const int SETUP_NOTICE_SIZE = 20 + SETUP_WATCH_COUNT + 2;

// Every snapshot takes its slider's value and every flag is cleared
// (start-up, after reading the configuration, and after a notice).
void take_setup_snapshot(void);
// The notice text: the code letter of each changed value and "-" for the
// others. 1 when at least one value changed, else 0 (text left empty).
int format_setup_notice(char text[SETUP_NOTICE_SIZE]);
// When values changed: logs the notice offline or sends it to the server
// as a chat line online, then takes a new snapshot. Sent every 5 s.
void send_setup_notice(int online);

// The player's rider-info text for the race server (bike model, the four
// skins' texture data names, number and name; net/rider_info.h), in at most
// capacity bytes with its NUL.
void format_client_info(char* buffer, int capacity);
