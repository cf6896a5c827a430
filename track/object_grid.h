// The object grid: the track's statues that have a collision shape, listed
// by the 8 x 8 cells their shape's bounding circle reaches, so that a bike
// tests only the objects of the few cells near it. The cells live in the
// track record (track.object_grid[row][column], row from z, column from x);
// the track loader creates and fills them and the editor rebuilds them.
//
// The grid spans the middle three quarters of the terrain on x and z; the
// outer eighth on either side falls into the border cells.
#pragma once

int  get_object_grid_cell(float c, float extent);   // column (from x) or row (from z), 0..7
void insert_object_in_grid(int statue_index);       // nothing for a statue without a shape
int  rebuild_object_grid(void);                     // empties the cells and inserts every statue; 0
