/*
 * Looks a data name up in a cache first and, on a miss, decodes the file by its first word, with
 * the PNG reader as the fallback. load_texture and load_image share the lookup, the record layout
 * and the word-based readers, but animations and link files are handled by load_texture alone.
 * Both stamp their entries with load_epoch, which purge_textures compares later, so a purge
 * belongs after the new track's loads. A cache with element_size 0 counts as not yet created, and
 * a full purge puts textures and images back in that state.
 */
#include "gfx/textures.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "core/intern.h"
#include "core/message_log.h"
#include "core/start_options.h"
#include "core/stream.h"
#include "gfx/image.h"
#include "gfx/png_image.h"
#include "gfx/texture_create.h"
#include "gfx/textures_local.h"

vector textures;
vector images;
int    load_epoch = 0;

void remove_vector_item(vector* v, int index) {
    if (index < 0 || index >= v->count) return;
    char* items = (char*)v->items;
    size_t size = (size_t)v->element_size;
    // The tail slides down one slot, overlapping itself, hence memmove: removing index 1 of 4
    // moves 4 - 1 - 1 = 2 elements, removing the last moves none. What a pointer element refers to
    // is not freed, so purge_textures frees it first.
    memmove(items + index * size, items + (index + 1) * size, (size_t)(v->count - index - 1) * size);
    v->count--;
}

int is_data_name_from_file(const char* name) {
    if (name[0] == '@' || (name[0] == '!' && name[1] == '@')) return 1;
    char line[1024];
    snprintf(line, sizeof line, "Refused file name '%.900s': not a data name", name);
    log_message(line);
    return 0;
}

// The format must take the number first and the text second, the reverse of the parameter order;
// without text it may use only the number.
static void log_debug(const char* format, const char* text, int number) {
    if (!options.debug_level) return;
    char line[1024];
    if (text) snprintf(line, sizeof line, format, number, text);
    else snprintf(line, sizeof line, format, number);
    log_message(line);
}

static void log_named(const char* format, const char* name) {
    char line[1024];
    snprintf(line, sizeof line, format, name);
    log_message(line);
}

// An exact match anywhere in the cache first, then the first one ignoring
// case that is not another file: on Linux "Mud.png" and "mud.png" can be two
// files, and an entry of the other case must not stand in for the exact one.
template <typename record>
static record* find_cached(vector* cache, const char* name) {
    for (int i = 0; i < cache->count; i++) {
        record* r = *(record**)get_vector_item(cache, i);
        if (!strcmp(r->name, name)) return r;
    }
    for (int i = 0; i < cache->count; i++) {
        record* r = *(record**)get_vector_item(cache, i);
        if (!strcasecmp(r->name, name) && !are_different_files(r->name, name)) {
            log_named("Warning: case mismatch on '%.900s'", name);
            return r;
        }
    }
    return 0;
}

// Record and name share one block, so a single free_memory releases both and the name must not be
// freed alone. Fields not set afterwards stay zero.
template <typename record>
static record* alloc_named_record(const char* name) {
    size_t length = strlen(name);
    record* r = (record*)xmalloc((int)(sizeof(record) + length + 1));
    memset(r, 0, sizeof(record));
    r->name = (char*)(r + 1);
    memcpy(r->name, name, length + 1);
    return r;
}

static void create_texture_caches(void) {
    if (textures.element_size) return;
    create_vector(&textures, sizeof(texture*));
    create_vector(&animated_textures, sizeof(animated_texture*));
    create_vector(&texture_links, sizeof(texture_link));
}

// The closing dot is part of each match: "mud-repeat.png" repeats both ways, "mud-repeat-2.png"
// neither. "-hrepeat." does not also match "-repeat.", because the h stands between the dash and
// the word.
static int get_wrap_flags(const char* name) {
    int flags = 0;
    if (strstr(name, "-hrepeat.")) flags |= TEXTURE_REPEAT_H;
    if (strstr(name, "-vrepeat.")) flags |= TEXTURE_REPEAT_V;
    if (strstr(name, "-repeat.")) flags |= TEXTURE_REPEAT_H | TEXTURE_REPEAT_V;
    return flags;
}

static stream* open_picture(const char* name) {
    stream* s = open_stream(name, "rb");
    if (!s && options.debug_level) log_named("Can't open texture \"%.900s\"", name);
    return s;
}

// The T6/T7 and PPM readers, chosen by the file's first word; each test is
// exact and a reader that fails leaves the later tests to run.
static int read_word_picture(const char* word, stream* s, unsigned char** pixels, int* width, int* height,
                             int* bytes_per_pixel) {
    if (!strcmp(word, "T7") && read_t6t7(word, s, pixels, width, height, 4)) {
        *bytes_per_pixel = 4;
        return 1;
    }
    if (!strcmp(word, "T6") && read_t6t7(word, s, pixels, width, height, 3)) {
        *bytes_per_pixel = 3;
        return 1;
    }
    if ((!strcmp(word, "P3") || !strcmp(word, "P6")) && read_ppm(word, s, pixels, width, height)) {
        *bytes_per_pixel = 3;
        return 1;
    }
    return 0;
}

GLuint load_texture(const char* requested) {
    // With no window there is no GL context to hold a texture, and every
    // texture would come out 0 after its picture was read for nothing.
    if (options.headless) return 0;
    // Taken before any upload, so the difference at the end is what this texture added.
    unsigned memory_at_start = texture_memory;
    create_texture_caches();
    const char* name = requested;
    int levels = options.texture_detail;
    // The "!" is not part of the cache key: "!@a.png" and "@a.png" share one entry, and whichever
    // loads first fixes its detail. Zero levels switches off the forced reduction only; the
    // prediction test can still drop levels.
    if (name[0] == '!') {
        name++;
        levels = 0;
    }
    // A link resolved earlier is replaced by its target before the cache lookup, so the link file
    // is not read again.
    for (int i = 0; i < texture_links.count; i++) {
        texture_link* link = (texture_link*)get_vector_item(&texture_links, i);
        if (!strcmp(link->name, name)) {
            if (link->target) name = link->target;
            break;
        }
    }
    if (texture* cached = find_cached<texture>(&textures, name)) {
        // Epoch 0 entries keep their 0, which exempts them from purge_textures(0). An entry from
        // an older epoch is counted into texture_memory once, on its first use in the new one.
        if (cached->epoch != 0 && cached->epoch != load_epoch) {
            cached->epoch = load_epoch;
            texture_memory += (unsigned)cached->bytes;
        }
        return cached->id;
    }
    stream* s = open_picture(name);
    if (!s) return 0;
    char word[16];
    if (!read_image_word(s, word)) {
        close_stream(s);
        return 0;
    }
    int flags = get_wrap_flags(name);
    GLuint id = 0;
    unsigned char* pixels = 0;
    int width = 0, height = 0, n = 0;
    char* info = 0;
    if (read_word_picture(word, s, &pixels, &width, &height, &n)) {
        id = create_texture_reduced(pixels, width, height, n, levels, flags, name);
        free_memory(pixels);
    } else if (!strcmp(word, "ANIM1")) {
        id = load_animated_texture(s, flags);
        // Its frames were fitted to powers of two: nothing to warn about.
        width = height = 1;
    } else if (!strcmp(word, "LINK")) {
        // No close here, since follow_texture_link closes the stream itself.
        return follow_texture_link(s, name);
    }
    // Reached when no reader took the first word, and also when one did but no texture came of it.
    // read_png opens the picture by name, so the stream is closed first and cleared to keep the
    // later close from running twice.
    if (!id) {
        close_stream(s);
        s = 0;
        if (!read_png(name, &pixels, &width, &height, &n, &info)) return 0;
        // The picture's info text asks for compression, then the option has the last word: 0
        // forbids it, 2 forces it, other values leave the picture's choice.
        if (strstr(info ? info : "", "[compress]")) flags |= TEXTURE_COMPRESS;
        if (options.texture_compression == 0) flags &= ~TEXTURE_COMPRESS;
        if (options.texture_compression == 2) flags |= TEXTURE_COMPRESS;
        id = create_texture_reduced(pixels, width, height, n, levels, flags, name);
        free_memory(pixels);
        if (!id) {
            free_memory(info);
            return 0;
        }
    }
    if (s) close_stream(s);
    if (!is_power_of_two(width) || !is_power_of_two(height)) log_named("Warning: Non power of 2 texture '%.950s'", name);
    texture* record = alloc_named_record<texture>(name);
    record->id = id;
    record->epoch = load_epoch;
    record->bytes = (int)(texture_memory - memory_at_start);
    // The record takes over the info text, and purge_textures frees it with the record.
    record->info = info;
    if (!append_vector(&textures, &record)) {
        free_memory(info);
        free_memory(record);
    }
    return id;
}

int load_image(const char* requested, unsigned char** out_pixels, int* out_width, int* out_height) {
    if (!images.element_size) create_vector(&images, sizeof(image*));
    const char* name = requested;
    int levels = options.texture_detail;
    if (name[0] == '!') {
        name++;
        levels = 0;
    }
    if (image* cached = find_cached<image>(&images, name)) {
        if (cached->epoch != 0 && cached->epoch != load_epoch) cached->epoch = load_epoch;
        *out_pixels = cached->pixels;
        *out_width = cached->width;
        *out_height = cached->height;
        return 1;
    }
    stream* s = open_picture(name);
    if (!s) return 0;
    char word[16];
    unsigned char* pixels = 0;
    int width = 0, height = 0, n = 0;
    // The word is examined only if it could be read. Any failure, including an "ANIM1" or "LINK"
    // file, falls through to the PNG reader.
    int decoded = read_image_word(s, word) && read_word_picture(word, s, &pixels, &width, &height, &n);
    close_stream(s);
    if (!decoded) {
        char* info = 0;
        if (!read_png(name, &pixels, &width, &height, &n, &info)) return 0;
        free_memory(info);
    }
    // Passed by address because fitting may replace the block and change the size. Without a pixel
    // limit only the forced levels drop anything.
    fit_image(&pixels, &width, &height, n, NO_PIXEL_LIMIT, levels);
    // Callers are promised RGBA, so a three-channel chain is widened into a new block and the old
    // one freed.
    if (n == 3) {
        unsigned char* wide = widen_rgb_chain_to_rgba(pixels, width, height);
        free_memory(pixels);
        pixels = wide;
    }
    image* record = alloc_named_record<image>(name);
    record->width = width;
    record->height = height;
    record->pixels = pixels;
    record->epoch = load_epoch;
    // A cache that cannot grow loses the record; the image is still given.
    if (!append_vector(&images, &record)) free_memory(record);
    *out_pixels = pixels;
    *out_width = width;
    *out_height = height;
    return 1;
}

static texture* find_texture_by_id(GLuint id) {
    for (int i = 0; i < textures.count; i++) {
        texture* t = *(texture**)get_vector_item(&textures, i);
        if (t->id == id) return t;
    }
    return 0;
}

int is_texture_cached(GLuint id) { return find_texture_by_id(id) != 0; }

const char* get_texture_name(GLuint id) {
    texture* t = find_texture_by_id(id);
    return t ? t->name : 0;
}

const char* get_texture_info(GLuint id) {
    texture* t = find_texture_by_id(id);
    return t ? t->info : 0;
}

// Compares addresses, not contents, so only a pointer handed out by load_image is found.
const char* get_image_name(const unsigned char* pixels) {
    for (int i = 0; i < images.count; i++) {
        image* m = *(image**)get_vector_item(&images, i);
        if (m->pixels == pixels) return m->name;
    }
    return 0;
}

// With load_epoch 3, entries of epoch 0 and 3 stay and one of epoch 2 goes; a non-zero all keeps
// nothing.
static int is_kept(int all, int epoch) { return !all && (epoch == 0 || epoch == load_epoch); }

void purge_textures(int all) {
    // Walks backwards so that a removal shifts only entries already visited; going forwards would
    // skip the one after each removal.
    for (int i = textures.count - 1; i >= 0; i--) {
        texture* t = *(texture**)get_vector_item(&textures, i);
        if (is_kept(all, t->epoch)) continue;
        log_debug("deleting tid %d (%.900s)", t->name, (int)t->id);
        glDeleteTextures(1, &t->id);
        free_memory(t->info);
        free_memory(t);
        remove_vector_item(&textures, i);
    }
    for (int i = images.count - 1; i >= 0; i--) {
        image* m = *(image**)get_vector_item(&images, i);
        if (is_kept(all, m->epoch)) continue;
        if (options.debug_level) log_named("deleting image %.900s", m->name);
        free_memory(m->pixels);
        free_memory(m);
        remove_vector_item(&images, i);
    }
    // Must follow the texture loop, because an animation is freed once its texture has left the
    // cache.
    purge_animated_textures();
    if (all) {
        free_vector(&textures);
        free_vector(&images);
        free_animation_caches();
        // Zeroing element_size lets a later load create the vectors anew.
        memset(&textures, 0, sizeof textures);
        memset(&images, 0, sizeof images);
    }
}
