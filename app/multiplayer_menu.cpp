// Multiplayer: the player names a race server, connects or disconnects,
// asks the server to restart the race and, while racing online, sees who is
// on the server. The connection itself is the network client's; this page
// only asks for it. The sixteen server names used last are kept, newest
// first, and page up and page down browse them in the "Server" field.
#include "app/setup_menus.h"

#include "core/run_state.h"
#include "core/start_options.h"
#include "app/menus.h"
#include "app/menus_local.h"
#include "app/server_history.h"
#include "gfx/font.h"
#include "net/client_state.h"
#include "net/connection.h"

#include <stdio.h>
#include <string.h>

static const float SERVER_FIELD_X = 5.3333f;
static const float SERVER_FIELD_GAP = 1.875f;
static const float SERVER_FIELD_WIDTH = 32.0f;
static const float SERVER_FIELD_SPLIT = 0.1875f;
static const float TABLE_X = 1.3333f;
static const float TABLE_GAP = 2.375f;
static const float TABLE_LEFT = 0.5f, TABLE_RIGHT = 39.5f;
static const int   SLOT_LINE_UP_OWN = 1, SLOT_LINE_UP_REMOTE = 5;   // network_line_up values shown

static button_widget multiplayer_back = {"Back to Main Menu", {}};
static button_widget connect_button = {"Connect", {}};
static button_widget restart_button = {"Request Restart", {}};
static text_widget   server_widget = {&server_field, 0, 1, {}};

widget_rect* const multiplayer_hits[] = {
    &multiplayer_back.rect, &connect_button.rect, &restart_button.rect, &server_widget.rect, nullptr,
};

void browse_server_history(int key) {
    server_history_record& h = server_history;
    char* text = server_field.text;
    if (key == ui_keys.page_up) {
        h.browse_cursor = h.browse_cursor + 1 < SERVER_HISTORY_SIZE ? h.browse_cursor + 1 : SERVER_HISTORY_SIZE - 1;
        // The name just used is what the field shows already: skip it.
        if (h.browse_cursor == 0 && h.entries[0][0] && !strcmp(h.entries[0], text))
            h.browse_cursor = 1;
        if (h.entries[h.browse_cursor][0])
            set_server_field_text(h.entries[h.browse_cursor]);
        else
            h.browse_cursor--;
    } else if (key == ui_keys.page_down) {
        if (h.browse_cursor == 0) {
            h.browse_cursor = NO_HISTORY_ENTRY;
        } else if (h.browse_cursor > 0) {
            h.browse_cursor--;
            set_server_field_text(h.entries[h.browse_cursor]);
        }
    } else {
        return;
    }
    int length = int(strlen(text));
    if (server_widget.cursor > length)
        server_widget.cursor = length;
}

static void connect_or_disconnect(void) {
    if (server_socket >= 0) {
        request_disconnect();
        return;
    }
    remember_server_name(server_field.text);
    request_connection(server_field.text);
    menu_item = 0;
    menu_screen = NO_MENU;
}

void handle_multiplayer_keys(int key) {
    navigate_menu(key, 3);
    switch (menu_item) {
    case 0:
        if (is_widget_activated(&multiplayer_back.rect, key))
            open_menu_page(MAIN_MENU);
        break;
    case 1:
        if (is_widget_activated(&connect_button.rect, key))
            connect_or_disconnect();
        break;
    case 2:
        // Offline or not yet racing nothing is sent, but the menu closes all the same.
        if (is_widget_activated(&restart_button.rect, key)) {
            request_restart();
            menu_item = 0;
            menu_screen = NO_MENU;
        }
        break;
    case 3:
        browse_server_history(key);
        handle_text_key(&server_widget, key);
        break;
    }
}

static void draw_player_table(void) {
    fill_rect(0.0f, 0.0f, 0.0f, 0.25f, TABLE_LEFT, 0.0f, TABLE_RIGHT, 1.0f);
    draw_text_centered(1.0f, 1.0f, 1.0f, 1.0f, 0.5f, 4.0f, "Slot");
    draw_text_centered(1.0f, 1.0f, 1.0f, 1.0f, 4.0f, 8.0f, "Ping");
    draw_text_centered(1.0f, 1.0f, 1.0f, 1.0f, 8.0f, 12.0f, "No.");
    draw_text_centered(1.0f, 1.0f, 1.0f, 1.0f, 12.0f, 20.0f, "Bike");
    draw_text_centered(1.0f, 1.0f, 1.0f, 1.0f, 20.0f, TABLE_RIGHT, "Name");
    int row = 0;
    for (int slot = 0; slot < RIDER_SLOT_COUNT; slot++) {
        if (network_line_up[slot] != SLOT_LINE_UP_OWN && network_line_up[slot] != SLOT_LINE_UP_REMOTE)
            continue;
        row++;
        glTranslatef(0.0f, -1.0f, 0.0f);
        if (row % 2 == 0)
            fill_rect(1.0f, 1.0f, 1.0f, 0.25f, TABLE_LEFT, 0.0f, TABLE_RIGHT, 1.0f);
        const slot_info_record& info = slot_info[slot];
        char text[32];
        snprintf(text, sizeof text, "%d", slot);
        draw_text_centered(1.0f, 1.0f, 1.0f, 1.0f, 0.5f, 4.0f, text);
        snprintf(text, sizeof text, "%d", int(slot_ping[slot] * seconds_per_tic * 1000.0));
        draw_text_centered(1.0f, 1.0f, 1.0f, 1.0f, 4.0f, 8.0f, text);
        draw_text_centered(1.0f, 1.0f, 1.0f, 1.0f, 8.0f, 12.0f, info.rider_number);
        draw_text_centered(1.0f, 1.0f, 1.0f, 1.0f, 12.0f, 20.0f, info.bike_model ? info.bike_model : "");
        glPushMatrix();
        glTranslatef(20.0f, 0.0f, 0.0f);
        // Names may carry colour escapes, which the shadowed text honours.
        draw_text_shadowed(1.0f, 1.0f, 1.0f, 1.0f, info.rider_name ? info.rider_name : "");
        glPopMatrix();
    }
}

void draw_multiplayer_screen(void) {
    ui_pen pen = begin_standard_page("Multiplayer");
    draw_button(&multiplayer_back, menu_item == 0, &pen, WIDGET_WIDTH, 0.0f);
    move_pen(&pen, 0.0f, -ITEM_SPACING);
    // The label follows the socket as the frame finds it.
    connect_button.label = server_socket >= 0 ? "Disconnect" : "Connect";
    draw_button(&connect_button, menu_item == 1, &pen, WIDGET_WIDTH, 0.0f);
    move_pen(&pen, 0.0f, -ITEM_SPACING);
    draw_button(&restart_button, menu_item == 2, &pen, WIDGET_WIDTH, 0.0f);
    move_pen(&pen, SERVER_FIELD_X, -SERVER_FIELD_GAP);
    draw_text_field(&server_widget, menu_item == 3, &pen, SERVER_FIELD_WIDTH, 0.0f, SERVER_FIELD_SPLIT);
    if (server_socket >= 0 && connection_state == STATE_RACING) {
        move_pen(&pen, TABLE_X - SERVER_FIELD_X, -TABLE_GAP);
        draw_player_table();
    }
    end_layout();
}
