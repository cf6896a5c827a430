// The immediate-mode widget kit of the menus, the HUD overlays and the
// editor's side panel. There is no widget tree: each frame a screen lays
// its widgets out row by row at a pen (render/ui_layout.h), and drawing a
// widget stores where it landed in window pixels in the widget's own record.
// Key and mouse events that arrive before the next frame are tested against
// those rectangles, so a widget answers to what the player last saw.
//
// The value widgets hold no value of their own: a choice, slider or text
// widget points at the setting record that holds it (its label, range and
// options too), so the configuration file, the console, the menus and the
// simulation all act on the one record.
//
// Keys are the platform's event codes, compared with the interface keys
// bound by name at start-up (ui_keys) and with the typed characters 8
// (Backspace), 9 (Tab), 32 (space) and 127 (Delete). MOUSE_DRAG_KEY is what
// the frame loop passes when the mouse moved with the left button held.
#pragma once

#include "render/ui_layout.h"

struct korl_window;
struct setting_choice;
struct setting_slider;
struct setting_text;

static const float WIDGET_BORDER = 0.125f;   // cells: the thickness of every box's border bars
static const float WIDGET_WIDTH = 15.0f;     // cells: the standard width of a menu widget
static const int   MOUSE_DRAG_KEY = 16;
static const int   TYPE_AHEAD_SIZE = 256;    // 255 typed characters and the NUL
static const int   WIDGET_TEXT_SIZE = 1024;  // a shown value, 1023 characters and the NUL

// Window pixels, x0 left, y0 top, x1 right, y1 bottom, written whenever the
// widget is drawn. All four -1: never hit (an empty list row).
struct widget_rect {
    int x0, y0, x1, y1;
};

// Buttons, labels and the rows of the paged lists.
struct button_widget {
    const char* label;   // none: an empty list row
    widget_rect rect;
};
typedef button_widget list_row;

struct choice_widget {
    setting_choice* choice;
    widget_rect     rect;
};

struct slider_widget {
    setting_slider* slider;
    widget_rect     rect;
    int             bar_start_x, bar_end_x;   // window pixels of the bar, for setting it with the mouse
};

struct text_widget {
    setting_text* field;
    int           cursor;   // 0 .. the text's length
    int           insert;   // 1 inserts; anything else overwrites
    widget_rect   rect;
};

// The interface keys, looked up by name once the window is open.
struct ui_key_codes {
    int up, down, left, right, enter, keypad_enter, esc, pause, cursor_left, cursor_right, page_up, page_down,
        close;
};
extern ui_key_codes ui_keys;
void bind_ui_keys(korl_window* window);   // without a window only the built-in names resolve

// The palette: a widget's colours follow its kind and its highlight.
extern const rgba_colour odd_row_box_colour, odd_row_text_colour, even_row_box_colour, even_row_text_colour;
extern const rgba_colour normal_box_colour, normal_text_colour, highlight_box_colour, highlight_text_colour;
extern const rgba_colour label_box_colour, label_text_colour, label_highlight_box_colour,
    label_highlight_text_colour;
extern const rgba_colour caption_box_colour, caption_text_colour;
extern const rgba_colour available_box_colour, available_text_colour, unavailable_box_colour,
    unavailable_text_colour;
extern const rgba_colour backdrop_colour;

// The choice that typed text belongs to (none at start) and the text.
struct type_ahead_state {
    const setting_choice* choice;
    char                  text[TYPE_AHEAD_SIZE];
};
extern type_ahead_state type_ahead;

// Where a widget of width cells drawn at the pen lands, each value
// truncated toward zero.
widget_rect get_widget_rect(const ui_pen* pen, float width);
void        clear_widget_rect(widget_rect* rect);

// Drawing, at the current origin, in cells. align 0 puts the text at the
// left of its box, 1 at the right, between them proportionally; split is
// the fraction of the width that a value widget's caption takes.
void draw_text_box(const char* text, const rgba_colour& text_colour, const rgba_colour& box_colour, float width,
                   float align);
void draw_label_widget(button_widget* button, const ui_pen* pen, float width, float align,
                       const rgba_colour& text_colour, const rgba_colour& box_colour);
void draw_button(button_widget* button, int highlighted, const ui_pen* pen, float width, float align);
// Not highlighted, an odd row number takes the odd-row colours, any other the even-row ones.
void draw_list_row(list_row* row, int highlighted, const ui_pen* pen, float width, float align, int row_number);
void draw_choice(choice_widget* choice, int highlighted, const ui_pen* pen, float width, float align, float split);
void draw_slider(slider_widget* slider, int highlighted, const ui_pen* pen, float width, float align, float split);
void draw_text_field(text_widget* field, int highlighted, const ui_pen* pen, float width, float align,
                     float split);
// The cursor block at a character position; nothing past the end of the text.
void draw_text_cursor(const text_widget* field, float red, float green, float blue, int position);

// The value text a choice shows: its option, and while it owns the typed
// text, that text marked red where it last occurs in the option (letters
// compared without case, shown as typed). Cut to size - 1 characters.
void format_choice_text(const setting_choice* choice, char* out, int size);
// The filled fraction of a slider's bar, 0..1; an empty range shows none.
float get_slider_fill(const setting_slider* slider);

// Input. Every rectangle test is strict on all four sides.
int mouse_in_rect(const widget_rect* rect);
// The index of the first rectangle of a null-ended list that holds the
// mouse; -1 when none does or the list is empty.
int find_widget_under_mouse(widget_rect* const* list);
// 1 for "enter", "keypad enter" and space, and for the left button while
// the mouse is inside the rectangle.
int is_widget_activated(const widget_rect* rect, int key);
// One key applied to the highlighted widget.
void handle_choice_key(choice_widget* choice, int key);
void handle_slider_key(slider_widget* slider, int key);
void handle_text_key(text_widget* field, int key);
