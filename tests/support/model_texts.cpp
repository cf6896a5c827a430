/*
 * Writes a cube as model text: a header, eight corner lines, then two index lines per face. The
 * faces refer to corners by the order in which these were written.
 */
#include "model_texts.h"

#include <stdio.h>

std::string tq_vertex(float x, float y, float z, float nx, float ny, float nz, float u, float v) {
    char line[256];
    snprintf(line, sizeof line, "%g %g %g  %g %g %g  %g %g\n", x, y, z, nx, ny, nz, u, v);
    return line;
}

std::string tq_box(float h) {
    std::string text = "TQ1\n32 1 1 1 1 8 12\n";
    for (int i = 0; i < 8; i++) {
        // Bits 0, 1 and 2 of i choose the sign of x, y and z, so corner 5 is (h, -h, h).
        float x = i & 1 ? h : -h, y = i & 2 ? h : -h, z = i & 4 ? h : -h;
        // Dividing by h leaves 1 or -1, and 0.57735 is 1/√3, so the normals have unit length at
        // any size; h must be above zero.
        text += tq_vertex(x, y, z, x / h * 0.57735f, y / h * 0.57735f, z / h * 0.57735f,
                          i & 1 ? 1.0f : 0.0f, i & 2 ? 1.0f : 0.0f);
    }
    // Two triangles per face, counter-clockwise seen from outside.
    static const int FACES[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                    {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const int* f : FACES) {
        char line[64];
        snprintf(line, sizeof line, "%d %d %d\n%d %d %d\n", f[0], f[1], f[2], f[0], f[2], f[3]);
        text += line;
    }
    return text;
}
