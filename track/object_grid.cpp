/*
 * Maps world coordinates to cells and lists statue indices in them. insert_object_in_grid turns a
 * statue's centre plus and minus its shape radius into a block of cells and appends the index to
 * each, without looking for duplicates. rebuild_object_grid therefore empties the cells before it
 * inserts anything.
 */
#include "track/object_grid.h"

#include "core/memory.h"
#include "track/collision_shape.h"
#include "track/terrain.h"
#include "track/track.h"

#include <math.h>

int get_object_grid_cell(float c, float extent) {
    // One cell spans 3/32 of the extent: with extent 1024, c = 600 gives about 4.9 and so cell 4.
    float cell = floorf(OBJECT_GRID_SIDE * (4.0f / 3.0f) * (c / extent - 0.125f));
    // Also catches what an empty terrain (extent 0) makes of the division.
    if (!(cell >= 0.0f))
        return 0;
    // Tested while still a float, since converting a value too large for an int is undefined.
    if (cell >= OBJECT_GRID_SIDE - 1)
        return OBJECT_GRID_SIDE - 1;
    return (int)cell;
}

void insert_object_in_grid(int statue_index) {
    const statue* s = (const statue*)get_vector_item(&track.statues, statue_index);
    if (!s || !s->shape)
        return;
    float radius = get_shape_radius(s->shape);
    float extent = terrain_ptr->extent;
    int first_column = get_object_grid_cell(s->x - radius, extent);
    int last_column = get_object_grid_cell(s->x + radius, extent);
    int first_row = get_object_grid_cell(s->z - radius, extent);
    int last_row = get_object_grid_cell(s->z + radius, extent);
    for (int row = first_row; row <= last_row; row++)
        for (int column = first_column; column <= last_column; column++) {
            vector* cell = &track.object_grid[row][column];
            if (!cell->element_size)
                create_vector(cell, sizeof(int));
            // A cell that cannot grow drops the index: that object is then
            // not collided with in this cell, nothing worse.
            append_vector(cell, &statue_index);
        }
}

int rebuild_object_grid(void) {
    // Only the count drops to 0; element_size stays, so the insert does not create the vector
    // again.
    for (int row = 0; row < OBJECT_GRID_SIDE; row++)
        for (int column = 0; column < OBJECT_GRID_SIDE; column++)
            track.object_grid[row][column].count = 0;
    for (int i = 0; i < track.statues.count; i++)
        insert_object_in_grid(i);
    return 0;
}
