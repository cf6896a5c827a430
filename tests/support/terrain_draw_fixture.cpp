/*
 * Adds to the test terrain the arrays, stamps and textures that drawing reads, sized from the
 * record's grid_depth and grid_size. The order is build_test_terrain, add_terrain_draw_state,
 * create_terrain_draw_textures where a GL context exists, and free_terrain_draw_state at the end.
 * Two file variables carry what the record does not hold: whether textures were made, and which
 * images are to be freed.
 */
#include "terrain_draw_fixture.h"

#include "terrain_fixture.h"

#include "core/memory.h"
#include "gfx/gl_caps.h"
#include "track/ground_compose.h"
#include "track/ground_textures.h"
#include "track/terrain.h"
#include "track/terrain_lod.h"
#include "track/terrain_shading.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <string.h>
#include <vector>

static std::vector<unsigned char*> solid_images;
// Set once GL names exist, so that freeing makes no GL texture calls in a test that made no
// textures.
static int textures_made;

// Call it once for each built terrain: it allocates new blocks without freeing those from an
// earlier call.
void add_terrain_draw_state(int render_method, int ground_texture_size, int compute_lod) {
    terrain* t = terrain_ptr;
    int k = t->grid_depth, n = t->grid_size, nodes = get_lod_node_count(k);
    t->lod_errors = (float*)alloc_zeroed_memory(nodes, (int)sizeof(float));
    t->lod_errors_next = (float*)alloc_zeroed_memory(nodes, (int)sizeof(float));
    // One bit per node, rounded up to whole bytes: 9 nodes take 2 bytes.
    t->split_bits = (unsigned char*)alloc_zeroed_memory((nodes + 7) / 8, 1);
    t->lod_error_scale = 0.125f / 50.0f;
    t->height_stamp = 1;
    t->lod_pass_stamp = 0;
    t->lod_pass_level = k;
    // Two triangles per grid cell, with three floats for each normal: a grid size of 5 gives 32
    // triangles and 96 floats.
    int triangles = (2 * n - 2) * (n - 1);
    t->triangle_normals = (float*)alloc_zeroed_memory(3 * triangles, (int)sizeof(float));
    // The normals just allocated are all zero, so every triangle is marked stale to have them
    // computed.
    memset(t->triangle_dirty_bits, 255, (size_t)(triangles + 7) / 8);
    t->shading = (unsigned char*)alloc_memory(n * n * 3);
    memset(t->shading, 128, (size_t)n * n * 3);
    t->shadows = (unsigned char*)alloc_zeroed_memory(n * n, 1);
    // The map has 2^k tiles to a side. At depth 2 that is 4 by 4, 16 bytes, over a grid of 8 by 8
    // cells, so a tile covers two cells each way, which agrees with tile_size being twice the
    // spacing.
    t->tile_map = (unsigned char*)alloc_zeroed_memory(1 << (2 * k), 1);
    t->tile_count = 1;
    int f = get_base_side_for_depth(t->grid_depth);
    // At least one element is allocated, even when the side is 0 and the loops over the base slots
    // do nothing.
    t->base_textures = (unsigned int*)alloc_zeroed_memory(f * f > 0 ? f * f : 1, (int)sizeof(unsigned int));
    t->base_texture_stamps = (int*)alloc_memory((f * f > 0 ? f * f : 1) * (int)sizeof(int));
    for (int i = 0; i < f * f; i++) t->base_texture_stamps[i] = -1;
    t->camera_cell_x = t->camera_cell_z = TERRAIN_NO_CELL;
    t->render_method = render_method;
    t->ground_texture_size = ground_texture_size;
    // Method 1 uses no pages, and its page arrays are not allocated; the texture code below tests
    // the same condition.
    if (render_method != 1) {
        int pages = get_terrain_pages_per_side(k);
        t->pages_per_side = pages;
        int last = get_terrain_page_side(t, pages - 1);
        t->page_texel_scale = 1.0f / (float)last;
        t->page_textures = (unsigned int*)alloc_zeroed_memory(pages * pages, (int)sizeof(unsigned int));
        t->page_dirty_bits = (unsigned char*)alloc_zeroed_memory((pages * pages + 7) / 8, 1);
    }
    // Comes last because the node arrays must exist. When it is left out, every node's error stays
    // 0.
    if (compute_lod) update_terrain_lod_errors(t, LOD_BUDGET_UNLIMITED);
}

static unsigned int make_texture(int side) {
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Reserves the full mip chain without uploading pixels, so the contents are undefined: a side
    // of 4 makes levels of 4, 2 and 1.
    for (int level = 0, s = side; s >= 1; level++, s /= 2)
        glTexImage2D(GL_TEXTURE_2D, level, GL_RGB, s, s, 0, GL_RGB, GL_UNSIGNED_BYTE, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    return id;
}

void create_terrain_draw_textures(void) {
    terrain* t = terrain_ptr;
    int side = t->ground_texture_size;
    int f = get_base_side_for_depth(t->grid_depth);
    for (int i = 0; i < f * f; i++) t->base_textures[i] = make_texture(side);
    for (int l = 0; l < WINDOW_LEVELS; l++)
        for (int s = 0; s < WINDOW_SLOTS; s++) t->window_textures[l][s] = make_texture(side);
    if (t->render_method != 1) {
        int pages = t->pages_per_side;
        // One buffer of the largest page size serves all pages, since glTexImage2D has copied the
        // pixels by the time it returns.
        std::vector<unsigned char> block(MAX_PAGE_SIDE * MAX_PAGE_SIDE * 3);
        // Rows follow each other without padding. With GL's default alignment of 4, a row of 65
        // RGB texels, 195 bytes, would be read as 196 and the picture would slant.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        for (int pz = 0; pz < pages; pz++)
            for (int px = 0; px < pages; px++) {
                // Width and height are asked for separately, as a page's side depends on its place
                // along each axis.
                int w = get_terrain_page_side(t, px), h = get_terrain_page_side(t, pz);
                GLuint id = 0;
                glGenTextures(1, &id);
                glBindTexture(GL_TEXTURE_2D, id);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
                copy_terrain_page_shading(t, block.data(), px, pz);
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, w, h, 0, GL_RGB, GL_UNSIGNED_BYTE, block.data());
                t->page_textures[pz * pages + px] = id;
            }
        // Back to GL's default, which later uploads may count on.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    // The entry point is null where the extension is absent; then no framebuffer is made.
    if (t->render_method == 3 && gl_caps.glGenFramebuffersEXT) gl_caps.glGenFramebuffersEXT(1, &t->framebuffer);
    textures_made = 1;
}

// The fixture keeps the pointer and frees it, so the caller must not.
unsigned char* make_solid_test_image(int side, unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
    int texels = 0;
    // Counts the texels of all mip levels: a side of 4 gives 16 + 4 + 1 = 21, or 84 bytes. Smaller
    // levels of a single colour have that same colour, so one loop fills them all.
    for (int s = side; s >= 1; s /= 2) texels += s * s;
    unsigned char* pixels = (unsigned char*)alloc_memory(texels * 4);
    for (int i = 0; i < texels; i++) {
        pixels[4 * i] = r;
        pixels[4 * i + 1] = g;
        pixels[4 * i + 2] = b;
        pixels[4 * i + 3] = a;
    }
    solid_images.push_back(pixels);
    return pixels;
}

void free_terrain_draw_state(void) {
    terrain* t = terrain_ptr;
    // Textures go first: their names are in arrays freed below, and their number comes from fields
    // that the final reset clears. glDeleteTextures ignores names of 0.
    if (textures_made) {
        int f = get_base_side_for_depth(t->grid_depth);
        if (t->base_textures) glDeleteTextures(f * f, t->base_textures);
        glDeleteTextures(WINDOW_LEVELS * WINDOW_SLOTS, &t->window_textures[0][0]);
        if (t->page_textures) glDeleteTextures(t->pages_per_side * t->pages_per_side, t->page_textures);
        if (t->framebuffer && gl_caps.glDeleteFramebuffersEXT) gl_caps.glDeleteFramebuffersEXT(1, &t->framebuffer);
        textures_made = 0;
    }
    free_decal_lists(t);
    free_memory(t->lod_errors);
    free_memory(t->lod_errors_next);
    free_memory(t->split_bits);
    free_memory(t->triangle_normals);
    free_memory(t->shading);
    free_memory(t->shadows);
    free_memory(t->tile_map);
    free_memory(t->base_textures);
    free_memory(t->base_texture_stamps);
    free_memory(t->page_textures);
    free_memory(t->page_dirty_bits);
    for (unsigned char* image : solid_images) free_memory(image);
    solid_images.clear();
    // Has to be last, because it resets the record from which all the pointers above are read.
    free_test_terrain();
}
