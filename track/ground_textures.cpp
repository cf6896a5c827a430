// Ground texture windows, the low-detail pages and composition on the GPU.
#include "track/ground_textures.h"

#include "gfx/gl_caps.h"
#include "gfx/shader_programs.h"
#include "core/message_log.h"

#include <stdio.h>
#include "track/tile_materials.h"
#include "track/ground_compose.h"
#include "track/terrain.h"
#include "track/terrain_shading.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <string.h>

// Decided once from the renderer string: this driver draws long decal
// quads wrongly, so they are split into pieces of at most 256 ft.
static int long_quad_workaround = -1;

static inline int wrap4(int value) { return value & 3; }   // also right for negatives

// The side covers the cells from the page's origin to the terrain's far edge plus both margins,
// rounded up to a power of two and capped at 512. With grid depth 8 there are 512 cells: page 0
// needs 640 and gets 512, page 1 needs 512 - 384 + 128 = 256 and gets 256.
int get_terrain_page_side(const terrain* t, int page) {
    int need = (2 << t->grid_depth) - TERRAIN_PAGE_CELLS * page + 2 * PAGE_MARGIN;
    int side = 1;
    while (side < need && side < MAX_PAGE_SIDE) side <<= 1;
    return side;
}

// The block starts one margin before the page's own first cell, so page 0 asks for shading from
// cell -64, off the terrain. The page's first vertex therefore sits at texel 64 along each axis,
// an offset bind_terrain_page_matrix relies on.
void copy_terrain_page_shading(terrain* t, unsigned char* destination, int px, int pz) {
    copy_shading_block(t, destination, TERRAIN_PAGE_CELLS * px - PAGE_MARGIN, TERRAIN_PAGE_CELLS * pz - PAGE_MARGIN,
                       get_terrain_page_side(t, px), get_terrain_page_side(t, pz));
}

// Halves the piece length until it fits the limit: 1000 ft gives 500, then 250, so 4 per side and
// 16 quads in all. The cap of 1024 ends the loop even for an infinite size.
int get_decal_quad_split(float size, int workaround) {
    int pieces = 1;
    if (!workaround) return 1;
    while (size / (float)pieces > (float)DECAL_QUAD_LIMIT && pieces < 1024) pieces <<= 1;
    return pieces;
}

static void set_active_unit(int unit) {
    if (gl_caps.glActiveTextureARB) gl_caps.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
}

// OpenGL keeps one texture matrix per texture unit, so this resets the matrix of the active unit.
// It leaves the modelview matrix current, as the drawing code here expects.
static void reset_texture_matrix(void) {
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

// Method 2 keeps drawing into the current buffer, in the lower left square that
// build_ground_texture copies out afterwards. A result of 0 means nothing may be composed; depth
// writes, depth test and viewport have been changed by then, and the caller restores them.
int begin_terrain_render_target(terrain* t, unsigned int texture) {
    int size = t->ground_texture_size;
    glDepthMask(GL_FALSE);
    glDisable(GL_DEPTH_TEST);
    glViewport(0, 0, size, size);
    if (t->render_method == 3) {
        if (!gl_caps.glBindFramebufferEXT || !gl_caps.glFramebufferTexture2DEXT || !gl_caps.glCheckFramebufferStatusEXT)
            return 0;
        gl_caps.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, t->framebuffer);
        // One framebuffer object serves every target: attaching a texture replaces the one
        // attached before, so completeness is checked anew on each call.
        gl_caps.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture, 0);
        GLenum status = gl_caps.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
        if (status != GL_FRAMEBUFFER_COMPLETE_EXT) {
            char line[64];
            snprintf(line, sizeof line, "Framebuffer error %x", (unsigned)status);
            log_message(line);
            // Back to the window's framebuffer, or later drawing would go to the incomplete one.
            gl_caps.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
            return 0;
        }
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The near plane at 0.5 has a half width of 0.5, so at distance 1 the view is exactly -1..1
    // wide. This is why the quads here are drawn at z = -1 with coordinates from -1 to 1.
    glFrustum(-0.5, 0.5, -0.5, 0.5, 0.5, 2.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    return 1;
}

// The quad over the whole target with texture coordinates -1..1.
static void draw_full_square(void) {
    glBegin(GL_QUADS);
    glTexCoord2f(-1.0f, -1.0f);
    glVertex3f(-1.0f, -1.0f, -1.0f);
    glTexCoord2f(1.0f, -1.0f);
    glVertex3f(1.0f, -1.0f, -1.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3f(1.0f, 1.0f, -1.0f);
    glTexCoord2f(-1.0f, 1.0f);
    glVertex3f(-1.0f, 1.0f, -1.0f);
    glEnd();
}

// Sets the texture matrix so that coordinates -1..1 span the given cells within their page. For x
// = 0 and 128 cells on a full page, s runs from 64.5 / 512 to 192.5 / 512, giving a translation of
// about 0.251 and a scale of 0.125. The region must lie within one page, since one texture is
// bound. Without pages, binding and matrix stay as they were.
void bind_terrain_page_matrix(terrain* t, int x, int z, int cells) {
    int pages = t->pages_per_side;
    if (pages < 1 || !t->page_textures) return;
    int px = x / TERRAIN_PAGE_CELLS, pz = z / TERRAIN_PAGE_CELLS;
    // Cells beyond the terrain are referred to the nearest edge page, which keeps the index inside
    // page_textures.
    if (px > pages - 1) px = pages - 1;
    if (pz > pages - 1) pz = pages - 1;
    if (px < 0) px = 0;
    if (pz < 0) pz = 0;
    glBindTexture(GL_TEXTURE_2D, t->page_textures[pz * pages + px]);
    // The last page of a row or column can have fewer than 512 texels per side, so it has its own
    // scale. Each axis is decided separately, because a page can be last in x but not in z.
    float scale_x = px == pages - 1 ? t->page_texel_scale : 1.0f / MAX_PAGE_SIDE;
    float scale_z = pz == pages - 1 ? t->page_texel_scale : 1.0f / MAX_PAGE_SIDE;
    // The added half texel aims at texel centres: each texel holds the light of one vertex, so
    // interpolation between centres matches interpolation between vertices.
    float s_lo = ((float)(x - TERRAIN_PAGE_CELLS * px + PAGE_MARGIN) + 0.5f) * scale_x;
    float s_hi = ((float)(x + cells - TERRAIN_PAGE_CELLS * px + PAGE_MARGIN) + 0.5f) * scale_x;
    float t_lo = ((float)(z - TERRAIN_PAGE_CELLS * pz + PAGE_MARGIN) + 0.5f) * scale_z;
    float t_hi = ((float)(z + cells - TERRAIN_PAGE_CELLS * pz + PAGE_MARGIN) + 0.5f) * scale_z;
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glTranslatef((s_lo + s_hi) * 0.5f, (t_lo + t_hi) * 0.5f, 0.0f);
    glScalef((s_hi - s_lo) * 0.5f, (t_hi - t_lo) * 0.5f, 1.0f);
    glMatrixMode(GL_MODELVIEW);
}

// Quads drawn in one glBegin while consecutive ones share a texture.
struct quad_batch { unsigned int bound; int open; };

// OpenGL does not allow a texture to be bound between glBegin and glEnd, so a change of texture
// closes the running batch first. While a batch is open, the caller may issue vertex data but no
// other state changes.
static void use_batch_texture(quad_batch* batch, unsigned int texture) {
    if (batch->open && texture == batch->bound) return;
    if (batch->open) glEnd();
    glBindTexture(GL_TEXTURE_2D, texture);
    batch->bound = texture;
    glBegin(GL_QUADS);
    batch->open = 1;
}

// Needed after the last quad, before further state is set. If no quad was drawn the batch was not
// opened, and no unmatched glEnd is issued.
static void end_quad_batch(quad_batch* batch) {
    if (batch->open) glEnd();
    batch->open = 0;
}

// The result is 0 when the decal has no texture of this kind; draw_tile_decals_gl then skips it
// and the ground below stays visible.
static unsigned int get_decal_texture(const decal* d, int mode) {
    return mode == GROUND_NORMAL ? d->normal_texture : mode == GROUND_SPECULAR ? d->specular_texture : d->texture;
}

// Blends the decals touching the square of n tiles over what the target already holds. World
// positions are mapped to -1..1 across the square, whose side is 2n cells because a tile is two
// cells wide.
void draw_tile_decals_gl(terrain* t, int X, int Z, int n, int mode) {
    if (!has_decal_list(t) || t->hide_decals) return;
    float s = t->spacing;
    float wx0 = 2.0f * X * s, wz0 = 2.0f * Z * s, side = 2.0f * n * s;
    vector* found = find_decals_in_rect(t, wx0, wz0, wx0 + side, wz0 + side);
    // Counts what the search found, including decals skipped below for lack of a texture.
    t->decals_drawn += found->count;
    if (found->count == 0) return;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Modulation multiplies by the current colour, and compose_ground_specular_page leaves that at
    // (0, 1, 1), so white has to be set here.
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    quad_batch batch = {0, 0};
    // Decals are drawn in the order found, since a later one blends over an earlier one. Sorting
    // them by texture would make fewer batches but change the overlaps.
    for (int i = 0; i < found->count; i++) {
        const decal* d = (const decal*)get_vector_item(&t->decals, ((const int*)found->items)[i]);
        if (!d) continue;
        unsigned int texture = get_decal_texture(d, mode);
        if (!texture) continue;
        use_batch_texture(&batch, texture);
        float cx = 2.0f * (d->x - wx0) / side - 1.0f, cz = 2.0f * (d->z - wz0) / side - 1.0f;
        // These are half extents: the target is 2 units wide, so half of size becomes size / side.
        // A 256 ft decal on a 1024 ft square gets 0.25 each way and covers a quarter of the width.
        // The aspect scales the width vector (wx, wz); the length vector (lx, lz) is perpendicular
        // to it.
        float wx = d->cosine * d->size * d->aspect / side, wz = -d->sine * d->size * d->aspect / side;
        float lx = d->sine * d->size / side, lz = d->cosine * d->size / side;
        // The flag is -1 until update_ground_textures has looked at the renderer, and that counts
        // as off.
        int pieces = get_decal_quad_split(d->size, long_quad_workaround > 0);
        float step = 1.0f / (float)pieces;
        for (int b = 0; b < pieces; b++)
            for (int a = 0; a < pieces; a++) {
                float u0 = a * step, u1 = (a + 1) * step, v0 = b * step, v1 = (b + 1) * step;
                // Corner at texture (u, v): centre + (2u - 1) w + (2v - 1) l.
                float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
                for (int c = 0; c < 4; c++) {
                    float fu = 2.0f * us[c] - 1.0f, fv = 2.0f * vs[c] - 1.0f;
                    glTexCoord2f(us[c], vs[c]);
                    glVertex3f(cx + fu * wx + fv * lx, cz + fu * wz + fv * lz, -1.0f);
                }
            }
    }
    end_quad_batch(&batch);
}

// The order matters: tiles first without blending, then decals, then the light over both, so
// decals are shaded like the ground. With per-pixel lighting the colour is left unlit. The tile
// range must lie inside the map, which build_ground_texture checks.
void compose_ground_tiles(terrain* t, int X, int Z, int n) {
    int map_side = 1 << t->grid_depth;
    float q = 2.0f / (float)n;
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    quad_batch batch = {0, 0};
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            unsigned int texture = t->tile_textures[t->tile_map[(Z + i) * map_side + X + j]];
            use_batch_texture(&batch, texture);
            float x0 = j * q - 1.0f, x1 = (j + 1) * q - 1.0f, y0 = i * q - 1.0f, y1 = (i + 1) * q - 1.0f;
            // A tile shows the middle 7/8 of its texture, from 1/16 to 15/16, so filtering at its
            // rim has border texels to read.
            glTexCoord2f(0.0625f, 0.0625f);
            glVertex3f(x0, y0, -1.0f);
            glTexCoord2f(0.9375f, 0.0625f);
            glVertex3f(x1, y0, -1.0f);
            glTexCoord2f(0.9375f, 0.9375f);
            glVertex3f(x1, y1, -1.0f);
            glTexCoord2f(0.0625f, 0.9375f);
            glVertex3f(x0, y1, -1.0f);
        }
    end_quad_batch(&batch);
    t->decals_drawn += n * n;
    draw_tile_decals_gl(t, X, Z, n, GROUND_COLOUR);
    if (t->per_pixel_lighting) return;
    // Twice the shading: source times destination, added twice.
    glEnable(GL_BLEND);
    // A shading value of 0.5 leaves the ground unchanged, 0.25 halves it and 0.75 brightens it by
    // half; results above 1 are clamped.
    glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
    glEnable(GL_TEXTURE_2D);
    bind_terrain_page_matrix(t, 2 * X, 2 * Z, 2 * n);
    // The decal pass may have left modulation on, and REPLACE makes the source colour the page
    // texel alone.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    draw_full_square();
    reset_texture_matrix();
}

// Copies the page's texels over the whole target, then draws the decals' normal textures through a
// shader. During that pass unit 0 carries the decal and unit 1 the same page region, so both are
// at hand for each pixel.
void compose_ground_normal_page(terrain* t, int X, int Z, int n) {
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    bind_terrain_page_matrix(t, 2 * X, 2 * Z, 2 * n);
    draw_full_square();
    reset_texture_matrix();
    use_shader_program(SHADER_TERRAIN_NORMALS);
    // Binding, enable and texture matrix belong to a unit, so the setup made for unit 0 has to be
    // repeated for unit 1.
    set_active_unit(1);
    glEnable(GL_TEXTURE_2D);
    bind_terrain_page_matrix(t, 2 * X, 2 * Z, 2 * n);
    set_active_unit(0);
    draw_tile_decals_gl(t, X, Z, n, GROUND_NORMAL);
    set_active_unit(1);
    glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    // The attribute stack in build_ground_texture does not save matrices, so the texture matrix of
    // unit 1 must be reset here, while that unit is still active.
    reset_texture_matrix();
    set_active_unit(0);
    use_shader_program(SHADER_FIXED_FUNCTION);
}

// Texturing is off for the fill, so the target gets the plain colour wherever no decal covers it.
void compose_ground_specular_page(terrain* t, int X, int Z, int n) {
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glColor3f(0.0f, 1.0f, 1.0f);
    draw_full_square();
    draw_tile_decals_gl(t, X, Z, n, GROUND_SPECULAR);
}

void build_ground_texture(terrain* t, unsigned int texture, unsigned int normal_texture,
                          unsigned int specular_texture, int X, int Z, int n) {
    // On the smallest terrains the coarsest window reaches past the tile
    // map; those slots are never drawn and have nothing to compose.
    int tiles = 1 << t->grid_depth;
    if (n < 1 || X < 0 || Z < 0 || X + n > tiles || Z + n > tiles || !t->tile_map) return;
    // The processor path receives just the colour texture; the normal and specular names are not
    // used there.
    if (t->render_method != 2 && t->render_method != 3) {
        build_ground_tile_software(t, texture, X, Z, n);
        return;
    }
    int size = t->ground_texture_size;
    // The frame being drawn keeps its own state: the build changes the
    // viewport, the matrices and the enables only between these brackets.
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_VIEWPORT_BIT | GL_TEXTURE_BIT |
                 GL_TRANSFORM_BIT | GL_CURRENT_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glDisable(GL_FOG);
    glDisable(GL_ALPHA_TEST);
    // The order follows ground_texture_kind, because the loop index is also compared with those
    // constants. Without per-pixel lighting the loop stops after the colour texture, and a name of
    // 0 means there is no such map to build.
    unsigned int targets[3] = {texture, normal_texture, specular_texture};
    int kinds = t->per_pixel_lighting ? 3 : 1;
    for (int kind = 0; kind < kinds; kind++) {
        unsigned int target = targets[kind];
        if (!target) continue;
        if (begin_terrain_render_target(t, target)) {
            if (kind == GROUND_COLOUR) compose_ground_tiles(t, X, Z, n);
            else if (kind == GROUND_NORMAL) compose_ground_normal_page(t, X, Z, n);
            else compose_ground_specular_page(t, X, Z, n);
        }
        if (t->render_method == 3) {
            // The window's framebuffer is bound again before the texture is used, as a texture
            // must not be sampled while it is being rendered to.
            if (gl_caps.glBindFramebufferEXT) gl_caps.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
            glBindTexture(GL_TEXTURE_2D, target);
            if (options.ground_mipmaps && gl_caps.glGenerateMipmapEXT) gl_caps.glGenerateMipmapEXT(GL_TEXTURE_2D);
        } else {
            glBindTexture(GL_TEXTURE_2D, target);
            // Takes the square just drawn at the lower left of the buffer. The build overwrites
            // those pixels, so it has to come before the frame's own picture.
            glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, size, size);
        }
        glDepthMask(GL_TRUE);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    // Popped last: it also restores the matrix mode, which the matrix pops above change.
    glPopAttrib();
}

static void build_base_texture(terrain* t, int bx, int bz) {
    int f = get_base_side_for_depth(t->grid_depth), index = bz * f + bx;
    build_ground_texture(t, t->base_textures[index], t->base_normal_textures ? t->base_normal_textures[index] : 0,
                         t->base_specular_textures ? t->base_specular_textures[index] : 0,
                         bx << BASE_TEXTURE_TILE_SHIFT, bz << BASE_TEXTURE_TILE_SHIFT, 1 << BASE_TEXTURE_TILE_SHIFT);
}

// Uses the camera cell stored in the terrain, so the cell must be updated and the windows moved
// first. At level 2 with wx = 5, slot 6 is i = 2, j = 1, so its first tile is (5 + 2) * 4 = 28 in
// x, and it spans 4 tiles.
static void build_window_texture(terrain* t, int level, int slot) {
    int k = t->grid_depth;
    int wx = get_ground_window_origin(t->camera_cell_x, level, k);
    int wz = get_ground_window_origin(t->camera_cell_z, level, k);
    int i = slot & 3, j = slot >> 2;
    build_ground_texture(t, t->window_textures[level][slot], t->window_normal_textures[level][slot],
                         t->window_specular_textures[level][slot], (wx + i) << level, (wz + j) << level, 1 << level);
}

// New slot (i, j) takes the textures of old slot (i + dx, j + dz), so that
// every texture keeps the cells it holds; slots that come into the window
// from outside are invalid.
static void move_window(terrain* t, int level, int dx, int dz) {
    if (dx == 0 && dz == 0) return;
    // Works from copies, as the slots are overwritten in an order that would otherwise destroy
    // entries still to be read.
    unsigned int names[3][WINDOW_SLOTS];
    int valid[WINDOW_SLOTS], stamps[WINDOW_SLOTS];
    memcpy(names[0], t->window_textures[level], sizeof names[0]);
    memcpy(names[1], t->window_normal_textures[level], sizeof names[1]);
    memcpy(names[2], t->window_specular_textures[level], sizeof names[2]);
    memcpy(valid, t->window_valid[level], sizeof valid);
    memcpy(stamps, t->window_stamps[level], sizeof stamps);
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++) {
            int slot = 4 * j + i;
            // Wrapping makes this a permutation, so each texture name is kept exactly once. With
            // dx = 1, slot 0 takes old slot 1, and slot 3 takes old slot 0, whose cells have left
            // the window; that texture is reused and marked invalid below.
            int from = 4 * wrap4(j + dz) + wrap4(i + dx);
            t->window_textures[level][slot] = names[0][from];
            t->window_normal_textures[level][slot] = names[1][from];
            t->window_specular_textures[level][slot] = names[2][from];
            long long oi = (long long)i + dx, oj = (long long)j + dz;
            int inside = oi >= 0 && oi < 4 && oj >= 0 && oj < 4;
            t->window_valid[level][slot] = inside ? valid[from] : 0;
            t->window_stamps[level][slot] = inside ? stamps[from] : 0;
        }
}

void update_ground_textures(terrain* t) {
    if (t->grid_size == 0 || !t->base_textures || !t->base_texture_stamps) return;
    if (long_quad_workaround < 0) {
        long_quad_workaround = gl_caps.renderer && strstr(gl_caps.renderer, "ATI Radeon X1270") ? 1 : 0;
        if (long_quad_workaround) log_message("Working around ATI Radeon X1270 bug\n");
    }
    int k = t->grid_depth;
    int old_x[WINDOW_LEVELS], old_z[WINDOW_LEVELS];
    for (int level = 0; level < WINDOW_LEVELS; level++) {
        int none = t->camera_cell_x == TERRAIN_NO_CELL;
        // The old origins must be computed before the camera cell is replaced further down; their
        // difference from the new ones is the shift for move_window.
        old_x[level] = none ? TERRAIN_NO_CELL : get_ground_window_origin(t->camera_cell_x, level, k);
        old_z[level] = none ? TERRAIN_NO_CELL : get_ground_window_origin(t->camera_cell_z, level, k);
    }

    int f = get_base_side_for_depth(t->grid_depth);
    for (int bz = 0; bz < f; bz++)
        for (int bx = 0; bx < f; bx++) {
            int* stamp = &t->base_texture_stamps[bz * f + bx];
            // A stamp of -1 means not yet built, 0 up to date, and a positive value when the
            // texture went stale. Unbuilt base textures are made in one go, without a limit per
            // frame.
            if (*stamp != -1) continue;
            build_base_texture(t, bx, bz);
            *stamp = 0;
        }

    t->decals_drawn = 0;
    t->camera_cell_x = get_camera_cell(t->view_point[0], t->spacing);
    t->camera_cell_z = get_camera_cell(t->view_point[2], t->spacing);
    // Levels finer than the first used one are moved too, though not built, so their slots still
    // match the camera if the setting changes.
    for (int level = WINDOW_LEVELS - 1; level >= 0; level--)
        move_window(t, level, get_ground_window_origin(t->camera_cell_x, level, k) - old_x[level],
                    get_ground_window_origin(t->camera_cell_z, level, k) - old_z[level]);

    int first = get_first_used_window_level();
    for (int level = WINDOW_LEVELS - 1; level >= first; level--)
        for (int slot = 0; slot < WINDOW_SLOTS; slot++) {
            if (t->window_valid[level][slot]) continue;
            build_window_texture(t, level, slot);
            t->window_stamps[level][slot] = 0;
            t->window_valid[level][slot] = 1;
            // Leaves the slot loop alone, so each used level builds at most one missing texture
            // per frame, coarse levels first. After a jump that invalidates all 16 slots, a level
            // needs 16 frames to fill.
            break;
        }

    int best = 0, best_level = -1, best_slot = -1;
    for (int level = first; level < WINDOW_LEVELS; level++)
        for (int slot = 0; slot < WINDOW_SLOTS; slot++) {
            int stamp = t->window_stamps[level][slot];
            // The smallest positive stamp is the one stale longest: of 12, 7 and 0, the 7 wins.
            // Strict comparison lets the finer level, examined first, win a tie.
            if (stamp > 0 && (best == 0 || stamp < best)) {
                best = stamp;
                best_level = level;
                best_slot = slot;
            }
        }
    for (int b = 0; b < f * f; b++) {
        int stamp = t->base_texture_stamps[b];
        if (stamp > 0 && (best == 0 || stamp < best)) {
            best = stamp;
            best_level = BASE_TEXTURE_LEVEL;
            best_slot = b;
        }
    }
    if (best == 0) return;
    if (best_level == BASE_TEXTURE_LEVEL) {
        t->base_texture_stamps[best_slot] = 0;
        build_base_texture(t, best_slot % f, best_slot / f);
    } else {
        t->window_stamps[best_level][best_slot] = 0;
        t->window_valid[best_level][best_slot] = 1;
        build_window_texture(t, best_level, best_slot);
    }
}

// Unused window levels are left out because update_ground_textures does not rebuild them, and
// their stamps would make the age grow without end. With a texture stamp of 120 and an oldest
// stamp of 95 the result is 25.
int get_ground_texture_age(const terrain* t) {
    int oldest = 0;
    for (int level = get_first_used_window_level(); level < WINDOW_LEVELS; level++)
        for (int slot = 0; slot < WINDOW_SLOTS; slot++) {
            int stamp = t->window_stamps[level][slot];
            if (stamp > 0 && (oldest == 0 || stamp < oldest)) oldest = stamp;
        }
    int f = t->base_texture_stamps ? get_base_side_for_depth(t->grid_depth) : 0;
    for (int b = 0; b < f * f; b++) {
        int stamp = t->base_texture_stamps[b];
        if (stamp > 0 && (oldest == 0 || stamp < oldest)) oldest = stamp;
    }
    return oldest == 0 ? 0 : t->texture_stamp - oldest;
}

void refresh_terrain_pages(terrain* t, int count) {
    if (t->render_method != 2 && t->render_method != 3) return;
    int pages = t->pages_per_side, total = pages * pages;
    if (total < 1 || !t->page_dirty_bits || !t->page_textures) return;
    if (count <= 0) count = total;
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    int rebuilt = 0;
    // The cursor is kept in the terrain between calls, so a small count works through the pages in
    // turn rather than favouring the first ones. Each page is looked at no more than once per
    // call.
    for (int looked = 0; looked < total && rebuilt < count; looked++) {
        int page = t->page_cursor;
        t->page_cursor = page + 1 >= total ? 0 : page + 1;
        if (!is_terrain_bit_set(t->page_dirty_bits, page)) continue;
        clear_terrain_bit(t->page_dirty_bits, page);
        int px = page % pages, pz = page / pages;
        // Ground textures over this page were built with its old light, so they are marked stale
        // and update_ground_textures rebuilds them gradually. The range is the page without its
        // margins.
        mark_ground_textures_dirty(t, TERRAIN_PAGE_CELLS * px, TERRAIN_PAGE_CELLS * pz, TERRAIN_PAGE_CELLS * px + TERRAIN_PAGE_CELLS,
                                   TERRAIN_PAGE_CELLS * pz + TERRAIN_PAGE_CELLS);
        int width = get_terrain_page_side(t, px), height = get_terrain_page_side(t, pz);
        // The scratch buffer must hold a full page of tight RGB, 512 * 512 * 3 = 786432 bytes. Its
        // rows have no padding, which is why the unpack alignment is 1 during the upload.
        copy_terrain_page_shading(t, t->scratch_pixels, px, pz);
        glBindTexture(GL_TEXTURE_2D, t->page_textures[page]);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, t->scratch_pixels);
        rebuilt++;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}
