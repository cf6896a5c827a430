/*
 * Turns a track's lighting text into the settings, textures and flares of the global track record,
 * then passes the results on to scene_lighting and OpenGL. read_lighting puts defaults in place
 * first; each line then goes through split_setting and read_setting, which writes straight into
 * the record. A flare builds up over several lines in one lens_flare that read_lighting owns, and
 * joins track.flares when its closing keyword arrives. Range checks and default sky textures wait
 * until reading has ended, so apart from flare elements the settings may come in any order.
 */
#include "track/lighting.h"

#include "core/loading_screen.h"
#include "core/memory.h"
#include "core/stream.h"
#include "gfx/textures.h"
#include "gfx/view.h"
#include "track/track.h"
#include "track/track_files_local.h"

#include <GL/gl.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

float fog_color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
float fog_density = 0.0f;

static const char* const LOADING_LIGHTING = "Loading lighting";
static const int LIGHTING_LINE_SIZE = 1024;

// Both tables share the index order of track.sky_textures, with the environment map last at
// SKY_ENVIRONMENT.
static const char* const SKY_KEYWORDS[SKY_TEXTURES] = {"sky_n", "sky_e", "sky_s", "sky_w", "sky_u", "sky_env"};
static const char* const SKY_DEFAULTS[SKY_TEXTURES] = {"@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm",
                                                        "@sky-w.ppm", "@sky-u.ppm", "@sky-env.ppm"};

void reset_track_lighting(track_lighting* lighting) {
    *lighting = track_lighting{{1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, {0.5f, 0.5f, 0.5f}, {0.2f, 0.2f, 0.2f},
                               0.25f, 5000.0f, 0};
}

// The projection and the model drawing read their copy of these values.
static void copy_scene_lighting(const track_lighting* lighting) {
    memcpy(scene_lighting.ambient, lighting->ambient, sizeof scene_lighting.ambient);
    memcpy(scene_lighting.global_ambient, lighting->global_ambient, sizeof scene_lighting.global_ambient);
    scene_lighting.near_plane = lighting->near_plane;
    scene_lighting.far_plane = lighting->far_plane;
}

static void start_flare(lens_flare* flare) {
    memset(flare, 0, sizeof *flare);
    flare->kind = LENS_FLARE_DIRECTION;
    for (int i = 0; i < FLARE_ELEMENTS; i++) {
        flare->colour[i][0] = flare->colour[i][1] = flare->colour[i][2] = 1.0f;
        flare->half_size[i] = 1.0f;
    }
}

static void read_flare_element(lens_flare* flare, const char* argument) {
    if (flare->element_count >= FLARE_ELEMENTS)
        return;
    float along, across, red, green, blue, half_size;
    char name[1024];
    // All seven values must parse before a slot is claimed, so a malformed line leaves the flare
    // as it was. The name ends at the first space, unlike a sky texture's, and 1023 characters
    // plus the terminator fill the buffer.
    if (scan_text(argument, " [ %f %f ] [ %f %f %f ] %f %1023s", &along, &across, &red, &green, &blue,
                  &half_size, name) != 7)
        return;
    int i = flare->element_count++;
    flare->placement[i][0] = along;
    flare->placement[i][1] = across;
    flare->colour[i][0] = red;
    flare->colour[i][1] = green;
    flare->colour[i][2] = blue;
    flare->half_size[i] = half_size;
    flare->texture[i] = load_track_texture(name);
}

static void read_fog(const char* argument) {
    float red, green, blue, density;
    // A line short of any value changes nothing; the fourth component of fog_color is left alone
    // in either case.
    if (scan_text(argument, " [ %f %f %f ] %f ", &red, &green, &blue, &density) != 4)
        return;
    fog_color[0] = red;
    fog_color[1] = green;
    fog_color[2] = blue;
    fog_density = density;
}

static float* get_colour_field(track_lighting* lighting, const char* keyword) {
    if (!strcmp(keyword, "sun_vector")) return lighting->sun_vector;
    if (!strcmp(keyword, "sun_color")) return lighting->sun_color;
    if (!strcmp(keyword, "ambient")) return lighting->ambient;
    if (!strcmp(keyword, "global_ambient")) return lighting->global_ambient;
    return nullptr;
}

static int get_sky_index(const char* keyword) {
    for (int i = 0; i < SKY_TEXTURES; i++)
        if (!strcmp(keyword, SKY_KEYWORDS[i]))
            return i;
    return -1;
}

// One setting; 0 for a keyword that is not known, which ends the file.
static int read_setting(const char* keyword, const char* argument, lens_flare* flare) {
    track_lighting* lighting = &track.lighting;
    if (float* field = get_colour_field(lighting, keyword)) {
        scan_text(argument, " [ %f %f %f ] ", &field[0], &field[1], &field[2]);
    } else if (int sky = get_sky_index(keyword); sky >= 0) {
        track.sky_textures[sky] = load_track_texture(argument);
    } else if (!strcmp(keyword, "flare_element")) {
        read_flare_element(flare, argument);
    } else if (!strcmp(keyword, "flare_point") || !strcmp(keyword, "flare_vector")) {
        scan_text(argument, " [ %f %f %f ] ", &flare->position[0], &flare->position[1], &flare->position[2]);
        flare->kind = !strcmp(keyword, "flare_point") ? LENS_FLARE_POINT : LENS_FLARE_DIRECTION;
        // The finished flare goes in before start_flare clears it, so the next one starts with no
        // elements. Elements with no closing line after them never reach the list.
        append_vector(&track.flares, flare);
        start_flare(flare);
    } else if (!strcmp(keyword, "fog")) {
        read_fog(argument);
    } else if (!strcmp(keyword, "dynamic_lighting")) {
        lighting->dynamic_lighting = strtol(argument, nullptr, 10) > 0 ? 1 : 0;
    } else if (!strcmp(keyword, "near_plane")) {
        scan_text(argument, "%f", &lighting->near_plane);
    } else if (!strcmp(keyword, "far_plane")) {
        scan_text(argument, "%f", &lighting->far_plane);
    } else {
        log_track_message("Error reading lighting: Unknown identifier '%.950s'\n", keyword);
        return 0;
    }
    return 1;
}

static int is_blank(char c) { return c == ' ' || c == '\t'; }

// Splits a line in place into its keyword and argument; 0 for an empty line.
static int split_setting(char* line, char** keyword, char** argument) {
    // Trailing blanks and line ends go first, so "  fog  [ 1 1 1 ] 0.01\r\n" yields the keyword
    // "fog" and the argument "[ 1 1 1 ] 0.01". A keyword alone gets an empty argument, not a null
    // one.
    size_t n = strlen(line);
    while (n > 0 && (line[n - 1] == ' ' || (line[n - 1] >= '\t' && line[n - 1] <= '\r')))
        line[--n] = 0;
    char* p = line;
    while (is_blank(*p))
        p++;
    if (!*p)
        return 0;
    *keyword = p;
    while (*p && !is_blank(*p))
        p++;
    if (*p)
        *p++ = 0;
    while (is_blank(*p))
        p++;
    *argument = p;
    return 1;
}

// A far plane in front of the near plane, as given or as clamped, is pulled
// to the near plane: "near_plane 2, far_plane 1" gives 0.875 for both.
static void clamp_planes(track_lighting* lighting) {
    float& near_plane = lighting->near_plane;
    float& far_plane = lighting->far_plane;
    // The near plane as asked for is kept because clamping may lower it: near 2 with far 1.5 would
    // pass a test against 0.875 alone, yet the two are out of order.
    float asked_near = near_plane;
    if (near_plane < MIN_NEAR_PLANE) near_plane = MIN_NEAR_PLANE;
    if (near_plane > MAX_NEAR_PLANE) near_plane = MAX_NEAR_PLANE;
    if (far_plane < near_plane || far_plane < asked_near) far_plane = near_plane;
    if (far_plane > MAX_FAR_PLANE) far_plane = MAX_FAR_PLANE;
}

// A sun vector of no length has no direction: the default one stands in.
static void normalise_sun_vector(float v[3]) {
    // Doubles keep the squares of large floats finite: 1e30 squared overflows a float but not a
    // double.
    double length = sqrt((double)v[0] * v[0] + (double)v[1] * v[1] + (double)v[2] * v[2]);
    // The negated test also catches NaN. The replacement comes out as 1 / sqrt(3), about 0.577, on
    // each axis.
    if (!(length > 0.0) || !isfinite(length)) {
        v[0] = v[1] = v[2] = 1.0f;
        length = sqrt(3.0);
    }
    for (int i = 0; i < 3; i++)
        v[i] = (float)(v[i] * (1.0 / length));
}

static void load_default_sky(void) {
    for (int i = 0; i < SKY_TEXTURES; i++) {
        if (track.sky_textures[i])
            continue;
        if (i != SKY_ENVIRONMENT)
            show_loading_progress(LOADING_LIGHTING);
        track.sky_textures[i] = load_texture(SKY_DEFAULTS[i]);
    }
}

void read_lighting(const char* name) {
    free_vector(&track.flares);
    create_vector(&track.flares, sizeof(lens_flare));
    reset_track_lighting(&track.lighting);
    memset(track.sky_textures, 0, sizeof track.sky_textures);
    fog_density = 0.0f;
    // Copied before the file is opened, so the early return below leaves the projection and the
    // model drawing on the defaults, not on the previous track's values.
    copy_scene_lighting(&track.lighting);

    stream* s = open_stream(name, "rb");
    if (!s)
        return;
    begin_loading_step(LOADING_LIGHTING);
    lens_flare flare;
    start_flare(&flare);
    char line[LIGHTING_LINE_SIZE];
    for (;;) {
        show_loading_progress(LOADING_LIGHTING);
        if (!read_stream_line(s, line, sizeof line))
            break;
        char *keyword, *argument;
        // A blank line stops at the first test, where keyword and argument are still unset, and
        // reading goes on.
        if (split_setting(line, &keyword, &argument) && !read_setting(keyword, argument, &flare))
            break;
    }
    clamp_planes(&track.lighting);
    normalise_sun_vector(track.lighting.sun_vector);
    close_stream(s);
    load_default_sky();
    show_loading_done(LOADING_LIGHTING);
    // The first copy holds the defaults, so the values read need a second one; it has to follow
    // clamp_planes, or unclamped planes would reach the projection.
    copy_scene_lighting(&track.lighting);

    // GL_EXP leaves e^(-density * distance) of the surface colour, so density 0 means no fog and
    // 0.001 leaves about 37 percent at a distance of 1000.
    glFogi(GL_FOG_MODE, GL_EXP);
    glFogf(GL_FOG_DENSITY, fog_density);
    glFogfv(GL_FOG_COLOR, fog_color);
}
