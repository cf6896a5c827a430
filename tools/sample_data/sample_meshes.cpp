// The shaped mesh builders of the sample data generator: lathed surfaces,
// tubes, boxes on any axes, bent planks and flat outlined pieces. Each one
// makes one kind of shape from a handful of numbers, so the bikes, riders
// and track objects are tables of numbers that the same builders read.
#include "tools/sample_data/sample_data_local.h"

#include <math.h>
#include <string.h>

namespace sample {

namespace {

void cross(const double a[3], const double b[3], double out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

double dot(const double a[3], const double b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void normalise(double v[3]) {
    double length = sqrt(dot(v, v));
    if (length > 0)
        for (int i = 0; i < 3; i++) v[i] /= length;
}

// A point of the frame: origin + x X + y Y + z Z.
void place(const mesh_frame* f, double x, double y, double z, double out[3]) {
    for (int i = 0; i < 3; i++)
        out[i] = f->origin[i] + x * f->axes[0][i] + y * f->axes[1][i] + z * f->axes[2][i];
}

void turn(const mesh_frame* f, double x, double y, double z, double out[3]) {
    for (int i = 0; i < 3; i++) out[i] = x * f->axes[0][i] + y * f->axes[1][i] + z * f->axes[2][i];
    normalise(out);
}

// A triangle wound so that it faces along facing.
void add_facing_triangle(mesh* m, int a, int b, int c, const double facing[3]) {
    double p[3][3], e1[3], e2[3], n[3];
    for (int i = 0; i < 3; i++) {
        const int v = i == 0 ? a : i == 1 ? b : c;
        for (int k = 0; k < 3; k++) p[i][k] = m->vertices[v][k];
    }
    for (int k = 0; k < 3; k++) {
        e1[k] = p[1][k] - p[0][k];
        e2[k] = p[2][k] - p[0][k];
    }
    cross(e1, e2, n);
    if (dot(n, facing) >= 0)
        add_triangle(m, a, b, c);
    else
        add_triangle(m, a, c, b);
}

// A quad of four corners in order round it, each with its normal and
// texture pair, wound to face along the mean of the normals.
void add_quad(mesh* m, const double p[4][3], const double n[4][3], const double uv[4][2]) {
    int v[4];
    double facing[3] = {0, 0, 0};
    for (int i = 0; i < 4; i++) {
        v[i] = add_vertex(m, p[i], n[i], uv[i][0], uv[i][1]);
        for (int k = 0; k < 3; k++) facing[k] += n[i][k];
    }
    add_facing_triangle(m, v[0], v[1], v[2], facing);
    add_facing_triangle(m, v[0], v[2], v[3], facing);
}

}   // namespace

void set_mesh_band(mesh* m, int band) {
    if (band < 0) {
        m->region[0] = m->region[1] = 0;
        m->region[2] = m->region[3] = 1;
        return;
    }
    // Band 0 is the picture's top row of bands, and a model's v runs up
    // from the picture's bottom. Inset from the band's edges, so that the
    // filtered picture does not bleed the next band's colour in.
    const float height = 1.0f / SKIN_BANDS, inset = height * 0.2f;
    m->region[0] = 0.05f;
    m->region[2] = 0.95f;
    m->region[1] = 1 - (band + 1) * height + inset;
    m->region[3] = 1 - band * height - inset;
}

mesh_frame make_axis_frame(const double origin[3], const double axis[3]) {
    mesh_frame f;
    memcpy(f.origin, origin, sizeof f.origin);
    double* x = f.axes[0];
    double* y = f.axes[1];
    double* z = f.axes[2];
    memcpy(y, axis, 3 * sizeof(double));
    normalise(y);
    // Any side will do for a round shape; a fixed rule keeps the seams of
    // every run in the same place.
    const double up[3] = {0, 1, 0}, back[3] = {0, 0, 1};
    cross(y, fabs(y[1]) < 0.9 ? up : back, x);
    normalise(x);
    cross(x, y, z);
    return f;
}

void add_lathe(mesh* m, const mesh_frame* f, const double (*profile)[2], int count, int pieces, double sx, double sz) {
    const int first = m->vertex_count;
    for (int i = 0; i < count; i++) {
        // The profile's outward normal at the point: the mean of its two
        // segments', each (dh, -dr) over its length. Of two equal points the
        // first takes only the segment before it and the second only the
        // one after it: the crease.
        auto same = [&](int a, int b) { return profile[a][0] == profile[b][0] && profile[a][1] == profile[b][1]; };
        const int use_before = i > 0 && !same(i - 1, i) && !(i + 1 < count && same(i, i + 1));
        const int use_after = i + 1 < count && !same(i, i + 1) && !(i > 0 && same(i - 1, i));
        double nr = 0, nh = 0;
        for (int k = 0; k < 2; k++) {
            if (!(k ? use_after : use_before)) continue;
            int a = k ? i : i - 1, b = a + 1;
            double dr = profile[b][0] - profile[a][0], dh = profile[b][1] - profile[a][1];
            double length = sqrt(dr * dr + dh * dh);
            nr += dh / length;
            nh += -dr / length;
        }
        for (int j = 0; j <= pieces; j++) {
            double a = 2 * PI * j / pieces, c = cos(a), s = sin(a);
            double p[3], n[3];
            place(f, profile[i][0] * c * sx, profile[i][1], profile[i][0] * s * sz, p);
            turn(f, nr * c / sx, nh, nr * s / sz, n);
            add_vertex(m, p, n, (double)j / pieces, count > 1 ? (double)i / (count - 1) : 0);
        }
    }
    const int row = pieces + 1;
    for (int i = 0; i + 1 < count; i++) {
        const double r0 = profile[i][0], r1 = profile[i + 1][0];
        if ((r0 == r1 && profile[i][1] == profile[i + 1][1]) || (r0 <= 0 && r1 <= 0)) continue;
        for (int j = 0; j < pieces; j++) {
            // A pole's ring is one point: it takes one triangle a piece.
            int a = first + i * row + j, b = a + row, c = b + 1, d = a + 1;
            if (r0 > 0 && r1 > 0) {
                add_triangle(m, a, b, c);
                add_triangle(m, a, c, d);
            } else if (r0 <= 0) {
                add_triangle(m, a, b, c);
            } else {
                add_triangle(m, a, c, d);
            }
        }
    }
}

void add_tube(mesh* m, const double a[3], const double b[3], double ra, double rb, int pieces, int caps) {
    double axis[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    double length = sqrt(dot(axis, axis));
    if (length <= 0) return;
    mesh_frame f = make_axis_frame(a, axis);
    const double ends[6][2] = {{0, 0}, {ra, 0}, {ra, 0}, {rb, length}, {rb, length}, {0, length}};
    const int first = caps & CAP_START ? 0 : 2, last = caps & CAP_END ? 5 : 3;
    add_lathe(m, &f, ends + first, last - first + 1, pieces, 1, 1);
}

void add_tube_path(mesh* m, const double (*points)[3], int count, double radius, int pieces, int caps) {
    for (int i = 0; i + 1 < count; i++) {
        // Each piece runs on into the next bend by half its radius, so the
        // joint shows no gap on the outside of the bend.
        double a[3], b[3], d[3] = {points[i + 1][0] - points[i][0], points[i + 1][1] - points[i][1],
                                   points[i + 1][2] - points[i][2]};
        double length = sqrt(dot(d, d));
        if (length <= 0) continue;
        for (int k = 0; k < 3; k++) {
            a[k] = points[i][k] - (i > 0 ? d[k] / length * radius * 0.5 : 0);
            b[k] = points[i + 1][k] + (i + 2 < count ? d[k] / length * radius * 0.5 : 0);
        }
        add_tube(m, a, b, radius, radius, pieces, (i == 0 ? caps & CAP_START : 0) | (i + 2 == count ? caps & CAP_END : 0));
    }
}

void add_frame_box(mesh* m, const mesh_frame* f, double sx, double sy, double sz, int without_bottom) {
    const double half[3] = {sx / 2, sy / 2, sz / 2};
    static const int CORNERS[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int axis = 0; axis < 3; axis++) {
        for (int sign = -1; sign <= 1; sign += 2) {
            if (without_bottom && axis == 1 && sign < 0) continue;
            int u = (axis + 1) % 3, v = (axis + 2) % 3;
            double p[4][3], n[4][3], uv[4][2];
            for (int c = 0; c < 4; c++) {
                double local[3];
                local[axis] = sign * half[axis];
                local[u] = CORNERS[c][0] * half[u];
                local[v] = CORNERS[c][1] * half[v];
                place(f, local[0], local[1], local[2], p[c]);
                double normal[3] = {0, 0, 0};
                normal[axis] = sign;
                turn(f, normal[0], normal[1], normal[2], n[c]);
                uv[c][0] = (CORNERS[c][0] + 1) / 2.0;
                uv[c][1] = (CORNERS[c][1] + 1) / 2.0;
            }
            add_quad(m, p, n, uv);
        }
    }
}

void add_strip(mesh* m, const double (*path)[2], int count, double x, double width, double thickness) {
    if (count < 2) return;
    // Per point: the normal across the path in the (y, z) plane.
    double ny[64], nz[64];
    if (count > 64) count = 64;
    for (int i = 0; i < count; i++) {
        int a = i > 0 ? i - 1 : i, b = i + 1 < count ? i + 1 : i;
        double ty = path[b][0] - path[a][0], tz = path[b][1] - path[a][1];
        double length = sqrt(ty * ty + tz * tz);
        ny[i] = length > 0 ? tz / length : 1;
        nz[i] = length > 0 ? -ty / length : 0;
    }
    auto corner = [&](int i, double across, double out, double p[3]) {
        p[0] = x + across * width / 2;
        p[1] = path[i][0] + out * thickness / 2 * ny[i];
        p[2] = path[i][1] + out * thickness / 2 * nz[i];
    };
    for (int i = 0; i + 1 < count; i++) {
        double u0 = (double)i / (count - 1), u1 = (double)(i + 1) / (count - 1);
        for (int face = 0; face < 4; face++) {
            // 0 the top, 1 the bottom, 2 the side toward -x, 3 toward +x;
            // corners 0 and 3 at point i, 1 and 2 at point i + 1.
            const int points[4] = {i, i + 1, i + 1, i};
            double q[4][3], qn[4][3], quv[4][2];
            for (int c = 0; c < 4; c++) {
                const int point = points[c];
                double across, out, t;
                if (face < 2) {
                    across = c < 2 ? -1 : 1;
                    out = face == 0 ? 1 : -1;
                    t = across;
                    qn[c][0] = 0;
                    qn[c][1] = out * ny[point];
                    qn[c][2] = out * nz[point];
                } else {
                    across = face == 2 ? -1 : 1;
                    out = c < 2 ? 1 : -1;
                    t = out;
                    qn[c][0] = across;
                    qn[c][1] = qn[c][2] = 0;
                }
                corner(point, across, out, q[c]);
                quv[c][0] = point == i ? u0 : u1;
                quv[c][1] = (t + 1) / 2;
            }
            add_quad(m, q, qn, quv);
        }
    }
    // The two ends.
    for (int end = 0; end < 2; end++) {
        int i = end ? count - 1 : 0, j = end ? count - 2 : 1;
        double t[3] = {0, path[i][0] - path[j][0], path[i][1] - path[j][1]};
        normalise(t);
        double q[4][3], qn[4][3];
        const double quv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        corner(i, -1, 1, q[0]);
        corner(i, 1, 1, q[1]);
        corner(i, 1, -1, q[2]);
        corner(i, -1, -1, q[3]);
        for (auto& n : qn) memcpy(n, t, sizeof t);
        add_quad(m, q, qn, quv);
    }
}

void add_slab(mesh* m, const double (*outline)[2], int count, double x, double thickness) {
    if (count < 3) return;
    double z0 = outline[0][0], z1 = z0, y0 = outline[0][1], y1 = y0;
    for (int i = 1; i < count; i++) {
        z0 = fmin(z0, outline[i][0]);
        z1 = fmax(z1, outline[i][0]);
        y0 = fmin(y0, outline[i][1]);
        y1 = fmax(y1, outline[i][1]);
    }
    const double dz = z1 > z0 ? z1 - z0 : 1, dy = y1 > y0 ? y1 - y0 : 1;
    for (int side = -1; side <= 1; side += 2) {
        double n[3] = {(double)side, 0, 0};
        int first = m->vertex_count;
        for (int i = 0; i < count; i++) {
            double p[3] = {x + side * thickness / 2, outline[i][1], outline[i][0]};
            // Seen from +x, -z is to the right: u runs toward -z there and
            // toward +z seen from -x, so that a picture reads the right way
            // round from both sides.
            double u = side > 0 ? (z1 - outline[i][0]) / dz : (outline[i][0] - z0) / dz;
            add_vertex(m, p, n, u, (y1 - outline[i][1]) / dy);
        }
        for (int i = 1; i + 1 < count; i++) add_facing_triangle(m, first, first + i, first + i + 1, n);
    }
    for (int i = 0; i < count; i++) {
        int k = (i + 1) % count;
        double ez = outline[k][0] - outline[i][0], ey = outline[k][1] - outline[i][1];
        // Outward in the outline's plane: the mean point lies inside.
        double mz = 0, my = 0;
        for (int j = 0; j < count; j++) {
            mz += outline[j][0] / count;
            my += outline[j][1] / count;
        }
        double n[3] = {0, ez, -ey};
        normalise(n);
        double half_z = (outline[i][0] + outline[k][0]) / 2 - mz, half_y = (outline[i][1] + outline[k][1]) / 2 - my;
        if (n[2] * half_z + n[1] * half_y < 0)
            for (double& c : n) c = -c;
        double q[4][3] = {{x - thickness / 2, outline[i][1], outline[i][0]},
                          {x - thickness / 2, outline[k][1], outline[k][0]},
                          {x + thickness / 2, outline[k][1], outline[k][0]},
                          {x + thickness / 2, outline[i][1], outline[i][0]}};
        double qn[4][3];
        for (auto& c : qn) memcpy(c, n, sizeof n);
        const double quv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        add_quad(m, q, qn, quv);
    }
}

}   // namespace sample
