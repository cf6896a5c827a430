// The Decals mode: the terrain's ground decals placed, moved, turned,
// stamped in trails, grouped and deleted on the map.
//
// The editor keeps a current decal, the template of new decals and the
// reference of group moves, and a decal selection: further decals that
// follow the current one (they move and turn with it, are stamped along
// with every new decal, and can be spread or gathered about it). A decal's
// heading is (sin angle, cos angle); its first extent e1 (the record's size)
// lies along it, and its rotation handle lies 4 handle sizes behind it, at
// (x - sin(angle) 4h, z - cos(angle) 4h). Decals are drawn in list order,
// later ones over earlier ones, and "Level" decides where a new one goes.
//
// With "Hide different" "Yes" only decals with the current decal's picture
// can be picked, selected or deleted. The decal list, its grid and the
// ground textures it feeds are the terrain's; every list change here keeps
// the grid's indices in step.
#pragma once

struct decal;

void click_decal(void);                  // the press: pick a decal or its handle, else place one at the mouse
void drag_decal(void);                   // each tic while held: move, turn, or lay a trail
void place_decal(int step);              // step: one spacing from the current decal toward the mouse
int  get_decal_insert_index(int n);      // where a decal added next to decal n goes, by "Level"
// Moves and turns the selection by the change from the record old to the
// record new about new's position, spreading their offsets by scale.
void transform_decals(const decal* old_place, const decal* new_place, float scale);
void select_decals(int toggle, float radius);    // decals within radius of the mouse into the selection
void delete_decals_in_radius(float radius);      // 0: the pick radius
void scale_decal_selection(float scale);         // '{' and '}': spread or gather about the current decal
