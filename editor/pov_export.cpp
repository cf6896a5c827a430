/*
 * Writes the track as POV-Ray scene text: each statue model once, a union of the statues, a union
 * of the billboards, and the ground as a height field. export_track_pov opens the output and
 * passes one stream through the writers in that order. Models must come before the statues,
 * because a POV-Ray identifier has to be declared before it is used. Both sides spell it through
 * write_pov_identifier, so the names match.
 */
#include "editor/pov_export.h"

#include "core/message_log.h"
#include "core/stream.h"
#include "gfx/model.h"
#include "gfx/model_draw.h"
#include "gfx/textures.h"
#include "track/terrain.h"
#include "track/track.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

// Keeps the last path part without its extension and turns other characters into '_'. The slash
// itself is kept as the first character: "@a/2b-c.x" gives "_2b_c", while "2b.x" has no slash and
// gets its '_' from the digit test.
void write_pov_identifier(stream* s, const char* name) {
    if (*name == '@') name++;
    const char* start = strrchr(name, '/');
    if (!start) start = name;
    const char* end = strrchr(start, '.');
    if (!end || end == start) end = start + strlen(start);
    if (isdigit((unsigned char)*start)) write_stream_char(s, '_');
    for (const char* c = start; c < end; c++) write_stream_char(s, isalnum((unsigned char)*c) ? *c : '_');
}

static const statue* get_statue(int i) { return (const statue*)get_vector_item(&track.statues, i); }

// Compares names, not pointers, as the name is what becomes the identifier. Statue i must have a
// model; the caller tests that first.
static int is_first_use_of_model(int i) {
    const statue* s = get_statue(i);
    for (int j = 0; j < i; j++) {
        const statue* other = get_statue(j);
        if (other->model && !strcmp(get_model_name(other->model), get_model_name(s->model))) return 0;
    }
    return 1;
}

static void write_statue_models(stream* out) {
    for (int i = 0; i < track.statues.count; i++) {
        const statue* s = get_statue(i);
        if (!s->model || !is_first_use_of_model(i)) continue;
        write_stream_string(out, "#declare ");
        write_pov_identifier(out, get_model_name(s->model));
        write_stream_string(out, " = ");
        write_pov_model(s->model, out);
    }
}

static int ends_with_ppm(const char* name) {
    size_t n = strlen(name);
    return n >= 5 && !strcmp(name + n - 4, ".ppm");
}

static void write_statue_objects(stream* out) {
    write_stream_string(out, "#declare statues = union {\n");
    for (int i = 0; i < track.statues.count; i++) {
        const statue* s = get_statue(i);
        if (!s->model) continue;
        write_stream_string(out, "\tobject {\n\t\t");
        write_pov_identifier(out, get_model_name(s->model));
        write_stream_string(out, "\n");
        const char* texture = s->texture ? get_texture_name(s->texture) : nullptr;
        if (texture)
            print_to_stream(out, "\t\ttexture { uv_mapping pigment { image_map { %s \"%s\"} } scale <1,-1,1> }\n",
                            ends_with_ppm(texture) ? "ppm" : "png", texture[0] == '@' ? texture + 1 : texture);
        // Written column by column: POV-Ray reads the first three numbers as the image of the x
        // axis. The translation part stays zero and follows separately, after the rotation.
        const float (*r)[3] = s->rotation;
        print_to_stream(out, "\t\tmatrix <%f,%f,%f,%f,%f,%f,%f,%f,%f,0,0,0>\n", r[0][0], r[1][0], r[2][0], r[0][1],
                        r[1][1], r[2][1], r[0][2], r[1][2], r[2][2]);
        print_to_stream(out, "\t\ttranslate <%f,%f,%f>\n", s->x, s->y, s->z);
        write_stream_string(out, "\t}\n");
    }
    write_stream_string(out, "}\n");
}

static void write_billboards(stream* out) {
    write_stream_string(out, "#declare billboards = union {\n");
    for (int i = 0; i < track.billboards.count; i++) {
        const billboard* b = (const billboard*)get_vector_item(&track.billboards, i);
        const char* texture = b->texture ? get_texture_name(b->texture) : nullptr;
        if (!texture) continue;
        write_stream_string(out, "object {\n\t");
        write_pov_identifier(out, texture);
        // The empty parentheses make this a macro call named after the texture.
        print_to_stream(out, "()\n\ttranslate <%f,%f,%f>\n", b->x, b->y, b->z);
        write_stream_string(out, "}\n");
    }
    write_stream_string(out, "}\n");
}

static void write_ground(stream* out, const terrain* t) {
    write_stream_string(out, "#declare ground = height_field {\n\tpng \"terrain.png\"\n");
    // The first two steps turn z into 1 - z within the unit square, then the field is stretched.
    // With heights from 10 to 60, a sample of 0.5 ends at 0.5 * 50 + 10 = 35.
    print_to_stream(out, "\tscale <1, 1, -1>\n\ttranslate <0, 0, 1>\n\tscale <%f,%f,%f>\n", t->extent,
                    t->max_height - t->min_height, t->extent);
    print_to_stream(out, "\ttranslate <0,%f,0>\n}\n", t->min_height);
}

int export_track_pov(void) {
    char name[MAX_DATA_PATH + 1];
    if (!track.track_folder ||
        snprintf(name, sizeof name, "@%s/track.pov", track.track_folder) >= (int)sizeof name) {
        log_message("Can't open 'track.pov'\n");
        return 0;
    }
    stream* out = open_stream(name, "wb");
    if (!out) {
        log_message("Can't open 'track.pov'\n");
        return 0;
    }
    // Without statues the name `statues` is not declared at all, whereas `billboards` is declared
    // even when empty.
    if (track.statues.count > 0) {
        write_statue_models(out);
        write_statue_objects(out);
    }
    write_billboards(out);
    write_ground(out, terrain_ptr);
    return close_stream(out);
}
