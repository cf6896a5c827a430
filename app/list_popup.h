// The list popup and the skin lists.
//
// A choice with many options (tracks, bikes, skins) can be picked from a
// paged list of its options instead of being stepped through: the popup
// opens over the page that owns the choice, always on its first page, and
// returns to that page with its first item highlighted on Cancel or a pick.
//
// The skin choices take their options from the data: every picture of the
// file index named with the skin's prefix ("rider_body-", "rider_head-",
// the bike model's graphics prefix, "wheels-"), its normal and specular
// companions ("_norm.png", "_spec.png") left out. Option 0 is "default",
// the model's own texture.
#pragma once

#include "app/race_menus.h"
#include "core/memory.h"

struct setting_choice;

typedef void list_pick_function(int index);

struct list_popup_state {
    const char*         title;
    setting_choice*     target;        // the choice whose options are listed
    list_pick_function* callback;      // given the picked option's index
    int                 return_page;   // the page to go back to
    paged_list          list;
};
extern list_popup_state list_popup;

void open_list_popup(const char* title, setting_choice* choice, list_pick_function* callback);
void choose_list_item(int index);   // the target's current index becomes the index

// One skin list: the texture data names ("@" + file path; none for
// "default") and the display names a skin choice shows, index by index.
struct skin_list {
    vector data_names;      // const char*, interned
    vector display_names;   // const char*, interned
};
extern skin_list skin_lists[];   // by skin_kind

// Rebuilds the lists from the file index for a name prefix.
void list_skin_textures(vector* data_names, vector* display_names, const char* prefix);
// Rebuilds one skin kind's list and gives its choice the options; the
// choice's index is kept when still valid, else "default".
void rebuild_skin_list(int kind, const char* prefix);
// At start-up: the four lists, then each choice selects its wanted skin.
void build_skin_lists(void);
void free_skin_lists(void);
// The texture data name of the kind's selected skin; none for "default".
const char* get_skin_texture(int kind);
// The "Bike" choice's options: the model names in the order the menus list
// them (newest and largest first), which is not the model table's own.
void list_bike_choice_names(const char** names, int count);
// The graphics prefix of a bike model name ("yz250f(2017)" -> "yz250fv2014-"); none when unknown.
const char* get_bike_graphics_prefix(const char* bike);
