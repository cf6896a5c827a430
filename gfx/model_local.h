// Helpers shared by the model reader, the cache and the model drawing.
#pragma once

#include "gfx/model.h"

// One block for the record, its arrays (sized for the counts) and the name;
// every array zeroed, colour (1, 1, 1, 1), shininess 0.
model_part* allocate_model_part(int vertex_count, int triangle_count, int bone_count,
                                const char* name);
void free_model_part(model_part* part);   // deletes its display list too

// Compiles the part's display list when a GL context can give a list name;
// display_list stays 0 otherwise.
void compile_model_part(model_part* part);

// Whether the name is "_lod" and a decimal number from its start; the
// number goes to *level. Hexadecimal, "inf" and "nan" are not numbers here.
int  parse_lod_suffix(const char* text, float* level);
void insert_model_lod(model* base, model* level);   // before the first level at the same or a greater distance
