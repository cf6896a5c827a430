// The POV-Ray export of a model: each part becomes one "mesh2" object with
// its vertex, normal and texture vectors and its face indices; a model of
// several parts is wrapped in a "union". Levels of detail are not written.
#include "gfx/model_draw.h"

#include "core/stream.h"

static const char* get_separator(int index, int count) { return index + 1 < count ? "," : ""; }

static void write_pov_vectors(stream* out, const char* title, const float* values, int count) {
    print_to_stream(out, "\t%s {\n", title);
    print_to_stream(out, "\t\t%d\n", count);
    for (int i = 0; i < count; i++) {
        const float* v = values + 3 * i;
        print_to_stream(out, "\t\t<%f,%f,%f>%s\n", v[0], v[1], v[2], get_separator(i, count));
    }
    write_stream_string(out, "\t}\n");
}

void write_pov_mesh(const model_part* part, stream* out) {
    int n = part->vertex_count;
    write_stream_string(out, "mesh2 {\n");
    write_pov_vectors(out, "vertex_vectors", part->positions, n);
    write_pov_vectors(out, "normal_vectors", part->normals, n);
    write_stream_string(out, "\tuv_vectors {\n");
    print_to_stream(out, "\t\t%d\n", n);
    for (int i = 0; i < n; i++) {
        const float* t = part->texcoords + 2 * i;
        print_to_stream(out, "\t\t<%f,%f>%s\n", t[0], t[1], get_separator(i, n));
    }
    write_stream_string(out, "\t}\n");
    int count = part->triangle_count;
    write_stream_string(out, "\tface_indices {\n");
    print_to_stream(out, "\t\t%d\n", count);
    for (int i = 0; i < count; i++) {
        const int* t = part->triangles + 3 * i;
        print_to_stream(out, "\t\t<%d,%d,%d>%s\n", t[0], t[1], t[2], get_separator(i, count));
    }
    write_stream_string(out, "\t}\n");
    write_stream_string(out, "}\n");
}

void write_pov_model(const model* m, stream* out) {
    if (!m->next) {
        write_pov_mesh(m, out);
        return;
    }
    write_stream_string(out, "union {\n");
    for (const model_part* part = m; part; part = part->next)
        write_pov_mesh(part, out);
    write_stream_string(out, "}\n");
}
