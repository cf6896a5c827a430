// The POV-Ray scene of the loaded track, "track.pov" in the track's folder
// of the per-user data folder, for a scene of the track maker's own to
// include (it adds the camera, the light and the billboard objects).
//
// In this order:
//   statue models, when the track has statues: "#declare <id> = " and the
//     model as mesh2, once per model name, in the order of first use;
//   "#declare statues = union {" with one object per statue that has a
//     model: its model, its texture as a uv-mapped image map, its rotation
//     as a matrix (column by column, so that POV-Ray applies the statue's
//     matrix times the point) and its position; when the track has statues;
//   "#declare billboards = union {" with one object per billboard whose
//     texture has a name: a call of the macro named after the texture (the
//     file defines none: the including scene does) and its position;
//   "#declare ground = " a height_field over the 16-bit "terrain.png" that
//     a save writes, flipped so that image rows run along +z, scaled to the
//     extent and to the height range and lifted to the lowest height.
// Identifiers are names without their "@", their folders and their ending,
// every character but letters and digits made '_', and '_' before a digit.
#pragma once

struct stream;

int  export_track_pov(void);   // 1 when "track.pov" was written whole; 0 with one log line
void write_pov_identifier(stream* s, const char* name);
