// The rider-info text that describes a rider to the other players:
//
//   bike|riding gear|bike graphics|wheels|helmet\nnumber\nname
//
// the selected bike model's name, the texture data names of the four skins
// (empty for a skin without one), the rider's number and name. When the
// whole text would not fit the room it is given, the short form
// "bike\nnumber\nname" goes instead, and the receiver then keeps its skin
// entries as they were.
#pragma once

struct rider_info_fields {
    const char* bike_model;      // none is written as an empty field
    const char* riding_gear;
    const char* bike_graphics;
    const char* wheels;
    const char* helmet;
    const char* number;
    const char* name;
};

// Writes the text, NUL-terminated and cut to capacity - 1 bytes, into
// buffer; returns its length.
int  format_rider_info(char* buffer, int capacity, const rider_info_fields* fields);
// Fills slot_info of one slot (0..159; any other is ignored) from a text,
// cutting the text in place; every stored text is interned. A skin that is
// not a safe "@" data name is logged and stored as empty (no skin).
void store_slot_info(int slot, char* text);
void clear_slot_info(int slot);   // every entry none, no number
