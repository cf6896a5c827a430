/*
 * Turns the track's billboards into an ordered list of indices and draws them as blended quads.
 * order_billboards keys the candidates by depth, drops those at or behind the camera, sorts the
 * rest farthest first and lets batch_billboards pull entries of one texture together;
 * draw_billboards then walks the list up to its end marker. The list and the sort's scratch space
 * share track.billboard_order, while keys and extents sit in two vectors indexed by billboard, not
 * by list position.
 */
#include "render/billboards.h"

#include <GL/gl.h>
#include <math.h>
#include <string.h>

#include "core/memory.h"
#include "render/scene.h"
#include "track/particles.h"
#include "track/track.h"


namespace {

const double KEY_SCALE = 1024.0;
const double KEY_OFFSET = 16777216.0;   // 2^24: keys of a track stay positive

// Per-billboard keys and extents; they grow with the track's billboards and
// are reused every frame.
vector depth_keys;
vector extents;

// Makes room for two lists in one table: the result in front, the sort's scratch behind it.
// order_billboards asks for n + 1, so 7 billboards need 16 entries: 7 for the list, 7 of scratch
// from index 7, and spare room for the end marker. Null when the vector cannot be created or
// grown.
int* get_order_table(int billboard_count) {
    if (!track.billboard_order.items && !create_vector(&track.billboard_order, sizeof(int))) return nullptr;
    while (track.billboard_order.count < 2 * billboard_count) {
        const int zero = 0;
        if (!append_vector(&track.billboard_order, &zero)) return nullptr;
    }
    return (int*)track.billboard_order.items;
}

template <typename T>
T* get_scratch(vector* v, int count) {
    if (!v->items) create_vector(v, sizeof(T));
    const T blank{};
    while (v->count < count)
        if (!append_vector(v, &blank)) return nullptr;
    return (T*)v->items;
}

// Depth in steps of 1/1024 unit: -3.5 gives floor(-3584 + 16777216) = 16773632. The sum is in
// double because a float's 24-bit mantissa would lose the low steps beside the offset. The sort
// reads keys as unsigned, so depths must not fall below -16384.
int get_key(const float back[3], const float point[3], float extra) {
    const double d = (double)back[0] * point[0] + (double)back[1] * point[1] + (double)back[2] * point[2] + extra;
    return (int)floor(d * KEY_SCALE + KEY_OFFSET);
}

float cross_xz(float ax, float az, float ex, float ez) { return ax * ez - az * ex; }

// Compares directions from the camera: the spans overlap when the right edge of each lies to the
// right of the other's left edge. Heights are not looked at, so billboards one above the other
// still count as overlapping; edges that just touch do not.
bool do_extents_overlap(const billboard_extent& u, const billboard_extent& t, const float right[2]) {
    const float u_right_x = u.x + right[0] * u.half_width, u_right_z = u.z + right[1] * u.half_width;
    const float u_left_x = u.x - right[0] * u.half_width, u_left_z = u.z - right[1] * u.half_width;
    const float t_right_x = t.x + right[0] * t.half_width, t_right_z = t.z + right[1] * t.half_width;
    const float t_left_x = t.x - right[0] * t.half_width, t_left_z = t.z - right[1] * t.half_width;
    return cross_xz(u_right_x, u_right_z, t_left_x, t_left_z) < 0 &&
           cross_xz(t_right_x, t_right_z, u_left_x, u_left_z) < 0;
}

}   // namespace

int get_billboard_depth_key(const float back[3], const float point[3]) { return get_key(back, point, 0); }

// Radix sort from the lowest byte to the highest. A pass must keep the order of entries whose
// bytes are equal, or the work of the passes before it is lost.
void sort_billboard_indices(const int* keys, int* list, int* scratch, int count) {
    int* from = list;
    int* to = scratch;
    for (int shift = 0; shift < 32; shift += 8) {
        int starts[256] = {};
        for (int i = 0; i < count; i++) starts[((unsigned)keys[from[i]] >> shift) & 255]++;
        int total = 0;
        // Turns counts into start positions: counts 2, 0, 3 become 0, 2, 2.
        for (int& s : starts) {
            const int n = s;
            s = total;
            total += n;
        }
        for (int i = 0; i < count; i++) to[starts[((unsigned)keys[from[i]] >> shift) & 255]++] = from[i];
        int* t = from;
        from = to;
        to = t;
    }
    // Four passes end where they began.
}

void batch_billboards(int* list, int count, int window, const billboard_extent* extents_of, const float right[2]) {
    if (window <= 1) return;
    // An entry pulled up to k + 1 is the next k, so a run can keep growing. With textures A B C A
    // and k = 0, found is 3; if neither B nor C overlaps the last A, the list becomes A A B C.
    for (int k = 0; k < count; k++) {
        const unsigned int texture = extents_of[list[k]].texture;
        int found = -1;
        for (int j = k + 1; j < k + window && j < count; j++)
            if (extents_of[list[j]].texture == texture) {
                found = j;
                break;
            }
        // Covers both no match (-1) and a match already at k + 1, which needs no move.
        if (found < k + 2) continue;
        const billboard_extent& t = extents_of[list[found]];
        bool blocked = false;
        // The moved entry will be drawn before those it passes, and blending depends on that
        // order, so a single overlap leaves it in place.
        for (int j = k + 1; j < found && !blocked; j++) blocked = do_extents_overlap(extents_of[list[j]], t, right);
        if (blocked) continue;
        const int moved = list[found];
        memmove(&list[k + 2], &list[k + 1], (size_t)(found - k - 1) * sizeof(int));
        list[k + 1] = moved;
    }
}

int order_billboards(const float camera_position[3], const float camera_rotation[9]) {
    const int n = track.billboards.items ? track.billboards.count : 0;
    int* table = get_order_table(n + 1);
    if (!table) return 0;
    int* keys = get_scratch<int>(&depth_keys, n);
    billboard_extent* ext = get_scratch<billboard_extent>(&extents, n);
    if (n == 0 || !keys || !ext) {
        // Leaves an empty list rather than the one of an earlier frame.
        if (table && track.billboard_order.count > 0) table[0] = END_OF_BILLBOARDS;
        return 0;
    }
    const float back[3] = {camera_rotation[2], camera_rotation[5], camera_rotation[8]};
    // The back axis's x-z part turned by a quarter: back (0, 0, 1) gives right (1, 0). It vanishes
    // when the back axis is vertical, and there is then no direction to normalise.
    float right[2] = {camera_rotation[8], -camera_rotation[2]};
    const float right_length = sqrtf(right[0] * right[0] + right[1] * right[1]);
    if (right_length == 0) {
        table[0] = END_OF_BILLBOARDS;
        return 0;
    }
    right[0] /= right_length;
    right[1] /= right_length;
    const int camera_key = get_billboard_depth_key(back, camera_position);
    int kept = 0;
    const billboard* boards = (const billboard*)track.billboards.items;
    for (int i = 0; i < n; i++) {
        const billboard& b = boards[i];
        if (!b.texture || !b.tint[3]) continue;
        // A particle must clear the camera plane by its own width, so that
        // its quad never cuts through the near plane.
        const float extra = i < PARTICLE_POOL_SIZE ? b.width : 0.0f;
        const float p[3] = {b.x, b.y, b.z};
        // extra enters the sort key as well as the test below. A particle 2 wide and 1.5 in front
        // counts as 0.5 behind and is dropped; at 3 in front it is kept, but sorted as if 1 in
        // front.
        keys[i] = get_key(back, p, extra);
        if (keys[i] >= camera_key) continue;
        ext[i] = billboard_extent{b.x - camera_position[0], b.z - camera_position[2], b.width / 2, b.texture};
        table[kept++] = i;
    }
    sort_billboard_indices(keys, table, table + n, kept);
    batch_billboards(table, kept, billboard_lookahead, ext, right);
    table[kept] = END_OF_BILLBOARDS;   // at most the back half's first entry, no longer needed
    return kept;
}

int draw_billboards(const float camera_position[3], const float camera_rotation[9]) {
    const int kept = order_billboards(camera_position, camera_rotation);
    if (kept == 0) return 0;
    float rx = camera_rotation[8], rz = -camera_rotation[2];
    // Not zero here: order_billboards keeps nothing when this same length is zero.
    const float length = sqrtf(rx * rx + rz * rz);
    rx /= length;
    rz /= length;
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Depth is still tested but not written, so a translucent quad does not hide one drawn after
    // it.
    glDepthMask(GL_FALSE);
    const int* table = (const int*)track.billboard_order.items;
    const billboard* boards = (const billboard*)track.billboards.items;
    unsigned int bound = 0;
    bool open = false;
    for (int k = 0; table[k] != END_OF_BILLBOARDS; k++) {
        const billboard& b = boards[table[k]];
        // A texture cannot be bound between glBegin and glEnd, so a change of texture has to close
        // the open batch first.
        if (b.texture != bound || !open) {
            if (open) glEnd();
            glBindTexture(GL_TEXTURE_2D, b.texture);
            bound = b.texture;
            render_statistics.texture_changes++;
            glBegin(GL_QUADS);
            open = true;
        }
        // The quads share one right vector, so they are parallel and stay upright whatever the
        // camera's pitch; b.y is their bottom edge.
        const float hx = rx * b.width / 2, hz = rz * b.width / 2;
        glColor4ub(b.tint[0], b.tint[1], b.tint[2], b.tint[3]);
        glTexCoord2f(0, 1);
        glVertex3f(b.x - hx, b.y, b.z - hz);
        glTexCoord2f(1, 1);
        glVertex3f(b.x + hx, b.y, b.z + hz);
        glTexCoord2f(1, 0);
        glVertex3f(b.x + hx, b.y + b.height, b.z + hz);
        glTexCoord2f(0, 0);
        glVertex3f(b.x - hx, b.y + b.height, b.z - hz);
    }
    if (open) glEnd();
    // glClear obeys the depth mask too: left off, it would keep the depth buffer from being
    // cleared.
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    render_statistics.billboards_drawn = kept;
    return kept;
}

void free_billboard_scratch(void) {
    free_vector(&depth_keys);
    free_vector(&extents);
}
