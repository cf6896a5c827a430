/*
 * Draws the menu widgets and turns keys and mouse clicks into changes of the settings behind them.
 * A layout gives a pen that mirrors the GL transform in window pixels; each widget drawn at it
 * records its rectangle, and the key handlers test the mouse against that rectangle later. Drawing
 * therefore has to come before mouse input, and pen and transform have to move together. Mouse
 * buttons arrive as key codes, compared with the table that bind_ui_keys fills. One type-ahead
 * buffer serves all choice widgets.
 */
#include "render/widgets.h"

#include "core/setting_rows.h"
#include "gfx/font.h"
#include "platform/korl_input.h"

#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

int window_width, window_height;
int mouse_x, mouse_y;

// Filled by bind_ui_keys, which has to run before the handlers below can recognise these keys.
ui_key_codes     ui_keys;
// Shared by all choices: its choice pointer names the one the letters belong to, and a key sent to
// another choice empties it.
type_ahead_state type_ahead;

const rgba_colour odd_row_box_colour = {0.2f, 0.2f, 0.2f, 0.25f};
const rgba_colour odd_row_text_colour = {0.9f, 0.9f, 0.9f, 0.8f};
const rgba_colour even_row_box_colour = {0.3f, 0.3f, 0.3f, 0.25f};
const rgba_colour even_row_text_colour = {0.9f, 0.9f, 0.9f, 0.8f};
const rgba_colour normal_box_colour = {0.5f, 0.5f, 0.5f, 0.25f};
const rgba_colour normal_text_colour = {0.9f, 0.9f, 0.9f, 0.8f};
const rgba_colour highlight_box_colour = {0.9f, 0.9f, 0.9f, 0.8f};
const rgba_colour highlight_text_colour = {0.0f, 0.0f, 0.0f, 1.0f};
const rgba_colour label_box_colour = {0.0f, 1.0f, 0.0f, 0.3f};
const rgba_colour label_text_colour = {0.9f, 0.9f, 0.9f, 0.8f};
const rgba_colour label_highlight_box_colour = {0.0f, 1.0f, 0.0f, 0.8f};
const rgba_colour label_highlight_text_colour = {0.9f, 0.9f, 0.9f, 1.0f};
const rgba_colour caption_box_colour = {0.0f, 0.0f, 0.0f, 0.25f};
const rgba_colour caption_text_colour = {0.9f, 0.9f, 0.9f, 1.0f};
const rgba_colour available_box_colour = {0.0f, 1.0f, 0.0f, 0.5f};
const rgba_colour available_text_colour = {0.9f, 0.9f, 0.9f, 1.0f};
const rgba_colour unavailable_box_colour = {1.0f, 0.0f, 0.0f, 0.5f};
const rgba_colour unavailable_text_colour = {0.0f, 0.0f, 0.0f, 1.0f};
const rgba_colour backdrop_colour = {0.2f, 0.2f, 0.2f, 0.5f};

static const int   MOUSE_BAR_SLACK = 15;          // pixels beside a slider's bar that still set it
static const float SLIDER_VALUE_FLOOR = 1000.0f;  // value boxes are at least as wide as "1000.00"
// ANSI escape sequences, 31 for red and 0 to reset, set round the typed letters by
// format_choice_text.
static const char  MARK_START[] = "\033[31m";
static const char  MARK_END[] = "\033[0m";

// ---- layout ----

menu_frame get_menu_frame(float hx, float hy, int width, int height, int rows, float start_x, float start_y) {
    menu_frame f;
    float r = float(rows);
    if (hx / hy > 4.0f / 3.0f) {
        // Wider than 4:3: the full height, centred across.
        f.origin[0] = -(4.0f / 3.0f) * hy;
        f.origin[1] = hy;
        f.scale = 2.0f * hy / r;
        // The side margin turned into cells. For half extents 2 and 1, a 1600 by 800 window and 20
        // rows, it is 6.67 cells of 40 pixels, or 267 pixels, which leaves 1067 for the 4:3 area.
        f.pen.x = start_x + (hx - (4.0f / 3.0f) * hy) * r / (2.0f * hy);
        f.pen.y = start_y;
        f.pen.cell_x = float(height) / r;
    } else {
        // 4:3 or narrower: the full width, three quarters of it high, centred down.
        f.origin[0] = -hx;
        f.origin[1] = 0.75f * hx;
        f.scale = 1.5f * hx / r;
        f.pen.x = start_x;
        // The top margin in cells, negative because y grows upward. A square 800 pixel window with
        // 20 rows has cells of 30 pixels and a margin of 3.33 cells, or 100 pixels above an area
        // 600 high.
        f.pen.y = start_y - (hy - 0.75f * hx) * r / (1.5f * hx);
        f.pen.cell_x = 0.75f * float(width) / r;
    }
    f.origin[2] = -1.0f;
    // Cells are square; the sign turns the pen's upward y into window pixels counted downward, as
    // the mouse has them.
    f.pen.cell_y = -f.pen.cell_x;
    return f;
}

ui_pen begin_menu_layout(int rows, float start_x, float start_y) {
    menu_frame f = get_menu_frame(view_half_width, view_half_height, window_width, window_height, rows, start_x,
                                  start_y);
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(f.origin[0], f.origin[1], f.origin[2]);
    glScalef(f.scale, f.scale, f.scale);
    // Follows the scale, so it moves in cells; the pen already includes the same start offset.
    glTranslatef(start_x, start_y, 0.0f);
    return f.pen;
}

// Call it with the layout's own matrix on top. Inside a further push, the pop would undo the
// drawing's move but not the pen's.
void move_pen(ui_pen* pen, float dx, float dy) {
    glTranslatef(dx, dy, 0.0f);
    pen->x += dx;
    pen->y += dy;
}

widget_rect get_widget_rect(const ui_pen* pen, float width) {
    widget_rect r;
    r.x0 = int(pen->x * pen->cell_x);
    // The pen is at the row's bottom, so the top edge is one cell up. A pen at (2, -3) with 40
    // pixel cells and width 5 gives x 80..280 and y 80..120.
    r.y0 = int((pen->y + 1.0f) * pen->cell_y);
    r.x1 = int((pen->x + width) * pen->cell_x);
    r.y1 = int(pen->y * pen->cell_y);
    return r;
}

void clear_widget_rect(widget_rect* rect) {
    // An empty rectangle: mouse_in_rect compares strictly, so no mouse position falls inside it.
    rect->x0 = rect->y0 = rect->x1 = rect->y1 = -1;
}

void bind_ui_keys(korl_window* window) {
    struct named_key {
        int*        code;
        const char* name;
    };
    ui_key_codes& k = ui_keys;
    // Pairs each field with the name to look up; a key added to ui_key_codes needs an entry here
    // to get its code.
    const named_key keys[] = {
        {&k.up, "up"},           {&k.down, "down"},
        {&k.left, "left"},       {&k.right, "right"},
        {&k.enter, "enter"},     {&k.keypad_enter, "keypad enter"},
        {&k.esc, "esc"},         {&k.pause, "pause"},
        {&k.cursor_left, "cursor-left"}, {&k.cursor_right, "cursor-right"},
        {&k.page_up, "page up"}, {&k.page_down, "page down"},
        {&k.close, "close"},
    };
    for (const named_key& key : keys) {
        int code = 0;
        // A name that does not resolve must match no event at all.
        *key.code = korl_get_key_code(window, &code, key.name) ? code : -1;
    }
}

// ---- drawing ----

static void draw_box_frame(const rgba_colour& box, float width) {
    const float b = WIDGET_BORDER;
    // The border bars and then the whole area, so the border shows darker.
    fill_rect(box, -b, 1.0f, width + b, 1.0f + b);
    fill_rect(box, -b, -b, width + b, 0.0f);
    fill_rect(box, -b, 0.0f, 0.0f, 1.0f);
    fill_rect(box, width, 0.0f, width + b, 1.0f);
    // Blending this over the bars doubles the cover at the border: with alpha 0.25 it hides 1 -
    // 0.75 * 0.75 = 0.44 of the background, the inside 0.25.
    fill_rect(box, -b, -b, width + b, 1.0f + b);
}

// Where the current origin lands in the window, and how far one unit along
// x and along y moves it there; 0 when the transform puts it nowhere.
static int find_origin_pixel(float pixel[2], float per_unit[2]) {
    GLfloat mv[16], pr[16];
    GLint viewport[4] = {0, 0, 0, 0};
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    glGetFloatv(GL_PROJECTION_MATRIX, pr);
    glGetIntegerv(GL_VIEWPORT, viewport);
    float at[3][2];
    // Projects the origin, then the points one unit along x and along y, through the current
    // matrices and viewport.
    for (int k = 0; k < 3; k++) {
        const float p[4] = {k == 1 ? 1.0f : 0.0f, k == 2 ? 1.0f : 0.0f, 0.0f, 1.0f};
        float eye[4], clip[4];
        // OpenGL returns its matrices by columns, so the elements of a row lie four apart.
        for (int r = 0; r < 4; r++) eye[r] = mv[r] * p[0] + mv[4 + r] * p[1] + mv[8 + r] * p[2] + mv[12 + r] * p[3];
        for (int r = 0; r < 4; r++)
            clip[r] = pr[r] * eye[0] + pr[4 + r] * eye[1] + pr[8 + r] * eye[2] + pr[12 + r] * eye[3];
        // Guards the division by w; written as a negated test so that a NaN is refused too.
        if (!(fabsf(clip[3]) > 1e-12f)) return 0;
        at[k][0] = float(viewport[0]) + (clip[0] / clip[3] + 1.0f) * 0.5f * float(viewport[2]);
        at[k][1] = float(viewport[1]) + (clip[1] / clip[3] + 1.0f) * 0.5f * float(viewport[3]);
    }
    pixel[0] = at[0][0];
    pixel[1] = at[0][1];
    // Takes x from the x step and y from the y step alone, which suits layouts that move and scale
    // but do not rotate.
    per_unit[0] = at[1][0] - at[0][0];
    per_unit[1] = at[2][1] - at[0][1];
    return isfinite(pixel[0]) && isfinite(pixel[1]) && fabsf(per_unit[0]) > 1e-6f && fabsf(per_unit[1]) > 1e-6f;
}

// Text starts on a whole pixel: the font's picture, halved or not for the
// row's size, then meets the pixels dot for dot, where a glyph half a pixel
// off would be shared out between two pixels and show faint and blurred.
static void draw_text_at(const char* text, const rgba_colour& colour, float x) {
    glPushMatrix();
    glTranslatef(x, 0.0f, 0.0f);
    float pixel[2], per_unit[2];
    // An origin at pixel 100.3 with 40 pixels per unit moves by -0.3 / 40 of a unit to reach 100.
    // If it cannot be projected, the text is drawn where it is.
    if (find_origin_pixel(pixel, per_unit))
        glTranslatef((floorf(pixel[0] + 0.5f) - pixel[0]) / per_unit[0],
                     (floorf(pixel[1] + 0.5f) - pixel[1]) / per_unit[1], 0.0f);
    draw_text_rgba(colour.red, colour.green, colour.blue, colour.alpha, text);
    glPopMatrix();
}

void draw_text_box(const char* text, const rgba_colour& text_colour, const rgba_colour& box_colour, float width,
                   float align) {
    float t = get_text_width(text);
    // The box grows to fit long text, which keeps the spare room from going negative. Align shares
    // that room out: width 10, text 4 and align 0.5 start the text at 3.
    float box = width > t ? width : t;
    draw_box_frame(box_colour, box);
    draw_text_at(text, text_colour, (box - t) * align);
}

// Runs the drawing with the origin moved right by dx cells.
static void shift_right(float dx) {
    // The pen stays where it was, so pixel positions inside the shift must add the offset
    // themselves. Pair it with shift_back.
    glPushMatrix();
    glTranslatef(dx, 0.0f, 0.0f);
}

static void shift_back(void) {
    glPopMatrix();
}

void draw_label_widget(button_widget* button, const ui_pen* pen, float width, float align,
                       const rgba_colour& text_colour, const rgba_colour& box_colour) {
    // Recorded on each draw, so a click is tested against the place where the widget was last
    // shown.
    button->rect = get_widget_rect(pen, width);
    draw_text_box(button->label ? button->label : "", text_colour, box_colour, width, align);
}

void draw_button(button_widget* button, int highlighted, const ui_pen* pen, float width, float align) {
    draw_label_widget(button, pen, width, align, highlighted ? highlight_text_colour : normal_text_colour,
                      highlighted ? highlight_box_colour : normal_box_colour);
}

void draw_list_row(list_row* row, int highlighted, const ui_pen* pen, float width, float align, int row_number) {
    if (highlighted)
        draw_label_widget(row, pen, width, align, highlight_text_colour, highlight_box_colour);
    else if (row_number % 2 != 0)
        draw_label_widget(row, pen, width, align, odd_row_text_colour, odd_row_box_colour);
    else
        draw_label_widget(row, pen, width, align, even_row_text_colour, even_row_box_colour);
}

// Gives an empty string for an index out of range or a null option, so callers can pass a
// selection of -1.
static const char* get_option_text(const setting_choice* choice, int index) {
    if (index < 0 || index >= choice->option_count || !choice->options[index])
        return "";
    return choice->options[index];
}

// Where needle starts in text, letters compared without case, searching
// from the right when from_right; -1 when it does not occur.
static int find_text_ignoring_case(const char* text, const char* needle, int from_right) {
    int n = int(strlen(text)), m = int(strlen(needle));
    if (m > n)
        return -1;
    // For "an" in "banana" the search finds 1 from the left and 3 from the right. An empty needle
    // matches at the first place tried.
    for (int k = 0; k <= n - m; k++) {
        int at = from_right ? n - m - k : k;
        if (!strncasecmp(text + at, needle, size_t(m)))
            return at;
    }
    return -1;
}

// True for any option while nothing has been typed, which lets the key that looks for the next
// match step one by one.
static int option_holds(const setting_choice* choice, int index, const char* typed) {
    return find_text_ignoring_case(get_option_text(choice, index), typed, 0) >= 0;
}

void format_choice_text(const setting_choice* choice, char* out, int size) {
    const char* option = get_option_text(choice, choice->selected);
    int at = -1;
    if (type_ahead.choice == choice && type_ahead.text[0])
        at = find_text_ignoring_case(option, type_ahead.text, 1);
    if (at < 0) {
        snprintf(out, size_t(size), "%s", option);
        return;
    }
    // The marked part shows the letters as typed, not as the option spells them: "AN" typed on
    // "Banana" gives "Ban", a red "AN" and "a". Text too long for the buffer is cut off.
    snprintf(out, size_t(size), "%.*s%s%s%s%s", at, option, MARK_START, type_ahead.text, MARK_END,
             option + at + strlen(type_ahead.text));
}

void draw_choice(choice_widget* choice, int highlighted, const ui_pen* pen, float width, float align,
                 float split) {
    const float b = WIDGET_BORDER;
    // Spans caption and value together, so a click on the caption works the choice as well.
    choice->rect = get_widget_rect(pen, width);
    draw_text_box(choice->choice->label, caption_text_colour, caption_box_colour, width * split - b, align);
    char shown[WIDGET_TEXT_SIZE];
    format_choice_text(choice->choice, shown, sizeof shown);
    // The caption ends one border before the split and the value starts one after it, leaving room
    // for both frames.
    shift_right(width * split + b);
    draw_text_box(shown, highlighted ? highlight_text_colour : normal_text_colour,
                  highlighted ? highlight_box_colour : normal_box_colour, width * (1.0f - split) - b, align);
    shift_back();
}

float get_slider_fill(const setting_slider* slider) {
    double range = slider->maximum - slider->minimum;
    // A slider whose range is empty (or reversed) has nothing to fill.
    if (!(range > 0.0))
        return 0.0f;
    // From 50 to 150, a value of 75 fills 0.25 of the bar; values outside the range clamp to an
    // empty or full one.
    double f = (slider->value - slider->minimum) / range;
    return float(f < 0.0 ? 0.0 : f > 1.0 ? 1.0 : f);
}

void draw_slider(slider_widget* widget, int highlighted, const ui_pen* pen, float width, float align,
                 float split) {
    const float b = WIDGET_BORDER;
    const setting_slider* s = widget->slider;
    char text[64];
    // The value column is sized by the maximum, not the current value, so it does not change width
    // while the slider moves.
    snprintf(text, sizeof text, "%.2f", s->maximum > SLIDER_VALUE_FLOOR ? s->maximum : double(SLIDER_VALUE_FLOOR));
    float v = get_text_width(text);
    widget->rect = get_widget_rect(pen, width);
    draw_text_box(s->label, caption_text_colour, caption_box_colour, width * split - v - 3.0f * b, align);

    snprintf(text, sizeof text, "%.2f", s->value);
    shift_right(width * split - v - b);
    draw_text_box(text, caption_text_colour, caption_box_colour, v, 1.0f);
    shift_back();

    float bar = width * split + b;
    // handle_slider_key turns mouse positions back into values with these two ends, so they must
    // match the bar drawn below.
    widget->bar_start_x = int((pen->x + bar) * pen->cell_x);
    widget->bar_end_x = int((pen->x + width) * pen->cell_x);
    shift_right(bar);
    draw_box_frame(highlighted ? highlight_box_colour : normal_box_colour, width - bar);
    fill_rect(highlighted ? highlight_text_colour : normal_text_colour, 0.0f, 0.0f,
              (width - bar) * get_slider_fill(s), 1.0f);
    shift_back();
}

// The width of the text's first count characters.
static float get_prefix_width(const char* text, int count) {
    char prefix[WIDGET_TEXT_SIZE];
    // Cuts the text at count characters, or at the buffer's size if that comes first.
    snprintf(prefix, sizeof prefix, "%.*s", count, text);
    return get_text_width(prefix);
}

void draw_text_cursor(const text_widget* field, float red, float green, float blue, int position) {
    const char* text = field->field->text;
    int length = int(strlen(text));
    // A position equal to the length is allowed: the cursor then stands after the text, as wide as
    // a space.
    if (position < 0 || position > length)
        return;
    float x = get_prefix_width(text, position);
    char here[2] = {position < length ? text[position] : ' ', 0};
    float w = get_text_width(here);
    // The block is opaque and would cover the letter, so draw_text_field draws it before the text.
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glColor4f(red, green, blue, 1.0f);
    glBegin(GL_QUADS);
    glVertex2f(x, 0.0f);
    glVertex2f(x + w, 0.0f);
    glVertex2f(x + w, 1.0f);
    glVertex2f(x, 1.0f);
    glEnd();
}

void draw_text_field(text_widget* field, int highlighted, const ui_pen* pen, float width, float align,
                     float split) {
    const float b = WIDGET_BORDER;
    field->rect = get_widget_rect(pen, width);
    draw_text_box(field->field->label, caption_text_colour, caption_box_colour, width * split - b, align);
    shift_right(width * split + b);
    draw_box_frame(highlighted ? highlight_box_colour : normal_box_colour, width * (1.0f - split) - b);
    if (highlighted)
        draw_text_cursor(field, 0.5f, 0.5f, 0.5f, field->cursor);
    draw_text_at(field->field->text, highlighted ? highlight_text_colour : normal_text_colour, 0.0f);
    shift_back();
}

// ---- input ----

int mouse_in_rect(const widget_rect* rect) {
    // Edges do not count, so two rows that share an edge can never both claim the mouse.
    return rect->x0 < mouse_x && mouse_x < rect->x1 && rect->y0 < mouse_y && mouse_y < rect->y1;
}

int find_widget_under_mouse(widget_rect* const* list) {
    // The list ends with a null pointer; where rectangles overlap, the earliest in the list wins,
    // and a null list finds nothing.
    for (int i = 0; list && list[i]; i++)
        if (mouse_in_rect(list[i]))
            return i;
    return -1;
}

static int is_enter_key(int key) {
    return key == ui_keys.enter || key == ui_keys.keypad_enter;
}

int is_widget_activated(const widget_rect* rect, int key) {
    // These keys carry no position and ignore the rectangle, so the caller has to send them to the
    // selected widget alone.
    if (is_enter_key(key) || key == ' ')
        return 1;
    return key == ui_keys.cursor_left && mouse_in_rect(rect);
}

static int is_printable(int key) {
    return key >= 32 && key <= 126;
}

static int wrap_index(int index, int count) {
    // The remainder keeps the sign of the index: -1 with count 5 stays -1 and becomes 4. The count
    // must not be 0.
    index %= count;
    return index < 0 ? index + count : index;
}

void handle_choice_key(choice_widget* widget, int key) {
    setting_choice* c = widget->choice;
    if (type_ahead.choice != c) {
        type_ahead.choice = c;
        type_ahead.text[0] = 0;
    }
    int n = c->option_count;
    // Returns before wrap_index could divide by a count of zero.
    if (n < 1)
        return;
    int index = c->selected < 0 ? 0 : c->selected;
    char* typed = type_ahead.text;
    if (key == 8) {
        typed[0] = 0;
    } else if (key == 9) {
        index = wrap_index(index + 1, n);
        // Goes on to the next option holding the typed letters. If just the current one does, the
        // walk comes round to it again; the tries limit ends the loop when none does.
        for (int tries = 0; tries < n && !option_holds(c, index, typed); tries++)
            index = wrap_index(index + 1, n);
        c->selected = index;
    } else if (is_printable(key)) {
        int length = int(strlen(typed));
        if (length >= TYPE_AHEAD_SIZE - 1)
            return;
        typed[length] = char(key);
        typed[length + 1] = 0;
        // The selection stays while it still matches. With Apple, Banana and Cherry, typing "a"
        // keeps Apple and a following "n" moves on to Banana.
        if (option_holds(c, index, typed))
            return;
        for (int k = 1; k < n; k++) {
            int next = wrap_index(index + k, n);
            if (option_holds(c, next, typed)) {
                c->selected = next;
                return;
            }
        }
        typed[length] = 0;   // nothing holds it: as if it had not been typed
    } else if (is_enter_key(key) || key == ui_keys.right ||
               (key == ui_keys.cursor_left && mouse_in_rect(&widget->rect))) {
        // Stepping by hand ends the search, so the new option is not marked with old letters.
        typed[0] = 0;
        c->selected = wrap_index(index + 1, n);
    } else if (key == ui_keys.left) {
        typed[0] = 0;
        c->selected = wrap_index(index - 1, n);
    }
}

void handle_slider_key(slider_widget* widget, int key) {
    setting_slider* s = widget->slider;
    double value;
    if (key == ui_keys.left) {
        value = s->value - s->step;
    } else if (key == ui_keys.right) {
        value = s->value + s->step;
    } else if ((key == ui_keys.cursor_left || key == MOUSE_DRAG_KEY) && mouse_in_rect(&widget->rect) &&
               mouse_x >= widget->bar_start_x - MOUSE_BAR_SLACK && mouse_x <= widget->bar_end_x + MOUSE_BAR_SLACK) {
        int bar = widget->bar_end_x - widget->bar_start_x;
        // A bar of no width (a slider drawn too narrow) still answers with its minimum.
        double fraction = bar > 0 ? double(mouse_x - widget->bar_start_x) / double(bar) : 0.0;
        double range = s->maximum - s->minimum;
        // Rounds to the nearest step counted from the minimum. With 0..100, step 5 and a bar from
        // pixel 200 to 400, the mouse at 273 gives 36.5 and so 35.
        if (s->step > 0.0)
            value = s->minimum + s->step * floor(fraction * range / s->step + 0.5);
        else
            value = s->minimum + fraction * range;
    } else {
        return;
    }
    // The slack beside the bar and the arrow steps can both overshoot the range, so all values
    // pass through this clamp.
    float v = float(value), lo = float(s->minimum), hi = float(s->maximum);
    if (v > hi)
        v = hi;
    if (v < lo)
        v = lo;
    s->value = v;
}

void handle_text_key(text_widget* widget, int key) {
    char* text = widget->field->text;
    int max = widget->field->max_length;
    // Leaves one character for the terminating zero, whatever maximum the field asks for.
    if (max > SETTING_TEXT_SIZE - 1)
        max = SETTING_TEXT_SIZE - 1;
    int length = int(strlen(text));
    // The text may have changed under the field (history, a console command).
    if (widget->cursor > length)
        widget->cursor = length;
    if (widget->cursor < 0)
        widget->cursor = 0;
    int& cursor = widget->cursor;
    if (key == ui_keys.left) {
        if (cursor > 0)
            cursor--;
    } else if (key == ui_keys.right) {
        if (cursor < length)
            cursor++;
    } else if (key == 8) {
        if (cursor > 0) {
            cursor--;
            // The cursor has already stepped back, so this count takes the terminator along: in
            // "abcd" with the cursor moved from 2 to 1, three bytes move and "acd" remains.
            memmove(text + cursor, text + cursor + 1, size_t(length - cursor));
        }
    } else if (key == 127) {
        if (cursor < length)
            memmove(text + cursor, text + cursor + 1, size_t(length - cursor));
    } else if (is_printable(key) && cursor < max) {
        if (widget->insert == 1) {
            // Inserting into a full field drops its last character: with a maximum of 5, X typed
            // at 1 in "abcde" gives "aXbcd". In a shorter text the terminator moves along.
            memmove(text + cursor + 1, text + cursor, size_t(max - 1 - cursor));
            text[max] = 0;
        } else if (cursor == length) {
            // Overwriting at the end lengthens the text, so the terminator moves on first;
            // elsewhere the old one still holds.
            text[cursor + 1] = 0;
        }
        text[cursor] = char(key);
        cursor++;
    }
}
