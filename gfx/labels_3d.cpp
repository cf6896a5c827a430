/*
 * Keeps a list of text labels placed in space, orders those ahead of the camera from far to near,
 * and draws a label as a white speech bubble with black text. Labels are added first, then
 * sort_labels_3d fills the order table, and get_sorted_labels_3d hands out the indices, ended by
 * -1. Labels added after a sort are not in that order until the next one.
 */
#include "gfx/labels_3d.h"

#include "gfx/font.h"

#include <GL/gl.h>
#include <math.h>
#include <string.h>

label_list labels_3d;

static void make_lists(void) {
    // An element size of 0 marks lists not yet created, so the first label sets them up.
    if (!labels_3d.labels.element_size) {
        create_vector(&labels_3d.labels, sizeof(label_3d));
        create_vector(&labels_3d.order, sizeof(int));
    }
}

void add_label_3d(float x, float y, float z, const char* text) {
    make_lists();
    label_3d label;
    label.x = x;
    label.y = y;
    label.z = z;
    label.key = 0;
    size_t length = strlen(text);
    // Longer text is cut to leave room for the terminator.
    if (length > LABEL_TEXT_SIZE - 1)
        length = LABEL_TEXT_SIZE - 1;
    memcpy(label.text, text, length);
    label.text[length] = 0;
    if (!append_vector(&labels_3d.labels, &label))
        return;
    // Two order slots per label give the sort its two halves; the zeros are only placeholders.
    const int zero = 0;
    append_vector(&labels_3d.order, &zero);
    append_vector(&labels_3d.order, &zero);
}

void clear_labels_3d(void) {
    labels_3d.labels.count = 0;
    labels_3d.order.count = 0;
}

void free_labels_3d(void) {
    free_vector(&labels_3d.labels);
    free_vector(&labels_3d.order);
}

int count_labels_3d(void) { return labels_3d.labels.count; }

const label_3d* get_label_3d(int index) {
    return (const label_3d*)get_vector_item(&labels_3d.labels, index);
}

float get_last_label_distance(float x, float y, float z) {
    // An empty list asks for item -1, and a null answer becomes NO_LABEL_DISTANCE.
    const label_3d* last = get_label_3d(labels_3d.labels.count - 1);
    if (!last)
        return NO_LABEL_DISTANCE;
    float dx = x - last->x, dy = y - last->y, dz = z - last->z;
    return sqrtf(dx * dx + dy * dy + dz * dz);
}

// Turns a depth into steps of 1/1024. The offset, 16384 units, keeps keys from going negative down
// to a depth of -16384, as the unsigned byte sort needs; depth -2 gives 16775168.
static int get_depth_key(double depth) { return int(floor(depth * 1024.0 + 16777216.0)); }

void sort_labels_3d(const float camera_position[3], const float camera_rotation[9]) {
    const float* r = camera_rotation;
    float back[3] = {r[2], r[5], r[8]};
    const float* c = camera_position;
    // The 2 taken off drops labels less than about 2 units ahead of the camera, as well as those
    // behind it.
    int camera_key = get_depth_key(double(back[0]) * c[0] + double(back[1]) * c[1] + double(back[2]) * c[2] - 2.0);
    int count = labels_3d.labels.count;
    int* front = (int*)labels_3d.order.items;
    if (!front)
        return;
    int* spare = front + count;
    int listed = 0;
    for (int i = 0; i < count; i++) {
        label_3d* label = (label_3d*)get_vector_item(&labels_3d.labels, i);
        label->key = get_depth_key(double(back[0]) * label->x + double(back[1]) * label->y +
                                   double(back[2]) * label->z);
        if (label->key < camera_key)
            front[listed++] = i;
    }
    // Least significant byte first, a counting sort per byte, back and forth
    // between the two halves of the table; four passes end in the front half.
    int* from = front;
    int* to = spare;
    for (int pass = 0; pass < 4; pass++) {
        // Counts are stored one place up, so that after summing counts[b] is where byte b starts:
        // bytes 2, 0, 2 give start 0 for 0 and 1 for 2. Filling in input order keeps ties in the
        // order of earlier passes, on which the later ones depend.
        int counts[257] = {};
        int shift = 8 * pass;
        for (int i = 0; i < listed; i++)
            counts[((unsigned(get_label_3d(from[i])->key) >> shift) & 255) + 1]++;
        for (int b = 0; b < 256; b++)
            counts[b + 1] += counts[b];
        for (int i = 0; i < listed; i++)
            to[counts[(unsigned(get_label_3d(from[i])->key) >> shift) & 255]++] = from[i];
        int* swap = from;
        from = to;
        to = swap;
    }
    // With at least one label there is room for the end mark, as listed never exceeds count; with
    // none, nothing is written.
    if (listed < 2 * count)
        front[listed] = -1;
}

const int* get_sorted_labels_3d(void) {
    static const int EMPTY[1] = {-1};
    return labels_3d.order.count ? (const int*)labels_3d.order.items : EMPTY;
}

// Draws the text argument, not label->text. Only the matrix is restored here; the disabled GL
// states are not switched back on.
void draw_label_3d(const label_3d* label, const float camera_rotation[9], const char* text) {
    const float* r = camera_rotation;
    float bx = r[2], bz = r[8];
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_ALPHA_TEST);
    glPushMatrix();
    glTranslatef(label->x, label->y, label->z);
    // Column-major: the columns (b.z, 0, -b.x), (0, 1, 0), (b.x, 0, b.z).
    const float yaw[16] = {bz, 0, -bx, 0, 0, 1, 0, 0, bx, 0, bz, 0, 0, 0, 0, 1};
    glMultMatrixf(yaw);
    glScalef(0.5f, 0.5f, 0.5f);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    float w = get_text_width(text);
    int lines = 1;
    for (const char* c = text; *c; c++)
        lines += *c == '\n';
    // Two lines give a top of 3: the bubble spans heights 1 to 3, with its tail reaching down to
    // the label's position at 0.
    float top = float(lines + 1);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_TRIANGLE_FAN);
    glVertex3f(0, 1 + (top - 1) / 2, 0);
    // The last point repeats the first to close the fan around its centre.
    const float rim[8][2] = {{-w / 2, top}, {-w / 2, 1}, {-1, 1}, {0, 0}, {1, 1},
                             {w / 2, 1},    {w / 2, top}, {-w / 2, top}};
    for (int i = 0; i < 8; i++)
        glVertex3f(rim[i][0], rim[i][1], 0);
    glEnd();
    glTranslatef(0, float(lines), 0);
    draw_text_centered(0, 0, 0, 1, -w, w, text);
    glPopMatrix();
}
