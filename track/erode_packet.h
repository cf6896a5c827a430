// The erode packet: a short rut polyline as the clients, the race server and
// the demos carry it. Every client digs the ground from these bytes alone, so
// the encoder measures each step from the point as the reader will rebuild
// it, and both use the same read-back functions below.
//
// A packet of n points (1..64) is 17 + 4(n - 1) bytes, 269 at most. Numbers
// of several bytes are unsigned and little-endian.
//
//   offset  bytes  field
//   0       1      version, 1
//   1       2      box min dx  q = floor((v + 1024) / 2048 * 65535 + 0.5) with
//                              v = clamp(min dx - 1/16, -1024, 1024);
//                              read back as q / 65535 * 2048 - 1024
//   3       2      box min dz  the same with min dz - 1/16
//   5       2      box max dx  the same with max dx + 1/16
//   7       2      box max dz  the same with max dz + 1/16
//   9       3      point 0 x   q = floor(clamp(x, 0, E) / E * 16777215 + 0.5),
//                              E the terrain's extent; read back as E * q / 16777215
//   12      3      point 0 z   the same with z
//   15      1      point 0     bits 2-7 the push code of push x, bits 0-1 level & 3
//   16      1      point 0     bits 2-7 the push code of push z, bits 0-1 (level >> 2) & 3
//   then for each further point i, 4 bytes:
//   +0      1      step x      q = floor((clamp(s, m, M) - m) / (M - m) * 255 + 0.5) with
//                              s = x(i) - x'(i-1) and m, M the box min and max dx as
//                              read back; read back as x'(i) = x'(i-1) + m + (M - m) * q / 255
//   +1      1      step z      the same with z and the box's dz values
//   +2      1      push x and level bits 0-1, as offset 15
//   +3      1      push z and level bits 2-3, as offset 16
//
// The push code of a component p is min(floor(64 * (clamp(p, -1, 1) + 1) / 2), 63),
// read back as clamp(code / 64, 0, 1) * 2 - 1: one of 64 values from -1 to
// 0.96875. A level above 15 (a point of 16 samples) is written as 15. The box
// is widened by 1/16 each way before it is quantised, so that M - m is never 0.
#pragma once

static const int ERODE_PACKET_VERSION = 1;
static const int MAX_RUT_POINTS = 64;
static const int MAX_ERODE_LEVEL = 15;

// One rut point: a polyline point of a wheel's rut and, decoded, one record
// of the erode queue.
struct erode_record {
    float x, z;             // ft on the ground
    float push_x, push_z;   // push vector; decoded, each -1..0.96875
    int   level;            // samples averaged into the point; decoded 0..15
};

struct erode_packet_head {
    unsigned char version;
    unsigned char box_min_dx[2], box_min_dz[2], box_max_dx[2], box_max_dz[2];
    unsigned char x[3], z[3];
    unsigned char push_x, push_z;   // push code << 2 | two level bits
};

struct erode_packet_step {
    unsigned char dx, dz;
    unsigned char push_x, push_z;
};

static_assert(sizeof(erode_packet_head) == 17, "an erode packet's head is 17 bytes");
static_assert(sizeof(erode_packet_step) == 4, "every further point of an erode packet is 4 bytes");
static const int MAX_ERODE_PACKET_BYTES =
    (int)sizeof(erode_packet_head) + (MAX_RUT_POINTS - 1) * (int)sizeof(erode_packet_step);
static_assert(MAX_ERODE_PACKET_BYTES == 269, "a packet of 64 points is 269 bytes");

int   quantise_box_value(float v);                   // 0..65535
float read_box_value(int q);
int   quantise_position(float v, float extent);      // 0..16777215
float read_position(int q, float extent);
int   get_push_code(float p);                        // 0..63
float read_push_code(int code);
int   quantise_step(float s, float m, float M);      // 0..255
float read_step(float previous, int q, float m, float M);

// The rut model of one wheel (sim/tyre_ruts.h): two per rider slot, one per
// wheel; the tyre-rut tic writes them once per tic, so everything is inside
// the record.
struct rut_recorder {
    erode_record points[MAX_RUT_POINTS];   // the polyline of the packet being built
    float box_min_dx, box_min_dz;          // smallest step between points of this packet
    float box_max_dx, box_max_dz;          // largest such step
    int   last_point_tic;                  // race tic of the last point
    int   point_count;                     // 0..64
    float previous_x, previous_z;          // position of the last sample
    float sum_x, sum_z;                    // sums of the samples not yet a point
    float sum_push_x, sum_push_z;
    float travel;                          // ft covered by those samples
    int   sample_count;                    // 0..16
};

// The recorder's points as one packet; the length, 0 without points.
int encode_erode_packet(unsigned char buffer[MAX_ERODE_PACKET_BYTES], const rut_recorder* recorder);

// Walks the records of a packet from outside. Reads only the bytes that the
// length gives, whatever they hold.
struct erode_packet_reader {
    const unsigned char* bytes;
    int   count;            // records in the packet
    int   next;             // record read next
    float extent;           // ft of the terrain the positions are scaled to
    float box[4];           // min dx, min dz, max dx, max dz as read back
    float x, z;             // the point read last
};

// The number of records: 0 when shorter than 17 bytes or of another version.
int  open_erode_packet(erode_packet_reader* reader, const unsigned char* bytes, int length, float extent);
void read_erode_packet_record(erode_packet_reader* reader, erode_record* out);   // next < count
