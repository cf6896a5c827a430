// Wheel and sphere against one terrain triangle. The contact search feeds the
// two triangles of every cell under a body through these and keeps the
// deepest answer, so each test only has to be right about its own triangle.
#include "sim/triangle_collision.h"

#include "core/math_helpers.h"
#include "sim/vec3_local.h"

#include <string.h>

static const float NEAR_AXIS = 1e-6f;              // times R: "on the axis" (R, not R^2)
static const float EDGE_TOUCH = 1.0f / 1048576.0f; // 2^-20: an edge through the circle
static const float FLAT_SLOPE = 1.0f / 1073741824.0f;  // 2^-30: Newton stops on a flat g
static const int   CIRCLE_TRIALS = 8;              // k = 0..7: every corner of the unit cube
static const int   NEWTON_STEPS = 4;
// Below this many ft two distances are not told apart by the edge bounds:
// many times what single precision loses a few thousand ft from the origin.
static const float EDGE_BOUND_SLACK = 1.0f / 256.0f;

// On or next to the axis every point of the circle is as near; take the
// first corner of the cube that has a part across the axis. A radius so
// small that no corner passes the test keeps the longest.
static __attribute__((noinline)) vec3 closest_on_circle_from_axis(vec3 c, vec3 a, float radius, float threshold) {
    vec3 best = {0.0f, 0.0f, 0.0f};
    float best_length2 = 0.0f;
    for (int k = 0; k < CIRCLE_TRIALS; k++) {
        vec3 v = {k & 1 ? radius : 0.0f, k & 2 ? radius : 0.0f, k & 4 ? radius : 0.0f};
        v = remove_axial_part(v, a);
        float l2 = length2(v);
        if (l2 >= threshold) {
            best = v;
            best_length2 = l2;
            break;
        }
        if (l2 > best_length2) {
            best = v;
            best_length2 = l2;
        }
    }
    if (!(best_length2 > 0.0f)) return c;
    return c + best * (radius / length(best));
}

static inline __attribute__((always_inline)) vec3 closest_on_circle(vec3 c, vec3 a, float radius, vec3 p) {
    // Radius 0 (or a broken one) is the centre itself: there is no direction to take.
    if (!(radius > 0.0f)) return c;
    vec3 radial = remove_axial_part(p - c, a);
    float threshold = radius * NEAR_AXIS;
    if (length2(radial) < threshold) return closest_on_circle_from_axis(c, a, radius, threshold);
    return c + radial * (radius / length(radial));
}

void closest_point_on_circle(const float centre[3], const float axis[3], float radius,
                             const float p[3], float out[3]) {
    store_vec3(closest_on_circle(load_vec3(centre), load_vec3(axis), radius, load_vec3(p)), out);
}

static float axial_offset(vec3 c, vec3 a, vec3 p) {
    return length(a * (dot(p - c, a) / dot(a, a)));
}

float compute_axial_offset(const float centre[3], const float axis[3], const float p[3]) {
    return axial_offset(load_vec3(centre), load_vec3(axis), load_vec3(p));
}

static int line_plane(vec3 l0, vec3 d, vec3 q0, vec3 m, vec3* out) {
    float dm = dot(d, m);
    if (dm == 0.0f) {
        *out = l0;
        return 0;
    }
    *out = l0 + d * (dot(q0 - l0, m) / dm);
    return 1;
}

int intersect_line_plane(const float line_point[3], const float direction[3],
                         const float plane_point[3], const float plane_normal[3], float out[3]) {
    vec3 x;
    int hit = line_plane(load_vec3(line_point), load_vec3(direction), load_vec3(plane_point),
                         load_vec3(plane_normal), &x);
    store_vec3(x, out);
    return hit;
}

void compute_torus_surface_point(float p[3], const float direction[3], const float centre[3],
                                 const float axis[3], float radius, float tube_radius) {
    vec3 q = closest_on_circle(load_vec3(centre), load_vec3(axis), radius, load_vec3(p));
    store_vec3(q - load_vec3(direction) * tube_radius, p);
}

namespace {

// A triangle's vertices and normal; its edges and their outward normals
// are worked out where a test asks for them, as most tests stop before
// they need all three.
struct triangle_frame {
    vec3 t[3];
    vec3 n;      // (T1 - T0) x (T2 - T0), not unit
};

struct contact {
    float depth;
    vec3  point;
    vec3  normal;
};

}  // namespace

static inline __attribute__((always_inline)) triangle_frame make_frame(const float triangle[3][3]) {
    triangle_frame f;
    for (int i = 0; i < 3; i++) f.t[i] = load_vec3(triangle[i]);
    f.n = cross(f.t[1] - f.t[0], f.t[2] - f.t[0]);
    return f;
}

// Edge i, from t[i] to t[i + 1 mod 3].
static inline __attribute__((always_inline)) vec3 get_edge(const triangle_frame& f, int i) {
    return f.t[(i + 1) % 3] - f.t[i];
}

static inline __attribute__((always_inline)) int is_outside_edge(const triangle_frame& f, int i, vec3 p) {
    return dot(p - f.t[i], cross(get_edge(f, i), f.n)) > 0.0f;
}

static inline __attribute__((always_inline)) int is_inside_triangle(const triangle_frame& f, vec3 p) {
    return !is_outside_edge(f, 0, p) && !is_outside_edge(f, 1, p) && !is_outside_edge(f, 2, p);
}

// Inside the triangle seen from straight above.
static inline __attribute__((always_inline)) int is_inside_vertical_prism(const triangle_frame& f, vec3 p) {
    const vec3 UP = {0.0f, 1.0f, 0.0f};
    for (int i = 0; i < 3; i++)
        if (dot(p - f.t[i], cross(get_edge(f, i), UP)) > 0.0f) return 0;
    return 1;
}

// The face tests of the wheel; 0 when only the edge and vertex pass can
// answer.
static int collide_wheel_faces(vec3 c, vec3 a, float radius, float tube, const triangle_frame& f,
                               contact* out) {
    const vec3 UP = {0.0f, 1.0f, 0.0f};
    vec3 n = f.n;
    // B lies in the wheel's plane and points against the triangle's normal.
    vec3 b = cross(cross(n, a), a);
    if (dot(b, n) > 0.0f) b = -b;
    // A wheel lying flat on the plane has no lowest direction (B is zero):
    // every point of its circle is as low as its centre, which then serves.
    float b_length = length(b);
    vec3 d = b_length > 0.0f ? b * (radius / b_length) : vec3{0.0f, 0.0f, 0.0f};
    vec3 low = c + d, high = c - d;

    if (dot(low - f.t[0], n) <= 0.0f) {
        if (dot(high - f.t[0], n) > 0.0f) {
            // The centre circle crosses the plane.
            vec3 x;
            line_plane(c, b, f.t[0], n, &x);
            if (is_inside_triangle(f, x)) {
                out->normal = normalised(n);
                out->point = closest_on_circle(c, a, radius, low) - out->normal * tube;
                out->depth = axial_offset(f.t[0], n, low) + tube;
                return 1;
            }
            int side[3];
            for (int j = 0; j < 3; j++) side[j] = dot(f.t[j] - c, a) <= 0.0f;
            for (int i = 0; i < 3; i++) {
                if (!is_outside_edge(f, i, x) || side[i] == side[(i + 1) % 3]) continue;
                vec3 y;
                line_plane(f.t[i], get_edge(f, i), c, a, &y);
                if (!(length2(y - c) < radius * radius)) continue;
                // The edge pierces the wheel's disc.
                vec3 tangent = cross(y - c, a);
                if (dot(tangent, n) < 0.0f) tangent = -tangent;
                out->normal = normalised(cross(get_edge(f, i), tangent));
                out->point = closest_on_circle(c, a, radius, y) - out->normal * tube;
                out->depth = tube - EDGE_TOUCH;
                return 1;
            }
            return 0;
        }
        // The whole centre circle lies below the plane.
        if (!is_inside_vertical_prism(f, c)) return 0;
        out->point = low;
        out->normal = UP;
        out->depth = 2.0f * radius;
        return 1;
    }
    // The lowest point lies above the plane.
    for (int i = 0; i < 3; i++)
        if (is_outside_edge(f, i, low)) return 0;
    vec3 p = low - n * (dot(low - f.t[0], n) / length2(n));
    out->normal = normalised(n);
    out->point = closest_on_circle(c, a, radius, p) - out->normal * tube;
    out->depth = tube - length(p - low);
    return 1;
}

namespace {

// Squared distance from a point of the edge line to the centre circle is
// stationary where g(t) = R^2 (w.E - (w.n)(E.n))^2 - (w.E)^2 (|w|^2 - (w.n)^2)
// is zero, with w(t) = P + tE - C and n the unit axle. Each bracket is a
// polynomial in t: w.E = alpha, the first bracket beta, the last gamma.
struct edge_quartic {
    float r2;
    float alpha0, alpha1;
    float beta0, beta1;
    float gamma0, gamma1, gamma2;

    // The brackets at t and g(t): a step's slope at t needs the brackets
    // the step before worked out for its value there.
    struct at_t {
        float alpha, beta, gamma, value;
    };
    at_t evaluate(float t) const {
        float alpha = alpha0 + alpha1 * t;
        float beta = beta0 + beta1 * t;
        float gamma = gamma0 + (gamma1 + gamma2 * t) * t;
        return {alpha, beta, gamma, r2 * beta * beta - alpha * alpha * gamma};
    }
    float slope(const at_t& k, float t) const {
        float gamma_slope = gamma1 + 2.0f * gamma2 * t;
        return 2.0f * r2 * k.beta * beta1 - 2.0f * k.alpha * alpha1 * k.gamma - k.alpha * k.alpha * gamma_slope;
    }
};

}  // namespace

static edge_quartic make_edge_quartic(vec3 p, vec3 e, vec3 c, vec3 a, float radius) {
    vec3 w0 = p - c;
    float inverse_a2 = 1.0f / dot(a, a);
    float ee = dot(e, e), we = dot(w0, e), ea = dot(e, a), wa = dot(w0, a), ww = dot(w0, w0);
    edge_quartic q;
    q.r2 = radius * radius;
    q.alpha0 = we;
    q.alpha1 = ee;
    q.beta0 = we - wa * ea * inverse_a2;
    q.beta1 = ee - ea * ea * inverse_a2;
    q.gamma0 = ww - wa * wa * inverse_a2;
    q.gamma1 = 2.0f * q.beta0;
    q.gamma2 = q.beta1;
    return q;
}

// Newton steps from each of two starts; a step is kept only when it does
// not make |g| worse, and a start stops at its first step not kept. Both
// starts step side by side, as neither waits on the other: each one's steps
// are the ones it would take alone, a stopped one's being worked out and
// thrown away until both have stopped.
static void solve_edge_quartic(const edge_quartic& q, float t[2]) {
    edge_quartic::at_t k[2] = {q.evaluate(t[0]), q.evaluate(t[1])};
    int going[2] = {1, 1};
    for (int step = 0; step < NEWTON_STEPS && (going[0] | going[1]); step++)
        for (int s = 0; s < 2; s++) {
            float slope = q.slope(k[s], t[s]);
            float next = t[s] - k[s].value / slope;
            edge_quartic::at_t k_next = q.evaluate(next);
            going[s] &= (fabsf(slope) >= FLAT_SLOPE) & (fabsf(k_next.value) <= fabsf(k[s].value));
            t[s] = going[s] ? next : t[s];
            k[s] = going[s] ? k_next : k[s];
        }
}


// How near the edges of a triangle can come to the centre circle, at the
// least: an edge comes no nearer than its distance from the centre less R;
// and, as a point's distance to the circle is its offset from the wheel's
// plane and its radial distance from R taken together, no nearer than its
// least offset and how far inside R it stays, together. What the edges
// share is worked out once per vertex.
struct edge_bounds {
    float offset[3];   // signed distance of each vertex from the wheel's plane
    float reach[3];    // distance of each vertex from the centre
};

static edge_bounds get_edge_bounds(vec3 c, vec3 a, const vec3 t[3]) {
    edge_bounds b;
    float inverse_length = 1.0f / length(a);
    for (int j = 0; j < 3; j++) {
        vec3 v = t[j] - c;
        b.offset[j] = dot(v, a) * inverse_length;
        b.reach[j] = length(v);
    }
    return b;
}

// 1 when edge i surely keeps farther from the circle than limit.
static int is_edge_beyond(const edge_bounds& b, vec3 c, float radius, const vec3 t[3], int i, float limit) {
    if (limit < 0.0f) return 1;   // no distance is below 0
    int j = (i + 1) % 3;
    float s0 = b.offset[i], s1 = b.offset[j];
    float plane = 0.0f;
    if (s0 > 0.0f && s1 > 0.0f) plane = s0 < s1 ? s0 : s1;
    if (s0 < 0.0f && s1 < 0.0f) plane = s0 > s1 ? -s0 : -s1;
    float inside = radius - (b.reach[i] > b.reach[j] ? b.reach[i] : b.reach[j]);
    if (inside < 0.0f) inside = 0.0f;
    if (plane * plane + inside * inside > limit * limit) return 1;
    vec3 p = t[i], e = t[j] - t[i];
    float along = clamp_float_unchecked(dot(c - p, e) / dot(e, e), 0.0f, 1.0f);
    return length(p + e * along - c) - radius > limit;
}

float collide_wheel_triangle_edges_below(const float centre[3], const float axle[3], float radius,
                                         float tube_radius, const float triangle[3][3],
                                         const float triangle_normal[3], float ceiling, float point[3],
                                         float normal[3]) {
    vec3 c = load_vec3(centre), a = load_vec3(axle), n = load_vec3(triangle_normal);
    vec3 t[3];
    for (int i = 0; i < 3; i++) t[i] = load_vec3(triangle[i]);

    // Candidates 0..2 are the edges' nearest points, 3..5 the vertices. The
    // vertices come first, as they are cheap: an edge that cannot come
    // nearer than a candidate already known, or than the ceiling, is passed
    // over, since it could not be the nearest (the first of equals) one.
    vec3 nearest[6], circle[3];   // circle: the circle's point nearest an edge's
    float distance[6];
    int known[6] = {0, 0, 0, 0, 0, 0};
    float nearest_known = ceiling;
    // No ceiling solves every edge. The bounds hold only for sound numbers:
    // a broken axle or a point at infinity keeps every candidate too.
    float a2 = dot(a, a);
    int bounded = ceiling < INFINITY && a2 > 1e-12f && isfinite(a2) && radius >= 0.0f && isfinite(radius) && isfinite(dot(c, c));
    for (int j = 0; j < 3; j++) bounded = bounded && isfinite(dot(t[j], t[j]));
    for (int j = 0; j < 3; j++) {
        // A vertex comes no nearer the disc than its offset from the wheel's
        // plane, nor than its distance from the centre less R: one surely
        // beyond the nearest known is not worked out.
        vec3 v = t[j] - c;
        float limit = nearest_known + EDGE_BOUND_SLACK, offset = dot(v, a);
        if (bounded && (limit < 0.0f || offset * offset > limit * limit * a2 ||
                        length2(v) > (radius + limit) * (radius + limit)))
            continue;
        // The nearest point of the wheel's disc, not of its circle.
        vec3 w = remove_axial_part(t[j] - c, a);
        if (length2(w) > radius * radius) w = w * (radius / length(w));
        nearest[3 + j] = t[j];
        distance[3 + j] = length(c + w - t[j]);
        known[3 + j] = 1;
        if (distance[3 + j] < nearest_known) nearest_known = distance[3 + j];
    }
    edge_bounds bounds = {};
    if (bounded) bounds = get_edge_bounds(c, a, t);
    for (int i = 0; i < 3; i++) {
        vec3 p = t[i], e = t[(i + 1) % 3] - t[i];
        if (bounded && is_edge_beyond(bounds, c, radius, t, i, nearest_known + EDGE_BOUND_SLACK)) continue;
        float ee = dot(e, e);
        float centre_t = dot(e, c - p) / ee;
        vec3 across = cross(cross(e, a), a);   // the edge's direction within the wheel's plane
        float delta;
        if (length2(across) < radius * NEAR_AXIS) {
            delta = 0.001f * radius;
        } else {
            vec3 u = across * (radius / length(across));
            delta = fabsf(dot(u, e)) / ee;
        }
        edge_quartic q = make_edge_quartic(p, e, c, a, radius);
        float ends[2] = {centre_t - delta, centre_t + delta};
        solve_edge_quartic(q, ends);
        vec3 x[2], on_circle[2];
        float dist[2];
        for (int s = 0; s < 2; s++) {
            x[s] = p + e * clamp_float_unchecked(ends[s], 0.0f, 1.0f);
            on_circle[s] = closest_on_circle(c, a, radius, x[s]);
            dist[s] = length(on_circle[s] - x[s]);
        }
        int s = dist[1] < dist[0];
        nearest[i] = x[s];
        circle[i] = on_circle[s];
        distance[i] = dist[s];
        known[i] = 1;
        if (distance[i] < nearest_known) nearest_known = distance[i];
    }
    int best = -1;
    for (int k = 0; k < 6; k++)
        if (known[k] && (best < 0 || distance[k] < distance[best])) best = k;
    if (bounded && (best < 0 || !(distance[best] < ceiling))) return INFINITY;

    vec3 out_point, out_normal;
    if (best < 3) {
        vec3 x = nearest[best];
        vec3 q = circle[best];
        if (distance[best] > EDGE_TOUCH) {
            out_point = x;
            out_normal = q - x;
        } else {
            // The edge passes through the circle: push across the edge,
            // away from the ground.
            vec3 e = t[(best + 1) % 3] - t[best];
            vec3 tangent = cross(q - c, a);
            if (dot(tangent, n) < 0.0f) tangent = -tangent;
            vec3 across = cross(e, tangent);
            out_normal = length2(across) < EDGE_TOUCH ? normalised(n) : normalised(across);
            out_point = q - out_normal * tube_radius;
        }
    } else {
        vec3 v = nearest[best];
        out_point = v;
        out_normal = dot(v - c, a) > 0.0f ? -a : a;   // from the vertex toward the wheel's plane
    }
    store_vec3(out_point, point);
    store_vec3(out_normal, normal);
    return distance[best];
}

float collide_wheel_triangle_edges(const float centre[3], const float axle[3], float radius, float tube_radius,
                                   const float triangle[3][3], const float triangle_normal[3],
                                   float point[3], float normal[3]) {
    return collide_wheel_triangle_edges_below(centre, axle, radius, tube_radius, triangle, triangle_normal,
                                              INFINITY, point, normal);
}

int collide_wheel_triangle_faces(const float centre[3], const float axle[3], float radius, float tube_radius,
                                 const float triangle[3][3], float* depth, float point[3], float normal[3]) {
    triangle_frame f = make_frame(triangle);
    contact k;
    if (!collide_wheel_faces(load_vec3(centre), load_vec3(axle), radius, tube_radius, f, &k)) return 0;
    store_vec3(k.point, point);
    store_vec3(k.normal, normal);
    *depth = k.depth;
    return 1;
}

// With N = (+0, y, +0), as the terrain's level cells give it, every product
// of a zero part of N is a zero whose sign no sum keeps: B, the lowest
// point and its drop onto the plane take the remaining terms in the same
// order, the edge normals lie across y, and the unit normal is (+0, 1, +0)
// (the root of y * y rounded is y). That holds while B's parts across y
// are not zeros themselves (an axle with no part along y, or along x or
// z, or so small that a product of it vanishes), while nothing overflows
// (the zeros' products with infinities would not vanish: the axle and
// the radius stay below 2^40, y below 2^20) and while the tube is above 0
// (its product with a zero then keeps the sign). The answer over the
// plane needs no edge of the triangle: a caller that knows the plane
// before it knows the triangle has it worked out meanwhile.
int collide_wheel_level_plane(const float centre[3], const float axle[3], float radius, float tube_radius,
                              float height, float y, float low_point[3], float* depth, float point[3]) {
    vec3 c = load_vec3(centre), a = load_vec3(axle);
    float yx = y * a.x, yz = y * a.z;
    vec3 b = {yx * a.y, -(yx * a.x + yz * a.z), yz * a.y};   // (N x A) x A, already pointing down
    int held = y > 1.0f / 1048576.0f && y < 1048576.0f && b.x != 0.0f && b.z != 0.0f && tube_radius > 0.0f &&
               radius > 0.0f && dot(a, a) < 1099511627776.0f && isfinite(dot(c, c)) && radius < 1099511627776.0f;
    if (!held) return -1;
    vec3 low = c + b * (radius / length(b));
    float over = (low.y - height) * y;   // (L - T0).N
    if (!(over > 0.0f)) return -1;
    vec3 p = {low.x, low.y - y * (over / (y * y)), low.z};
    vec3 q = closest_on_circle(c, a, radius, p);
    float drop = p.y - low.y;
    store_vec3(low, low_point);
    store_vec3({q.x, q.y - tube_radius, q.z}, point);
    *depth = tube_radius - sqrtf(drop * drop);
    return 1;
}

int is_over_level_triangle(const float low_point[3], const float triangle[3][3], float y) {
    vec3 low = load_vec3(low_point), t[3];
    for (int i = 0; i < 3; i++) t[i] = load_vec3(triangle[i]);
    vec3 e[3] = {t[1] - t[0], t[2] - t[1], t[0] - t[2]};
    for (int i = 0; i < 3; i++)
        if ((low.x - t[i].x) * (0.0f - e[i].z * y) + (low.z - t[i].z) * (e[i].x * y) > 0.0f) return 0;
    return 1;
}

int collide_wheel_level_triangle_faces(const float centre[3], const float axle[3], float radius, float tube_radius,
                                       const float triangle[3][3], float* depth, float point[3], float normal[3]) {
    vec3 t0 = load_vec3(triangle[0]);
    vec3 n = cross(load_vec3(triangle[1]) - t0, load_vec3(triangle[2]) - t0);
    unsigned zero_x, zero_z;
    memcpy(&zero_x, &n.x, sizeof zero_x);
    memcpy(&zero_z, &n.z, sizeof zero_z);
    int level = (triangle[0][1] == triangle[1][1]) & (triangle[1][1] == triangle[2][1]) & ((zero_x | zero_z) == 0u);
    if (!level) return -1;
    float low[3], p[3], d;
    if (collide_wheel_level_plane(centre, axle, radius, tube_radius, t0.y, n.y, low, &d, p) < 0) return -1;
    if (!is_over_level_triangle(low, triangle, n.y)) return 0;
    store_vec3(load_vec3(p), point);
    store_vec3({0.0f, 1.0f, 0.0f}, normal);
    *depth = d;
    return 1;
}

float collide_wheel_triangle(const float centre[3], const float axle[3], float radius, float tube_radius,
                             const float triangle[3][3], float point[3], float normal[3]) {
    triangle_frame f = make_frame(triangle);
    contact k;
    if (collide_wheel_faces(load_vec3(centre), load_vec3(axle), radius, tube_radius, f, &k)) {
        store_vec3(k.point, point);
        store_vec3(k.normal, normal);
        return k.depth;
    }
    float n[3];
    store_vec3(f.n, n);
    return tube_radius - collide_wheel_triangle_edges(centre, axle, radius, tube_radius, triangle, n,
                                                      point, normal);
}

float collide_wheel_triangle_fast(const float centre[3], const float axle[3], float radius, float tube_radius,
                                  const float triangle[3][3], float point[3], float normal[3]) {
    triangle_frame f = make_frame(triangle);
    contact k;
    if (!collide_wheel_faces(load_vec3(centre), load_vec3(axle), radius, tube_radius, f, &k)) return 0.0f;
    store_vec3(k.point, point);
    store_vec3(k.normal, normal);
    return k.depth;
}

float collide_sphere_triangle(const float centre[3], float radius, const float triangle[3][3],
                              float point[3], float normal[3]) {
    const vec3 UP = {0.0f, 1.0f, 0.0f};
    triangle_frame f = make_frame(triangle);
    vec3 s = load_vec3(centre);
    contact k;
    if (!is_inside_triangle(f, s)) {
        // The first edge, in order, whose span holds the centre's foot,
        // whichever edge the centre was found outside of; else the nearest
        // vertex.
        int edge = -1;
        float edge_t = 0.0f;
        for (int j = 0; j < 3 && edge < 0; j++) {
            vec3 e = get_edge(f, j);
            edge_t = dot(s - f.t[j], e) / length2(e);
            if (edge_t >= 0.0f && edge_t <= 1.0f) edge = j;
        }
        vec3 w;
        if (edge >= 0) {
            w = s - f.t[edge] - get_edge(f, edge) * edge_t;
        } else {
            int nearest = 0;
            for (int j = 1; j < 3; j++)
                if (length2(s - f.t[j]) < length2(s - f.t[nearest])) nearest = j;
            w = s - f.t[nearest];
        }
        float dist = length(w);
        k.normal = normalised(w);
        k.point = s - k.normal * radius;
        k.depth = radius - dist;
    } else {
        k.normal = normalised(f.n);
        if (!get_sphere_face_answer(s, radius, f.t[0], k.normal, &k.depth, &k.point)) {
            // More than r below the plane: only a centre under the triangle
            // seen from above is pushed, and straight up.
            if (!is_inside_vertical_prism(f, s)) return 0.0f;
            k.normal = UP;
            k.point = s - UP * radius;
        }
    }
    store_vec3(k.point, point);
    store_vec3(k.normal, normal);
    return k.depth;
}
