/*
 * Draws light flares in two passes over the track's list. The first projects a source into the
 * view, reads the colour and depth already in the frame buffer at that pixel and stores a
 * visibility in the flare; the second adds textured quads scaled by that visibility. The scene
 * must therefore be in the frame buffer before draw_lens_flares runs, and measuring is finished
 * before drawing starts, since a drawn flare would brighten the pixels that later sources are
 * judged by.
 */
#include "render/lens_flares.h"

#include <GL/gl.h>
#include <math.h>

#include "core/math_helpers.h"
#include "render/view.h"
#include "track/lighting.h"
#include "track/track.h"

int lens_flares_enabled = 1;

namespace {

const int BRIGHT_PIXEL = 224;                // each of red, green and blue at least this
const float SUN_MIN_DEPTH = 0.4f;            // the sun is hidden by anything nearer than this linear depth
const float POINT_DEPTH_SLOPE = 0.00020001f; // linear depth per ft of a point flare's distance
const float POINT_DEPTH_MARGIN = 0.25f;      // ft


}   // namespace

// Undoes the perspective depth curve to get the eye distance d, then rescales it between the
// planes. With planes at 1 and 1001, a depth of 0.5 gives d of about 2 and a result near 0.001.
float convert_depth_to_distance(float depth) {
    const float n = track.lighting.near_plane, f = track.lighting.far_plane;
    const float d = n * f / (f - (f - n) * depth);
    return (d - n) / (f - n);
}

// The nearest edge decides. With hw 2 and hh 1 the border m is 1/32, so sx = 1.984375, half a
// border from the right edge, gives 0.5.
float get_flare_edge_fade(float sx, float sy, float hw, float hh) {
    const float m = fminf(hw, hh) / 32;
    const float horizontal = fminf(clamp_float_unchecked((sx + hw) / m, 0.0f, 1.0f), clamp_float_unchecked((hw - sx) / m, 0.0f, 1.0f));
    const float vertical = fminf(clamp_float_unchecked((sy + hh) / m, 0.0f, 1.0f), clamp_float_unchecked((hh - sy) / m, 0.0f, 1.0f));
    return fminf(horizontal, vertical);
}

void measure_lens_flare(lens_flare* flare, const float camera[3], const float r[9]) {
    // Cleared first, so that any early return below leaves the flare hidden.
    flare->visibility = 0;
    float w[3];
    for (int i = 0; i < 3; i++)
        w[i] = flare->kind == LENS_FLARE_DIRECTION ? flare->position[i] : flare->position[i] - camera[i];
    // Into camera axes: the transpose of the rotation.
    const float vx = r[0] * w[0] + r[3] * w[1] + r[6] * w[2];
    const float vy = r[1] * w[0] + r[4] * w[1] + r[7] * w[2];
    const float vz = r[2] * w[0] + r[5] * w[1] + r[8] * w[2];
    const float hw = view_half_width, hh = view_half_height;
    // The camera looks along -z. The negated test also drops vz of 0 and not-a-number before the
    // divisions below.
    if (!(vz < 0) || fabsf(vx) > -vz * hw || fabsf(vy) > -vz * hh) return;
    const float sx = -vx / vz, sy = -vy / vz;
    flare->screen_x = sx;
    flare->screen_y = sy;
    // At the right or top edge the clamped fraction is 1 and px equals view_width or py
    // view_height, one past the last pixel; the range test below rejects it.
    const int px = (int)(clamp_float_unchecked((sx + hw) / (2 * hw), 0.0f, 1.0f) * (float)view_width);
    const int py = (int)(clamp_float_unchecked((sy + hh) / (2 * hh), 0.0f, 1.0f) * (float)view_height);
    if (px < 0 || px >= view_width || py < 0 || py >= view_height) return;
    unsigned char rgba[4] = {};
    glReadPixels(px, py, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    if (rgba[0] < BRIGHT_PIXEL || rgba[1] < BRIGHT_PIXEL || rgba[2] < BRIGHT_PIXEL) return;
    float depth = 0;
    glReadPixels(px, py, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    const float linear = convert_depth_to_distance(depth);
    // A point source 1000.25 ft ahead needs a linear depth of about 0.2; the margin keeps a
    // surface right at the source from hiding it.
    const float needed = flare->kind == LENS_FLARE_DIRECTION ? SUN_MIN_DEPTH
                                                             : clamp_float_unchecked((-vz - POINT_DEPTH_MARGIN) * POINT_DEPTH_SLOPE, 0.0f, 1.0f);
    if (linear < needed) return;
    flare->visibility = get_flare_edge_fade(sx, sy, hw, hh);
}

void draw_lens_flares(const float camera[3], const float rotation[9]) {
    if (!lens_flares_enabled || !track.flares.items || track.flares.count == 0) return;
    lens_flare* flares = (lens_flare*)track.flares.items;
    for (int i = 0; i < track.flares.count; i++) measure_lens_flare(&flares[i], camera, rotation);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    for (int i = 0; i < track.flares.count; i++) {
        const lens_flare& f = flares[i];
        if (f.visibility == 0) continue;
        const int elements = f.element_count < 0 ? 0 : f.element_count > FLARE_ELEMENTS ? FLARE_ELEMENTS : f.element_count;
        for (int k = 0; k < elements; k++) {
            // The file's pair (p, q): q moves the element along the line from
            // the centre of the view through the source, p across it.
            const float p = f.placement[k][0], q = f.placement[k][1];
            // A source at (0.5, 0) with p 0 and q -1 puts the element at (-0.5, 0), mirrored
            // through the centre.
            const float cx = q * f.screen_x + p * f.screen_y;
            const float cy = q * f.screen_y - p * f.screen_x;
            const float h = f.half_size[k];
            glBindTexture(GL_TEXTURE_2D, f.texture[k]);
            glColor4f(f.visibility * f.colour[k][0], f.visibility * f.colour[k][1], f.visibility * f.colour[k][2], 1);
            glBegin(GL_QUADS);
            glTexCoord2f(0, 1);
            glVertex3f(cx - h, cy + h, -1);
            glTexCoord2f(0, 0);
            glVertex3f(cx - h, cy - h, -1);
            glTexCoord2f(1, 0);
            glVertex3f(cx + h, cy - h, -1);
            glTexCoord2f(1, 1);
            glVertex3f(cx + h, cy + h, -1);
            glEnd();
        }
    }
    glDisable(GL_BLEND);
}
