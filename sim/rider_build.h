// Building a rider slot from a row of the bike model table, and freeing it.
// The build copies the collision shapes, loads the part models with the
// rider's chosen skins (falling back to the model's own skin files), makes
// the number plate, creates the seven bodies with their mass distributions
// and the six bike joints in physics_world, allocates the slot's lists,
// writes the default setup and puts the bike in its start pose.
//
// Skin variants: a skin named "<name>-<variant>-<rest>" (dashes counted after
// its last '/') asks for the part models of that variant, "@cr125_frame.tq"
// becoming "@cr125_frame-<variant>.tq", looked for beside the plain model and
// then in the skin's own folder. A skin's normal and specular maps are files
// named like the skin with "_norm" or "_spec" and ".seq", ".png" or ".ppm",
// looked up only while the GLSL programs are in use.
//
// Models, skins and maps belong to their caches; the slot owns its bodies,
// joints, lists, shape copies and number texture.
#pragma once

#include "sim/rider_slot.h"

static const float RIDER_JOINT_LEAD = 50.0f;       // ft ahead of the bike, the rider joint's anchor
static const int   NUMBER_PLATE_TEXTURE_BYTES = 87381;   // 128 x 128 RGBA with its mip chain
static const int   WHEEL_RIM_PIECES = 16;

// Slot n (0..159) built from the named model, or none when n is out of
// range. simulated is 1 for local and robot slots, 0 for history-driven
// ones. Any of the four skins (texture names) may be none. The caller keeps
// the result in rider_slots[n].
rider_slot* setup_rider_slot(const char* model_name, int n, int simulated, const char* number_text,
                             const char* rider_skin, const char* helmet_skin, const char* bike_skin,
                             const char* wheel_skin);
// Destroys the bodies and joints, frees the lists, the shape copies and the
// number texture; the record stays in the table. The caller clears rider_slots.
void free_rider_slot(rider_slot* slot);

// A wheel's mass: a hub sphere plus a ring of 16 small spheres on the tyre's
// centre circle, about the axle (x).
void set_wheel_mass(dBodyID wheel, const float centre[3], float radius, float tube_radius, float rim_mass,
                    float hub_radius, float hub_mass);
// The path with the skin's variant put in before the extension; a new text
// (free_memory), or none when the skin names no variant or the path has no
// place for one.
char* make_variant_model_path(const char* path, const char* skin, const char* extension);
// The part model, in the skin's variant when it names one; none when it
// cannot be loaded, logged when report is set.
model* load_part_model(const char* file, const char* skin, int report);
// The skin's normal and specular maps, 0 where none is found; both 0 without
// shader programs. default_skin is the model's own skin file of the part.
void find_skin_maps(unsigned int* normal_map, unsigned int* specular_map, const char* skin,
                    const char* default_skin);
// The plate colours a bike skin's info text asks for with
// "[numberbackground:r,g,b" and "[numberforeground:r,g,b" (channels 0..1);
// a colour whose three values do not read keeps what it held.
void read_number_plate_colours(const char* info, unsigned char background[3], unsigned char foreground[3]);

// Attaches the rider joint between rider and frame as built: anchored
// RIDER_JOINT_LEAD ahead of the bike at seat height, axis 1 up and back,
// axis 2 across, both taken from the frame's present pose.
void attach_rider_joint(rider_slot* slot);
