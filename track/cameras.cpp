/*
 * Reads a track's camera text line by line into the shared track record. Settings gather in one
 * pending camera until an addcamera line places it, appends it to the list and starts the next
 * from the defaults, so a camera's fov lines must come before its addcamera. Gate lines store the
 * index the pending camera is going to get. Heights come from the terrain, which has to be in
 * place first.
 */
#include "track/cameras.h"

#include "core/memory.h"
#include "core/start_options.h"
#include "core/stream.h"
#include "platform/korl_log.h"
#include "track/terrain.h"
#include "track/track.h"
#include "track/track_files_local.h"

#include <ctype.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

static const int CAMERA_LINE_SIZE = 1024;

static void reset_camera(track_camera* camera) {
    memset(camera, 0, sizeof *camera);
    camera->field_of_view = 90.0f;
}

// "gate" and the gates that show the next camera; any other line is ignored.
static void read_gate_line(const char* line, int camera) {
    const char* p = line;
    while (isspace((unsigned char)*p))
        p++;
    if (strncmp(p, "gate", 4) || (p[4] && !isspace((unsigned char)p[4])))
        return;
    p += 4;
    for (;;) {
        char* end;
        long gate = strtol(p, &end, 10);
        // No number leaves end at p. A gate outside 0..255 ends the line as well: "gate 3 300 5"
        // sets gate 3 alone.
        if (end == p || gate < 0 || gate >= GATE_CAMERAS)
            break;
        track.gate_cameras[gate] = camera;
        p = end;
    }
}

void read_cameras(const char* name) {
    track_camera camera;
    reset_camera(&camera);
    for (int& gate_camera : track.gate_cameras)
        gate_camera = NO_CAMERA;
    if (!track.track_cameras.element_size)
        create_vector(&track.track_cameras, sizeof(track_camera));
    track.track_cameras.count = 0;

    stream* s = open_stream(name, "rb");
    if (!s)
        return;
    char line[CAMERA_LINE_SIZE];
    while (read_stream_line(s, line, sizeof line)) {
        float x, y, z, value;
        if (scan_text(line, "addcamera %f %f %f", &x, &y, &z) == 3) {
            camera.x = x;
            camera.y = get_terrain_height(terrain_ptr, x, z) + y;
            camera.z = z;
            append_vector(&track.track_cameras, &camera);
            reset_camera(&camera);
        } else if (scan_text(line, "fov %f", &value) == 1) {
            camera.field_of_view = fabsf(value);
        } else if (scan_text(line, "autofovsize %f", &value) == 1) {
            camera.auto_field_of_view = fabsf(value);
        } else {
            // The count is the index of the next append: after two addcamera lines, "gate 5"
            // stores 2.
            read_gate_line(line, track.track_cameras.count);
        }
    }
    close_stream(s);
    if (options.debug_level)
        korl_log("%d cameras found\n", track.track_cameras.count);
}
