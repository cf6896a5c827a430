/*
 * Converts text from a stream into numbers, words and bytes under a format string, without calling
 * the C library's scanf. scan_stream hands its arguments to scan_with_cursor, which walks the
 * format and passes each directive to a converter; scan_stream_int and scan_stream_float enter the
 * number converters directly. They all share a scan_state and follow one rule: look at a byte with
 * peek_byte, decide, and only then remove it with take_byte. A byte once taken is never put back,
 * so a failed conversion can still have consumed input.
 */
#include "core/scan_stream.h"

#include "core/stream.h"
#include "platform/korl_log.h"

#include <stdint.h>

// How one scan reads: the stream's push-back byte is the look-ahead, and the
// bytes taken are counted for "%n".
struct scan_state {
    stream* source;
    int     consumed;   // bytes taken since the scan began
};

static int peek_byte(scan_state* state) {
    return peek_stream_char(state->source);
}

static void take_byte(scan_state* state) {
    // Only a byte that was really read is counted, so a take at the end of the input leaves "%n"
    // unchanged.
    if (read_stream_char(state->source) >= 0)
        state->consumed++;
}

// The C locale's blanks and digits, whatever locale the process runs in.
static int is_blank(int c) {
    // The range from '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage
    // return.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

static int is_digit(int c) {
    return c >= '0' && c <= '9';
}

// Letters of either case go on past hexadecimal, up to 35 for "z"; the caller has to compare the
// result with its base.
static int get_digit_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return -1;
}

// The next byte that is not blank, left in the stream; -1 at the end.
static int skip_blanks(scan_state* state) {
    int c;
    while ((c = peek_byte(state)) >= 0 && is_blank(c))
        take_byte(state);
    return c;
}

// A leading "-" or "+" at the look-ahead c is taken and counts against the
// width; c becomes the byte after it. 1 for "-".
static int take_sign(scan_state* state, int* width, int* c) {
    // A width already used up leaves the sign in the stream, so "%0" style defaults must be
    // replaced before the call.
    if (*width <= 0 || (*c != '-' && *c != '+'))
        return 0;
    int negative = *c == '-';
    take_byte(state);
    (*width)--;
    *c = peek_byte(state);
    return negative;
}

// Takes an optional sign, settles the base when it is 0, then gathers digits until the width or
// the valid digits run out. Only base 0 understands a "0x" prefix: with base 16, "0x1F" gives 0
// and stops at the "x", whose digit value 33 is too large.
static int convert_int(scan_state* state, void* destination, int base, int width, int size_flags) {
    if (width <= 0)
        width = SCAN_DEFAULT_WIDTH;
    int c = peek_byte(state);
    int negative = take_sign(state, &width, &c);
    int digits = 0;
    if (base == 0) {
        // The sign may have used the whole width, as with "%1i" on "-5"; c is then beyond the
        // field and must not choose the base.
        if (width <= 0)
            return 0;
        if (c >= '1' && c <= '9') {
            base = 10;
        } else if (c == '0') {
            // The "0" of an octal prefix is a digit of the number; the "0x"
            // of a hexadecimal one is not.
            take_byte(state);
            width--;
            digits = 1;
            c = peek_byte(state);
            // "0x1F" drops the zero from the digit count and gives 1 * 16 + 15 = 31, while "017"
            // keeps it and gives 8 + 7 = 15. A bare "0x" ends with no digits and fails with both
            // bytes consumed; a bare "0" succeeds as 0.
            if (width > 0 && (c == 'x' || c == 'X')) {
                take_byte(state);
                width--;
                digits = 0;
                base = 16;
                c = peek_byte(state);
            } else {
                base = 8;
            }
        } else {
            return 0;
        }
    }
    uint32_t value = 0;   // wraps like the 32-bit arithmetic it stands for
    while (width > 0) {
        int digit = get_digit_value(c);
        if (digit < 0 || digit >= base)
            break;
        take_byte(state);
        width--;
        // Unsigned arithmetic makes overflow defined: "4294967295" fills all 32 bits and is stored
        // as -1.
        value = value * (uint32_t)base + (uint32_t)digit;
        digits++;
        c = peek_byte(state);
    }
    if (!digits)
        return 0;
    if (negative)
        value = 0u - value;
    // Without a destination the number is still consumed and reported as read. With SCAN_SHORT
    // only the low 16 bits are kept, so 70000 is stored as 4464.
    if (destination) {
        if (size_flags & SCAN_SHORT)
            *(int16_t*)destination = (int16_t)value;
        else
            *(int32_t*)destination = (int32_t)value;
    }
    return 1;
}

// 10^(2^k) for k = 0..11, and 10^4096 for every full 4096 of an exponent.
static const int         POWER_BITS = 12;
static const long double POWERS_OF_TEN[POWER_BITS] = {
    1e1L, 1e2L, 1e4L, 1e8L, 1e16L, 1e32L, 1e64L, 1e128L, 1e256L, 1e512L, 1e1024L, 1e2048L,
};
static const long double POWER_OF_TEN_4096 = 1e4096L;
// Explicit exponents stop growing here: far beyond what long double holds,
// so the result is already infinite or 0, and the arithmetic stays defined.
static const int MAX_EXPONENT_MAGNITUDE = 100000;

// The low 12 bits of the magnitude select table entries, and the loop after them multiplies once
// for each full 4096. For example, 5000 is 4096 + 512 + 256 + 128 + 8. The magnitude must not be
// negative.
static long double get_power_of_ten(int magnitude) {
    long double factor = 1.0L;
    for (int k = POWER_BITS - 1; k >= 0; k--)
        if (magnitude & (1 << k))
            factor *= POWERS_OF_TEN[k];
    for (int full = magnitude / 4096; full > 0; full--)
        factor *= POWER_OF_TEN_4096;
    return factor;
}

// Gathers all digits into one whole mantissa and scales it once at the end. "1.5e3" becomes
// mantissa 15 with one fraction digit, so the exponent is 3 - 1 = 2 and the value 15 * 100 = 1500.
static int convert_float(scan_state* state, void* destination, int width, int size_flags) {
    if (width <= 0)
        width = SCAN_DEFAULT_WIDTH;
    int c = peek_byte(state);
    int negative = take_sign(state, &width, &c);
    long double mantissa = 0.0L;
    int digits = 0;
    int has_point = 0;
    int fraction_digits = 0;
    while (width > 0) {
        // Digits on both sides of the point go into the same mantissa; a second point ends the
        // number and stays in the stream, so "1.2.3" reads 1.2 and leaves ".3".
        if (is_digit(c)) {
            mantissa = mantissa * 10.0L + (long double)(c - '0');
            digits++;
            if (has_point)
                fraction_digits++;
        } else if (c == '.' && !has_point) {
            has_point = 1;
        } else {
            break;
        }
        take_byte(state);
        width--;
        c = peek_byte(state);
    }
    int exponent = 0;
    if (width > 0 && (c == 'e' || c == 'E')) {
        // With one byte of look-ahead the "e" cannot be returned once taken, so "5e" is read as 5
        // with the "e" gone. An "e" without a mantissa is consumed too before the conversion
        // fails.
        take_byte(state);
        width--;
        c = peek_byte(state);
        int exponent_negative = take_sign(state, &width, &c);
        while (width > 0 && is_digit(c)) {
            // The test comes before the growth, so the exponent can reach 999999 but no more.
            // Further digits are still taken, to leave the stream after the whole number.
            if (exponent < MAX_EXPONENT_MAGNITUDE)
                exponent = exponent * 10 + (c - '0');
            take_byte(state);
            width--;
            c = peek_byte(state);
        }
        if (exponent_negative)
            exponent = -exponent;
    }
    // A lone point passes this test and gives 0.
    if (!digits && !has_point)
        return 0;
    exponent -= fraction_digits;
    long double value;
    if (mantissa == 0.0L) {
        value = 0.0L;   // not 0 times an infinite power ("0e9999")
    } else if (exponent >= 0) {
        value = mantissa * get_power_of_ten(exponent);
    } else {
        // The reciprocal is rounded before it is multiplied; dividing the mantissa by the power
        // instead could change the last bits of the results.
        value = (1.0L / get_power_of_ten(-exponent)) * mantissa;
    }
    if (negative)
        value = -value;
    if (destination) {
        // SCAN_EXTENDED has to be tested first, because "ll" sets SCAN_LONG as well.
        if (size_flags & SCAN_EXTENDED)
            *(long double*)destination = value;
        else if (size_flags & SCAN_LONG)
            *(double*)destination = (double)value;
        else
            *(float*)destination = (float)value;
    }
    return 1;
}

int scan_stream_int(stream* s, va_list* cursor, int base, int width, int size_flags) {
    scan_state state = {s, 0};
    // The cursor moves past its pointer before anything is read, so a failed conversion uses up an
    // argument too.
    void* destination = cursor ? va_arg(*cursor, void*) : nullptr;
    return convert_int(&state, destination, base, width, size_flags);
}

int scan_stream_float(stream* s, va_list* cursor, int width, int size_flags) {
    scan_state state = {s, 0};
    void* destination = cursor ? va_arg(*cursor, void*) : nullptr;
    return convert_float(&state, destination, width, size_flags);
}

// What a conversion came to.
enum conversion_outcome {
    CONVERTED,       // go on with the format
    NO_MATCH,        // nothing acceptable: the scan ends with the count
    INPUT_ENDED,     // the input ended first: the count, or -1 when it is 0
};

// The members of a "[" set; returns the format after its closing "]" (or
// at the format's end when it has none).
static const char* read_scan_set(const char* format, unsigned char members[256]) {
    // Unsigned bytes keep characters from 128 up from becoming negative indexes into members.
    const unsigned char* f = (const unsigned char*)format;
    int negate = 0;
    if (*f == '^') {
        negate = 1;
        f++;
    }
    for (int i = 0; i < 256; i++)
        members[i] = 0;
    if (*f == ']') {
        members[(unsigned char)']'] = 1;
        f++;
    }
    while (*f && *f != ']') {
        // A "-" makes a range only between two members: in "[a-]" it is a member itself. A
        // reversed range such as "z-a" adds nothing. The int counter lets a range end at 255
        // without wrapping round.
        if (f[1] == '-' && f[2] && f[2] != ']') {
            for (int c = f[0]; c <= f[2]; c++)
                members[c] = 1;
            f += 3;
        } else {
            members[*f] = 1;
            f++;
        }
    }
    if (*f == ']')
        f++;
    // Negation flips the whole table, so line feeds and NUL bytes match a negated set unless it
    // names them.
    if (negate)
        for (int i = 0; i < 256; i++)
            members[i] = !members[i];
    return (const char*)f;
}

// Stores at most width bytes and then the NUL, so out needs room for width + 1. The rest of a
// longer word stays in the stream for the next directive.
static conversion_outcome copy_word(scan_state* state, char* out, int width) {
    if (skip_blanks(state) < 0)
        return INPUT_ENDED;
    int n = 0;
    int c;
    while (n < width && (c = peek_byte(state)) >= 0 && !is_blank(c)) {
        take_byte(state);
        if (out)
            out[n] = (char)c;
        n++;
    }
    if (out)
        out[n] = 0;
    return CONVERTED;
}

// When the input ends early, the bytes already copied stay in out although the conversion does not
// count.
static conversion_outcome copy_bytes(scan_state* state, char* out, int width) {
    for (int n = 0; n < width; n++) {
        int c = peek_byte(state);
        if (c < 0)
            return INPUT_ENDED;
        take_byte(state);
        if (out)
            out[n] = (char)c;
    }
    return CONVERTED;
}

static conversion_outcome copy_set(scan_state* state, char* out, int width,
                                   const unsigned char members[256]) {
    // This first look tells an ended input from a byte outside the set. In both cases out is left
    // untouched, without even a NUL.
    int c = peek_byte(state);
    if (c < 0)
        return INPUT_ENDED;
    int n = 0;
    while (n < width && (c = peek_byte(state)) >= 0 && members[c]) {
        take_byte(state);
        if (out)
            out[n] = (char)c;
        n++;
    }
    if (!n)
        return NO_MATCH;
    if (out)
        out[n] = 0;
    return CONVERTED;
}

// Each round handles one blank, literal byte or directive of the format. The cursor moves only for
// directives that store, so the arguments must match these in order and type.
static int scan_with_cursor(scan_state* state, const char* format, va_list* cursor) {
    int count = 0;
    const char* f = format;
    while (*f) {
        unsigned char fc = (unsigned char)*f;
        if (is_blank(fc)) {
            skip_blanks(state);
            f++;
            continue;
        }
        if (fc != '%') {
            // The end of the input is negative and fc is not, so it counts as a mismatch as well.
            // The -1 is returned even when earlier values were stored.
            if (peek_byte(state) != fc)
                return -1;
            take_byte(state);
            f++;
            continue;
        }
        f++;
        int width = 0;
        int suppress = 0;
        int size_flags = 0;
        int long_marks = 0;
        for (;; f++) {
            if (is_digit((unsigned char)*f)) {
                // Stopping the growth at the default bounds width at 9999999, within int; the
                // clamp after the loop brings it down to the limit.
                if (width < SCAN_DEFAULT_WIDTH)
                    width = width * 10 + (*f - '0');
            } else if (*f == '*') {
                suppress = 1;
            } else if (*f == 'h') {
                size_flags |= SCAN_SHORT;
            } else if (*f == 'l') {
                long_marks++;
                size_flags |= long_marks == 1 ? SCAN_LONG : SCAN_EXTENDED;
            } else if (*f == 'L' || *f == 'q') {
                size_flags |= SCAN_EXTENDED;
            } else {
                break;
            }
        }
        int has_width = width > 0;
        if (!has_width || width > SCAN_DEFAULT_WIDTH)
            width = SCAN_DEFAULT_WIDTH;
        char letter = *f;
        // A format that ends inside a directive leaves f on its terminator, and the default case
        // then returns the count.
        if (letter)
            f++;
        conversion_outcome outcome;
        switch (letter) {
        case '%':
            if (peek_byte(state) != '%')
                return -1;
            take_byte(state);
            // This continues the format loop, not the switch: no outcome was set, so the checks
            // below must be passed over.
            continue;
        case 'd': case 'i': case 'o': case 'x': case 'X': case 'f': {
            if (skip_blanks(state) < 0) {
                outcome = INPUT_ENDED;
                break;
            }
            void* destination = suppress ? nullptr : va_arg(*cursor, void*);
            int converted;
            if (letter == 'f') {
                converted = convert_float(state, destination, width, size_flags);
            } else {
                int base = letter == 'd' ? 10 : letter == 'i' ? 0 : letter == 'o' ? 8 : 16;
                converted = convert_int(state, destination, base, width, size_flags);
            }
            outcome = converted ? CONVERTED : NO_MATCH;
            break;
        }
        case 's': case '[': {
            unsigned char members[256];
            // The set is parsed even when nothing is stored, since f must move past its "]".
            if (letter == '[')
                f = read_scan_set(f, members);
            if (!suppress && !has_width) {
                korl_log("Format \"%.200s\" stores %%%c without a width\n", format, letter);
                return count;
            }
            char* out = suppress ? nullptr : va_arg(*cursor, char*);
            outcome = letter == 's' ? copy_word(state, out, width)
                                    : copy_set(state, out, width, members);
            break;
        }
        case 'c': {
            char* out = suppress ? nullptr : va_arg(*cursor, char*);
            // width already holds the large default when none was given, so has_width must decide
            // on the single byte.
            outcome = copy_bytes(state, out, has_width ? width : 1);
            break;
        }
        case 'n':
            if (!suppress) {
                // Blanks and literals count too: after "%d %n" on "12 x" the stored value is 3.
                void* destination = va_arg(*cursor, void*);
                if (size_flags & SCAN_SHORT)
                    *(int16_t*)destination = (int16_t)state->consumed;
                else
                    *(int32_t*)destination = (int32_t)state->consumed;
            }
            continue;
        default:
            return count;
        }
        if (outcome == NO_MATCH)
            return count;
        if (outcome == INPUT_ENDED)
            return count > 0 ? count : -1;
        if (!suppress)
            count++;
    }
    return count;
}

int scan_stream(stream* s, const char* format, ...) {
    scan_state state = {s, 0};
    va_list arguments;
    va_start(arguments, format);
    // The list goes by pointer so that each va_arg in the callee advances this same list.
    int result = scan_with_cursor(&state, format, &arguments);
    va_end(arguments);
    return result;
}

int read_stream_int(stream* s) {
    int value = 0;
    // Both a mismatch (0) and an ended input (-1) become SCAN_NO_INT.
    return scan_stream(s, "%d", &value) == 1 ? value : SCAN_NO_INT;
}

// Blanks, then every line that begins with "#" up to (not including) its
// line feed, which the next round's blanks take. An empty "#" line is a
// comment like any other, so the skipping goes on past it.
void skip_stream_comments(stream* s) {
    scan_state state = {s, 0};
    while (skip_blanks(&state) == '#') {
        int c;
        // The "#" itself is taken before the first test. At the end of the input this loop stops,
        // and skip_blanks then returns -1, which ends the outer one.
        do {
            take_byte(&state);
        } while ((c = peek_byte(&state)) >= 0 && c != '\n');
    }
}
