// The formatted reader: a scanf of the game's own over a stream, used for
// every text file (track object files, lighting, terrain parameters, model
// files, the configuration, demo headers, picture headers).
//
// It reads one byte at a time and keeps the stream's push-back byte as its
// only look-ahead, so the byte that stopped a conversion is still the next
// byte of the stream afterwards. Its results are the same on every machine:
// "%f" is converted here in extended precision, never by the C library.
//
// Format directives, left to right:
//   blank      skips every blank byte of the input (none is fine)
//   other      must equal the next byte, which is consumed; else the result is -1
//   "%%"       must meet a "%" byte (no blanks are skipped first); else -1
//   "%" then any mix of width digits, "*" (read but do not store),
//   "h" (16-bit), "l" (double for "%f"), "ll", "L" or "q" (long double for
//   "%f"), then one of:
//     d i o x X   an int32_t (an int16_t with "h"; "l" and the others still
//                 store 32 bits); "%i" takes its base from a "0x" or "0" prefix;
//                 no overflow check, so values wrap
//     f           a float (see above for "l", "L"); "5", "5.", ".5", "." and
//                 exponents without digits are numbers; no inf, nan or hex;
//                 a width counts every byte of the number, exponent included
//     s           a word up to the next blank, then a NUL
//     c           exactly width bytes (1 without a width), no NUL
//     [set]       bytes of the set ("^" negates, "a-z" ranges, "]" first is
//                 a member), then a NUL
//     n           an int (int16_t with "h"): bytes consumed so far by this call
//   d i o x X f s skip blanks first; c [ n do not. A width of 0 or none
//   means 1,000,000 bytes ("%c": 1).
//
// The destination of a stored "%s" or "%[" is only ever written through its
// width: the format must give one, at most the buffer's size - 1 (for
// example "%1023s" into char[1024]). A stored "%s" or "%[" without a width is
// refused like an unknown conversion (nothing is read or written) and logged.
//
// Result: the number of values stored ("*" and "%n" do not count) when the
// format is used up, when a conversion finds nothing it accepts, or at an
// unknown conversion (such as "%u", "%e", "%g"). When the input ends while
// skipping blanks before a conversion, or before a "%c" or "%[" has its
// bytes: that number when above 0, else -1. Callers compare the result with
// the full number of values they asked for.
#pragma once

#include <stdarg.h>

struct stream;

// Size flags of scan_stream_int and scan_stream_float.
static const int SCAN_SHORT    = 1;   // "h": int16_t
static const int SCAN_LONG     = 2;   // "l": double for floats
static const int SCAN_EXTENDED = 4;   // "ll", "L", "q": long double for floats

static const int SCAN_DEFAULT_WIDTH = 1000000;            // a width of 0 or none
static const int SCAN_NO_INT        = -2147483647 - 1;    // read_stream_int without a number

int  scan_stream(stream* s, const char* format, ...);   // values stored, or -1 (above)
int  read_stream_int(stream* s);                        // one "%d", or SCAN_NO_INT
void skip_stream_comments(stream* s);                   // blanks and whole "#" lines, up to the next other byte

// One number at the stream's next byte (no blanks are skipped). The value is
// stored through the next pointer of the cursor, or nowhere when the cursor
// is none. A width of 0 means SCAN_DEFAULT_WIDTH. Base 0 takes it from a
// prefix. 1 when a number was read; 0 when none was (what was read of it
// stays consumed).
int scan_stream_int(stream* s, va_list* cursor, int base, int width, int size_flags);
int scan_stream_float(stream* s, va_list* cursor, int width, int size_flags);
