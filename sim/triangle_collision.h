// Geometric tests of a wheel or a sphere against one terrain triangle, on
// which every ground contact rests, and the small circle, line and plane
// routines they use. All in single precision; points and directions are
// three floats, +y up.
//
// A wheel is a torus: a centre circle of radius R around the centre C, in the
// plane across the axle direction A (any length; projections divide by
// |A|^2), swept by a tube of radius r. A triangle is three vertices T0, T1, T2
// whose normal N = (T1 - T0) x (T2 - T0) points up out of the ground; edge i
// runs from Ti to T(i+1 mod 3), and a point is outside it when it lies on the
// side of e_i x N.
//
// Every test returns a depth and writes a contact point and a normal out of
// the ground toward the body; a depth of 0 or less is no contact. Normals are
// not always unit length: the callers normalise the one they keep.
#pragma once

#include "core/math_helpers.h"

void  closest_point_on_circle(const float centre[3], const float axis[3], float radius,
                              const float p[3], float out[3]);          // radius 0 gives the centre
float compute_axial_offset(const float centre[3], const float axis[3], const float p[3]);  // distance from the plane across the axis
int   intersect_line_plane(const float line_point[3], const float direction[3],
                           const float plane_point[3], const float plane_normal[3],
                           float out[3]);                              // 0 and the line point when parallel
void  compute_torus_surface_point(float p[3], const float direction[3], const float centre[3],
                                  const float axis[3], float radius, float tube_radius);

// The wheel for physics: the face tests, then the edges and vertices.
float collide_wheel_triangle(const float centre[3], const float axle[3], float radius, float tube_radius,
                             const float triangle[3][3], float point[3], float normal[3]);
// The centre circle's distance to the nearest edge or vertex; r minus it is a depth.
float collide_wheel_triangle_edges(const float centre[3], const float axle[3], float radius, float tube_radius,
                                   const float triangle[3][3], const float triangle_normal[3],
                                   float point[3], float normal[3]);
// The two halves of collide_wheel_triangle for a search that keeps only the
// deepest answer: the face tests, 1 and their answer or 0 with the outputs
// untouched; then the edge and vertex pass for a search that needs only
// distances below ceiling: the pass's own answer whenever it lies below
// the ceiling, else infinity with the outputs untouched (edges that cannot
// come nearer than the ceiling, or than another candidate, are not solved);
// an infinite ceiling solves every edge, as collide_wheel_triangle_edges.
int   collide_wheel_triangle_faces(const float centre[3], const float axle[3], float radius, float tube_radius,
                                   const float triangle[3][3], float* depth, float point[3], float normal[3]);
float collide_wheel_triangle_edges_below(const float centre[3], const float axle[3], float radius,
                                         float tube_radius, const float triangle[3][3],
                                         const float triangle_normal[3], float ceiling, float point[3],
                                         float normal[3]);
// collide_wheel_triangle_faces of a level triangle (all three vertices at
// one height, wound up) whose circle's lowest point lies above its plane,
// to the bit, sooner: 1 and the answer, 0 when that point lies outside the
// triangle (the faces find nothing); -1 with the outputs untouched when
// the point lies on or under the plane, or the triangle is not level, or
// numbers so small or large come in that the shortcuts might not hold:
// then the whole face test decides.
int   collide_wheel_level_triangle_faces(const float centre[3], const float axle[3], float radius,
                                         float tube_radius, const float triangle[3][3], float* depth,
                                         float point[3], float normal[3]);
// The same in two steps, for a caller that knows every level triangle it
// may ask has its vertices at height and N = (+0, y, +0): the answer over
// that plane, 1 with the circle's lowest point, the depth and the point
// (the normal is (+0, 1, +0)), or -1 with the outputs untouched where the
// shortcut would; then 1 when that lowest point lies over the triangle
// (its answer is then the plane's), 0 when the faces find nothing.
int   collide_wheel_level_plane(const float centre[3], const float axle[3], float radius, float tube_radius,
                                float height, float y, float low_point[3], float* depth, float point[3]);
int   is_over_level_triangle(const float low_point[3], const float triangle[3][3], float y);
// The face tests alone, for visual contacts: 0 with point and normal untouched when they find nothing.
float collide_wheel_triangle_fast(const float centre[3], const float axle[3], float radius, float tube_radius,
                                  const float triangle[3][3], float point[3], float normal[3]);
// Face, edge and vertex regions of a sphere; point and normal untouched when it lies far under the face but beside it.
float collide_sphere_triangle(const float centre[3], float radius, const float triangle[3][3],
                              float point[3], float normal[3]);

// A triangle's unit normal from N, as normalised(N) gives it to the bit: a
// level triangle's (0, y, 0), y > 0, without the root and the division, as
// the root of y * y rounded is y (for a y whose square a float holds).
inline int is_level(vec3 n) { return n.x == 0.0f && n.z == 0.0f && n.y > 1e-15f && n.y < 1e15f; }
inline vec3 get_unit_normal(vec3 n) { return is_level(n) ? vec3{n.x, 1.0f, n.z} : normalised(n); }

// The face answer of collide_sphere_triangle, to the bit, for a centre s
// that stands over the triangle along its normal (the test's own inside
// test says so), from the triangle's first vertex and its unit normal as
// the test makes it, normalised((T1 - T0) x (T2 - T0)); the normal of the
// answer is that one. 0 with the depth alone when the centre lies more than
// r under the face, where the whole test decides.
inline int get_sphere_face_answer(vec3 s, float radius, vec3 t0, vec3 unit_normal, float* depth, vec3* point) {
    *depth = radius - dot(s - t0, unit_normal);
    if (!(*depth <= 2.0f * radius)) return 0;
    *point = s - unit_normal * radius;
    return 1;
}
