// Reading the terrain of a track folder into the one terrain record,
// building what is derived from it, writing it back for the track editor,
// and releasing it. The file layouts are described in terrain_files.h.
//
// Every size read from a file is checked before anything is allocated or
// indexed: the grid depth is bounded so that every array fits, and the
// pictures must have exactly the grid's size.
#include "track/terrain_files.h"

#include "core/loading_screen.h"
#include "core/memory.h"
#include "core/ripemd160.h"
#include "core/scan_stream.h"
#include "core/start_options.h"
#include "core/stream.h"
#include "gfx/gl_caps.h"
#include "gfx/image.h"
#include "gfx/png_image.h"
#include "gfx/texture_create.h"
#include "gfx/textures.h"
#include "platform/korl_log.h"
#include "track/ground_textures.h"
#include "track/terrain.h"
#include "track/terrain_lod.h"
#include "track/terrain_shading.h"
#include "track/tile_materials.h"
#include "track/track.h"
#include "track/track_files_local.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

static const int TRACK_FILE_NAME_SIZE = 1024;
static const int LARGEST_GROUND_TEXTURE = SCRATCH_SIDE;   // the composing buffer's side
static const int LARGEST_SOFTWARE_GROUND_TEXTURE = 256;
static const int SMALLEST_GROUND_TEXTURE = 32;

static const int RENDER_METHODS[5] = {1, 2, 3, 2, 3};

int choose_terrain_render_method(int setting) {
    return setting >= 0 && setting < 5 ? RENDER_METHODS[setting] : 1;
}

// folder + "/" + name; 0 when it does not fit.
static int join_track_file_name(char* out, const char* folder, const char* name) {
    int length = snprintf(out, TRACK_FILE_NAME_SIZE, "%s/%s", folder, name);
    return length >= 0 && length < TRACK_FILE_NAME_SIZE;
}

stream* open_track_file(const char* folder, const char* name, const char* mode, int complain) {
    char path[TRACK_FILE_NAME_SIZE];
    stream* s = join_track_file_name(path, folder, name) ? open_stream(path, mode) : 0;
    if (!s && complain) log_track_message("Can't open '%.950s'", path);
    return s;
}

static long get_vertex_count(const terrain* t) { return (long)t->grid_size * t->grid_size; }
static long get_triangle_count(const terrain* t) { return (long)(2 * t->grid_size - 2) * (t->grid_size - 1); }
static int  get_bitmap_bytes(long bits) { return (int)((bits + 7) / 8); }

// ---- heights ----

// In this order of operations, as the format defines it, so that a sample
// gives the same height to the bit wherever the file is read.
static float get_sample_height(float lowest, float highest, int v) {
    return lowest + (highest - lowest) * (float)v * (1.0f / 65535.0f);
}

static int fail_heights(stream* s) {
    log_track_message("Error reading heights");
    close_stream(s);
    return 0;
}

static void log_heights_digest(ripemd160_context* digest) {
    finish_ripemd160(digest);
    char text[41];
    for (int i = 0; i < 20; i++) snprintf(text + 2 * i, 3, "%02x", digest->digest[i]);
    korl_log("%s\n", text);
}

// The heights from the track's picture, decoded a row at a time straight
// into both copies while the row sits in the cache; a picture narrower than
// the grid repeats its last sample, and one shorter its last row. Rows past
// the grid are still decoded, so that a damaged end fails as it would
// anywhere. The digest, when there is one, takes the samples a row at a
// time in the bytes of the raw form. 0 when the picture does not open or
// fails anywhere; the heights and the digest are then partly made.
static int read_picture_heights(terrain* t, const char* folder, float lowest, float highest,
                                ripemd160_context* digest) {
    char path[TRACK_FILE_NAME_SIZE];
    if (!join_track_file_name(path, folder, "terrain.png")) return 0;
    int width = 0, height = 0;
    png_gray16_rows* picture = open_png_gray16_rows(path, &width, &height);
    if (!picture) return 0;
    int n = t->grid_size, inside = width < n ? width : n;
    unsigned char* raw = digest ? (unsigned char*)xmalloc(2 * n) : 0;
    int read = 1;
    for (int z = 0; z < height && read; z++) {
        const unsigned short* from = read_png_gray16_row(picture);
        read = from != 0;
        if (!read || z >= n) continue;
        float* to = t->heights + (long)z * n;
        float* kept = t->loaded_heights + (long)z * n;
        for (int x = 0; x < inside; x++) to[x] = kept[x] = get_sample_height(lowest, highest, from[x]);
        float last = get_sample_height(lowest, highest, from[width - 1]);
        for (int x = inside; x < n; x++) to[x] = kept[x] = last;
        if (!digest) continue;
        for (int x = 0; x < n; x++) {
            int v = from[x < width ? x : width - 1];
            raw[2 * x] = (unsigned char)(v & 255);
            raw[2 * x + 1] = (unsigned char)(v >> 8);
        }
        update_ripemd160(digest, raw, 2 * n);
    }
    read = close_png_gray16_rows(picture) && read;
    // The last row's bytes are still in raw for the rows that repeat it.
    for (int z = height; z < n && read; z++) {
        size_t bytes = (size_t)n * sizeof(float);
        memcpy(t->heights + (long)z * n, t->heights + (long)(height - 1) * n, bytes);
        memcpy(t->loaded_heights + (long)z * n, t->loaded_heights + (long)(height - 1) * n, bytes);
        if (digest) update_ripemd160(digest, raw, 2 * n);
    }
    free_memory(raw);
    return read;
}

int read_terrain_heights(terrain* t, const char* folder) {
    stream* s = open_track_file(folder, "terrain.hf", "rb", 1);
    if (!s) return 0;
    int k = 0;
    float spacing = 0.0f, lowest = 0.0f, highest = 0.0f;
    int fields = scan_stream(s, "%d %f %f %f ", &k, &spacing, &lowest, &highest);
    // A depth outside the bounds would make arrays that cannot be held or
    // base textures that cover nothing; a spacing that is not positive would
    // divide every height query by zero.
    if (fields != 4 || k < MIN_GRID_DEPTH || k > MAX_GRID_DEPTH || !(spacing > 0.0f) || !isfinite(spacing) ||
        !isfinite(lowest) || !isfinite(highest)) {
        log_track_message("Bad height field parameters");
        return fail_heights(s);
    }
    int marker = read_stream_char(s);

    int n = (1 << (k + 1)) + 1;
    t->grid_depth = k;
    t->grid_size = n;
    t->spacing = spacing;
    t->tile_size = 2.0f * spacing;
    t->extent = (float)(1 << (k + 1)) * spacing;
    t->max_height = highest;
    t->min_height = lowest;
    t->lod_error_scale = options.lod_error_scale;
    t->height_stamp = 1;
    t->lod_pass_level = k;
    t->lod_pass_x = t->lod_pass_z = 0;
    t->lod_pass_triangle = t->lod_pass_row = 0;
    t->lod_pass_budget = 0;
    t->lod_pass_max = 0.0f;
    t->lod_pass_stamp = 0;
    t->hide_decals = 0;

    long vertices = get_vertex_count(t);
    t->split_bits = (unsigned char*)alloc_zeroed_memory(get_bitmap_bytes(get_lod_node_count(k)), 1);
    t->heights = (float*)alloc_bulk_memory((int)(2 * vertices * (long)sizeof(float)));
    if (!t->split_bits || !t->heights) fatal_out_of_memory();
    t->loaded_heights = t->heights + vertices;

    show_loading_progress("Loading heights");
    // The digest of the samples is only ever logged: it is made only when
    // it will be.
    int digested = options.debug_level >= 2;
    ripemd160_context digest;
    init_ripemd160(&digest);
    float* heights = t->heights;
    float* loaded = t->loaded_heights;
    if (marker == ':') {
        unsigned char* row = (unsigned char*)xmalloc(2 * n);
        for (int z = 0; z < n; z++) {
            if (read_stream(s, row, 2 * n) != 2 * n) {
                free_memory(row);
                return fail_heights(s);
            }
            if (digested) update_ripemd160(&digest, row, 2 * n);
            long first = (long)z * n;
            for (int x = 0; x < n; x++) {
                int v = row[2 * x] | row[2 * x + 1] << 8;
                heights[first + x] = loaded[first + x] = get_sample_height(lowest, highest, v);
            }
        }
        free_memory(row);
    } else if (!read_picture_heights(t, folder, lowest, highest, digested ? &digest : 0)) {
        // No picture, or one that did not read to its end: the ground is
        // flat at sample 0, and the digest is of zero samples.
        float flat = get_sample_height(lowest, highest, 0);
        for (long i = 0; i < vertices; i++) heights[i] = loaded[i] = flat;
        if (digested) {
            init_ripemd160(&digest);
            unsigned char* zeros = (unsigned char*)alloc_zeroed_memory(2 * n, 1);
            if (!zeros) fatal_out_of_memory();
            for (int z = 0; z < n; z++) update_ripemd160(&digest, zeros, 2 * n);
            free_memory(zeros);
        }
    }
    if (digested) log_heights_digest(&digest);

    // The pass writes every node of the array it fills before it reads one,
    // and hands it over only once all are written: neither needs zeroing.
    // The one it fills now is written whole straight away.
    int node_bytes = get_lod_node_count(k) * (int)sizeof(float);
    t->lod_errors = (float*)alloc_memory(node_bytes);
    t->lod_errors_next = (float*)alloc_bulk_memory(node_bytes);
    if (!t->lod_errors || !t->lod_errors_next) fatal_out_of_memory();
    update_terrain_lod_errors(t, LOD_BUDGET_UNLIMITED);
    close_stream(s);
    show_loading_done("Loading heights");
    show_loading_done("Loading terrain");
    return 1;
}

// ---- shading and shadows ----

int read_terrain_shading(terrain* t, const char* folder) {
    show_loading_progress("Loading shading");
    int halve = 0;
    stream* s = open_track_file(folder, "shadingx2.ppm", "rb", 0);
    if (!s) {
        s = open_track_file(folder, "shading.ppm", "rb", 1);
        if (!s) return 0;
        halve = 1;
    }
    unsigned char* pixels = 0;
    int width = 0, height = 0;
    int read = read_rgb_picture(s, &pixels, &width, &height);
    close_stream(s);
    if (!read) {
        log_track_message("Error reading shading");
        return 0;
    }
    if (width != t->grid_size || height != t->grid_size) {
        log_track_message("Bad shading dimensions (%dx%d)", width, height);
        free_memory(pixels);
        return 0;
    }
    // The picture's own block becomes the shading, halved in place when it
    // is the viewing copy.
    long bytes = 3 * get_vertex_count(t);
    if (halve)
        for (long i = 0; i < bytes; i++) pixels[i] = (unsigned char)(pixels[i] >> 1);
    t->shading = pixels;
    return 1;
}

int read_terrain_shadows(terrain* t, const char* folder) {
    show_loading_progress("Loading shadows");
    long vertices = get_vertex_count(t);
    stream* s = open_track_file(folder, "shadows.pgm", "rb", 0);
    if (!s) {
        t->shadows = (unsigned char*)alloc_zeroed_memory((int)vertices, 1);
        if (!t->shadows) fatal_out_of_memory();
        return 1;
    }
    unsigned char* pixels = 0;
    int width = 0, height = 0;
    int read = read_pgm(s, &pixels, &width, &height);
    close_stream(s);
    if (!read) {
        log_track_message("Error reading shadows");
        return 0;
    }
    if (width != t->grid_size || height != t->grid_size) {
        log_track_message("Bad shadow dimensions (%dx%d)\n", width, height);
        free_memory(pixels);
        return 0;
    }
    t->shadows = (unsigned char*)xmalloc((int)vertices);
    for (long i = 0; i < vertices; i++) t->shadows[i] = (unsigned char)(255 - pixels[i]);
    free_memory(pixels);
    return 1;
}

// ---- tiles and tile map ----

// Drops the rest of a line that did not fit the buffer, so that it cannot
// pass for a tile of its own.
static void skip_rest_of_line(stream* s, const char* line) {
    size_t length = strlen(line);
    if (length > 0 && line[length - 1] == '\n') return;
    int c;
    while ((c = read_stream_char(s)) >= 0 && c != '\n') {
    }
}

int read_texturelist(terrain* t, stream* s) {
    char line[TEXTURELIST_LINE_SIZE];
    char* short_names[MAX_TILES] = {};
    t->tile_count = 0;
    tile_record* tile = (tile_record*)xmalloc((int)sizeof(tile_record));
    while (t->tile_count < MAX_TILES && read_stream_line(s, line, sizeof line)) {
        skip_rest_of_line(s, line);
        char* p = line;
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\f' || *p == '\v') p++;
        if (!*p) continue;
        float friction = 1.0f, roll_low = 5.0f, roll_high = 15.0f;
        int used = 0;
        char* name = p;
        // Only three finite numbers make the numbered form: a name such as
        // "1 2 infield.png" must not turn into an infinite resistance.
        if (sscanf(p, "%f %f %f %n", &friction, &roll_low, &roll_high, &used) == 3 && used > 0 && isfinite(friction) &&
            isfinite(roll_low) && isfinite(roll_high)) {
            name = p + used;
        } else {
            friction = 1.0f;
            roll_low = 5.0f;
            roll_high = 15.0f;
        }
        name[strcspn(name, "\r\n")] = 0;

        // Every value at its default but friction and rolling resistance at
        // every point, and the first roost type on.
        init_tile_record(tile);
        snprintf(tile->texture_name, sizeof tile->texture_name, "@%s", name);
        for (int i = 0; i < TILE_POINTS; i++) {
            tile->friction_coefficients[i] = friction;
            tile->roll_resistances[i][0] = roll_low;
            tile->roll_resistances[i][1] = roll_high;
        }
        tile->roost_types[0].kind = 1;
        load_ground_picture(t, tile->texture_name, &tile->texture, &tile->image, &tile->image_width, &tile->image_height);
        short_names[t->tile_count] = make_tile_short_name(tile->texture_name);
        add_tile_record(t, tile);
    }
    free_memory(tile);
    assign_tile_codes(t, short_names);
    for (int i = 0; i < t->tile_count; i++) free_memory(short_names[i]);
    return 1;
}

int read_terrain_tiles(terrain* t, const char* folder) {
    show_loading_progress("Loading tileinfo");
    stream* s = open_track_file(folder, "tileinfo", "rb", 0);
    if (s) {
        int read = read_tileinfo(t, s);
        close_stream(s);
        if (!read) {
            log_track_message("Error reading tileinfo");
            return 0;
        }
    } else {
        s = open_track_file(folder, "texturelist", "rb", 1);
        if (!s) return 0;
        read_texturelist(t, s);
        close_stream(s);
    }
    if (t->tile_count < 0 || t->tile_count > MAX_TILES) t->tile_count = t->tile_count < 0 ? 0 : MAX_TILES;
    if (options.debug_level) korl_log("%lu bytes texture memory used after ground tiles loaded\n", (unsigned long)texture_memory);
    return 1;
}

int read_terrain_tile_map(terrain* t, const char* folder) {
    show_loading_progress("Loading tilemap");
    stream* s = open_track_file(folder, "tilemap", "rb", 1);
    if (!s) return 0;
    int cells = 1 << (2 * t->grid_depth);
    t->tile_map = (unsigned char*)alloc_zeroed_memory(cells, 1);
    if (!t->tile_map) fatal_out_of_memory();
    // A short file fills only what it holds; the rest stays tile 0.
    read_stream(s, t->tile_map, cells);
    close_stream(s);
    int last = t->tile_count > 0 ? t->tile_count - 1 : 0;
    for (int i = 0; i < cells; i++)
        if (t->tile_map[i] > last) t->tile_map[i] = (unsigned char)last;
    return 1;
}

// ---- derived arrays and textures ----

void allocate_terrain_normals(terrain* t) {
    long vertices = get_vertex_count(t);
    int triangle_bytes = get_bitmap_bytes(get_triangle_count(t));
    t->vertex_dirty_bits = (unsigned char*)alloc_zeroed_memory(get_bitmap_bytes(vertices), 1);
    t->triangle_dirty_bits = (unsigned char*)alloc_memory(triangle_bytes);
    t->triangle_normals = (float*)alloc_memory((int)(3 * get_triangle_count(t) * (long)sizeof(float)));
    if (!t->vertex_dirty_bits || !t->triangle_dirty_bits || !t->triangle_normals) fatal_out_of_memory();
    memset(t->triangle_dirty_bits, 0xff, (size_t)triangle_bytes);
    if (!t->per_pixel_lighting) return;
    t->packed_normals = (unsigned char*)alloc_memory((int)(3 * vertices));
    t->normal_dirty_bits = (unsigned char*)alloc_zeroed_memory(get_bitmap_bytes(vertices), 1);
    if (!t->packed_normals || !t->normal_dirty_bits) fatal_out_of_memory();
    for (int row = 0; row < t->grid_size; row++) {
        show_loading_progress("Creating terrain normals");
        for (int column = 0; column < t->grid_size; column++)
            pack_terrain_normal(t, column, row, t->packed_normals + 3 * ((long)row * t->grid_size + column));
    }
}

// Whether ground textures get trilinear filtering: with ground mipmaps on
// and a render method that can refresh the levels after composing.
static int has_ground_mipmaps(const terrain* t) {
    if (!options.ground_mipmaps) return 0;
    if (t->render_method == 2) return gl_caps.has_generate_mipmap;
    return 1;
}

// The checker picture with its mip levels: squares of square_side pixels,
// black and brightness.
static unsigned char* build_checker_chain(int size, int square_side, int brightness) {
    if (square_side < 1) square_side = 1;
    unsigned char* chain = alloc_mip_chain(size, size, 3);
    for (int y = 0; y < size; y++) {
        for (int x = 0; x < size; x++) {
            unsigned char value = ((x / square_side + y / square_side) & 1) ? (unsigned char)(255 * brightness / 255) : 0;
            unsigned char* p = chain + 3 * ((long)y * size + x);
            p[0] = p[1] = p[2] = value;
        }
    }
    build_mips_rgb(chain, size, size);
    return chain;
}

static unsigned int make_texture_from_checker(terrain* t, const unsigned char* chain) {
    int size = t->ground_texture_size;
    GLuint id = create_texture(chain, size, size, 3);
    if (!id) return 0;
    int mipmaps = has_ground_mipmaps(t);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    if (mipmaps && t->render_method == 2) glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, 1);
    glBindTexture(GL_TEXTURE_2D, 0);
    return id;
}

unsigned int make_checker_texture(terrain* t, int square_side, int brightness) {
    unsigned char* chain = build_checker_chain(t->ground_texture_size, square_side, brightness);
    unsigned int id = make_texture_from_checker(t, chain);
    free_memory(chain);
    return id;
}

// Render method 3 needs a framebuffer object; without one the software
// composition stands in. Method 1 and 2 textures stay at most 256 pixels.
static void choose_render_method(terrain* t, int method) {
    int size = options.ground_texture_size;
    size = size < SMALLEST_GROUND_TEXTURE ? SMALLEST_GROUND_TEXTURE : size > LARGEST_GROUND_TEXTURE ? LARGEST_GROUND_TEXTURE : size;
    int small = size < LARGEST_SOFTWARE_GROUND_TEXTURE ? size : LARGEST_SOFTWARE_GROUND_TEXTURE;
    if (method == 3 && gl_caps.has_framebuffer_object && gl_caps.glGenFramebuffersEXT) {
        GLuint framebuffer = 0;
        gl_caps.glGenFramebuffersEXT(1, &framebuffer);
        if (framebuffer) {
            t->framebuffer = framebuffer;
            t->render_method = 3;
            t->ground_texture_size = size;
            korl_log("Terrain texture rendering with framebuffer objects\n");
            return;
        }
    }
    if (method == 2) {
        t->render_method = 2;
        t->ground_texture_size = small;
        korl_log("Terrain texture rendering with CopyTexSubImage\n");
        return;
    }
    t->render_method = 1;
    t->ground_texture_size = small;
    korl_log("Terrain texture rendering with TexSubImage\n");
}

static void build_terrain_pages(terrain* t) {
    int pages = get_terrain_pages_per_side(t->grid_depth);
    t->pages_per_side = pages;
    t->page_texel_scale = 1.0f / (float)get_terrain_page_side(t, pages - 1);
    t->page_textures = (unsigned int*)alloc_zeroed_memory(pages * pages, (int)sizeof(unsigned int));
    t->page_dirty_bits = (unsigned char*)alloc_zeroed_memory(get_bitmap_bytes(pages * pages), 1);
    if (!t->page_textures || !t->page_dirty_bits) fatal_out_of_memory();
    for (int pz = 0; pz < pages; pz++) {
        for (int px = 0; px < pages; px++) {
            show_loading_progress("Creating low detail textures");
            copy_terrain_page_shading(t, t->scratch_pixels, px, pz);
            t->page_textures[pz * pages + px] =
                create_texture_no_mips(t->scratch_pixels, get_terrain_page_side(t, px), get_terrain_page_side(t, pz), 3);
        }
    }
    t->page_cursor = 0;
    if (options.debug_level)
        korl_log("%dx%d low detail textures needed for %dx%d field\n", pages, pages, t->grid_size, t->grid_size);
}

static void build_ground_textures(terrain* t) {
    if (options.debug_level)
        korl_log("%lu bytes texture memory used after low detail ground textures\n", (unsigned long)texture_memory);
    show_loading_progress("Creating LOD textures");
    // Every texture of a level starts as the same checker picture: it is
    // built once and handed to each.
    for (int level = 0; level < WINDOW_LEVELS; level++) {
        int brightness = (1530 - 255 * level) / 6;
        unsigned char* chain = build_checker_chain(t->ground_texture_size, 64 >> level, brightness);
        for (int slot = 0; slot < WINDOW_SLOTS; slot++) {
            t->window_textures[level][slot] = make_texture_from_checker(t, chain);
            if (!t->per_pixel_lighting) continue;
            t->window_normal_textures[level][slot] = make_texture_from_checker(t, chain);
            t->window_specular_textures[level][slot] = make_texture_from_checker(t, chain);
        }
        free_memory(chain);
    }
    int side = get_base_side_for_depth(t->grid_depth), count = side * side;
    t->base_textures = (unsigned int*)alloc_zeroed_memory(count, (int)sizeof(unsigned int));
    t->base_texture_stamps = (int*)alloc_memory(count * (int)sizeof(int));
    if (!t->base_textures || !t->base_texture_stamps) fatal_out_of_memory();
    if (t->per_pixel_lighting) {
        t->base_normal_textures = (unsigned int*)alloc_zeroed_memory(count, (int)sizeof(unsigned int));
        t->base_specular_textures = (unsigned int*)alloc_zeroed_memory(count, (int)sizeof(unsigned int));
        if (!t->base_normal_textures || !t->base_specular_textures) fatal_out_of_memory();
    }
    unsigned char* black = build_checker_chain(t->ground_texture_size, 16, 0);
    for (int i = 0; i < count; i++) {
        t->base_textures[i] = make_texture_from_checker(t, black);
        if (t->per_pixel_lighting) {
            t->base_normal_textures[i] = make_texture_from_checker(t, black);
            t->base_specular_textures[i] = make_texture_from_checker(t, black);
        }
        t->base_texture_stamps[i] = -1;
    }
    free_memory(black);
}

// ---- loading, freeing, saving ----

static int fail_terrain(terrain* t) {
    free_terrain(t);
    return 0;
}

int load_terrain(terrain* t, const char* folder, int method) {
    free_terrain(t);
    begin_loading_step("Loading terrain");
    if (!read_terrain_heights(t, folder)) return fail_terrain(t);
    choose_render_method(t, method);
    t->per_pixel_lighting = options.shader_terrain && track.lighting.dynamic_lighting &&
                            (t->render_method == 2 || t->render_method == 3);
    if (!read_terrain_shading(t, folder) || !read_terrain_shadows(t, folder)) return fail_terrain(t);
    if (options.debug_level)
        korl_log("%lu bytes texture memory used before ground tiles loaded\n", (unsigned long)texture_memory);
    if (!read_terrain_tiles(t, folder) || !read_terrain_tile_map(t, folder)) return fail_terrain(t);
    allocate_terrain_normals(t);
    if (t->render_method == 2 || t->render_method == 3) build_terrain_pages(t);
    build_ground_textures(t);
    stream* s = open_track_file(folder, "decals", "rb", 0);
    if (s) {
        read_decals(t, s);
        close_stream(s);
    }
    return 1;
}

static void delete_texture(unsigned int* name) {
    if (*name) glDeleteTextures(1, name);
    *name = 0;
}

void free_terrain(terrain* t) {
    if (t->framebuffer && gl_caps.glDeleteFramebuffersEXT) gl_caps.glDeleteFramebuffersEXT(1, &t->framebuffer);
    if (t->decals.items) {
        free_vector(&t->decals);
        for (int i = 0; i < 2; i++) free_vector(&t->decal_matches[i]);
        for (int z = 0; z < DECAL_GRID_SIDE; z++)
            for (int x = 0; x < DECAL_GRID_SIDE; x++) free_vector(&t->decal_grid[z][x]);
    }
    for (int level = 0; level < WINDOW_LEVELS; level++) {
        for (int slot = 0; slot < WINDOW_SLOTS; slot++) {
            delete_texture(&t->window_textures[level][slot]);
            delete_texture(&t->window_normal_textures[level][slot]);
            delete_texture(&t->window_specular_textures[level][slot]);
        }
    }
    if (t->base_textures) {
        int count = get_base_side_for_depth(t->grid_depth) * get_base_side_for_depth(t->grid_depth);
        for (int i = 0; i < count; i++) {
            delete_texture(&t->base_textures[i]);
            if (t->base_normal_textures) delete_texture(&t->base_normal_textures[i]);
            if (t->base_specular_textures) delete_texture(&t->base_specular_textures[i]);
        }
    }
    free_memory(t->base_textures);
    free_memory(t->base_normal_textures);
    free_memory(t->base_specular_textures);
    free_memory(t->shadows);
    free_memory(t->page_dirty_bits);
    free_memory(t->base_texture_stamps);
    if (t->page_textures)
        for (int i = 0; i < t->pages_per_side * t->pages_per_side; i++) delete_texture(&t->page_textures[i]);
    free_memory(t->page_textures);
    free_memory(t->tile_map);
    free_memory(t->shading);
    free_memory(t->packed_normals);
    free_memory(t->vertex_dirty_bits);
    free_memory(t->normal_dirty_bits);
    free_memory(t->triangle_dirty_bits);
    free_memory(t->triangle_normals);
    free_memory(t->heights);
    free_memory(t->split_bits);
    free_memory(t->lod_errors);
    free_memory(t->lod_errors_next);
    reset_terrain_record(t);
    reset_terrain_page_counter();
}

// Opens a file of the track's folder for writing, logging "Can't open" with
// the file name alone when it cannot.
static stream* create_track_file(const char* folder, const char* name) {
    stream* s = open_track_file(folder, name, "wb", 0);
    if (!s) log_track_message("Can't open '%s'", name);
    return s;
}

static void write_shading_file(const terrain* t, stream* s, int doubled) {
    int n = t->grid_size;
    print_to_stream(s, "P6\n%d %d\n255\n", n, n);
    unsigned char* row = (unsigned char*)xmalloc(3 * n);
    for (int z = 0; z < n; z++) {
        const unsigned char* from = t->shading + 3 * (long)z * n;
        for (int i = 0; i < 3 * n; i++) row[i] = doubled ? (unsigned char)(from[i] >= 128 ? 255 : 2 * from[i]) : from[i];
        write_stream(s, row, 3 * n);
    }
    free_memory(row);
}

// One line per decal, named by the cache entry of its picture: the image
// with software composition, the texture otherwise. A decal whose picture
// the caches no longer know is left out rather than written without a name
// the reader could use.
static void write_decal_lines(const terrain* t, stream* s) {
    for (int i = 0; i < t->decals.count; i++) {
        const decal* d = (const decal*)get_vector_item(&t->decals, i);
        const char* name = t->render_method == 2 || t->render_method == 3 ? get_texture_name(d->texture)
                                                                           : get_image_name(d->image);
        if (!name) continue;
        print_to_stream(s, "[%f %f] %f %f %f %s\n", d->x, d->z, d->angle, d->size, d->aspect, name);
    }
}

// The files of a saved terrain, in the order they are opened and logged.
enum saved_terrain_file { SAVED_HEIGHTS, SAVED_PICTURE, SAVED_SHADING, SAVED_SHADING_X2, SAVED_TILE_MAP, SAVED_DECALS,
                          SAVED_FILE_COUNT };
static_assert(SAVED_FILE_COUNT == TERRAIN_SAVE_FILES, "the header names the count of saved files");
static const char* const SAVED_FILE_NAMES[SAVED_FILE_COUNT] = {"terrain.hf",    "terrain.png", "shading.ppm",
                                                               "shadingx2.ppm", "tilemap",     "decals"};

// Every file is written in full before any replaces its old copy, so that a
// refused file leaves the whole old terrain as it was: heights and picture
// from different saves would load as neither.
int save_terrain(terrain* t) {
    stream* files[TERRAIN_SAVE_FILES] = {};
    int count = write_terrain_files(t, files);
    return count > 0 && close_streams_together(files, count);
}

int write_terrain_files(terrain* t, stream* files[TERRAIN_SAVE_FILES]) {
    if (!t->heights) return 0;
    char folder[TRACK_FILE_NAME_SIZE];
    snprintf(folder, sizeof folder, "@%s", track.track_folder ? track.track_folder : "");
    long vertices = get_vertex_count(t);
    float lowest = t->heights[0], highest = t->heights[0];
    for (long i = 1; i < vertices; i++) {
        if (t->heights[i] < lowest) lowest = t->heights[i];
        if (t->heights[i] > highest) highest = t->heights[i];
    }
    t->min_height = lowest;
    t->max_height = highest;

    int count = t->decals.items ? SAVED_FILE_COUNT : SAVED_DECALS;
    for (int i = 0; i < count; i++) {
        files[i] = create_track_file(folder, SAVED_FILE_NAMES[i]);
        if (!files[i]) {
            close_streams_together(files, i + 1);
            return 0;
        }
    }

    print_to_stream(files[SAVED_HEIGHTS], "%d %f %f %f\n", t->grid_depth, t->spacing, lowest, highest);

    // A flat terrain has no range to scale by; every sample is then 0.
    float scale = highest > lowest ? 1.0f / (highest - lowest) : 0.0f;
    unsigned short* samples = (unsigned short*)xmalloc((int)(vertices * (long)sizeof(unsigned short)));
    for (long i = 0; i < vertices; i++) {
        // Rounding may carry the highest height just past 65535.
        float v = (t->heights[i] - lowest) * scale * 65535.0f + 0.5f;
        samples[i] = (unsigned short)(v >= 65535.0f ? 65535 : (int)v);
    }
    int pictured = write_png_gray16_to_stream(files[SAVED_PICTURE], samples, t->grid_size, t->grid_size);
    free_memory(samples);
    if (!pictured) {
        log_track_message("Can't write '%s'", SAVED_FILE_NAMES[SAVED_PICTURE]);
        for (int i = 0; i < count; i++) {
            discard_stream(files[i]);
            files[i] = nullptr;
        }
        return 0;
    }

    refresh_terrain_shading(t);
    write_shading_file(t, files[SAVED_SHADING], 1);
    write_shading_file(t, files[SAVED_SHADING_X2], 0);
    write_stream(files[SAVED_TILE_MAP], t->tile_map, 1 << (2 * t->grid_depth));
    if (t->decals.items) write_decal_lines(t, files[SAVED_DECALS]);
    return count;
}
