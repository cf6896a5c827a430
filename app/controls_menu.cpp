// Customize Controls: the twenty bindable controls, each bound by pressing
// the key or moving the axis it should answer to (app/binding_capture.h).
#include "app/binding_capture.h"
#include "core/run_state.h"
#include "core/start_options.h"
#include "app/menus.h"
#include "app/menus_local.h"
#include "app/settings.h"

static const float CONTROLS_GAP = 1.875f;      // rows between the back button and the first control
static const float CONTROLS_WIDTH = 41.99667f;
static const float CONTROLS_SPLIT = 0.25f;

static button_widget controls_back = {"Back to Main Menu", {}};
// Refilled whenever the page is drawn, so a click is tested against the rows as last drawn.
static widget_rect   binding_rects[BINDING_COUNT];

#define ROW(i) &binding_rects[i]
// Entries follow the menu_item numbers: the back button is 0 and binding i is i + 1. The rows are
// written out by hand, so a change of BINDING_COUNT needs the same change here.
widget_rect* const controls_hits[] = {
    &controls_back.rect, ROW(0),  ROW(1),  ROW(2),  ROW(3),  ROW(4),  ROW(5),  ROW(6),  ROW(7),  ROW(8),  ROW(9),
    ROW(10),             ROW(11), ROW(12), ROW(13), ROW(14), ROW(15), ROW(16), ROW(17), ROW(18), ROW(19), nullptr,
};
#undef ROW

// The rectangle spans the full width, so a click on the caption counts as well as one on the
// value.
void draw_binding_row(const control_binding* binding, widget_rect* rect, int highlighted, const ui_pen* pen,
                      float width, float align, float split) {
    const float b = WIDGET_BORDER;
    char value[WIDGET_TEXT_SIZE];
    format_binding_value(binding, value, sizeof value);
    *rect = get_widget_rect(pen, width);
    draw_text_box(binding->label ? binding->label : "", caption_text_colour, caption_box_colour, width * split - b,
                  align);
    // The value box starts one border right of the split and still ends at the full width.
    // Restoring the matrix keeps that shift out of the next row.
    glPushMatrix();
    glTranslatef(width * split + b, 0.0f, 0.0f);
    draw_text_box(value, highlighted ? highlight_text_colour : normal_text_colour,
                  highlighted ? highlight_box_colour : normal_box_colour, width * (1.0f - split) - b, align);
    glPopMatrix();
}

void draw_controls_screen(void) {
    ui_pen pen = begin_standard_page("Customize Controls");
    draw_button(&controls_back, menu_item == 0, &pen, WIDGET_WIDTH, 0.0f);
    move_pen(&pen, 0.0f, -CONTROLS_GAP);
    for (int i = 0; i < BINDING_COUNT; i++) {
        // CONTROLS_GAP has already placed the first row.
        if (i > 0)
            move_pen(&pen, 0.0f, -ITEM_SPACING);
        draw_binding_row(&settings.bindings[i], &binding_rects[i], menu_item == i + 1, &pen, CONTROLS_WIDTH, 0.0f,
                         CONTROLS_SPLIT);
    }
    end_layout();
}

void handle_controls_keys(int key) {
    navigate_menu(key, BINDING_COUNT);
    if (menu_item == 0) {
        if (is_widget_activated(&controls_back.rect, key))
            open_menu_page(MAIN_MENU);
        return;
    }
    // Space, which activates other widgets, could itself be the key wanted.
    const int row = menu_item - 1;
    // Enter works wherever the mouse is, a click only inside the selected row. Once the capture
    // runs, handle_event gives it the pressed keys before any menu sees them.
    if (key == ui_keys.enter || key == ui_keys.keypad_enter ||
        (key == ui_keys.cursor_left && mouse_in_rect(&binding_rects[row])))
        start_watching_pots(&settings.bindings[row], main_window);
}
