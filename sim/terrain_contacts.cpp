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
#include <string.h>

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
    float inverse_axle_length;   // wheels only: 1 / |axle|
};

// The cells under the bounding square: columns first..last - 1, rows likewise.
struct cell_range {
    int first_column, end_column, first_row, end_row;
    float centre_column, centre_row;   // the centre's x and z over the spacing
};

struct found_contact {
    vec3  point, normal;
    float depth;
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

// The cells under the bounding square, or, with reach_x and reach_z less
// than its half side, under that narrower box.
static int get_cell_range(const terrain* t, const scan_body& b, cell_range* out, float reach_x, float reach_z) {
    if (!t->heights || t->grid_size < 2 || !(t->spacing > 0.0f)) return 0;
    if (!isfinite(b.centre.x) || !isfinite(b.centre.z) || !isfinite(b.centre.y) || !(b.reach >= 0.0f) ||
        !isfinite(b.reach))
        return 0;
    float s = t->spacing, inverse = get_exact_inverse(s);
    float c0 = floorf(divide_by_spacing(b.centre.x - reach_x, s, inverse));
    float c1 = ceilf(divide_by_spacing(b.centre.x + reach_x, s, inverse));
    float r0 = floorf(divide_by_spacing(b.centre.z - reach_z, s, inverse));
    float r1 = ceilf(divide_by_spacing(b.centre.z + reach_z, s, inverse));
    float column = divide_by_spacing(b.centre.x, s, inverse), row = divide_by_spacing(b.centre.z, s, inverse);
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
    store_vec3(fix_normal(found.normal), normal);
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

// 1 when the triangle's bound lies below floor_depth by more than the slack.
static inline float get_less(float a, float b) { return a < b ? a : b; }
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
    return {load_vec3(p), load_vec3(n), d};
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
        return {load_vec3(p), load_vec3(n), d};
    }
    float c[3], a[3], d;
    store_vec3(b.centre, c);
    store_vec3(b.axle, a);
    if (collide_wheel_triangle_faces(c, a, b.radius, b.tube, triangle, &d, p, n)) return {load_vec3(p), load_vec3(n), d};
    return test_wheel_edges_above(b, triangle, floor_depth);
}

// The scan takes the cells four at a time: the bounds of both triangles of
// four cells side by side, in lanes, without a branch between them, and
// only then the cells with a triangle left, in scan order. Which cells a
// bound passes over changes from query to query, so that a bound that
// branched cell by cell guessed wrong about as often as right. The lanes'
// bounds are the ones above (the sphere's plane, box and edge lines; the
// wheel's plane, the torus's reach and the edge lines) and a wheel's cell
// bound, worked out from the centre: q_k = C - P_k for each corner, the
// same bounds up to the rounding that the slack covers. A lane past the
// range is passed over whole.
typedef float cell_lanes __attribute__((vector_size(4 * sizeof(float))));
typedef int   cell_lane_mask __attribute__((vector_size(4 * sizeof(int))));
typedef int   cell_lane_ints __attribute__((vector_size(4 * sizeof(int))));
static const int CELL_LANES = 4;

struct lane_vec3 {
    cell_lanes x, y, z;
};

static inline lane_vec3 operator-(const lane_vec3& a, const lane_vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
static inline cell_lanes dot(const lane_vec3& a, const lane_vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
static inline cell_lanes dot(const lane_vec3& a, vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
static inline lane_vec3 cross(const lane_vec3& a, const lane_vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
static inline lane_vec3 cross(const lane_vec3& a, vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
static inline cell_lanes get_less(cell_lanes a, cell_lanes b) { return a < b ? a : b; }
static inline cell_lanes get_more(cell_lanes a, cell_lanes b) { return a > b ? a : b; }
static inline cell_lanes get_least(cell_lanes a, cell_lanes b, cell_lanes c) { return get_less(a, get_less(b, c)); }
static inline cell_lanes get_most(cell_lanes a, cell_lanes b, cell_lanes c) { return get_more(a, get_more(b, c)); }
static inline cell_lanes spread(float v) { return (cell_lanes){} + v; }
static inline cell_lane_mask spread_mask(int v) { return (cell_lane_mask){} - (v ? 1 : 0); }
static inline cell_lanes get_lane_roots(cell_lanes v) {
    for (int i = 0; i < CELL_LANES; i++) v[i] = sqrtf(v[i]);
    return v;
}
static inline lane_vec3 select_corner(cell_lane_mask m, const lane_vec3& a, const lane_vec3& b) {
    return {m ? a.x : b.x, m ? a.y : b.y, m ? a.z : b.z};
}

// One edge of is_beyond_edge_lines in lanes: q from its first corner to C.
static inline __attribute__((always_inline)) cell_lane_mask is_beyond_lane_edge(const lane_vec3& q, const lane_vec3& e,
                                                                             const lane_vec3& n, cell_lanes above2,
                                                                             cell_lanes limit) {
    cell_lanes out = dot(q, cross(e, n)), l = dot(e, e);
    return (out > 0.0f) & (above2 * l + out * out > limit * l);
}

// A triangle q0, q1, q2 of each lane: its normal, the centre's height over
// its plane in units of |n|, and its edges.
struct lane_triangle {
    lane_vec3  e0, e1, e2;   // P1 - P0, P2 - P1, P0 - P2
    lane_vec3  n;
    cell_lanes above, n2;
};

static inline __attribute__((always_inline)) lane_triangle make_lane_triangle(const lane_vec3& q0, const lane_vec3& q1,
                                                                           const lane_vec3& q2) {
    lane_triangle g;
    g.e0 = q0 - q1;
    g.e1 = q1 - q2;
    g.e2 = q2 - q0;
    g.n = cross(g.e0, q0 - q2);
    g.above = dot(q0, g.n);
    g.n2 = dot(g.n, g.n);
    return g;
}

static inline __attribute__((always_inline)) cell_lane_mask is_beyond_lane_edges(const lane_triangle& g,
                                                                              const lane_vec3& q0,
                                                                              const lane_vec3& q1, const lane_vec3& q2,
                                                                              cell_lanes above2, cell_lanes limit) {
    return is_beyond_lane_edge(q0, g.e0, g.n, above2, limit) | is_beyond_lane_edge(q1, g.e1, g.n, above2, limit) |
           is_beyond_lane_edge(q2, g.e2, g.n, above2, limit);
}

// is_sphere_below_bound for the triangle q0, q1, q2 of each lane.
static inline __attribute__((always_inline)) cell_lane_mask is_sphere_below_lane_bound(
    const lane_vec3& q0, const lane_vec3& q1, const lane_vec3& q2, float beyond) {
    cell_lanes beyond2 = spread(beyond * beyond);
    lane_triangle g = make_lane_triangle(q0, q1, q2);
    cell_lanes above2 = g.above * g.above, limit = beyond2 * g.n2;
    cell_lane_mask over_plane = (g.above > 0.0f) & (above2 > BOUND_SLACK * BOUND_SLACK * g.n2);
    cell_lane_mask beside = (above2 > limit) | is_beyond_lane_edges(g, q0, q1, q2, above2, limit);
    // C - P for the box: the gap is past the nearer side on each axis.
    cell_lanes zero = {};
    cell_lanes low_y = get_least(q0.y, q1.y, q2.y);
    cell_lanes gx = get_more(zero, get_more(-get_most(q0.x, q1.x, q2.x), get_least(q0.x, q1.x, q2.x)));
    cell_lanes gy = get_more(zero, get_more(-get_most(q0.y, q1.y, q2.y), low_y));
    cell_lanes gz = get_more(zero, get_more(-get_most(q0.z, q1.z, q2.z), get_least(q0.z, q1.z, q2.z)));
    cell_lane_mask near_none = (gx * gx + gy * gy + gz * gz > beyond2) | spread_mask(beyond < 0.0f);
    cell_lane_mask over_all = low_y > BOUND_SLACK;
    return (near_none & over_all) | (over_plane & (near_none | beside));
}

// The wheel's bound for the triangle q0, q1, q2 of each lane: its plane,
// the torus's reach into it and its edge lines. Beside these a triangle's
// box and the wheel's plane pass hardly any triangle over; the wheel's plane
// is asked of the cell's corners instead, once for both triangles.
static inline __attribute__((always_inline)) cell_lane_mask is_wheel_below_lane_bound(
    const scan_body& b, const lane_vec3& q0, const lane_vec3& q1, const lane_vec3& q2, float beyond,
    float tube_beyond) {
    lane_triangle g = make_lane_triangle(q0, q1, q2);
    cell_lanes above2 = g.above * g.above, limit = spread(beyond * beyond) * g.n2;
    cell_lane_mask over_plane = (g.above > 0.0f) & (above2 > BOUND_SLACK * BOUND_SLACK * g.n2);
    cell_lane_mask far = (above2 > limit) | spread_mask(beyond < 0.0f);
    lane_vec3 tilt = cross(g.n, b.axle);
    cell_lane_mask tilted = g.above - b.radius * b.inverse_axle_length * get_lane_roots(dot(tilt, tilt)) >
                            tube_beyond * get_lane_roots(g.n2);
    return over_plane & (far | tilted | is_beyond_lane_edges(g, q0, q1, q2, above2, limit));
}

// A whole cell passed over by its four corners alone, when the centre lies
// above all of them: then no part of the wheel reaches deeper than its reach
// less the distance D to the cell's box, the centre being over every plane
// the cell's triangles span near it; its face tests need the box beyond R as
// well, as they work with the centre circle itself. A wheel also passes over
// a cell whose corners all lie on one side of its plane, a least distance a
// away: both triangles lie between the corners, so the tube alone can reach
// them, no deeper than r - a. The cells beside a rolling wheel go this way.
// (For a sphere the triangles' own bounds hold all of this.)
static inline __attribute__((always_inline)) cell_lane_mask is_wheel_cell_below_lane_bound(
    const scan_body& b, const lane_vec3& q00, const lane_vec3& q10, const lane_vec3& q01, const lane_vec3& q11,
    float beyond, float tube_beyond) {
    cell_lanes zero = {};
    cell_lanes dy = get_less(get_less(q00.y, q10.y), get_less(q01.y, q11.y));   // C less the highest corner
    cell_lane_mask over_top = dy > BOUND_SLACK;
    cell_lanes dx = get_more(zero, get_more(-q00.x, q11.x)), dz = get_more(zero, get_more(-q00.z, q11.z));
    cell_lanes d2 = dx * dx + dy * dy + dz * dz;
    float reach = b.radius + BOUND_SLACK;
    cell_lane_mask far = (d2 > reach * reach) & ((d2 > beyond * beyond) | spread_mask(beyond < 0.0f));
    cell_lanes s00 = -dot(q00, b.axle), s10 = -dot(q10, b.axle), s01 = -dot(q01, b.axle), s11 = -dot(q11, b.axle);
    cell_lanes low = get_less(get_less(s00, s10), get_less(s01, s11));
    cell_lanes high = get_more(get_more(s00, s10), get_more(s01, s11));
    cell_lanes near = get_more(zero, get_more(low, -high));
    cell_lane_mask aside = (near > 0.0f) & ((near * near > tube_beyond * tube_beyond * length2(b.axle)) |
                                            spread_mask(tube_beyond < 0.0f));
    return over_top & (far | aside);
}

// Bits 2i and 2i + 1 for the two triangles of lane i passed over, the cell
// at (cx[i], cz[i]) of the patch; lanes from count on are passed over.
template <triangle_test TEST>
static inline unsigned get_lane_bounds(const scan_patch& patch, const scan_body& b, const int cx[], const int cz[],
                                       int count, float floor_depth) {
    // The lanes from the cells' numbers as get_cell_corners makes them:
    // (float)cx * s to the bit.
    int k1 = count > 1 ? 1 : 0, k2 = count > 2 ? 2 : 0, k3 = count > 3 ? 3 : 0;
    cell_lane_ints columns = {cx[0], cx[k1], cx[k2], cx[k3]}, rows = {cz[0], cz[k1], cz[k2], cz[k3]};
    cell_lane_mask is_even = ((columns + rows) & 1) == 0;
    float s = patch.spacing;
    cell_lanes x0 = __builtin_convertvector(columns, cell_lanes) * s;
    cell_lanes x1 = __builtin_convertvector(columns + 1, cell_lanes) * s;
    cell_lanes z0 = __builtin_convertvector(rows, cell_lanes) * s;
    cell_lanes z1 = __builtin_convertvector(rows + 1, cell_lanes) * s;
    const float* h[CELL_LANES];
    for (int i = 0; i < CELL_LANES; i++)
        h[i] = patch.heights + (rows[i] - patch.first_row) * patch.stride + (columns[i] - patch.first_column);
    int up = patch.stride;
    cell_lanes h00 = {h[0][0], h[1][0], h[2][0], h[3][0]}, h10 = {h[0][1], h[1][1], h[2][1], h[3][1]};
    cell_lanes h01 = {h[0][up], h[1][up], h[2][up], h[3][up]};
    cell_lanes h11 = {h[0][up + 1], h[1][up + 1], h[2][up + 1], h[3][up + 1]};
    cell_lanes cxs = spread(b.centre.x), cys = spread(b.centre.y), czs = spread(b.centre.z);
    cell_lanes u0 = cxs - x0, u1 = cxs - x1, w0 = czs - z0, w1 = czs - z1;
    lane_vec3 q00 = {u0, cys - h00, w0}, q10 = {u1, cys - h10, w0};
    lane_vec3 q01 = {u0, cys - h01, w1}, q11 = {u1, cys - h11, w1};
    // As get_cell_triangles: (00, 01, 11 or 10) and (11, 10, 00 or 01).
    lane_vec3 third0 = select_corner(is_even, q11, q10), third1 = select_corner(is_even, q00, q01);
    cell_lane_mask first, second;
    if constexpr (TEST == SPHERE_TEST) {
        float beyond = b.radius + BOUND_SLACK - floor_depth;
        first = is_sphere_below_lane_bound(q00, q01, third0, beyond);
        second = is_sphere_below_lane_bound(q11, q10, third1, beyond);
    } else {
        float beyond = b.radius + b.tube + BOUND_SLACK - floor_depth;
        float tube_beyond = b.tube + BOUND_SLACK - floor_depth;
        cell_lane_mask cell = is_wheel_cell_below_lane_bound(b, q00, q10, q01, q11, beyond, tube_beyond);
        first = cell | is_wheel_below_lane_bound(b, q00, q01, third0, beyond, tube_beyond);
        second = cell | is_wheel_below_lane_bound(b, q11, q10, third1, beyond, tube_beyond);
    }
    unsigned passed = 0;
    for (int i = 0; i < CELL_LANES; i++) {
        unsigned bits = i >= count ? 3u : (first[i] ? 1u : 0u) | (second[i] ? 2u : 0u);
        passed |= bits << (2 * i);
    }
    return passed;
}

// The cells of the range after the home cell's tests, four at a time in
// scan order: the home cell's answers (those of home_tested, bit k for
// triangle k) join best where the scan meets it, its other triangle is
// bounded and tested as any.
template <triangle_test TEST>
static int scan_cells_in_lanes(const scan_patch& patch, const scan_body& b, const cell_range& range,
                               int home_column, int home_row, unsigned home_tested, const found_contact home[2],
                               float known, float point[3], float normal[3], float* depth) {
    found_contact best = {{0, 0, 0}, {0, 1, 0}, 0.0f};
    int cx = range.first_column, cz = range.first_row;
    while (cz < range.end_row) {
        int columns[CELL_LANES], rows[CELL_LANES], count = 0;
        while (count < CELL_LANES && cz < range.end_row) {
            columns[count] = cx;
            rows[count] = cz;
            count++;
            if (++cx == range.end_column) {
                cx = range.first_column;
                cz++;
            }
        }
        float lane_floor = known > best.depth ? known : best.depth;
        unsigned passed = get_lane_bounds<TEST>(patch, b, columns, rows, count, lane_floor);
        for (int i = 0; i < count; i++) {
            unsigned cell_passed = (passed >> (2 * i)) & 3u;
            unsigned tested = columns[i] == home_column && rows[i] == home_row ? home_tested : 0u;
            if ((cell_passed | tested) == 3u) {
                for (int k = 0; k < 2; k++)
                    if ((tested & (1u << k)) && home[k].depth > best.depth) best = home[k];
                continue;
            }
            float triangles[2][3][3];
            get_cell_triangles(get_cell_corners(patch, columns[i], rows[i]), columns[i], rows[i], triangles);
            for (int k = 0; k < 2; k++) {
                if (tested & (1u << k)) {
                    if (home[k].depth > best.depth) best = home[k];
                    continue;
                }
                if (cell_passed & (1u << k)) continue;
                float floor_depth = known > best.depth ? known : best.depth;
                if (floor_depth > lane_floor && is_below_rebound<TEST>(b, triangles[k], floor_depth)) continue;
                found_contact found = test_triangle_above<TEST>(b, triangles[k], 1, floor_depth);
                if (found.depth > best.depth) best = found;
            }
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
    found_contact best = {{0, 0, 0}, {0, 1, 0}, 0.0f};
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

// The deepest answer is the first triangle, in scan order, of the greatest
// depth. The triangle under the centre is tested first (a wheel's only when
// the plane and the torus's reach let it touch): a triangle whose bound lies
// below what some triangle reaches, or below what the scan has kept, can be
// neither, and is passed over; the rest are tested in scan order, the first
// one joining where the scan meets it, so the answer is the one of testing
// every triangle. With every_triangle nothing is passed over.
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
    int home_column = range.first_column, home_row = range.first_row;
    float column = floorf(range.centre_column), row = floorf(range.centre_row);
    if (column >= (float)range.first_column && column < (float)range.end_column) home_column = (int)column;
    if (row >= (float)range.first_row && row < (float)range.end_row) home_row = (int)row;
    float triangles[2][3][3];
    get_cell_triangles(get_cell_corners(patch, home_column, home_row), home_column, home_row, triangles);
    int first = get_triangle_under(range.centre_column - (float)home_column, range.centre_row - (float)home_row,
                                   home_column, home_row);
    found_contact home[2] = {{{0, 0, 0}, {0, 1, 0}, 0.0f}, {{0, 0, 0}, {0, 1, 0}, 0.0f}};
    if (TEST == SPHERE_TEST || !is_wheel_below_plane_bound(b, triangles[first], 0.0f))
        home[first] = test_triangle_above<TEST>(b, triangles[first], 1, 0.0f);
    float known = get_more(0.0f, home[first].depth);   // a depth some triangle of the square reaches
    return scan_cells_in_lanes<TEST>(patch, b, range, home_column, home_row, 1u << first, home, known, point, normal,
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
                if (d > 0.0f) return store_contact({load_vec3(p), load_vec3(n), d}, point, normal, depth);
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
    b.inverse_axle_length = 1.0f / length(b.axle);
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
