/*
 * Measures how far a bike has come along its path by walking back from the point before the stored
 * next index, projecting each onto the bike's forward direction, until one lies behind.
 */
#include "race/robot_state.h"

static const path_point* get_path_point(const rider_slot* slot, int k) {
    int count = slot->robot_path.count;
    // Capping the top first matters: with count 0, k becomes -1 and then 0, never negative.
    if (k > count - 1) k = count - 1;
    if (k < 0) k = 0;
    return (const path_point*)get_vector_item(&slot->robot_path, k);
}

float get_robot_path_position(const rider_slot* slot) {
    int index = get_robot_word(slot, PATH_INDEX_WORD);
    if (index <= 0 || slot->robot_path.count <= 0) return 0;
    const dReal* f = dBodyGetPosition(slot->bodies[FRAME_BODY]);
    const dReal* r = dBodyGetRotation(slot->bodies[FRAME_BODY]);
    // Bikes face -z: forward is the negated third column.
    double fx = -r[2], fy = -r[6], fz = -r[10];
    double ahead = 0;
    int have_ahead = 0;
    int k = index - 1;
    for (; k >= 0; k--) {
        const path_point* p = get_path_point(slot, k);
        double d = (p->x - f[0]) * fx + (p->y - f[1]) * fy + (p->z - f[2]) * fz;
        if (d < 0) {
            if (have_ahead && ahead > 0) {
                // Here d < 0 < ahead, so the divisor is positive: d = -2 and ahead = 6 give t =
                // 0.25.
                double t = -d / (ahead - d);
                if (t < 0) t = 0;
                if (t > 1) t = 1;
                return (float)(k + 1 + t);
            }
            break;
        }
        ahead = d;
        have_ahead = 1;
    }
    return (float)(k + 1);
}
