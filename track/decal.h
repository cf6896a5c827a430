// One decal lying on the ground: a picture (mud, tyre marks, paint) laid
// over the tile textures when ground textures are composed. The software
// composer reads the image, the GPU composer the three textures.
#pragma once

struct decal {
    unsigned char* image;          // RGBA pixels with mips, or none (software composition)
    int            image_width;    // pixels of level 0
    int            image_height;
    unsigned int   texture;        // GL name, 0 none (GPU composition)
    unsigned int   normal_texture; // GL name, 0 none; only with per-pixel lighting
    unsigned int   specular_texture;
    float          x, z;           // ft, centre on the ground
    float          angle;          // rad about the vertical
    float          size;           // ft, length along the decal's local z
    float          aspect;         // width / length
    float          sine, cosine;   // of angle, kept with the record
};
