// 3D labels: debugging texts pinned to points of the world, drawn as white
// speech bubbles that face the camera and are never hidden by the scene.
// They pile up until the console empties the list.
#pragma once

#include "core/memory.h"

static const int LABEL_TEXT_SIZE = 1024;   // 1023 characters and the NUL
static const float NO_LABEL_DISTANCE = 1000000.0f;

struct label_3d {
    float x, y, z;                 // world ft of the anchor point
    int   key;                     // depth key written by the sort
    char  text[LABEL_TEXT_SIZE];
};

struct label_list {
    vector labels;    // label_3d records in the order added
    vector order;     // ints, two per label: the sorted indices, ended by -1 after a sort
};

extern label_list labels_3d;

void  add_label_3d(float x, float y, float z, const char* text);   // a longer text keeps 1023 characters
void  clear_labels_3d(void);
void  free_labels_3d(void);    // the two tables themselves, at exit
float get_last_label_distance(float x, float y, float z);   // to the newest label; NO_LABEL_DISTANCE without one
int   count_labels_3d(void);
const label_3d* get_label_3d(int index);   // none outside the list

// Lists the labels more than 2 ft in front of the camera, farthest first.
// rotation: 3 x 3 row by row, its columns the camera's right, up and back.
void sort_labels_3d(const float camera_position[3], const float camera_rotation[9]);
const int* get_sorted_labels_3d(void);   // indices ended by -1; valid until the next add or sort
void draw_label_3d(const label_3d* label, const float camera_rotation[9], const char* text);
