// The HUD over the rider view: the tachometer with its gear picture in the
// bottom-right corner, the suspension graphs beside it, the race board, the
// name of a watched rider, the lean arc, the track map in the top-right
// corner and, for the first seconds of a race, the track's name and the race
// length. Everything is sized from view_half_height so that it scales with
// the window.
//
// The geometry and texts are worked out by the get_/format_ functions,
// apart from the GL drawing.
#pragma once

static const float TACH_UNIT = 0.23340251273656992f;   // of view_half_height: the dial's radius
static const float MAP_UNIT = 0.46680502547313985f;    // of view_half_height: the map's side at map_scale 1
static const float LEAN_WARNING_ANGLE = 0.6283185307179586f;   // rad (36 deg): beyond it the arc turns red
static const int   ARC_SEGMENTS_PER_TURN = 62;
static const float START_TEXT_SECONDS = 3.0f;
static const int   START_TEXT_SIZE = 128;

struct setting_choice;

// Settings the options screens and the console set.
extern float map_scale;              // "map_scale": size factor of the map, 0.125..8, 1 by default (a row in render_settings.cpp)
// The "Lean Indicator" choice ("No", "Yes") is one of the shell's rider
// settings: the shell points this at its record at start-up. None shows the
// arc, as the setting's default does.
extern const setting_choice* lean_indicator_setting;
// The HUD pictures, loaded once the window is open; 0 = none.
extern unsigned tach_texture;
extern unsigned shifter_texture;

void load_hud_pictures(void);   // "!@tach.png", "!@shifter.png" and "!@pitboard.png"

// Degrees clockwise from straight up of the needle at rpm: -135 at 0, 0 at
// 8000, 135 at 16000.
float get_needle_angle(float rpm);
// The gear sheet's cell of a gear index: column and row of the 3 x 3 sheet.
void  get_gear_cell(int gear, int* column, int* row);
// The lean arc for lean angle a (rad, from atan2 of the ground normal in the
// bike's frame): its start and end angles; 1 when it is drawn red.
int   get_lean_arc(float a, float* start, float* end);
// Segments of an arc band from start to end (rad): 62 per full turn.
int   count_arc_band_segments(float start, float end);
// Opacity of the start text t s after the race reset: 1 until 2 s, 0 from 3 s.
float get_start_text_alpha(float seconds);
// The start text's two lines: the event name of a points series, else the
// track's long name over the race length. The second may be empty.
void  format_start_text(char* title, char* length, int size);
// Vertex i of a graph strip over n samples from start (wrapping): x from
// -1 to 1, y the sample times scale clamped to -1..1.
void  get_graph_point(const float* samples, int n, int start, float scale, int i, float* x, float* y);

// A band between two radii from angle start to end (rad, clockwise from
// +y) as one quad strip, inner vertices in the inner colour.
void draw_arc_band(float start, float end, float inner_radius, float outer_radius, const float inner[4],
                   const float outer[4]);
void draw_graph_frame(void);   // the box (-1, -1)..(1, 1) and its zero line, current colour
// The vertices of a strip the caller opens and closes; with colour samples
// each vertex blends from a to b by its sample.
void draw_graph_line(const float* samples, const float* colour_samples, const float a[4], const float b[4],
                     int n, int start, float scale);

void draw_hud(int slot);
