// Track objects: billboards (flat quads that always face the camera: trees,
// flags, signs, every dirt particle and every flagger) and statues (placed
// models with an optional collision shape: start gates, buildings, bales).
// Both stand on the ground: the height asked for is kept as an offset above
// the terrain and turned into a world height whenever the object is placed.
//
// The two text files of a track folder, one object per line, written here
// and read back by the track loader:
//   "billboards": "[x y_offset z] width height name\n", where the name may
//                 carry a tint prefix "#rrggbb#" (six hexadecimal digits)
//   "statues":    "[x y_offset z] angle model texture shape\n", each name
//                 "null" when the statue has none
#pragma once

struct model_part;
struct collision_shape;
struct stream;

// One billboard of the track's `billboards` list. The renderer, the particle
// code, the flagger animation and the scripts move, size, texture and tint
// these every frame, so the record is plain numbers.
struct billboard {
    float         x;             // world ft
    float         y;             // world ft: terrain height at (x, z) + y_offset when placed
    float         z;             // world ft
    float         width;         // ft, quad width
    float         y_offset;      // ft above the terrain, as asked for
    float         height;        // ft, quad height
    unsigned int  texture;       // GL texture name, 0 = none
    unsigned char tint[4];       // red, green, blue, alpha; 255 each by default
    const char*   texture_name;  // the name asked for (without the tint), kept for saving; none when none
};

// One statue of the track's `statues` list. The rider-object collision pass
// reads the shape and writes the last contact tic every tic; the scripts set
// the pose and the model drawing reads it.
struct statue {
    model_part*      model;              // cached model, none when not given or not loadable
    collision_shape* shape;              // owned instance, none when not given or not loadable
    unsigned int     texture;            // GL texture names, 0 = none
    unsigned int     normal_map;
    unsigned int     specular_map;
    float            x, y, z;            // world ft; y = terrain height at (x, z) + y_offset
    float            y_offset;           // ft above the terrain
    float            angle;              // rad, heading; 3.25 or more means no rotation
    float            rotation[3][3];     // rows first, from make_terrain_aligned_matrix
    float            face_camera_distance;  // ft; 2^angle for angles of 3.25 or more, else 0
    int              last_contact_tic;   // tic a bike last touched the shape; 0 when created
    int              bone_count;         // 0 = not posed
    float*           bone_centres;       // owned, 3 per bone; none when not posed
    float*           bone_translations;  // owned, 3 per bone
    float*           bone_rotations;     // owned, 9 per bone
    const char*      model_name;         // the names asked for, kept for saving; none when none
    const char*      texture_name;
    const char*      shape_name;
};

static const float NO_ROTATION_ANGLE = 3.25f;   // angles from here up keep the statue unrotated

// Adds a billboard to the track and two zero entries to its drawing order;
// the index of the new billboard, or -1 when the list cannot grow.
int  add_billboard(float x, float y_offset, float z, float width, float height, const char* texture_name);
int  write_billboards(void);   // the editable billboards to "@<folder>/billboards"; 0 when it cannot be written whole
stream* open_billboards_file(void);   // the writer's new file, for a save of several files; none and a message
void    print_billboards(stream* s);  // the writer's lines into an open file

void place_statue_on_ground(statue* s);   // y and rotation again from x, z, y_offset and angle
// The texture of name with the text from suffix_position on replaced;
// 0 when the name does not reach that position or the texture does not load.
unsigned int load_texture_variant(const char* name, int suffix_position, const char* replacement);
// Adds a statue to the track; the index of the new statue, or -1 when the
// list cannot grow. Names may be none.
int  add_statue(float x, float y_offset, float z, float angle, const char* model_name,
                const char* texture_name, const char* shape_name);
// 1 while a track's statues file is read: statues of one texture and model
// then take the normal and specular maps found for the first of them.
void keep_statue_maps(int keep);
void free_statue(statue* s);   // the shape instance and the pose; the model and textures stay cached
int  write_statues(void);      // the editable statues to "@<folder>/statues"; 0 when it cannot be written whole
stream* open_statues_file(void);      // the writer's new file, for a save of several files; none and a message
void    print_statues(stream* out);   // the writer's lines into an open file
