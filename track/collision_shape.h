// Collision shapes: every solid thing the system's own collision knows (a
// statue, a part of a bike and rider) is a set of spheres read from a ".shp"
// file. Each file is read once into a cache kept for the whole run; each user
// takes its own instance, whose sphere array the collision code overwrites
// with world-space spheres as the shape moves, while the cached shape keeps
// the model-space ones.
//
// A ".shp" file is text: the sphere count as a decimal integer, then per
// sphere the centre x, y, z and the radius, friction, spring stiffness and
// damping, all separated by white space.
#pragma once

static const int MAX_SHAPE_SPHERES = 65536;   // a larger count makes the file malformed

// Contacts between two spheres take the smaller of the two spheres'
// friction, stiffness and damping.
struct collision_sphere {
    float centre[3];   // ft, model space (world space in an instance once moved)
    float radius;      // ft
    float friction;    // coefficient
    float stiffness;   // lbf/ft
    float damping;     // lbf*s/ft
};

// A shape, its spheres and its name are one block: free_memory on an
// instance frees all of it. Cached shapes belong to the cache.
struct collision_shape {
    char*                  name;             // the data name it was loaded under, exactly
    int                    sphere_count;
    collision_sphere*      spheres;
    const collision_shape* source;           // none for a cached shape; an instance's cached shape
    float                  bounding_radius;  // ft, largest centre distance from the origin plus radius
};

const collision_shape* load_shape(const char* name);    // cached, or none when missing or malformed
collision_shape*       clone_shape(const char* name);   // a new instance, or none
const char*            get_shape_name(const collision_shape* shape);
float                  get_shape_radius(const collision_shape* shape);
int  get_shape_sphere(const collision_shape* shape, int index, float centre[3], float* radius);  // 0 outside 0..count-1
void free_shapes(void);   // every cached shape; instances stay with their users
