// ".tq" model texts made by the tests.
#pragma once
#include <string>

// One vertex line: position, normal, texture pair as the file holds them.
std::string tq_vertex(float x, float y, float z, float nx, float ny, float nz, float u, float v);

// A version 1 axis-aligned box of 8 vertices and 12 triangles facing
// outward, centred on the origin.
std::string tq_box(float half_size);
