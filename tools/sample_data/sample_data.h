// The sample data set the game runs on out of the box, made by the
// make_sample_data program into the program's own folder (or any folder
// given): one small track, the fonts, the start gate, and the part models,
// skins and collision shapes of every bike of the bike model table, with the
// wheels, rider and plates they share. The same bytes come out on every run.
//
// Layout below the folder (data names):
//   "font.png", "numbers.png", "numbers-condensed.png"   RGBA font pictures
//   "sky-n.ppm" .. "sky-u.ppm", "sky-env.ppm"            the default sky
//   "startgate.tq", "startgate.ppm", "startgate.shp"     the default start gate
//   "<part>_frame.tq" and its siblings, "<skin>.png"     per bike of the table
//   "rabbithill_cup.series"                              a points series on the sample track
//   "generic_*.shp", "front_wheel.*", "rear_wheel.*", "wheels.png",
//   "rider_head.*", "rider_body.*", "rider_body_fp.tq", "rider_plate.tq"
//   "<SAMPLE_TRACK_FOLDER>/"   "desc", "terrain.hf", "terrain.png",
//       "shading.ppm", "shadingx2.ppm", "texturelist" and its tile pictures,
//       "tilemap", "timing_gates", "lighting", "statues", "billboards" and
//       their models, pictures and shapes, "map.png"
#pragma once

static const char SAMPLE_TRACK_FOLDER[] = "rabbithill";   // the configuration's default track
static const char SAMPLE_TRACK_NAME[] = "Rabbit Hill";     // the first line of its "desc"
static const int  SAMPLE_GRID_SLOTS = 40;                // start-grid places of every sample track, one row
static const int  SAMPLE_GATES = 8;                      // timing gates of the sample track
// Every track of the set, the sample track first: the oval, the stadium
// and the long outdoor course.
static const int  SAMPLE_TRACK_COUNT = 3;
static const char* const SAMPLE_TRACK_FOLDERS[SAMPLE_TRACK_COUNT] = {SAMPLE_TRACK_FOLDER, "ironbowl", "longridge"};

// Writes the data set into folder (made when missing). While it works, data
// folder 0 stands for that folder so that the game's own writers can be
// used; the data folders are forgotten before and after, so the next use
// builds them again from the environment, which is left as it was found.
// 1 when every file was written; 0 with a log line at the first failure.
int make_sample_data(const char* folder);
// The log line of the first failure since make_sample_data or
// make_sample_track began, "" when there was none.
const char* get_sample_data_failure(void);
// One more track below folder, where make_sample_data made the data set: the
// sample track under the name track_folder with a terrain of 2^(depth + 1)
// + 1 vertices a side (MIN_GRID_DEPTH..MAX_GRID_DEPTH), the hills continued
// past the course; for measuring the load of a large terrain. 1 when every
// file was written.
int make_sample_track(const char* folder, const char* track_folder, int depth);
// The robots' lines of a track whose files (and seed lanes) are written
// below data folder 0: riders ride it through the game's race reset, world
// tic and line learning, and the lines they rode replace "lines_novice",
// "lines_amateur" and "lines_expert". The game's state is left as it was:
// a child process loads the track once and each skill is ridden in a child
// of its own forked from it, as many at once as there are processors, while
// the caller goes on. start_track_lines queues the track (0 and a log line
// when no more fit); finish_track_lines waits for every one queued, 1 when
// each skill wrote its file, else 0 with the log line of the first to fail.
int start_track_lines(const char* track_folder);
int finish_track_lines(void);
