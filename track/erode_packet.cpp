// Encoding and reading back the erode packet (layout in erode_packet.h).
#include "track/erode_packet.h"

#include "core/math_helpers.h"
#include "track/terrain.h"

#include <math.h>
#include <string.h>

// The negated test sends NaN to 0 along with zero and negative values, and the upper bound is
// applied before the cast, so the conversion to int stays in range.
static int round_down_to_int(float v, int high) {
    float f = floorf(v);
    if (!(f > 0.0f)) return 0;
    return f > (float)high ? high : (int)f;
}

// One step is 2048 / 65535, about 1/32. For example 0 gives 32767.5 + 0.5 = 32768, which reads
// back as about 0.0156.
int quantise_box_value(float v) {
    v = clamp_float_nan_low(v, -1024.0f, 1024.0f);
    return round_down_to_int((v + 1024.0f) / 2048.0f * 65535.0f + 0.5f, 65535);
}

float read_box_value(int q) { return (float)q / 65535.0f * 2048.0f - 1024.0f; }

// In double: a float has just the 24 bits of the field and would round twice.
int quantise_position(float v, float extent) {
    if (!(extent > 0.0f)) return 0;
    double q = floor((double)clamp_float_nan_low(v, 0.0f, extent) / extent * 16777215.0 + 0.5);
    return q > 16777215.0 ? 16777215 : (int)q;
}

float read_position(int q, float extent) { return extent * (float)q / 16777215.0f; }

// No push survives exactly: 0 gives code 32, which reads back as 0. A full push of 1 gives 64, is
// held to 63 and reads back as 0.96875.
int get_push_code(float p) {
    float f = (clamp_float_nan_low(p, -1.0f, 1.0f) + 1.0f) / 2.0f;
    return round_down_to_int(64.0f * f, 63);
}

float read_push_code(int code) { return clamp_float_nan_low((float)code / 64.0f, 0.0f, 1.0f) * 2.0f - 1.0f; }

// A step outside m..M is sent as the nearest edge. With m = -1 and M = 3, a step of 0 gives 0.25 *
// 255 + 0.5 = 64.25, so 64.
int quantise_step(float s, float m, float M) {
    if (!(M > m)) return 0;
    return round_down_to_int((clamp_float_nan_low(s, m, M) - m) / (M - m) * 255.0f + 0.5f, 255);
}

// The encoder and the reader both rebuild points through this one expression. Changing its
// arithmetic on one side alone would make their points drift apart.
float read_step(float previous, int q, float m, float M) { return previous + m + (M - m) * (float)q / 255.0f; }

static void put_u16(unsigned char* p, int v) {
    p[0] = (unsigned char)(v & 0xff);
    p[1] = (unsigned char)(v >> 8 & 0xff);
}

static void put_u24(unsigned char* p, int v) {
    p[0] = (unsigned char)(v & 0xff);
    p[1] = (unsigned char)(v >> 8 & 0xff);
    p[2] = (unsigned char)(v >> 16 & 0xff);
}

static int get_u16(const unsigned char* p) { return p[0] | p[1] << 8; }
static int get_u24(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16; }

// The level's four bits are shared between the two bytes, below the six-bit push codes. Push (0,
// 1) at level 13 gives 32 << 2 | 1 = 129 and 63 << 2 | 3 = 255.
static void put_push(unsigned char* push_x, unsigned char* push_z, const erode_record* point) {
    int level = point->level > MAX_ERODE_LEVEL ? MAX_ERODE_LEVEL : point->level < 0 ? 0 : point->level;
    *push_x = (unsigned char)(get_push_code(point->push_x) << 2 | (level & 3));
    *push_z = (unsigned char)(get_push_code(point->push_z) << 2 | (level >> 2 & 3));
}

static void read_push(erode_record* out, unsigned char push_x, unsigned char push_z) {
    out->push_x = read_push_code(push_x >> 2);
    out->push_z = read_push_code(push_z >> 2);
    out->level = (push_x & 3) | (push_z & 3) << 2;
}

// Needs the terrain's extent, and the reader must be opened with the same one or the positions
// scale differently. Points after the 64th are left out.
int encode_erode_packet(unsigned char buffer[MAX_ERODE_PACKET_BYTES], const rut_recorder* recorder) {
    int count = recorder->point_count;
    if (count <= 0) return 0;
    if (count > MAX_RUT_POINTS) count = MAX_RUT_POINTS;
    float extent = terrain_ptr->extent;
    erode_packet_head head;
    head.version = (unsigned char)ERODE_PACKET_VERSION;
    // Quantising moves an edge by at most about 1/64, so the margin of 1/16 still leaves the
    // recorder's smallest and largest steps inside the box, as long as the edges lie within
    // -1024..1024.
    int box[4] = {
        quantise_box_value(recorder->box_min_dx - 0.0625f), quantise_box_value(recorder->box_min_dz - 0.0625f),
        quantise_box_value(recorder->box_max_dx + 0.0625f), quantise_box_value(recorder->box_max_dz + 0.0625f),
    };
    put_u16(head.box_min_dx, box[0]);
    put_u16(head.box_min_dz, box[1]);
    put_u16(head.box_max_dx, box[2]);
    put_u16(head.box_max_dz, box[3]);
    // The steps are scaled by the box as read back, because those rounded edges are what the
    // reader has.
    float min_dx = read_box_value(box[0]), min_dz = read_box_value(box[1]);
    float max_dx = read_box_value(box[2]), max_dz = read_box_value(box[3]);
    const erode_record* first = &recorder->points[0];
    int qx = quantise_position(first->x, extent), qz = quantise_position(first->z, extent);
    put_u24(head.x, qx);
    put_u24(head.z, qz);
    put_push(&head.push_x, &head.push_z, first);
    memcpy(buffer, &head, sizeof head);
    // Each step is measured from the point as the reader rebuilds it, so
    // the rounding never adds up along the rut.
    float x = read_position(qx, extent), z = read_position(qz, extent);
    unsigned char* out = buffer + sizeof head;
    for (int i = 1; i < count; i++) {
        const erode_record* point = &recorder->points[i];
        erode_packet_step step;
        int sx = quantise_step(point->x - x, min_dx, max_dx);
        int sz = quantise_step(point->z - z, min_dz, max_dz);
        step.dx = (unsigned char)sx;
        step.dz = (unsigned char)sz;
        // Moves to the rebuilt point, not to point->x. With a box of -1..3, a step of 0 lands
        // about 0.004 too far, and the next step is measured from there and makes up for it.
        x = read_step(x, sx, min_dx, max_dx);
        z = read_step(z, sz, min_dz, max_dz);
        put_push(&step.push_x, &step.push_z, point);
        memcpy(out, &step, sizeof step);
        out += sizeof step;
    }
    return (int)(out - buffer);
}

// The bytes are not copied, so they must outlive the reader. A failed open leaves count at 0, and
// reading then does nothing. Trailing bytes too few for a step are dropped: length 23 gives (23 -
// 17) / 4 + 1 = 2 records.
int open_erode_packet(erode_packet_reader* reader, const unsigned char* bytes, int length, float extent) {
    memset(reader, 0, sizeof *reader);
    // The length is tested before the version byte, so an empty packet is never read.
    if (!bytes || length < (int)sizeof(erode_packet_head) || bytes[0] != ERODE_PACKET_VERSION) return 0;
    reader->bytes = bytes;
    reader->count = (length - (int)sizeof(erode_packet_head)) / (int)sizeof(erode_packet_step) + 1;
    reader->extent = extent;
    const erode_packet_head* head = (const erode_packet_head*)bytes;
    reader->box[0] = read_box_value(get_u16(head->box_min_dx));
    reader->box[1] = read_box_value(get_u16(head->box_min_dz));
    reader->box[2] = read_box_value(get_u16(head->box_max_dx));
    reader->box[3] = read_box_value(get_u16(head->box_max_dz));
    return reader->count;
}

// Records can only be read in order, since each step is added to the point kept in the reader.
// Past the last record, out is left as it was.
void read_erode_packet_record(erode_packet_reader* reader, erode_record* out) {
    if (reader->next >= reader->count) return;
    if (reader->next == 0) {
        const erode_packet_head* head = (const erode_packet_head*)reader->bytes;
        reader->x = read_position(get_u24(head->x), reader->extent);
        reader->z = read_position(get_u24(head->z), reader->extent);
        read_push(out, head->push_x, head->push_z);
    } else {
        // The packet structs consist of bytes alone, so they can be laid over the buffer at any
        // address.
        const erode_packet_step* step =
            (const erode_packet_step*)(reader->bytes + sizeof(erode_packet_head)) + (reader->next - 1);
        reader->x = read_step(reader->x, step->dx, reader->box[0], reader->box[2]);
        reader->z = read_step(reader->z, step->dz, reader->box[1], reader->box[3]);
        read_push(out, step->push_x, step->push_z);
    }
    out->x = reader->x;
    out->z = reader->z;
    reader->next++;
}
