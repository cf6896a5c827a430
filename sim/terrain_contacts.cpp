// The cell scan under a wheel or a sphere, the joints every contact becomes,
// and the shape poses the contact code shares. The searches run several times
// per tic for every simulated bike, so they touch only the cells under the
// body and allocate nothing.
#include "sim/terrain_contacts.h"

#include "core/run_state.h"
#include "sim/contacts_local.h"
#include "sim/physics_world.h"
#include "sim/triangle_collision.h"
#include "sim/vec3_local.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <xmmintrin.h>

int test_every_terrain_triangle;

static const float STEEP_NORMAL = 1.0f / 1024.0f;   // 2^-10: a horizontal part this large stays

void compute_contact_softness(float kp, float kd, float* erp, float* cfm) {
    double h = seconds_per_tic;
    float c = (float)(1.0 / (h * kp + kd));
    *cfm = c;
    *erp = (float)(h * kp * c);
}

void make_soft_contact(dContact* contact, const float point[3], const float normal[3], float depth, float mu,
                       float kp, float kd) {
    memset(contact, 0, sizeof *contact);
    contact->surface.mode = SOFT_CONTACT_MODE;
    contact->surface.mu = mu;
    float erp, cfm;
    compute_contact_softness(kp, kd, &erp, &cfm);
    contact->surface.soft_erp = erp;
    contact->surface.soft_cfm = cfm;
    for (int i = 0; i < 3; i++) {
        contact->geom.pos[i] = point[i];
        contact->geom.normal[i] = normal[i];
    }
    contact->geom.depth = depth;
}

dJointID attach_contact_joint(const dContact* contact, dBodyID first, dBodyID second) {
    if (!physics_world || !contact_joint_group) return nullptr;
    dJointID joint = dJointCreateContact(physics_world, contact_joint_group, contact);
    dJointAttach(joint, first, second);
    return joint;
}

void move_shape_to_world(collision_shape* shape, const float position[3], const float rotation[3][3]) {
    const collision_shape* source = shape->source;
    if (!source) return;
    int count = shape->sphere_count < source->sphere_count ? shape->sphere_count : source->sphere_count;
    for (int i = 0; i < count; i++) {
        const float* local = source->spheres[i].centre;
        float* world = shape->spheres[i].centre;
        for (int row = 0; row < 3; row++)
            world[row] = rotation[row][0] * local[0] + rotation[row][1] * local[1] + rotation[row][2] * local[2] +
                         position[row];
    }
}

void convert_body_pose(const dReal* position, const dReal* rotation, float p[3], float r[3][3]) {
    for (int row = 0; row < 3; row++) {
        p[row] = (float)position[row];
        for (int column = 0; column < 3; column++) r[row][column] = (float)rotation[row * 4 + column];
    }
}

void get_body_pose(dBodyID body, float position[3], float rotation[3][3]) {
    convert_body_pose(dBodyGetPosition(body), dBodyGetRotation(body), position, rotation);
}

// The body's rotation rows times the axle in double, summed in the order the
// physics library's own vector turn (dBodyVectorToWorld) sums them, so the
// bits are the same without a call into the library on every search.
void get_wheel_world_axle(const wheel_contact* wheel, float out[3]) {
    const dReal* r = dBodyGetRotation(wheel->body);
    dReal x = wheel->axle[0], y = wheel->axle[1], z = wheel->axle[2];
    for (int row = 0; row < 3; row++)
        out[row] = (float)(r[4 * row] * x + r[4 * row + 1] * y + r[4 * row + 2] * z);
}

namespace {

enum triangle_test { WHEEL_TEST, WHEEL_FACE_TEST, SPHERE_TEST };

// What a search asks of each triangle.
struct scan_body {
    triangle_test test;
    vec3  centre;
    vec3  axle;     // wheels only, world space
    float radius;   // R of a wheel, the radius of a sphere
    float tube;     // r of a wheel
    float reach;    // half side of the bounding square
    float inverse_axle_length;   // wheels only: 1 / |axle| close to single precision, for the bounds
};

// The cells under the bounding square: columns first..last - 1, rows likewise.
struct cell_range {
    int first_column, end_column, first_row, end_row;
    float centre_column, centre_row;   // the centre's x and z over the spacing
};

struct found_contact {
    vec3  point, normal;
    float depth;
    int   fixed;   // 1 when the normal is fixed already (fix_normal)
};

}  // namespace

// Past the border the ground continues the border heights outward, however
// far a body goes. Only a body that is not a number, or so far out that its
// cell numbers leave what a float counts exactly (2^24, and an int with
// room to spare), has no cells. A body wider than SCAN_CELLS cells (only a
// malformed shape has one) is searched over the SCAN_CELLS x SCAN_CELLS
// cells under its middle, so that one search stays a bounded amount of work.
static const float CELL_LIMIT = 16777216.0f;
static const int   SCAN_CELLS = 64;

static void cut_cell_span(float centre, float* first, float* end) {
    if (*end - *first <= (float)SCAN_CELLS) return;
    float middle = floorf(centre);
    *first = fmaxf(*first, middle - (float)(SCAN_CELLS / 2));
    *end = fminf(*end, middle + (float)(SCAN_CELLS / 2));
}

// 1 / s when that is exact, s a power of two, else 0: then v * (1 / s) is
// v / s to the bit and the range spares its divisions; other spacings
// keep dividing.
static inline float get_exact_inverse(float s) {
    unsigned bits;
    memcpy(&bits, &s, sizeof bits);
    unsigned exponent = (bits >> 23) & 0xff;
    return (bits & 0x807fffffu) == 0 && exponent > 1 && exponent < 253 ? 1.0f / s : 0.0f;
}

static inline float divide_by_spacing(float v, float s, float inverse) { return inverse != 0.0f ? v * inverse : v / s; }

// 1 / sqrt(v) to about single precision, sooner than a root and a
// division: for bounds and guesses, never for an answer.
static inline float get_inverse_root(float v) {
    float y = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(v)));
    return y * (1.5f - 0.5f * v * y * y);
}

// The whole number at or below v, for |v| well inside what an int holds.
static inline int get_floor(float v) {
    int i = (int)v;
    return i - ((float)i > v);
}

// The cells under the bounding square, or, with reach_x and reach_z less
// than its half side, under that narrower box.
static int get_cell_range(const terrain* t, const scan_body& b, cell_range* out, float reach_x, float reach_z) {
    if (!t->heights || t->grid_size < 2 || !(t->spacing > 0.0f)) return 0;
    if (!isfinite(b.centre.x) || !isfinite(b.centre.z) || !isfinite(b.centre.y) || !(b.reach >= 0.0f) ||
        !isfinite(b.reach))
        return 0;
    float s = t->spacing, inverse = get_exact_inverse(s);
    float low_x = divide_by_spacing(b.centre.x - reach_x, s, inverse);
    float high_x = divide_by_spacing(b.centre.x + reach_x, s, inverse);
    float low_z = divide_by_spacing(b.centre.z - reach_z, s, inverse);
    float high_z = divide_by_spacing(b.centre.z + reach_z, s, inverse);
    float column = divide_by_spacing(b.centre.x, s, inverse), row = divide_by_spacing(b.centre.z, s, inverse);
    // A body of a few cells near the grid, as nearly every one is, takes its
    // cells' numbers by whole numbers; the rest as below, to the same cells.
    const float NEAR_LIMIT = CELL_LIMIT - 2.0f;
    if (fabsf(low_x) < NEAR_LIMIT && fabsf(high_x) < NEAR_LIMIT && fabsf(low_z) < NEAR_LIMIT &&
        fabsf(high_z) < NEAR_LIMIT) {
        int c0 = get_floor(low_x), c1 = -get_floor(-high_x), r0 = get_floor(low_z), r1 = -get_floor(-high_z);
        if (c1 - c0 <= SCAN_CELLS && r1 - r0 <= SCAN_CELLS) {
            if (!(c0 < c1) || !(r0 < r1)) return 0;
            *out = {c0, c1, r0, r1, column, row};
            return 1;
        }
    }
    float c0 = floorf(low_x), c1 = ceilf(high_x), r0 = floorf(low_z), r1 = ceilf(high_z);
    cut_cell_span(column, &c0, &c1);
    cut_cell_span(row, &r0, &r1);
    if (!(fabsf(c0) < CELL_LIMIT && fabsf(c1) < CELL_LIMIT && fabsf(r0) < CELL_LIMIT && fabsf(r1) < CELL_LIMIT))
        return 0;
    if (!(c0 < c1) || !(r0 < r1)) return 0;
    *out = {(int)c0, (int)c1, (int)r0, (int)r1, column, row};
    return 1;
}

// The square's vertices, gathered once and clamped to the grid: a search
// reads each of them for up to four cells, their bounds and triangles. A
// square wholly on the grid reads the terrain's own rows, which need no
// clamping; only one past the border has its heights copied.
struct scan_patch {
    int   first_column, first_row;
    int   stride;                 // heights from one row of vertices to the next
    const float* heights;         // the square's first vertex
    float spacing;                // ft between vertices
    float copied[(SCAN_CELLS + 1) * (SCAN_CELLS + 1)];
};

static void gather_patch(const terrain* t, const cell_range& range, scan_patch* patch) {
    int last = t->grid_size - 1;
    int width = range.end_column - range.first_column + 1, rows = range.end_row - range.first_row + 1;
    patch->first_column = range.first_column;
    patch->first_row = range.first_row;
    patch->spacing = t->spacing;
    if (range.first_column >= 0 && range.end_column <= last && range.first_row >= 0 && range.end_row <= last) {
        patch->stride = t->grid_size;
        patch->heights = t->heights + (size_t)range.first_row * t->grid_size + range.first_column;
        return;
    }
    int columns[SCAN_CELLS + 1];
    for (int i = 0; i < width; i++) {
        int column = range.first_column + i;
        columns[i] = column < 0 ? 0 : column > last ? last : column;
    }
    for (int j = 0; j < rows; j++) {
        int row = range.first_row + j;
        int r = row < 0 ? 0 : row > last ? last : row;
        const float* line = t->heights + (size_t)r * t->grid_size;
        float* out = patch->copied + j * width;
        for (int i = 0; i < width; i++) out[i] = line[columns[i]];
    }
    patch->stride = width;
    patch->heights = patch->copied;
}

// A cell's corners: x and z of its first and last column and row, and the
// heights at (x0, z0), (x1, z0), (x0, z1), (x1, z1).
struct cell_corners {
    float x0, x1, z0, z1;
    float h00, h10, h01, h11;
};

static inline cell_corners get_cell_corners(const scan_patch& patch, int cx, int cz) {
    const float* h = patch.heights + (cz - patch.first_row) * patch.stride + (cx - patch.first_column);
    float s = patch.spacing;
    return {(float)cx * s, (float)(cx + 1) * s, (float)cz * s, (float)(cz + 1) * s,
            h[0], h[1], h[patch.stride], h[patch.stride + 1]};
}

static inline void set_vertex(float out[3], float x, float y, float z) {
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// The two triangles of a cell, both wound so that their normal points up.
static void get_cell_triangles(const cell_corners& k, int cx, int cz, float triangles[2][3][3]) {
    int even = ((cx + cz) & 1) == 0;
    set_vertex(triangles[0][0], k.x0, k.h00, k.z0);
    set_vertex(triangles[0][1], k.x0, k.h01, k.z1);
    set_vertex(triangles[0][2], k.x1, even ? k.h11 : k.h10, even ? k.z1 : k.z0);
    set_vertex(triangles[1][0], k.x1, k.h11, k.z1);
    set_vertex(triangles[1][1], k.x1, k.h10, k.z0);
    set_vertex(triangles[1][2], k.x0, even ? k.h00 : k.h01, even ? k.z0 : k.z1);
}

// Which of the cell's two triangles lies under the point u, v of the cell
// (0..1 along x and z from its first corner).
static int get_triangle_under(float u, float v, int cx, int cz) {
    if (((cx + cz) & 1) == 0) return v >= u ? 0 : 1;
    return u + v <= 1.0f ? 0 : 1;
}

template <triangle_test TEST>
static inline float test_triangle(const scan_body& b, const float triangle[3][3], float point[3], float normal[3]) {
    float c[3], a[3];
    store_vec3(b.centre, c);
    store_vec3(b.axle, a);
    switch (TEST) {
    case WHEEL_TEST: return collide_wheel_triangle(c, a, b.radius, b.tube, triangle, point, normal);
    case WHEEL_FACE_TEST: return collide_wheel_triangle_fast(c, a, b.radius, b.tube, triangle, point, normal);
    case SPHERE_TEST: break;
    }
    return collide_sphere_triangle(c, b.radius, triangle, point, normal);
}

// A normal that points down (a wall of the heightfield seen from behind)
// turns horizontal, or straight up when it has hardly any horizontal part.
static vec3 fix_normal(vec3 n) {
    if (n.y < 0.0f) {
        if (n.x * n.x + n.z * n.z >= STEEP_NORMAL)
            n.y = 0.0f;
        else
            n = {0.0f, 1.0f, 0.0f};
    }
    float l = length(n);
    if (!(l > 0.0f)) return {0.0f, 1.0f, 0.0f};
    return n * (1.0f / l);
}

void fix_contact_normal(float normal[3]) { store_vec3(fix_normal(load_vec3(normal)), normal); }

static int store_contact(const found_contact& found, float point[3], float normal[3], float* depth) {
    store_vec3(found.point, point);
    store_vec3(found.fixed ? found.normal : fix_normal(found.normal), normal);
    *depth = found.depth;
    return 1;
}

// Bounds that let the deepest search pass over triangles without their test.
//
// Every answer of the triangle tests is bounded by where the triangle lies:
// with the centre C above the triangle's plane by h, no part of the torus (or
// the sphere, R = 0) reaches deeper into it than R + r less the distance from
// C to the triangle, which is at least h and at least the distance D to the
// triangle's bounding box; and a triangle wholly on
// one side of the wheel's plane, a least distance a away, meets only the tube:
// r - a. A centre on or under the plane has no bound (a wheel sunk below a
// face is pushed out by its whole diameter). The slack covers the rounding of
// the tests, whose coordinates run to a few thousand ft; it is many times
// what single precision loses there.
static const float BOUND_SLACK = 1.0f / 256.0f;   // ft

static inline float get_less(float a, float b) { return a < b ? a : b; }
static inline int get_less(int a, int b) { return a < b ? a : b; }
static inline int get_more(int a, int b) { return a > b ? a : b; }
static inline float get_more(float a, float b) { return a > b ? a : b; }

// The distance from C to the triangle, tighter than h and D: from a foot
// past the line of an edge i by d_i in the plane it is at least the root of
// h^2 + d_i^2; 1 when that is beyond for some edge. In squares: with the
// edge's outward normal m_i = e_i x n, d_i = (C - T_i).m_i / (|e_i| |n|) and
// h = above / |n|; limit is beyond^2 |n|^2. The three edges are joined
// without a branch.
static inline __attribute__((always_inline)) int is_beyond_edge_lines(vec3 c, vec3 t0, vec3 t1, vec3 t2, vec3 n,
                                                                      float above2, float limit) {
    vec3 e0 = t1 - t0, e1 = t2 - t1, e2 = t0 - t2;
    float o0 = dot(c - t0, cross(e0, n)), o1 = dot(c - t1, cross(e1, n)), o2 = dot(c - t2, cross(e2, n));
    float l0 = length2(e0), l1 = length2(e1), l2 = length2(e2);
    return ((o0 > 0.0f) & (above2 * l0 + o0 * o0 > limit * l0)) | ((o1 > 0.0f) & (above2 * l1 + o1 * o1 > limit * l1)) |
           ((o2 > 0.0f) & (above2 * l2 + o2 * o2 > limit * l2));
}

// The bound of a sphere. The plane alone passes over about half the
// triangles that get here, so it goes first and alone; the rest are all
// made and their answers joined without a branch between them: which of
// them holds changes from triangle to triangle. A centre above every vertex
// needs no plane: it lies above the plane wherever it stands over the
// triangle along the normal, and elsewhere its answer is the distance to an
// edge or a vertex.
static inline __attribute__((always_inline)) int is_sphere_below_bound(vec3 c, float radius,
                                                                       const float triangle[3][3],
                                                                       float floor_depth) {
    vec3 t0 = load_vec3(triangle[0]), t1 = load_vec3(triangle[1]), t2 = load_vec3(triangle[2]);
    float beyond = radius + BOUND_SLACK - floor_depth, beyond2 = beyond * beyond;
    vec3 n = cross(t1 - t0, t2 - t0);
    float above = dot(c - t0, n), n2 = length2(n);   // h = above / |n|
    float above2 = above * above, limit = beyond2 * n2;
    int over_plane = (above > 0.0f) & (above2 > BOUND_SLACK * BOUND_SLACK * n2);
    if (over_plane & (above2 > limit)) return 1;
    vec3 low = {get_less(t0.x, get_less(t1.x, t2.x)), get_less(t0.y, get_less(t1.y, t2.y)), get_less(t0.z, get_less(t1.z, t2.z))};
    vec3 high = {get_more(t0.x, get_more(t1.x, t2.x)), get_more(t0.y, get_more(t1.y, t2.y)), get_more(t0.z, get_more(t1.z, t2.z))};
    vec3 gap = {get_more(0.0f, get_more(low.x - c.x, c.x - high.x)), get_more(0.0f, get_more(low.y - c.y, c.y - high.y)),
                get_more(0.0f, get_more(low.z - c.z, c.z - high.z))};
    int near_none = (beyond < 0.0f) | (length2(gap) > beyond2);
    int over_all = c.y > high.y + BOUND_SLACK;
    int past_edge = is_beyond_edge_lines(c, t0, t1, t2, n, above2, limit);
    return (near_none & over_all) | (over_plane & (near_none | past_edge));
}

// The torus's own reach into a triangle's plane, of normal n (n2 = |n|^2),
// the centre standing above / |n| over it. Its centre circle, and the disc
// it bounds, come no nearer the plane than h - R sin(theta), theta the
// angle between the axle and the plane's normal, sin(theta) =
// |n x a| / (|n| |a|): the circle's lowest point stands R sin(theta)
// below C along the normal. So a face answer (that point's depth plus
// r) is at most R sin(theta) + r - h; an edge or vertex answer is r less
// a gap from a point of the plane to the circle or the disc, no less
// than h - R sin(theta); and an edge piercing the disc (r) needs the
// circle to cross the plane, where the bound is above r. Tighter than
// R + r - h whenever the axle is not parallel to the plane; in units of
// |n|: above - R |n x a| / |a| against (r + slack - floor) |n|.
static inline __attribute__((always_inline)) int is_past_torus_reach(const scan_body& b, vec3 n, float above,
                                                                     float n2, float tube_beyond) {
    return above - b.radius * length(cross(n, b.axle)) * b.inverse_axle_length > tube_beyond * sqrtf(n2);
}

// A part of the wheel's bound, the plane and the torus's reach into it: a
// part of a bound is a bound as well, and a triangle it misses is tested.
// It serves where the rest seldom passes a triangle over: for the triangle
// under the centre before its face test (with the centre standing over it,
// the box, the wheel's plane and the edge lines hardly ever do), and for a
// triangle bounded already at a lower depth and asked again at a deeper one
// (the whole bound failed once; its plane parts still gain from the depth).
static inline __attribute__((always_inline)) int is_wheel_below_plane_bound(const scan_body& b,
                                                                            const float triangle[3][3],
                                                                            float floor_depth) {
    vec3 t0 = load_vec3(triangle[0]), t1 = load_vec3(triangle[1]), t2 = load_vec3(triangle[2]);
    float beyond = b.radius + b.tube + BOUND_SLACK - floor_depth;
    float tube_beyond = b.tube + BOUND_SLACK - floor_depth;
    vec3 n = cross(t1 - t0, t2 - t0);
    float above = dot(b.centre - t0, n), n2 = length2(n);
    if (!(above > 0.0f) || !(above * above > BOUND_SLACK * BOUND_SLACK * n2)) return 0;
    if (beyond < 0.0f || above * above > beyond * beyond * n2) return 1;
    return is_past_torus_reach(b, n, above, n2, tube_beyond);
}

// A triangle's bound asked again at a deeper floor than its first one.
template <triangle_test TEST>
static inline __attribute__((always_inline)) int is_below_rebound(const scan_body& b, const float triangle[3][3],
                                                                  float floor_depth) {
    if constexpr (TEST == WHEEL_TEST) return is_wheel_below_plane_bound(b, triangle, floor_depth);
    return is_sphere_below_bound(b.centre, b.radius, triangle, floor_depth);
}

// The bounds hold only for a body of sound numbers.
template <triangle_test TEST> static int has_depth_bounds(const scan_body& b) {
    if (!(b.radius >= 0.0f) || !isfinite(b.radius)) return 0;
    if (TEST == SPHERE_TEST) return 1;
    float a2 = dot(b.axle, b.axle);
    return b.tube >= 0.0f && isfinite(b.tube) && a2 > 1e-12f && isfinite(a2);
}

// The edge and vertex pass of a wheel whose face tests found nothing, for a
// search that keeps only depths above floor_depth.
static found_contact test_wheel_edges_above(const scan_body& b, const float triangle[3][3], float floor_depth) {
    float c[3], a[3], p[3] = {0, 0, 0}, n[3] = {0, 1, 0}, normal[3];
    store_vec3(b.centre, c);
    store_vec3(b.axle, a);
    vec3 t0 = load_vec3(triangle[0]);
    store_vec3(cross(load_vec3(triangle[1]) - t0, load_vec3(triangle[2]) - t0), normal);
    float ceiling = b.tube - floor_depth + BOUND_SLACK;
    float d = b.tube - collide_wheel_triangle_edges_below(c, a, b.radius, b.tube, triangle, normal, ceiling, p, n);
    return {load_vec3(p), load_vec3(n), d, 0};
}

// A triangle's answer for the deepest search, which keeps only depths above
// floor_depth: with bounds, a wheel's edge and vertex pass solves only the
// edges that could reach above it, and an answer that cannot comes back as
// minus infinity.
template <triangle_test TEST>
static inline found_contact test_triangle_above(const scan_body& b, const float triangle[3][3], int bounded,
                                                float floor_depth) {
    float p[3] = {0, 0, 0}, n[3] = {0, 1, 0};
    if (!bounded || TEST != WHEEL_TEST) {
        float d = test_triangle<TEST>(b, triangle, p, n);
        return {load_vec3(p), load_vec3(n), d, 0};
    }
    float c[3], a[3], d;
    store_vec3(b.centre, c);
    store_vec3(b.axle, a);
    // A level triangle's face tests by their shortcut where it holds.
    int faces = triangle[0][1] == triangle[1][1] && triangle[1][1] == triangle[2][1]
                    ? collide_wheel_level_triangle_faces(c, a, b.radius, b.tube, triangle, &d, p, n)
                    : -1;
    if (faces < 0) faces = collide_wheel_triangle_faces(c, a, b.radius, b.tube, triangle, &d, p, n);
    if (faces) return {load_vec3(p), load_vec3(n), d, 0};
    return test_wheel_edges_above(b, triangle, floor_depth);
}

// The scan's own bound, worked out for every triangle of a row of cells
// without a branch between them, from numbers the grid gives almost free.
//
// Any ball that holds the body bounds its answers: no triangle test answers
// deeper than the ball's radius plus the tube less the distance from the
// ball's centre to the triangle, once the centre C of the body stands above
// every vertex of the triangle (a sphere or wheel sunk under a face is
// pushed out by far more) and, for a wheel, the triangle lies outside the
// ball that holds the centre circle and its disc (else the face tests, which
// work with the circle and the plane, may answer more). The ball of a sphere
// is the sphere; a wheel's centre circle lies on every sphere centred on its
// axle, at sqrt(R^2 + t^2) from a point t along it, and the scan takes the
// one that touches the home triangle's plane where the circle comes nearest
// it (t = R cot(theta), theta the angle between the axle and the plane's
// normal), so that it follows the circle closely around that point: a
// wheel lying on the ground gets a large ball, an upright one its own
// circle's. Up to COT_LIMIT of R along the axle: past that the ball would
// grow beyond what single precision keeps.
//
// The distance from the ball's centre to a triangle is bounded from the
// home triangle's plane, of unit normal n: a point Q of the triangle stands
// over that plane by at most the highest of its vertices' heights over it,
// e, and at most E either side, so the centre, at a height h over the plane,
// lies at least h - e from Q across the plane, and along it at least the
// distance g from the centre's foot to the triangle seen from above, less
// E |n across y| (a height over the plane moves a point that much sideways).
// From above a triangle lies in its cell's square and on its side of the
// cell's diagonal. Ground that the home plane follows (almost all of it
// under a riding wheel) makes the bound close, with no cross products of its
// own; the slack covers the rounding.
static const float COT_LIMIT = 8.0f;
static const float INVERSE_ROOT_2 = 0.70710678f;

struct ball_bound {
    vec3  n;                   // unit normal of the home triangle's plane, as the triangle tests make it
    float across;              // |n| across y
    int   origin_column, origin_row;   // the plane's grid vertex: the home triangle's first
    float origin_height;       // ft
    float above;               // ft of the ball's centre over the plane
    float foot_x, foot_z;      // its foot on the plane, from the origin vertex
    float centre_y;            // the body's centre
    float reach;               // ball radius plus the tube (the sphere's radius)
    float least;               // the distance the ball's centre must keep from a triangle; -inf for a sphere
    float slack;               // ft the bound keeps from the answers (get_search_slack)
};

template <triangle_test TEST>
static ball_bound make_ball_bound(const scan_body& b, const float triangle[3][3], int origin_column,
                                  int origin_row, float slack) {
    ball_bound g;
    g.slack = slack;
    vec3 t0 = load_vec3(triangle[0]);
    vec3 n = cross(load_vec3(triangle[1]) - t0, load_vec3(triangle[2]) - t0);
    // A sphere's home face answer takes the unit normal as the triangle
    // test makes it; a wheel's bound needs only one close to unit.
    n = TEST == SPHERE_TEST ? get_unit_normal(n) : n * get_inverse_root(length2(n));
    g.n = n;
    g.across = sqrtf(n.x * n.x + n.z * n.z);
    g.origin_column = origin_column;
    g.origin_row = origin_row;
    g.origin_height = t0.y;
    g.centre_y = b.centre.y;
    vec3 c = b.centre - t0;
    g.reach = b.radius;
    g.least = -INFINITY;
    if constexpr (TEST != SPHERE_TEST) {
        // Any t along the axle gives a ball that holds the circle; the
        // one near R cot(theta) follows it best.
        vec3 a = b.axle * b.inverse_axle_length;
        float cosine = dot(n, a);
        float along = b.radius * get_less(fabsf(cosine) * get_inverse_root(get_more(0.0f, 1.0f - cosine * cosine)),
                                          COT_LIMIT);
        c = c + a * (cosine < 0.0f ? -along : along);
        float radius = sqrtf(b.radius * b.radius + along * along);
        g.reach = radius + b.tube;
        g.least = radius + slack;
    }
    g.above = dot(c, n);
    g.foot_x = c.x - g.above * n.x;
    g.foot_z = c.z - g.above * n.z;
    return g;
}

// The scan bounds a row's cells four at a time, side by side in lanes,
// without a branch between them: which cells a bound passes over changes
// from query to query, so that a bound that branched cell by cell would
// guess wrong about as often as right. A lane past the row is passed over.
typedef float cell_lanes __attribute__((vector_size(4 * sizeof(float))));
typedef int   cell_lane_ints __attribute__((vector_size(4 * sizeof(int))));
static const int CELL_LANES = 4;

static inline cell_lanes spread(float v) { return (cell_lanes){} + v; }
static inline cell_lanes get_less(cell_lanes a, cell_lanes b) { return a < b ? a : b; }
static inline cell_lanes get_more(cell_lanes a, cell_lanes b) { return a > b ? a : b; }
static inline cell_lanes get_least(cell_lanes a, cell_lanes b, cell_lanes c) { return get_less(a, get_less(b, c)); }
static inline cell_lanes get_most(cell_lanes a, cell_lanes b, cell_lanes c) { return get_more(a, get_more(b, c)); }
static inline cell_lanes get_lane_roots(cell_lanes v) { return (cell_lanes)_mm_sqrt_ps((__m128)v); }

// The corners of CELL_LANES cells, one a lane: their heights, their heights
// over the home plane, and the cells' columns and rows.
struct corner_lanes {
    cell_lanes     h00, h10, h01, h11;   // as in cell_corners
    cell_lanes     o00, o10, o01, o11;
    cell_lane_ints columns, rows;
};

static inline cell_lanes get_lane_columns_x(const ball_bound& g, cell_lane_ints columns, float s) {
    return __builtin_convertvector(columns - g.origin_column, cell_lanes) * s;   // to the bit, as cell numbers times s
}

// Heights over the home plane of vertices at the lanes' columns and rows.
static inline cell_lanes get_lane_over(const ball_bound& g, cell_lanes height, cell_lane_ints columns,
                                       cell_lane_ints rows, float s) {
    return g.n.x * get_lane_columns_x(g, columns, s) + g.n.y * (height - g.origin_height) +
           g.n.z * __builtin_convertvector(rows - g.origin_row, cell_lanes) * s;
}

static inline void fill_lane_overs(const ball_bound& g, float s, corner_lanes* k) {
    cell_lane_ints one = (cell_lane_ints){} + 1;
    k->o00 = get_lane_over(g, k->h00, k->columns, k->rows, s);
    k->o10 = get_lane_over(g, k->h10, k->columns + one, k->rows, s);
    k->o01 = get_lane_over(g, k->h01, k->columns, k->rows + one, s);
    k->o11 = get_lane_over(g, k->h11, k->columns + one, k->rows + one, s);
}

// CELL_LANES cells of one row from first_column on; only the vertices of
// the count cells are read, the lanes past them repeat the last one.
static inline corner_lanes get_row_corner_lanes(const scan_patch& patch, const ball_bound& g, int row,
                                                int first_column, int count) {
    const float* h = patch.heights + (row - patch.first_row) * patch.stride + (first_column - patch.first_column);
    const float* f = h + patch.stride;
    int k2 = count > 1 ? 2 : 1, k3 = count > 2 ? 3 : k2, k4 = count > 3 ? 4 : k3;
    corner_lanes k;
    k.h00 = (cell_lanes){h[0], h[1], h[k2], h[k3]};
    k.h10 = (cell_lanes){h[1], h[k2], h[k3], h[k4]};
    k.h01 = (cell_lanes){f[0], f[1], f[k2], f[k3]};
    k.h11 = (cell_lanes){f[1], f[k2], f[k3], f[k4]};
    k.columns = (cell_lane_ints){0, 1, 2, 3} + first_column;
    k.rows = (cell_lane_ints){} + row;
    fill_lane_overs(g, patch.spacing, &k);
    return k;
}

// The vertices of a range at most two cells wide and two deep: three rows
// of three, the third column and row standing in for the second past a
// narrower range, so that only the range's own vertices are read; their
// heights and heights over the home plane.
struct square_rows {
    cell_lanes height[3], over[3];   // lanes 0..2 the columns, lane 3 the last again
};

static inline square_rows get_square_rows(const scan_patch& patch, const ball_bound& g, const cell_range& range) {
    int wide = range.end_column - range.first_column > 1, deep = range.end_row - range.first_row > 1;
    const float* h0 = patch.heights + (range.first_row - patch.first_row) * patch.stride +
                      (range.first_column - patch.first_column);
    const float* h1 = h0 + patch.stride;
    const float* h2 = deep ? h1 + patch.stride : h1;
    int c2 = wide ? 2 : 1;
    float s = patch.spacing;
    cell_lanes x = __builtin_convertvector((cell_lane_ints){0, 1, c2, c2} + (range.first_column - g.origin_column),
                                           cell_lanes) * s;
    cell_lanes across = g.n.x * x - g.n.y * g.origin_height;
    square_rows v;
    const float* lines[3] = {h0, h1, h2};
    for (int j = 0; j < 3; j++) {
        const float* h = lines[j];
        v.height[j] = (cell_lanes){h[0], h[1], h[c2], h[c2]};
        float z = (float)(range.first_row + (j < 2 || deep ? j : 1) - g.origin_row) * s;
        v.over[j] = across + g.n.y * v.height[j] + g.n.z * z;
    }
    return v;
}

// The cells of such a range in scan order: lane 2 j + i for column i of row j.
static inline corner_lanes get_square_corner_lanes(const square_rows& v, const cell_range& range) {
    corner_lanes k;
    // Lanes (near, far) of columns 0, 1 of rows 0, 1: vertices 0, 1 of a row and 1, 2 of it.
    k.h00 = __builtin_shufflevector(v.height[0], v.height[1], 0, 1, 4, 5);
    k.h10 = __builtin_shufflevector(v.height[0], v.height[1], 1, 2, 5, 6);
    k.h01 = __builtin_shufflevector(v.height[1], v.height[2], 0, 1, 4, 5);
    k.h11 = __builtin_shufflevector(v.height[1], v.height[2], 1, 2, 5, 6);
    k.o00 = __builtin_shufflevector(v.over[0], v.over[1], 0, 1, 4, 5);
    k.o10 = __builtin_shufflevector(v.over[0], v.over[1], 1, 2, 5, 6);
    k.o01 = __builtin_shufflevector(v.over[1], v.over[2], 0, 1, 4, 5);
    k.o11 = __builtin_shufflevector(v.over[1], v.over[2], 1, 2, 5, 6);
    k.columns = (cell_lane_ints){0, 1, 0, 1} + range.first_column;
    k.rows = (cell_lane_ints){0, 0, 1, 1} + range.first_row;
    return k;
}

static inline float get_lane_most(cell_lanes v) { return get_more(get_more(v[0], v[1]), get_more(v[2], v[3])); }
static inline float get_lane_least(cell_lanes v) { return get_less(get_less(v[0], v[1]), get_less(v[2], v[3])); }

// get_ball_gap of every triangle of a range but the home triangle at once,
// from all the range's vertices, the highest of them top and their heights
// over the home plane between least and most: seen from above each of those
// triangles lies at least margin from the foot of the ball's centre, as far
// as the foot stands inside the home triangle.
static inline float get_others_gap(const ball_bound& g, float top, float most, float least, float margin) {
    float vertical = g.above - most, sideways = get_more(0.0f, margin - get_more(most, -least) * g.across);
    int holds = (g.centre_y - top > g.slack) & (vertical > 0.0f);
    return holds ? vertical * vertical + sideways * sideways : -1.0f;
}

static inline float get_square_gap(const ball_bound& g, const square_rows& v, float margin) {
    cell_lanes top = get_more(get_more(v.height[0], v.height[1]), v.height[2]);
    cell_lanes high = get_more(get_more(v.over[0], v.over[1]), v.over[2]);
    cell_lanes low = get_less(get_less(v.over[0], v.over[1]), v.over[2]);
    return get_others_gap(g, get_lane_most(top), get_lane_most(high), get_lane_least(low), margin);
}

// The same for a range up to three cells wide and SMALL_RANGE deep, a row
// of its vertices at a time side by side (the last again past a narrower
// range, so that only its own are read).
static float get_range_gap(const scan_patch& patch, const ball_bound& g, const cell_range& range, float margin) {
    int last = range.end_column - range.first_column;
    int c1 = get_less(1, last), c2 = get_less(2, last), c3 = get_less(3, last);
    float s = patch.spacing;
    cell_lanes x = __builtin_convertvector((cell_lane_ints){0, c1, c2, c3} + (range.first_column - g.origin_column),
                                           cell_lanes) * s;
    cell_lanes across = g.n.x * x - g.n.y * g.origin_height;
    cell_lanes top = spread(-INFINITY), high = spread(-INFINITY), low = spread(INFINITY);
    const float* h = patch.heights + (range.first_row - patch.first_row) * patch.stride +
                     (range.first_column - patch.first_column);
    for (int row = range.first_row; row <= range.end_row; row++, h += patch.stride) {
        cell_lanes height = {h[0], h[c1], h[c2], h[c3]};
        cell_lanes over = across + g.n.y * height + g.n.z * ((float)(row - g.origin_row) * s);
        top = get_more(top, height);
        high = get_more(high, over);
        low = get_less(low, over);
    }
    return get_others_gap(g, get_lane_most(top), get_lane_most(high), get_lane_least(low), margin);
}

// The squared least distance from the ball's centre to the triangle of
// each lane whose vertices stand at most top high, and over the home plane
// between low and high, seen from above gap from the foot of the ball's
// centre; -1 where the bound does not hold.
static inline cell_lanes get_lane_ball_gap(const ball_bound& g, cell_lanes top, cell_lanes high, cell_lanes low,
                                           cell_lanes gap) {
    cell_lanes zero = {};
    cell_lanes vertical = g.above - high;
    cell_lanes sideways = get_more(zero, gap - get_more(high, -low) * g.across);
    return ((g.centre_y - top > g.slack) & (vertical > 0.0f)) ? vertical * vertical + sideways * sideways
                                                                  : spread(-1.0f);
}

// The squared gaps of both triangles of the lanes' cells, as
// get_cell_triangles makes them.
static inline void get_lane_gaps(const ball_bound& g, const corner_lanes& k, float s, cell_lanes gaps[2]) {
    cell_lane_ints is_even = ((k.columns + k.rows) & 1) == 0;
    cell_lanes zero = {};
    cell_lanes u = g.foot_x - get_lane_columns_x(g, k.columns, s);
    cell_lanes w = g.foot_z - __builtin_convertvector(k.rows - g.origin_row, cell_lanes) * s;
    cell_lanes dx = get_more(zero, get_more(-u, u - s)), dz = get_more(zero, get_more(-w, w - s));
    cell_lanes square = get_lane_roots(dx * dx + dz * dz);
    cell_lanes diagonal = (is_even ? u - w : u + w - s) * INVERSE_ROOT_2;   // past the first triangle's side
    cell_lanes h2 = is_even ? k.h11 : k.h10, o2 = is_even ? k.o11 : k.o10;
    cell_lanes h5 = is_even ? k.h00 : k.h01, o5 = is_even ? k.o00 : k.o01;
    gaps[0] = get_lane_ball_gap(g, get_most(k.h00, k.h01, h2), get_most(k.o00, k.o01, o2),
                                get_least(k.o00, k.o01, o2), get_more(square, diagonal));
    gaps[1] = get_lane_ball_gap(g, get_most(k.h11, k.h10, h5), get_most(k.o11, k.o10, o5),
                                get_least(k.o11, k.o10, o5), get_more(square, -diagonal));
}

// 1 when a triangle of that squared gap cannot reach above floor_depth by the slack.
static inline int is_ball_clear(const ball_bound& g, float gap2, float floor_depth) {
    float beyond = get_more(g.reach + g.slack - floor_depth, g.least);
    return gap2 >= 0.0f && (beyond < 0.0f || gap2 > beyond * beyond);
}

// is_ball_clear of both triangles of the lanes: bit i for the first
// triangle of lane i, bit CELL_LANES + i for its second; the lanes of past
// are passed over.
static inline unsigned get_lane_passes(const ball_bound& g, const cell_lanes gaps[2], unsigned past,
                                       float floor_depth) {
    float beyond = get_more(g.reach + g.slack - floor_depth, g.least);
    cell_lanes limit = spread(beyond < 0.0f ? -0.5f : beyond * beyond);
    unsigned first = (unsigned)_mm_movemask_ps((__m128)(gaps[0] > limit));
    unsigned second = (unsigned)_mm_movemask_ps((__m128)(gaps[1] > limit));
    return (first | past) | (second | past) << CELL_LANES;
}

// 1 when the foot of the ball's centre on the home plane lies inside the
// home triangle (triangle k of its cell) by more than FACE_MARGIN, seen
// from above. The triangle test asks the same in the triangle's own plane,
// with the edges' outward normals; seen from above the plane keeps which
// side of an edge a point lies on, and the margin is many times what
// either way of asking loses to rounding: both then say inside.
static const float FACE_MARGIN = 1.0f / 1024.0f;   // ft

// How far a point stands inside a triangle of a cell seen from above (0
// outside it), from its distances u and w along x and z from the
// triangle's first vertex, the second triangle of a cell turned half round
// onto the first: legs along x and z, the third side the cell's diagonal
// (even) or its other one.
static inline float get_margin_inside(float u, float w, int even, float s) {
    float margin = even ? get_less(u, get_less((w - u) * INVERSE_ROOT_2, s - w))
                        : get_less(u, get_less(w, (s - u - w) * INVERSE_ROOT_2));
    return get_more(margin, 0.0f);
}

// How far the foot of the ball's centre stands inside the home triangle,
// seen from above (0 outside it): no other triangle comes nearer the foot.
static inline float get_home_margin(const ball_bound& g, int k, int even, float s) {
    return get_margin_inside(k ? -g.foot_x : g.foot_x, k ? -g.foot_z : g.foot_z, even, s);
}

static inline int is_foot_over_home(const ball_bound& g, int k, int even, float s) {
    // From the home triangle's first vertex, the second triangle turned
    // half round onto the first: legs along x and z, the third side the
    // cell's diagonal (even) or its other one.
    float u = k ? -g.foot_x : g.foot_x, w = k ? -g.foot_z : g.foot_z, m = FACE_MARGIN * 1.5f;
    if (even) return u > m && w - u > m && s - w > m;
    return u > m && w > m && s - u - w > m;
}

// get_ball_gap of the home triangle, a wheel in the air passed over by it:
// its vertices' heights over its own plane are 0 but for the rounding.
static inline float get_home_gap(const ball_bound& g, const float triangle[3][3]) {
    vec3 t0 = load_vec3(triangle[0]);
    float over1 = dot(load_vec3(triangle[1]) - t0, g.n), over2 = dot(load_vec3(triangle[2]) - t0, g.n);
    float high = get_more(0.0f, get_more(over1, over2)), low = get_less(0.0f, get_less(over1, over2));
    float top = get_more(t0.y, get_more(triangle[1][1], triangle[2][1]));
    float vertical = g.above - high, sideways = get_more(0.0f, -get_more(high, -low) * g.across);
    int holds = (g.centre_y - top > g.slack) & (vertical > 0.0f);
    return holds ? vertical * vertical + sideways * sideways : -1.0f;
}

// The home triangle of a sphere: most spheres on the ground stand over it,
// and then only the face answer is worked out, its normal fixed for the
// answer (fix_normal) at once, beside the rest of the search rather than
// after it.
static found_contact test_sphere_home(const scan_body& b, const ball_bound& g, const float triangle[3][3], int k,
                                      int even, float s) {
    found_contact home = {{0, 0, 0}, g.n, 0.0f, 1};
    if (is_foot_over_home(g, k, even, s) &&
        get_sphere_face_answer(b.centre, b.radius, load_vec3(triangle[0]), g.n, &home.depth, &home.point)) {
        home.normal = is_level(g.n) ? g.n : fix_normal(g.n);   // fix_normal leaves a level normal as it is
        return home;
    }
    return test_triangle_above<SPHERE_TEST>(b, triangle, 1, 0.0f);
}

// The tests of one group of lanes, in lane order: the cells whose
// triangles the bounds left, at the floor they rose to, and the home
// cell's answers where it lies among them (bit i of tested for the first
// triangle of lane i, bit CELL_LANES + i for its second).
template <triangle_test TEST>
static inline void test_lane_cells(const scan_patch& patch, const scan_body& b, const ball_bound& g,
                                   const corner_lanes& k, const cell_lanes gaps[2], unsigned passed,
                                   unsigned tested, const found_contact home[2], float known, found_contact* best) {
    for (int i = 0; i < CELL_LANES; i++) {
        unsigned cell_tested = (tested >> i & 1u) | (tested >> (CELL_LANES + i) & 1u) << 1;
        unsigned cell_passed = (passed >> i & 1u) | (passed >> (CELL_LANES + i) & 1u) << 1;
        if ((cell_passed | cell_tested) == 3u) {
            for (int j = 0; j < 2; j++)
                if ((cell_tested & (1u << j)) && home[j].depth > best->depth) *best = home[j];
            continue;
        }
        int cx = k.columns[i], cz = k.rows[i];
        float triangles[2][3][3];
        get_cell_triangles(get_cell_corners(patch, cx, cz), cx, cz, triangles);
        for (int j = 0; j < 2; j++) {
            if (cell_tested & (1u << j)) {
                if (home[j].depth > best->depth) *best = home[j];
                continue;
            }
            float floor_depth = get_more(known, best->depth);
            if (is_ball_clear(g, gaps[j][i], floor_depth)) continue;
            if (is_below_rebound<TEST>(b, triangles[j], floor_depth)) continue;
            found_contact found = test_triangle_above<TEST>(b, triangles[j], 1, floor_depth);
            if (found.depth > best->depth) *best = found;
        }
    }
}

// The bounds of a group of lanes, then its tests; the group's lanes past
// count are passed over.
template <triangle_test TEST>
static inline void scan_lane_cells(const scan_patch& patch, const scan_body& b, const ball_bound& g,
                                   const corner_lanes& k, unsigned past, int home_column, int home_row,
                                   unsigned home_tested, const found_contact home[2], float known,
                                   found_contact* best) {
    cell_lanes gaps[2];
    get_lane_gaps(g, k, patch.spacing, gaps);
    unsigned tested = 0;
    for (int i = 0; i < CELL_LANES; i++)
        if (k.columns[i] == home_column && k.rows[i] == home_row && !(past >> i & 1u))
            tested = (home_tested & 1u) << i | (home_tested >> 1) << (CELL_LANES + i);
    unsigned passed = get_lane_passes(g, gaps, past, get_more(known, best->depth));
    if ((passed | tested) == 0xffu) {
        for (int j = 0; j < 2; j++)
            if ((home_tested & (1u << j)) && tested && home[j].depth > best->depth) *best = home[j];
        return;
    }
    test_lane_cells<TEST>(patch, b, g, k, gaps, passed, tested, home, known, best);
}

// The cells of the range after the home triangle's test, in scan order, the
// bounds of a group of lanes before its tests: a range of up to two by two
// cells (nearly every body's) in one group, any other row by row. The home
// cell's answers (those of home_tested, bit j for triangle j) join best
// where the scan meets it; its other triangle is bounded and tested as any.
static const int SMALL_RANGE = 4;   // cells a side up to which the other triangles are first bounded at once

template <triangle_test TEST>
static int scan_cells(const scan_patch& patch, const scan_body& b, const ball_bound& g, const cell_range& range,
                      int home_column, int home_row, unsigned home_tested, const found_contact home[2], float known,
                      float point[3], float normal[3], float* depth) {
    found_contact best = {{0, 0, 0}, {0, 1, 0}, 0.0f, 0};
    int columns = range.end_column - range.first_column, rows = range.end_row - range.first_row;
    if (columns <= 2 && rows <= 2) {
        // Most often the home triangle's answer is the deepest by far, and
        // one bound for all the others shows it.
        square_rows v = get_square_rows(patch, g, range);
        int k = home_tested >> 1, even = ((home_column + home_row) & 1) == 0;
        if (is_ball_clear(g, get_square_gap(g, v, get_home_margin(g, k, even, patch.spacing)), known)) {
            if (!(home[k].depth > 0.0f)) return 0;
            return store_contact(home[k], point, normal, depth);
        }
        unsigned past = (columns < 2 ? 0xau : 0u) | (rows < 2 ? 0xcu : 0u);
        scan_lane_cells<TEST>(patch, b, g, get_square_corner_lanes(v, range), past, home_column, home_row,
                              home_tested, home, known, &best);
    } else {
        int k = home_tested >> 1, even = ((home_column + home_row) & 1) == 0;
        if (columns <= 3 && rows <= SMALL_RANGE &&
            is_ball_clear(g, get_range_gap(patch, g, range, get_home_margin(g, k, even, patch.spacing)), known)) {
            if (!(home[k].depth > 0.0f)) return 0;
            return store_contact(home[k], point, normal, depth);
        }
        for (int cz = range.first_row; cz < range.end_row; cz++)
            for (int first = range.first_column; first < range.end_column; first += CELL_LANES) {
                int count = get_less(range.end_column - first, CELL_LANES);
                scan_lane_cells<TEST>(patch, b, g, get_row_corner_lanes(patch, g, cz, first, count),
                                      0xfu << count & 0xfu, home_column, home_row, home_tested, home, known, &best);
            }
    }
    if (!(best.depth > 0.0f)) return 0;
    return store_contact(best, point, normal, depth);
}

// How far along x and along z the torus reaches from its centre: R times
// the sine of the angle between the axle and the axis, and r. No triangle
// of a cell wholly past that box comes within r of the centre circle or
// its disc, or holds the circle's point that a face test takes, so none
// has a depth above 0; the slack covers the rounding. The scan walks the
// cells under the box rather than the whole square: beside a wheel
// standing across x or z that is a column or a row fewer.
static void get_wheel_reach(const scan_body& b, float* reach_x, float* reach_z) {
    float a2 = b.inverse_axle_length * b.inverse_axle_length;
    float along_x = get_more(0.0f, 1.0f - b.axle.x * b.axle.x * a2);
    float along_z = get_more(0.0f, 1.0f - b.axle.z * b.axle.z * a2);
    *reach_x = get_less(b.reach, b.radius * sqrtf(along_x) + b.tube + BOUND_SLACK);
    *reach_z = get_less(b.reach, b.radius * sqrtf(along_z) + b.tube + BOUND_SLACK);
}

// Every triangle of the square tested in scan order, none passed over: the
// reference the bounds are held to, and the search of a body whose numbers
// the bounds do not hold for.
template <triangle_test TEST>
static int test_every_cell_triangle(const scan_patch& patch, const scan_body& b, const cell_range& range,
                                    float point[3], float normal[3], float* depth) {
    found_contact best = {{0, 0, 0}, {0, 1, 0}, 0.0f, 0};
    for (int cz = range.first_row; cz < range.end_row; cz++)
        for (int cx = range.first_column; cx < range.end_column; cx++) {
            float triangles[2][3][3];
            get_cell_triangles(get_cell_corners(patch, cx, cz), cx, cz, triangles);
            for (int k = 0; k < 2; k++) {
                found_contact found = test_triangle_above<TEST>(b, triangles[k], 0, 0.0f);
                if (found.depth > best.depth) best = found;
            }
        }
    if (!(best.depth > 0.0f)) return 0;
    return store_contact(best, point, normal, depth);
}

// The cell column and row (in cells, not cut to whole ones) under the
// lowest point of the wheel's centre circle, seen along y; under the centre
// for a wheel lying flat.
static void get_wheel_low_cell(const scan_body& b, float spacing, float* column, float* row) {
    vec3 a = b.axle * b.inverse_axle_length;
    vec3 down = vec3{0.0f, -1.0f, 0.0f} + a * a.y;   // -y less its part along the axle
    float l2 = length2(down);
    if (!(l2 > 1e-6f)) return;
    vec3 low = b.centre + down * (b.radius * get_inverse_root(l2));
    float inverse = 1.0f / spacing;
    *column = low.x * inverse;
    *row = low.z * inverse;
}

// The ball bound and a sphere's face answer work with cells laid out from
// their numbers, which stand where the triangles' own rounded corners do to
// about a unit in the last place of coordinates that size: well inside the
// slack this near the grid's origin. Farther out, past any track's border
// by thousands of ft, every triangle is bounded by itself alone.
static const float NEAR_COORDINATE = 4096.0f;   // ft

static int get_most_cell_number(const cell_range& range) {
    return get_more(get_more(abs(range.first_column), abs(range.end_column)),
                    get_more(abs(range.first_row), abs(range.end_row)));
}

static int is_near_grid_origin(const cell_range& range, float spacing) {
    return (float)get_most_cell_number(range) * spacing < NEAR_COORDINATE;
}

// The slack the bounds keep from the answers. BOUND_SLACK covers cells
// laid out from their numbers a unit in the last place away from where the
// triangles' own rounded corners stand, at a few thousand ft. Where the
// spacing's significant bits and those of every cell number of the range
// fit a float together, the corners stand where their numbers say to the
// bit (so on every track of the sample data, whose spacings take a few
// bits), and only the rounding of the tests and of the bounds is left. The
// sphere test forms every distance it compares from the centre's offsets
// from vertices a few feet away, which keep their bits: a slack relative
// to the body's size covers it. The wheel tests form points of the edges
// and of the centre circle at their coordinates, each rounded to half a
// unit in the last place of numbers that large: four such units of the
// largest coordinate are added.
static const float FINE_SLACK = 1.0f / 16384.0f;             // ft per ft of the body's size and a foot
static const float COORDINATE_ROUNDING = 1.0f / 2097152.0f;   // 2^-21 ft per ft of coordinate

// 1 when the spacing's significant bits and those of every cell number of
// the range fit a float together.
static int has_exact_corners(const cell_range& range, float spacing) {
    unsigned bits;
    memcpy(&bits, &spacing, sizeof bits);
    int significant = 24 - __builtin_ctz((bits & 0x7fffffu) | 0x800000u);
    int numbers = 32 - __builtin_clz((unsigned)get_most_cell_number(range) | 1u);
    return significant + numbers <= 24;
}

template <triangle_test TEST>
static float get_search_slack(const cell_range& range, float spacing, const scan_body& b) {
    if (!has_exact_corners(range, spacing)) return BOUND_SLACK;
    int most = get_most_cell_number(range);
    float slack = FINE_SLACK * (1.0f + b.reach);
    if constexpr (TEST != SPHERE_TEST)
        slack += get_more((float)most * spacing, fabsf(b.centre.y) + b.reach) * COORDINATE_ROUNDING;
    return slack;
}

template <triangle_test TEST>
static int scan_each_triangle(const scan_patch& patch, const scan_body& b, const cell_range& range, float point[3],
                              float normal[3], float* depth) {
    found_contact best = {{0, 0, 0}, {0, 1, 0}, 0.0f, 0};
    for (int cz = range.first_row; cz < range.end_row; cz++)
        for (int cx = range.first_column; cx < range.end_column; cx++) {
            float triangles[2][3][3];
            get_cell_triangles(get_cell_corners(patch, cx, cz), cx, cz, triangles);
            for (int k = 0; k < 2; k++) {
                if (is_below_rebound<TEST>(b, triangles[k], best.depth)) continue;
                found_contact found = test_triangle_above<TEST>(b, triangles[k], 1, best.depth);
                if (found.depth > best.depth) best = found;
            }
        }
    if (!(best.depth > 0.0f)) return 0;
    return store_contact(best, point, normal, depth);
}

// Level ground, every vertex of the range at one height (a stadium floor,
// a flat straight): all its triangles lie in one plane, and the home
// triangle's answer is the deepest whenever the foot of the body stands
// inside it by a margin m. Every other triangle lies at least m from the
// foot seen from above, so that a point on it is at least sqrt(h^2 + m^2)
// from a centre h over the plane, more than h + the slack e when m^2 >
// e (2 h + e); the home triangle's own answer is the depth at h. Nothing
// of the home plane is built and no vertex is measured over it.

// 1 and the height when every vertex of a range of up to three by three
// cells stands at one height.
static int is_range_level(const scan_patch& patch, const cell_range& range, float* height) {
    int columns = range.end_column - range.first_column, rows = range.end_row - range.first_row;
    if (columns > 3 || rows > 3) return 0;
    int c1 = get_less(1, columns), c2 = get_less(2, columns);
    const float* h = patch.heights + (range.first_row - patch.first_row) * patch.stride +
                     (range.first_column - patch.first_column);
    cell_lanes level = spread(h[0]);
    cell_lane_ints same = (cell_lane_ints){} - 1;
    for (int row = 0; row <= rows; row++, h += patch.stride)
        same &= (cell_lanes){h[0], h[c1], h[c2], h[columns]} == level;
    *height = level[0];
    return _mm_movemask_ps((__m128)same) == 0xf;
}

// The triangle of a level range under the point x, z (ft; column and row
// the same over the spacing, not cut to whole ones), and how far the point
// stands inside it seen from above.
struct level_home {
    int   column, row, k;   // triangle k of the cell
    float margin;           // ft, 0 outside the triangle
};

static level_home get_level_home(const cell_range& range, float s, float column, float row, float x, float z) {
    level_home h;
    h.column = get_less(get_more(get_floor(column), range.first_column), range.end_column - 1);
    h.row = get_less(get_more(get_floor(row), range.first_row), range.end_row - 1);
    float u = x - (float)h.column * s, w = z - (float)h.row * s;   // from the cell's first corner, as its vertices stand
    int even = ((h.column + h.row) & 1) == 0;
    h.k = even ? w < u : u + w > s;
    h.margin = h.k ? get_margin_inside(s - u, s - w, even, s) : get_margin_inside(u, w, even, s);
    return h;
}

// A sphere on level ground: 1 and the answer, 0 when nothing touches, -1
// when the general search must decide. Its answer is the home triangle's
// face answer as the sphere test makes it: the unit normal of a level
// triangle is (0, 1, 0) to the bit, its centre's height over the plane
// the centre's height less the ground's, and a centre more than the radius
// under the plane is over the home triangle from above as well. With the
// centre a radius or more over the plane no triangle reaches above 0.
static int find_level_sphere_contact(const scan_body& b, const cell_range& range, float s, float height,
                                     float slack, float point[3], float normal[3], float* depth) {
    float above = b.centre.y - height;
    if (!(above < b.radius)) return 0;
    level_home home = get_level_home(range, s, range.centre_column, range.centre_row, b.centre.x, b.centre.z);
    if (!(home.margin * home.margin > slack * (2.0f * get_more(above, 0.0f) + slack))) return -1;
    store_vec3({b.centre.x, b.centre.y - b.radius, b.centre.z}, point);
    store_vec3({0.0f, 1.0f, 0.0f}, normal);
    *depth = b.radius - above;
    return 1;
}

// A wheel on level ground, answered as a sphere's, with the ball of the
// scan's own bound (make_ball_bound) in place of the sphere: the plane's
// normal is (0, 1, 0), so that the cosine of the axle's angle with it is
// the axle's y, and its centre circle comes as low as R sin of that angle
// under the centre. A circle that comes within the slack of the ground, or
// crosses it, is left to the general search; one whose tube stays above it
// touches nothing.
static int find_level_wheel_contact(const scan_body& b, const scan_patch& patch, const cell_range& range,
                                    float height, float slack, int exact, float point[3], float normal[3],
                                    float* depth) {
    vec3 a = b.axle * b.inverse_axle_length;
    float cosine = a.y, sine2 = get_more(0.0f, 1.0f - cosine * cosine);
    float low = b.centre.y - height - b.radius * sqrtf(sine2);   // the centre circle's lowest point over the ground
    if (low - b.tube > slack) return 0;
    if (!(low > slack)) return -1;
    float centre[3], axle[3], p[3], lowest[3], d;
    store_vec3(b.centre, centre);
    store_vec3(b.axle, axle);
    // Where the cells' corners stand where their numbers say, each level
    // triangle's normal is (+0, s * s, +0) to the bit: the face answer
    // over the plane is worked out beside the finding of the home triangle
    // rather than after it.
    float s = patch.spacing, y = s * s;
    int over_plane = exact ? collide_wheel_level_plane(centre, axle, b.radius, b.tube, height, y, lowest, &d, p) : 0;
    if (over_plane < 0) return -1;
    float along = b.radius * get_less(fabsf(cosine) * get_inverse_root(sine2), COT_LIMIT);
    vec3 c = b.centre + a * (cosine < 0.0f ? -along : along);
    float radius = sqrtf(b.radius * b.radius + along * along);
    float inverse = 1.0f / s;
    level_home home = get_level_home(range, s, c.x * inverse, c.z * inverse, c.x, c.z);
    float triangles[2][3][3];
    get_cell_triangles(get_cell_corners(patch, home.column, home.row), home.column, home.row, triangles);
    if (over_plane) {
        if (!is_over_level_triangle(lowest, triangles[home.k], y)) return -1;
    } else {
        float n[3];
        if (collide_wheel_level_triangle_faces(centre, axle, b.radius, b.tube, triangles[home.k], &d, p, n) <= 0)
            return -1;
    }
    float above = c.y - height;
    float beyond = get_more(radius + b.tube + slack - get_more(d, 0.0f), radius + slack);
    if (!(above * above + home.margin * home.margin > beyond * beyond)) return -1;
    if (!(d > 0.0f)) return 0;
    return store_contact({load_vec3(p), {0.0f, 1.0f, 0.0f}, d, 1}, point, normal, depth);   // fix_normal keeps it
}

// The deepest answer is the first triangle, in scan order, of the greatest
// depth. The home triangle is tested first (a wheel's only when the plane and
// the torus's reach let it touch): a triangle whose bound lies below what
// some triangle reaches, or below what the scan has kept, can be neither,
// and is passed over; the rest are tested in scan order, the home triangle's
// answer joining where the scan meets it, so the answer is the one of
// testing every triangle. With every_triangle nothing is passed over.
template <triangle_test TEST>
static int find_deepest_contact(const terrain* t, const scan_body& b, int every_triangle, float point[3],
                                float normal[3], float* depth) {
    int bounded = !every_triangle && has_depth_bounds<TEST>(b);
    float reach_x = b.reach, reach_z = b.reach;
    if constexpr (TEST != SPHERE_TEST)
        if (bounded) get_wheel_reach(b, &reach_x, &reach_z);
    cell_range range;
    if (!get_cell_range(t, b, &range, reach_x, reach_z)) return 0;
    scan_patch patch;
    gather_patch(t, range, &patch);
    if (!bounded) return test_every_cell_triangle<TEST>(patch, b, range, point, normal, depth);
    if (!is_near_grid_origin(range, t->spacing)) return scan_each_triangle<TEST>(patch, b, range, point, normal, depth);
    float slack = get_search_slack<TEST>(range, t->spacing, b), level;
    if (is_range_level(patch, range, &level)) {
        int found = TEST == SPHERE_TEST
                        ? find_level_sphere_contact(b, range, t->spacing, level, slack, point, normal, depth)
                        : find_level_wheel_contact(b, patch, range, level, slack, has_exact_corners(range, t->spacing),
                                                   point, normal, depth);
        if (found >= 0) return found;
    }
    // The home triangle: the one under a sphere's centre, and under the
    // lowest point of a wheel's centre circle, where it meets the ground
    // when it leans.
    float home_x = range.centre_column, home_z = range.centre_row;
    if constexpr (TEST != SPHERE_TEST) get_wheel_low_cell(b, t->spacing, &home_x, &home_z);
    // (The point lies within the range's cells or just past them.)
    int home_column = get_less(get_more(get_floor(home_x), range.first_column), range.end_column - 1);
    int home_row = get_less(get_more(get_floor(home_z), range.first_row), range.end_row - 1);
    float triangles[2][3][3];
    get_cell_triangles(get_cell_corners(patch, home_column, home_row), home_column, home_row, triangles);
    int first = get_triangle_under(get_less(get_more(home_x - (float)home_column, 0.0f), 1.0f),
                                   get_less(get_more(home_z - (float)home_row, 0.0f), 1.0f), home_column, home_row);
    ball_bound g = make_ball_bound<TEST>(b, triangles[first], home_column + first, home_row + first, slack);
    found_contact home[2] = {{{0, 0, 0}, {0, 1, 0}, 0.0f, 0}, {{0, 0, 0}, {0, 1, 0}, 0.0f, 0}};
    if constexpr (TEST == SPHERE_TEST)
        home[first] = test_sphere_home(b, g, triangles[first], first, ((home_column + home_row) & 1) == 0, t->spacing);
    else if (!is_ball_clear(g, get_home_gap(g, triangles[first]), 0.0f))
        home[first] = test_triangle_above<TEST>(b, triangles[first], 1, 0.0f);
    float known = get_more(0.0f, home[first].depth);   // a depth some triangle of the square reaches
    return scan_cells<TEST>(patch, b, g, range, home_column, home_row, 1u << first, home, known, point, normal,
                            depth);
}

// The i-th of n lines counted from the middle outward: middle, +1, -1, +2, ...
static int get_middle_out(int first, int n, int i) {
    int middle = first + (n - 1) / 2;
    return i & 1 ? middle + (i + 1) / 2 : middle - i / 2;
}

static int find_first_contact(const terrain* t, const scan_body& b, float point[3], float normal[3], float* depth) {
    cell_range range;
    if (!get_cell_range(t, b, &range, b.reach, b.reach)) return 0;
    int rows = range.end_row - range.first_row, columns = range.end_column - range.first_column;
    scan_patch patch;
    gather_patch(t, range, &patch);
    for (int i = 0; i < rows; i++) {
        int cz = get_middle_out(range.first_row, rows, i);
        for (int j = 0; j < columns; j++) {
            int cx = get_middle_out(range.first_column, columns, j);
            float triangles[2][3][3];
            get_cell_triangles(get_cell_corners(patch, cx, cz), cx, cz, triangles);
            for (int k = 0; k < 2; k++) {
                float p[3] = {0, 0, 0}, n[3] = {0, 1, 0};
                float d = test_triangle<WHEEL_FACE_TEST>(b, triangles[k], p, n);
                if (d > 0.0f) return store_contact({load_vec3(p), load_vec3(n), d, 0}, point, normal, depth);
            }
        }
    }
    return 0;
}

static scan_body make_wheel_scan(const wheel_contact* wheel, triangle_test test) {
    scan_body b;
    b.test = test;
    const dReal* c = dBodyGetPosition(wheel->body);
    b.centre = {(float)c[0], (float)c[1], (float)c[2]};
    float axle[3];
    get_wheel_world_axle(wheel, axle);
    b.axle = load_vec3(axle);
    b.radius = wheel->radius;
    b.tube = wheel->tube_radius;
    b.reach = wheel->radius + wheel->tube_radius;
    b.inverse_axle_length = get_inverse_root(length2(b.axle));
    return b;
}

int find_wheel_contact(const terrain* t, const wheel_contact* wheel, float point[3], float normal[3],
                       float* depth) {
    if (!wheel->body) return 0;
    return find_deepest_contact<WHEEL_TEST>(t, make_wheel_scan(wheel, WHEEL_TEST), test_every_terrain_triangle, point, normal, depth);
}

int find_wheel_contact_fast(const terrain* t, const wheel_contact* wheel, float point[3], float normal[3],
                            float* depth) {
    if (!wheel->body) return 0;
    return find_first_contact(t, make_wheel_scan(wheel, WHEEL_FACE_TEST), point, normal, depth);
}

int find_sphere_contact(const terrain* t, const float centre[3], float radius, float point[3], float normal[3],
                        float* depth) {
    scan_body b = {SPHERE_TEST, load_vec3(centre), {0, 0, 0}, radius, 0.0f, radius, 0.0f};
    return find_deepest_contact<SPHERE_TEST>(t, b, test_every_terrain_triangle, point, normal, depth);
}

int add_sphere_terrain_contact(const terrain* t, const float centre[3], float radius, float mu, dBodyID body) {
    float point[3], normal[3], depth;
    if (!find_sphere_contact(t, centre, radius, point, normal, &depth)) return 0;
    if (body) {
        dContact contact;
        make_soft_contact(&contact, point, normal, depth, mu, GROUND_SPHERE_STIFFNESS, GROUND_SPHERE_DAMPING);
        attach_contact_joint(&contact, body, nullptr);
    }
    return 1;
}

int add_sphere_terrain_contact_dir(const terrain* t, const float centre[3], float radius, float mu, float mu2,
                                   const float axis[3], dBodyID body) {
    float point[3], normal[3], depth;
    if (!find_sphere_contact(t, centre, radius, point, normal, &depth)) return 0;
    if (body) {
        dContact contact;
        make_soft_contact(&contact, point, normal, depth, mu, GROUND_SPHERE_STIFFNESS, GROUND_SPHERE_DAMPING);
        vec3 d = cross(load_vec3(normal), load_vec3(axis));
        if (d.x != 0.0f || d.y != 0.0f || d.z != 0.0f) {
            d = normalised(d);
            contact.surface.mode = TWO_FRICTION_CONTACT_MODE;
            contact.surface.mu2 = mu2;
            contact.fdir1[0] = d.x;
            contact.fdir1[1] = d.y;
            contact.fdir1[2] = d.z;
        }
        attach_contact_joint(&contact, body, nullptr);
    }
    return 1;
}

// Most parts of a riding bike are well clear of the ground. When the lowest
// point of every sphere of a shape lies above every vertex of the cells
// under the spheres, no sphere's search could reach a depth above 0 (the
// bound the searches pass over cells by), so none is run. At most this many
// vertices a side are looked at; a larger shape takes its spheres' searches.
static const int CLEAR_SHAPE_VERTICES = 8;

static int is_shape_clear_of_ground(const terrain* t, const collision_shape* shape) {
    if (test_every_terrain_triangle || !t->heights || t->grid_size < 2 || !(t->spacing > 0.0f) ||
        shape->sphere_count < 1)
        return 0;
    float low_x = INFINITY, high_x = -INFINITY, low_z = INFINITY, high_z = -INFINITY, bottom = INFINITY;
    for (int i = 0; i < shape->sphere_count; i++) {
        const collision_sphere& sphere = shape->spheres[i];
        float r = sphere.radius;
        if (!(r >= 0.0f) || !isfinite(r) || !isfinite(sphere.centre[0]) || !isfinite(sphere.centre[1]) ||
            !isfinite(sphere.centre[2]))
            return 0;
        low_x = get_less(low_x, sphere.centre[0] - r);
        high_x = get_more(high_x, sphere.centre[0] + r);
        low_z = get_less(low_z, sphere.centre[2] - r);
        high_z = get_more(high_z, sphere.centre[2] + r);
        bottom = get_less(bottom, sphere.centre[1] - r);
    }
    float s = t->spacing;
    float c0 = floorf(low_x / s), c1 = ceilf(high_x / s), r0 = floorf(low_z / s), r1 = ceilf(high_z / s);
    if (!(c1 - c0 < (float)CLEAR_SHAPE_VERTICES) || !(r1 - r0 < (float)CLEAR_SHAPE_VERTICES)) return 0;
    int last = t->grid_size - 1;
    auto clamp_index = [last](float v) { return v < 0.0f ? 0 : v > (float)last ? last : (int)v; };
    int column0 = clamp_index(c0), column1 = clamp_index(c1), row0 = clamp_index(r0), row1 = clamp_index(r1);
    for (int row = row0; row <= row1; row++) {
        const float* line = t->heights + (long)row * t->grid_size;
        for (int column = column0; column <= column1; column++)
            if (!(bottom > line[column] + BOUND_SLACK)) return 0;
    }
    return 1;
}

int collide_shape_with_terrain(collision_shape* shape, dBodyID body, const float position[3],
                               const float rotation[3][3], const terrain* t) {
    move_shape_to_world(shape, position, rotation);
    if (is_shape_clear_of_ground(t, shape)) return 0;
    int touched = 0;
    for (int i = 0; i < shape->sphere_count; i++) {
        const collision_sphere* s = &shape->spheres[i];
        float point[3], normal[3], depth;
        if (!find_sphere_contact(t, s->centre, s->radius, point, normal, &depth)) continue;
        touched = 1;
        if (body) {
            // The ground holds every part sphere with one spring, whatever the sphere's own.
            dContact contact;
            make_soft_contact(&contact, point, normal, depth, s->friction, GROUND_SPHERE_STIFFNESS,
                              GROUND_SPHERE_DAMPING);
            attach_contact_joint(&contact, body, nullptr);
        }
    }
    return touched;
}
