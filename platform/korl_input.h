// Input event codes, their printable names, and analogue axes read by name.
//
// Every input arrives as a time-stamped event {code, pressed}:
//   0..255              a typed character (Latin-1); always pressed, never released
//   0x1000 + n          the key with PC scan code n (0..0x1ff, bit 8 the extended flag)
//   0x2000..0x2002      the left, middle and right mouse button of the window
//   0xDEAD              the close request (close box, or the process told to stop)
//   device id | i       button i of an input device; the id sits in bits 16-30
// Keys, mouse buttons, the close request and device buttons have names that
// the key bindings store; names and short aliases map back to codes.
#pragma once

struct korl_window;
struct input_axis;

const int KORL_KEY_BASE      = 0x1000;
const int KORL_MAX_SCAN_CODE = 0x1ff;
const int KORL_MOUSE_LEFT    = 0x2000;
const int KORL_MOUSE_MIDDLE  = 0x2001;
const int KORL_MOUSE_RIGHT   = 0x2002;
const int KORL_CLOSE_REQUEST = 0xDEAD;
const int KORL_DEVICE_ID_MASK = 0x7fff0000;

int         korl_get_key_code(korl_window* window, int* code, const char* name);   // 1 and the code, else 0
const char* korl_get_key_name(korl_window* window, int code);   // a name valid for the whole run, or none (typed characters have none)

input_axis*  korl_open_axis(korl_window* window, const char* name);   // none when the name is no axis
int          korl_read_axis(input_axis* axis);    // absolute axes -32767..32767; relative ones the motion since the last read
void         korl_close_axis(input_axis* axis);   // none is ignored
const char** korl_get_axis_names(korl_window* window);   // ended by a null entry; never none for an open window
