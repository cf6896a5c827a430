/*
 * Runs the paged popup that picks one option of a choice, and builds the option lists of the skin
 * choices. Opening the popup stores the choice, the callback and the page to return to in
 * list_popup; drawing and key handling work from that state, and a pick reaches the caller as an
 * option index. Each skin list is a pair of vectors kept in step, and the skin choice's options
 * point straight into the display vector, so whatever rebuilds or frees a list must also update
 * its choice.
 */
#include "app/list_popup.h"

#include "app/menus.h"
#include "app/menus_local.h"
#include "app/settings.h"
#include "core/file_index.h"
#include "core/intern.h"

#include <stdio.h>
#include <string.h>

#include <initializer_list>

list_popup_state list_popup;
skin_list        skin_lists[SKIN_KIND_COUNT];

static button_widget popup_cancel = {"Cancel", {}};
static button_widget popup_prev = {"Prev Page", {}};
static button_widget popup_next = {"Next Page", {}};
// Items 0 and 1 are Cancel and Prev Page, the rows follow from item 2, and Next Page comes right
// after the last row.
static const int POPUP_FIRST_ROW = 2;
static const int POPUP_NEXT = POPUP_FIRST_ROW + LIST_PAGE_ROWS;

#define ROW(r) &list_popup.list.rows[r].rect
// An entry's position is its menu item number: rows 0 to 19 are items 2 to 21 and Next Page is 22.
// The rows are written out by hand, so they have to change together with LIST_PAGE_ROWS.
widget_rect* const list_popup_hits[] = {
    &popup_cancel.rect, &popup_prev.rect, ROW(0), ROW(1), ROW(2), ROW(3), ROW(4), ROW(5), ROW(6),
    ROW(7), ROW(8), ROW(9), ROW(10), ROW(11), ROW(12), ROW(13), ROW(14), ROW(15), ROW(16), ROW(17),
    ROW(18), ROW(19), &popup_next.rect, nullptr,
};
#undef ROW

// The skin pictures each bike model's graphics are named with, by model.
struct bike_graphics_prefix {
    const char* bike;
    const char* prefix;
};
// The order is that of the "Bike" choice's options, because list_bike_choice_names copies the
// names by index. Several models may share a prefix and so offer the same skins, as the 2016, 2017
// and 2018 450sxf do.
static const bike_graphics_prefix BIKE_GRAPHICS_PREFIXES[] = {
    {"450sxf(2018)", "450sxfv2016-"}, {"crf450(2018)", "crf450v2017-"}, {"fc450(2018)", "fc450v2016-"},
    {"kx450f(2018)", "kx450fv2016-"}, {"rmz450(2018)", "rmz450v2018-"}, {"yz450f(2018)", "yz450fv2014-"},
    {"450sxf(2017)", "450sxfv2016-"}, {"crf450(2017)", "crf450v2017-"}, {"fc450(2017)", "fc450v2016-"},
    {"kx450f(2017)", "kx450fv2016-"}, {"rmz450(2017)", "rmz450-"}, {"yz450f(2017)", "yz450fv2014-"},
    {"450sxf(2016)", "450sxfv2016-"}, {"crf450(2016)", "crf450v2013-"}, {"kx450f(2016)", "kx450fv2016-"},
    {"rmz450(2016)", "rmz450-"}, {"yz450f(2016)", "yz450fv2014-"}, {"450sxf(2013)", "450sxfv2013-"},
    {"crf450(2013)", "crf450v2013-"}, {"kx450f(2013)", "kx450f-"}, {"rmz450(2013)", "rmz450-"},
    {"yz450f(2013)", "yz450f-"}, {"450sxf(2011)", "450sxf-"}, {"crf450(2011)", "crf450-"},
    {"kx450f(2011)", "kx450f-"}, {"rmz450(2011)", "rmz450-"}, {"yz450f(2011)", "yz450f-"},
    {"350sxf(2017)", "350sxfv2016-"}, {"350sxf(2013)", "350sxfv2013-"}, {"350sxf(2011)", "350sxf-"},
    {"250sx(2012)", "250sx-"}, {"cr250(2007)", "cr250-"}, {"kx250(2006)", "kx250-"},
    {"rm250(2008)", "rm250-"}, {"yz250(2012)", "yz250-"}, {"250sxf(2018)", "250sxfv2016-"},
    {"crf250(2018)", "crf250v2018-"}, {"fc250(2018)", "fc250v2016-"}, {"kx250f(2018)", "kx250fv2017-"},
    {"rmz250(2018)", "rmz250v2010-"}, {"yz250f(2018)", "yz250fv2014-"}, {"250sxf(2017)", "250sxfv2016-"},
    {"crf250(2017)", "crf250v2014-"}, {"fc250(2017)", "fc250v2016-"}, {"kx250f(2017)", "kx250fv2017-"},
    {"rmz250(2017)", "rmz250v2010-"}, {"yz250f(2017)", "yz250fv2014-"}, {"250sxf(2016)", "250sxfv2016-"},
    {"crf250(2016)", "crf250v2014-"}, {"kx250f(2016)", "kx250fv2013-"}, {"rmz250(2016)", "rmz250v2010-"},
    {"yz250f(2016)", "yz250fv2014-"}, {"250sxf(2013)", "250sxfv2013-"}, {"crf250(2013)", "crf250v2010-"},
    {"kx250f(2013)", "kx250fv2013-"}, {"rmz250(2013)", "rmz250v2010-"}, {"yz250f(2013)", "yz250fv2010-"},
    {"250sxf(2009)", "250sxf-"}, {"crf250(2009)", "crf250-"}, {"kx250f(2009)", "kx250f-"},
    {"rmz250(2009)", "rmz250-"}, {"yz250f(2009)", "yz250f-"}, {"crf250(2008)", "crf250-"},
    {"kx250f(2008)", "kx250f-"}, {"rmz250(2008)", "rmz250-"}, {"yz250f(2008)", "yz250f-"},
    {"crf250(2007)", "crf250-"}, {"kx250f(2007)", "kx250f-"}, {"rmz250(2007)", "rmz250-"},
    {"yz250f(2007)", "yz250f-"}, {"yz250f_se(2006)", "yz250f_se-"}, {"125sx", "125sx-"},
    {"cr125", "cr125-"}, {"kx125", "kx125-"}, {"rm125", "rm125-"},
    {"yz125", "yz125-"}, {"rs50cr", "cr125-"}, {"rs50kx", "kx125-"},
    {"rs50rm", "rm125-"}, {"rs50yz", "yz125-"},
};

// Indexed by skin kind. The null entry is the bike's, whose prefix depends on the selected model
// and is looked up in build_skin_lists.
static const char* const SKIN_PREFIXES[SKIN_KIND_COUNT] = {"rider_body-", "rider_head-", nullptr, "wheels-"};
static const float POPUP_ROW_SPACING = 1.25f;
static const float POPUP_ROW_GAP = 0.125f;   // between the page buttons and the rows

static int get_option_count(void) {
    return list_popup.target ? list_popup.target->option_count : 0;
}

// Passes the page on as asked: Prev Page on page 0 asks for -1, so keeping the page in range is up
// to fill_paged_list.
static void fill_popup_rows(int page) {
    const setting_choice* target = list_popup.target;
    fill_paged_list(&list_popup.list, target ? target->options : nullptr, get_option_count(), page);
}

void open_list_popup(const char* title, setting_choice* choice, list_pick_function* callback) {
    // Has to be saved before open_menu_page below switches to the popup, or Cancel would lead back
    // to the popup itself.
    list_popup.return_page = menu_screen;
    list_popup.target = choice;
    list_popup.title = title;
    list_popup.callback = callback;
    open_menu_page(LIST_POPUP_MENU);
    // Reads the options through list_popup.target, so the target must be set by now.
    fill_popup_rows(0);
}

// Has the signature of a list_pick_function, so it can serve as the callback for a plain choice.
// It still works after the popup has closed, because the target stays set. An index out of range
// leaves the selection as it was.
void choose_list_item(int index) {
    setting_choice* target = list_popup.target;
    if (target && index >= 0 && index < target->option_count)
        target->selected = index;
}

void draw_list_popup_screen(void) {
    ui_pen pen = begin_standard_page(list_popup.title ? list_popup.title : "");
    draw_button(&popup_cancel, menu_item == 0, &pen, WIDGET_WIDTH, 0.0f);
    move_pen(&pen, 0.33f, -2.0f);
    draw_button(&popup_prev, menu_item == 1, &pen, VALUE_WIDGET_WIDTH, 0.0f);
    move_pen(&pen, 0.0f, -(POPUP_ROW_SPACING + POPUP_ROW_GAP));
    for (int r = 0; r < LIST_PAGE_ROWS; r++) {
        if (r > 0)
            move_pen(&pen, 0.0f, -POPUP_ROW_SPACING);
        list_row* row = &list_popup.list.rows[r];
        // An empty row loses its rectangle, so none is left over from a fuller page. The pen steps
        // past it all the same, which keeps Next Page at the same height on every page.
        if (row->label)
            draw_list_row(row, menu_item == POPUP_FIRST_ROW + r, &pen, VALUE_WIDGET_WIDTH, 0.0f, r);
        else
            clear_widget_rect(&row->rect);
    }
    move_pen(&pen, 0.0f, -(POPUP_ROW_SPACING + POPUP_ROW_GAP));
    draw_button(&popup_next, menu_item == POPUP_NEXT, &pen, VALUE_WIDGET_WIDTH, 0.0f);
    end_layout();
}

void handle_list_keys(int key) {
    int d = navigate_menu(key, POPUP_NEXT);
    // Counts the options from the top of this page to the end of the list. With 45 options and 20
    // rows, page 2 has n = 5 and its filled rows are items 2 to 6. Moving down from 6 the
    // highlight runs on to Next Page at 22, and moving up from there it runs back to 6. With no
    // options it goes on up to Prev Page.
    const int n = get_option_count() - list_popup.list.page * LIST_PAGE_ROWS;
    // On the last page the highlight passes over the empty rows.
    if (d != 0 && n <= LIST_PAGE_ROWS)
        while (menu_item >= n + POPUP_FIRST_ROW && menu_item >= POPUP_FIRST_ROW && menu_item < POPUP_NEXT)
            menu_item += d;
    // Keeps the highlight within the page whatever the step was, since it is used as a row index
    // below.
    if (menu_item < 0)
        menu_item = 0;
    if (menu_item > POPUP_NEXT)
        menu_item = POPUP_NEXT;

    if (menu_item == 0) {
        if (is_widget_activated(&popup_cancel.rect, key))
            open_menu_page(list_popup.return_page);
    } else if (menu_item == 1 || menu_item == POPUP_NEXT) {
        button_widget* button = menu_item == 1 ? &popup_prev : &popup_next;
        if (is_widget_activated(&button->rect, key))
            fill_popup_rows(list_popup.list.page + (menu_item == 1 ? -1 : 1));
    } else {
        list_row* row = &list_popup.list.rows[menu_item - POPUP_FIRST_ROW];
        if (row->label && is_widget_activated(&row->rect, key)) {
            // Worked out before the page changes, because opening a page may move menu_item: item
            // 4 on page 2 gives 2 * 20 + 4 - 2 = 42. The callback runs after the return to the
            // owning page, so a page that it opens itself stays open.
            int index = list_popup.list.page * LIST_PAGE_ROWS + menu_item - POPUP_FIRST_ROW;
            open_menu_page(list_popup.return_page);
            if (list_popup.callback)
                list_popup.callback(index);
        }
    }
}

// ---- skin lists ----

static int ends_with(const char* text, const char* end) {
    // The length test comes first, so that a text shorter than the ending never yields a pointer
    // before its start.
    size_t n = strlen(text), m = strlen(end);
    return n >= m && !strcmp(text + n - m, end);
}

// The element is the pointer and not the characters, hence the address of text. The string has to
// outlive the list, so callers pass interned strings or null.
static void append_text(vector* list, const char* text) {
    if (!append_vector(list, &text))
        fatal_out_of_memory();
}

void list_skin_textures(vector* data_names, vector* display_names, const char* prefix) {
    for (vector* v : {data_names, display_names}) {
        // An element size of zero marks a vector not created yet. On later calls the existing
        // vector is kept and only its count goes back to zero.
        if (!v->element_size && !create_vector(v, int(sizeof(const char*))))
            fatal_out_of_memory();
        v->count = 0;
    }
    // Entry 0 of both lists is the default skin. Its null data name is what get_skin_texture
    // returns for it.
    append_text(data_names, nullptr);
    append_text(display_names, intern_string("default"));
    const char* const* names = build_file_index();
    const size_t prefix_length = strlen(prefix);
    for (int i = 0; names && names[i]; i++) {
        const char* name = names[i];
        const char* picture_end;
        if (ends_with(name, ".png") && !ends_with(name, "_norm.png") && !ends_with(name, "_spec.png"))
            picture_end = ".png";
        else if (ends_with(name, ".png.scram") && !ends_with(name, "_norm.png.scram") &&
                 !ends_with(name, "_spec.png.scram"))
            picture_end = ".png.scram";
        else
            continue;
        // The prefix is compared with the file name alone, so pictures match in whatever directory
        // they lie. An empty prefix matches every picture.
        const char* slash = strrchr(name, '/');
        const char* base = slash ? slash + 1 : name;
        if (strncmp(base, prefix, prefix_length) != 0)
            continue;
        // The data layer finds a scrambled picture by its plain name.
        char data_name[MAX_ARCHIVE_LINE + 2];
        // The 6 is the length of ".scram". For the prefix "rider_body-", the file
        // "x/rider_body-red.png.scram" gets the data name "@x/rider_body-red.png" and the display
        // name "red", which is the 24 characters of the base name less 11 for the prefix and 10
        // for the ending.
        int name_length = int(strlen(name)) - (ends_with(name, ".scram") ? 6 : 0);
        snprintf(data_name, sizeof data_name, "@%.*s", name_length, name);
        char display[MAX_ARCHIVE_LINE];
        int display_length = int(strlen(base) - prefix_length - strlen(picture_end));
        snprintf(display, sizeof display, "%.*s", display_length, base + prefix_length);
        // Both buffers end with this pass of the loop, so the lists need lasting copies.
        const char* interned_data = intern_string(data_name);
        const char* interned_display = intern_string(display);
        if (!interned_data || !interned_display)
            fatal_out_of_memory();
        append_text(data_names, interned_data);
        append_text(display_names, interned_display);
    }
}

void rebuild_skin_list(int kind, const char* prefix) {
    skin_list& list = skin_lists[kind];
    setting_choice& choice = settings.skins[kind];
    list_skin_textures(&list.data_names, &list.display_names, prefix ? prefix : "");
    // Taken only once the list is complete, because a growing vector may move its items.
    choice.options = (const char* const*)list.display_names.items;
    choice.option_count = list.display_names.count;
    // The index is kept by number and not by name, so after a change of prefix it can stand for a
    // different picture.
    if (choice.selected < 0 || choice.selected >= choice.option_count)
        choice.selected = 0;
}

// When count is larger than the table, the remaining names are set to null.
void list_bike_choice_names(const char** names, int count) {
    const int n = int(sizeof BIKE_GRAPHICS_PREFIXES / sizeof BIKE_GRAPHICS_PREFIXES[0]);
    for (int i = 0; i < count; i++)
        names[i] = i < n ? BIKE_GRAPHICS_PREFIXES[i].bike : nullptr;
}

const char* get_bike_graphics_prefix(const char* bike) {
    for (const bike_graphics_prefix& entry : BIKE_GRAPHICS_PREFIXES)
        if (bike && !strcmp(entry.bike, bike))
            return entry.prefix;
    return nullptr;
}

// The bike's prefix comes from the bike selected now, so settings.bike must have its options and
// selection before this runs.
void build_skin_lists(void) {
    for (int kind = 0; kind < SKIN_KIND_COUNT; kind++) {
        const char* prefix = kind == BIKE_SKIN ? get_bike_graphics_prefix(get_choice_text(&settings.bike))
                                               : SKIN_PREFIXES[kind];
        // Cleared first, because rebuild_skin_list would keep an old index that is still in range.
        // An empty wanted name then leaves the default skin selected.
        settings.skins[kind].selected = 0;
        rebuild_skin_list(kind, prefix);
        if (settings.wanted_skins[kind][0])
            select_choice_by_name(&settings.skins[kind], settings.wanted_skins[kind]);
    }
}

void free_skin_lists(void) {
    for (int kind = 0; kind < SKIN_KIND_COUNT; kind++) {
        free_vector(&skin_lists[kind].data_names);
        free_vector(&skin_lists[kind].display_names);
        // Puts the pair back in its starting state, from which list_skin_textures creates the
        // vectors again. The choice is cleared as well, since its options pointed into the freed
        // display vector.
        skin_lists[kind] = skin_list{};
        settings.skins[kind].options = nullptr;
        settings.skins[kind].option_count = 0;
        settings.skins[kind].selected = 0;
    }
}

// Null has three causes: the list is not built or already freed, the index is out of range, or the
// default skin is selected.
const char* get_skin_texture(int kind) {
    const setting_choice& choice = settings.skins[kind];
    const char* const* data = (const char* const*)skin_lists[kind].data_names.items;
    if (!data || choice.selected < 0 || choice.selected >= skin_lists[kind].data_names.count)
        return nullptr;
    return data[choice.selected];
}
