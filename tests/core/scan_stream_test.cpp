/*
 * Runs the scanf-like reader over small files and checks what a scan returns, what it stores, what
 * it leaves alone and which byte comes next in the stream. A table drives the general conversions:
 * scratch slots are filled with a marker, scanned into, rendered as text and compared. Separate
 * tests cover long double, string widths, a byte already peeked at, the number readers that take
 * an argument cursor, and the helpers that read one integer or skip comments. Streams come from
 * open_text and are closed by the caller.
 */
#include "core/scan_stream.h"

#include "core/stream.h"
#include "data_fixtures.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <string>

// Each input is a small file of its own, read through a real stream, so the
// byte left in the stream after a scan is the stream's own look-ahead.
struct text_files {
    std::string folder;        // made empty for one test
    // Counts up so that each input gets a path of its own and no earlier file is overwritten.
    int         next_number = 0;
};

static stream* open_text(text_files& files, const std::string& text) {
    std::string path = files.folder + "input" + std::to_string(files.next_number++);
    write_whole_file(path, text);
    stream* s = open_stream(path.c_str(), "rb");
    // A fatal assertion can't be used in a function that returns a value, so callers repeat the
    // check with ASSERT_NE before using the stream.
    EXPECT_NE(s, nullptr) << path;
    return s;
}

static std::string read_rest(stream* s) {
    std::string rest;
    for (int c; (c = read_stream_char(s)) >= 0;)
        rest += (char)c;
    return rest;
}

// Four destinations big and aligned enough for any conversion, filled with
// a pattern that shows which were never written.
static const int           SLOT_COUNT = 4;
static const int           SLOT_SIZE  = 64;
// 0x55 is the letter U, which is why a byte left alone shows up in expected texts such as " U" and
// "aU".
static const unsigned char UNWRITTEN  = 0x55;

struct scan_slots {
    alignas(16) unsigned char bytes[SLOT_COUNT][SLOT_SIZE];
};

// One slot as text, by a type letter: i int32, h int16, f float, g double,
// s a NUL-terminated word, 2 two bytes of "%2c". "-" when never written.
static std::string render_slot(const unsigned char* slot, char type) {
    int size = type == 'h' || type == '2' ? 2 : type == 'g' ? 8 : 4;
    // For a word only the first byte is looked at: an empty one would still put a NUL there, while
    // the bytes behind a short word keep the marker.
    if (type == 's')
        size = 1;
    int written = 0;
    // One differing byte is enough. A value made wholly of marker bytes, such as the int
    // 1431655765, would read as unwritten, so no case may expect it.
    for (int i = 0; i < size; i++)
        written |= slot[i] != UNWRITTEN;
    if (!written)
        return "-";
    char text[80];
    switch (type) {
    case 'i': { int32_t v; memcpy(&v, slot, 4); snprintf(text, sizeof text, "%d", (int)v); break; }
    case 'h': { int16_t v; memcpy(&v, slot, 2); snprintf(text, sizeof text, "%d", (int)v); break; }
    // Nine digits, and seventeen for a double, tell any two neighbouring values apart, so 0.1 as a
    // float shows as 0.100000001.
    case 'f': { float v; memcpy(&v, slot, 4); snprintf(text, sizeof text, "%.9g", v); break; }
    case 'g': { double v; memcpy(&v, slot, 8); snprintf(text, sizeof text, "%.17g", v); break; }
    case '2': snprintf(text, sizeof text, "%c%c", slot[0], slot[1]); break;
    // A slot holds 64 bytes; the limit of 63 keeps the read inside it even when no NUL was stored.
    default: snprintf(text, sizeof text, "%.63s", (const char*)slot); break;
    }
    return text;
}

struct scan_case {
    const char* name;
    const char* input;
    const char* format;
    // A conversion that finds no match returns the count so far; a literal that does not match
    // returns -1 even after values were stored. "1;2" with "%d,%d" stores 1 and returns -1, while
    // "12x" with "%d %d" returns 1. Empty input gives -1 too.
    int         result;
    // May name more slots than the format fills. The extra letter checks that a slot stayed
    // untouched: "ii" for "%*d %d" shows that the suppressed number took no destination.
    const char* types;    // one type letter per destination to check
    const char* stored;   // those destinations rendered, joined by ","
    // Bytes already consumed by a failed match are not given back: "-x" with "%d" leaves x, and
    // "0x 5" with "%i" leaves the blank.
    int         next;     // the byte left in the stream, -1 at the end
};

// Narrow stores keep the low bits: 70000 - 65536 = 4464 for "%hd", and 4294967297 becomes 1 in 32
// bits. Signs and the 0x prefix count against a width, so "%3i" takes 0x1 from 0x1F and stores 1.
// Each case gets a fresh stream and freshly filled slots, so their order doesn't matter.
const scan_case SCAN_CASES[] = {
    // Counts on short input.
    {"second number missing", "12x", "%d %d", 1, "ii", "12,-", 'x'},
    {"empty input", "", "%d %d", -1, "ii", "-,-", -1},
    {"blank input", "  \n ", "%d", -1, "i", "-", -1},
    {"input ends before the second", "12", "%d %d", 1, "ii", "12,-", -1},
    {"closing bracket missing", "[ 1 2 3 ", " [ %f %f %f ]", -1, "fff", "1,2,3", -1},
    {"closing bracket present", "[ 1 2 3 ]x", " [ %f %f %f ]", 3, "fff", "1,2,3", 'x'},
    {"literal mismatch after a value", "1;2", "%d,%d", -1, "ii", "1,-", ';'},
    {"no number at all", "x", "%d", 0, "i", "-", 'x'},
    {"a lone sign is consumed", "-x", "%d", 0, "i", "-", 'x'},
    {"percent must follow at once", "5 %", "%d%%", -1, "i", "5", ' '},
    {"percent matched", "5%6", "%d%%%d", 2, "ii", "5,6", -1},
    {"numbers skip blanks themselves", "1\t\n2", "%d%d", 2, "ii", "1,2", -1},
    {"CR LF line ends are white space", "1\r\n2", "%d %d", 2, "ii", "1,2", -1},
    {"a lone CR is white space too", "1\r2", "%d%d", 2, "ii", "1,2", -1},
    // Integer bases.
    {"%i hexadecimal", "0x1F", "%i", 1, "i", "31", -1},
    {"%i octal", "017", "%i", 1, "i", "15", -1},
    {"%i zero", "0", "%i", 1, "i", "0", -1},
    {"%i decimal", "123", "%i", 1, "i", "123", -1},
    {"%i negative hexadecimal", "-0x10", "%i", 1, "i", "-16", -1},
    {"%i 0x then blank", "0x 5", "%i", 0, "i", "-", ' '},
    {"%i octal stops at 8", "08", "%i", 1, "i", "0", '8'},
    {"%i letter first", "z", "%i", 0, "i", "-", 'z'},
    {"%o", "777", "%o", 1, "i", "511", -1},
    {"%x stops at a non-digit", "1fz", "%x", 1, "i", "31", 'z'},
    {"%X upper case", "FF", "%X", 1, "i", "255", -1},
    {"%d wraps in 32 bits", "4294967297", "%d", 1, "i", "1", -1},
    {"%d lowest", "-2147483648", "%d", 1, "i", "-2147483648", -1},
    {"%ld still stores 32 bits", "-7", "%ld", 1, "i", "-7", -1},
    {"%hd wraps in 16 bits", "70000", "%hd", 1, "h", "4464", -1},
    {"%hd negative", "-1", "%hd", 1, "h", "-1", -1},
    {"%hi 0x8000", "0x8000", "%hi", 1, "h", "-32768", -1},
    // Floating-point forms.
    {"%f exponent", "-1.5e3", "%f", 1, "f", "-1500", -1},
    {"%f leading point", ".5", "%f", 1, "f", "0.5", -1},
    {"%f trailing point", "5.", "%f", 1, "f", "5", -1},
    {"%f lone point", ".", "%f", 1, "f", "0", -1},
    {"%f exponent alone is consumed", "e5x", "%f", 0, "f", "-", 'x'},
    {"%f exponent without digits", "1ex", "%f", 1, "f", "1", 'x'},
    {"%f signed exponent", "+2.5E-1", "%f", 1, "f", "0.25", -1},
    {"%f second point stops", "1.2.3", "%f", 1, "f", "1.20000005", '.'},
    {"%f no infinity", "inf", "%f", 0, "f", "-", 'i'},
    {"%f lone sign", "-", "%f", 0, "f", "-", -1},
    {"%f tenth as float", "0.1", "%f", 1, "f", "0.100000001", -1},
    {"%lf tenth as double", "0.1", "%lf", 1, "g", "0.10000000000000001", -1},
    {"%lf zero with a huge exponent", "0e99999", "%lf", 1, "g", "0", -1},
    {"%lf past double range", "1e400", "%lf", 1, "g", "inf", -1},
    // Widths.
    {"%3s", "abcdef", "%3s", 1, "s", "abc", 'd'},
    {"%2d then the rest", "12345", "%2d%d", 2, "ii", "12,345", -1},
    {"sign counts against the width", "-5", "%1d", 0, "i", "-", '5'},
    {"%3i takes 0x1", "0x1F", "%3i", 1, "i", "1", 'F'},
    {"%2i 0x only", "0x1", "%2i", 0, "i", "-", '1'},
    {"%3f", "1.2345", "%3f", 1, "f", "1.20000005", '3'},
    {"%s up to a blank", "  ab\tc", "%5s", 1, "s", "ab", '\t'},
    {"%s at the end", " ", "%5s", -1, "s", "-", -1},
    {"%c one byte, no blank skip", " ab", "%c", 1, "2", " U", 'a'},
    {"%2c", "abc", "%2c", 1, "2", "ab", 'c'},
    {"%2c on one byte", "a", "%2c", -1, "2", "aU", -1},
    {"%2c on one byte after a value", "5 a", "%d %2c", 1, "i", "5", -1},
    // %n: bytes consumed by this call; the look-ahead is not counted.
    {"%n after a number", "12x", "%d%n", 1, "ii", "12,2", 'x'},
    {"%n after blanks", "   x", " %n", 0, "i", "3", 'x'},
    {"%hn", "abc", "%*3c%hn", 0, "h", "3", -1},
    {"%n at the end", "7", "%d%n", 1, "ii", "7,1", -1},
    // Suppression.
    {"%*d", "1 2", "%*d %d", 1, "ii", "2,-", -1},
    {"%*s needs no width", "abc 7", "%*s %d", 1, "i", "7", -1},
    {"%*[ matched goes on", "abc5", "%*[a-z]%d", 1, "i", "5", -1},
    {"%*[ unmatched ends", "5", "%*[a-z]%d", 0, "i", "-", '5'},
    {"%*c", "ab", "%*c%c", 1, "2", "bU", -1},
    // Sets.
    {"range", "abcd", "%9[a-c]", 1, "s", "abc", 'd'},
    {"negated set", "ab,c", "%9[^,],", 1, "s", "ab", 'c'},
    {"] first is a member", "]a]b", "%9[]a]", 1, "s", "]a]", 'b'},
    {"] first after ^", "ab]", "%9[^]]", 1, "s", "ab", ']'},
    {"- last is a member", "-a-b", "%9[a-]", 1, "s", "-a-", 'b'},
    {"set width", "abc", "%2[a-z]", 1, "s", "ab", 'c'},
    {"no member", "x", "%9[a-c]", 0, "s", "-", 'x'},
    {"set at the end", "", "%9[a-c]", -1, "s", "-", -1},
    {"set at the end after a value", "5", "%d%9[a-c]", 1, "i", "5", -1},
    {"sets skip no blanks", " 5", "%9[0-9]", 0, "s", "-", ' '},
    {"one hash", "#x", " %1[#]%*[^\n]", 1, "s", "#", -1},
    // Conversions the reader does not know, and unbounded strings.
    {"%u", "5", "%u", 0, "i", "-", '5'},
    {"%e", "1.5", "%e", 0, "f", "-", '1'},
    {"%g", "1.5", "%g", 0, "f", "-", '1'},
    {"unknown after a value", "1 2", "%d %u", 1, "ii", "1,-", '2'},
    {"format ends after %", "1", "%d%", 1, "i", "1", -1},
    {"%s without a width", "abc", "%s", 0, "s", "-", 'a'},
    {"%[ without a width", "abc", "%[a-z]", 0, "s", "-", 'a'},
    {"%0s is no width", "abc", "%0s", 0, "s", "-", 'a'},
};

TEST(scan_stream, conversions) {
    text_files files{make_test_folder("scan_stream_conversions")};
    for (const scan_case& c : SCAN_CASES) {
        SCOPED_TRACE(std::string(c.name) + ": \"" + c.format + "\" on \"" + c.input + "\"");
        stream* s = open_text(files, c.input);
        ASSERT_NE(s, nullptr);
        scan_slots slots;
        memset(slots.bytes, UNWRITTEN, sizeof slots.bytes);
        // All four slots are passed whatever the format asks for; the language lets a variadic
        // function leave surplus arguments unread.
        int result = scan_stream(s, c.format, slots.bytes[0], slots.bytes[1], slots.bytes[2],
                                 slots.bytes[3]);
        EXPECT_EQ(result, c.result);
        std::string stored;
        for (int i = 0; c.types[i]; i++)
            stored += (i ? "," : "") + render_slot(slots.bytes[i], c.types[i]);
        EXPECT_EQ(stored, c.stored);
        // This also shows how far the scan went, since one byte taken too many would move the
        // stream on.
        EXPECT_EQ(read_stream_char(s), c.next);
        close_stream(s);
    }
}

// Extended precision: the value is built in long double and only then
// rounded to the destination.
TEST(scan_stream, extended_precision) {
    text_files files{make_test_folder("scan_stream_extended")};
    // tolerance is relative. It is 0 where the value has to match exactly, and also for zero and
    // infinity, where the quotient value / expect would be no number.
    struct extended_case { const char* input; long double expect; long double tolerance; };
    // The values assume a long double with at least 64 bits of precision and a wider exponent
    // range than double; with a plain double, 1e4000L would itself be infinite.
    const extended_case CASES[] = {
        {"0.1", 0.1L, 0},   // not the double 0.1 widened
        {"18446744073709551615", 18446744073709551615.0L, 0},   // all 64 bits kept
        {"-2.5e-3", -0.0025L, 1e-18L},
        {"1e4000", 1e4000L, 1e-17L},   // beyond double
        {"1e5000", INFINITY, 0},
        {"0e5000", 0.0L, 0},
    };
    for (const extended_case& c : CASES) {
        for (const char* format : {"%Lf", "%llf", "%qf"}) {
            SCOPED_TRACE(std::string(format) + " on " + c.input);
            stream* s = open_text(files, c.input);
            ASSERT_NE(s, nullptr);
            // No case expects -1, so a scan that stores nothing can't pass.
            long double value = -1.0L;
            EXPECT_EQ(scan_stream(s, format, &value), 1);
            if (c.tolerance > 0)
                EXPECT_LE(fabsl(value / c.expect - 1.0L), c.tolerance);
            else
                EXPECT_TRUE(value == c.expect) << (double)value;
            close_stream(s);
        }
    }
    stream* s = open_text(files, "1e-4000");
    ASSERT_NE(s, nullptr);
    // Starts at zero, so an unstored value gives a quotient of 0 and an error of 1, far over the
    // tolerance.
    long double tiny = 0.0L;
    EXPECT_EQ(scan_stream(s, "%Lf", &tiny), 1);
    EXPECT_LE(fabsl(tiny / 1e-4000L - 1.0L), 1e-17L);
    close_stream(s);
}

// A stored word or set never reaches past its width, and without one it is
// refused before anything is written.
TEST(scan_stream, strings_stay_inside_their_buffers) {
    text_files files{make_test_folder("scan_stream_buffers")};
    // The guard lies directly behind the word, so the first byte written past the word's four
    // lands in it.
    struct guarded { char word[4]; char guard[4]; };
    for (const char* format : {"%3s", "%3[a-z]", "%3c"}) {
        SCOPED_TRACE(format);
        stream* s = open_text(files, "abcdefgh");
        ASSERT_NE(s, nullptr);
        guarded out;
        memset(&out, 'G', sizeof out);
        EXPECT_EQ(scan_stream(s, format, out.word), 1);
        // Compared by length, because "%3c" adds no NUL and leaves the fourth byte of the word as
        // it was.
        EXPECT_EQ(std::string(out.word, 3), "abc");
        EXPECT_EQ(std::string(out.guard, 4), "GGGG");
        EXPECT_EQ(read_stream_char(s), 'd');
        close_stream(s);
    }
    // The log has to be redirected before the refused scans, since their message is looked for
    // below.
    send_log_to(files.folder + "log.txt");
    for (const char* format : {"%s", "%[a-z]", "%d %s"}) {
        SCOPED_TRACE(format);
        stream* s = open_text(files, "1 abcdefgh");
        ASSERT_NE(s, nullptr);
        guarded out;
        memset(&out, 'G', sizeof out);
        int number = 0;
        int result = format[1] == 'd' ? scan_stream(s, format, &number, out.word)
                                      : scan_stream(s, format, out.word);
        // The refusal stops the scan at that conversion; a number read before it stays counted.
        EXPECT_EQ(result, format[1] == 'd' ? 1 : 0);
        EXPECT_EQ(std::string(out.word, 4) + std::string(out.guard, 4), "GGGGGGGG");
        close_stream(s);
    }
    std::string log = read_whole_file(files.folder + "log.txt");
    EXPECT_NE(log.find("Format \"%d %s\" stores %s without a width"), std::string::npos) << log;
}

// A byte already waiting in the stream's push-back is read by the next scan
// and counted by its "%n".
TEST(scan_stream, reads_a_waiting_look_ahead_byte) {
    text_files files{make_test_folder("scan_stream_look_ahead")};
    stream* s = open_text(files, "ab");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(peek_stream_char(s), 'a');
    char c = 0;
    int consumed = -1;
    EXPECT_EQ(scan_stream(s, "%c%n", &c, &consumed), 1);
    EXPECT_EQ(c, 'a');
    EXPECT_EQ(consumed, 1);
    EXPECT_EQ(read_stream_char(s), 'b');
    close_stream(s);
}

// scan_stream_int takes a pointer to an argument list, so the destination is passed here as a
// variadic argument and handed on through the list.
static int scan_int_through_cursor(stream* s, int base, int width, int size_flags, ...) {
    va_list cursor;
    va_start(cursor, size_flags);
    int result = scan_stream_int(s, &cursor, base, width, size_flags);
    va_end(cursor);
    return result;
}

static int scan_float_through_cursor(stream* s, int width, int size_flags, ...) {
    va_list cursor;
    va_start(cursor, size_flags);
    int result = scan_stream_float(s, &cursor, width, size_flags);
    va_end(cursor);
    return result;
}

TEST(scan_stream, single_number_readers) {
    text_files files{make_test_folder("scan_stream_single")};
    // Each call below goes on where the last one stopped, so the reads have to keep this order.
    stream* s = open_text(files, "ff 010 2.5e1 -9x");
    ASSERT_NE(s, nullptr);
    int value = 0;
    EXPECT_EQ(scan_int_through_cursor(s, 16, 0, 0, &value), 1);
    EXPECT_EQ(value, 255);
    // The blank after ff stops the reader at once with 0 and stays in the stream; the "%d" of
    // scan_stream would have skipped it.
    EXPECT_EQ(scan_int_through_cursor(s, 10, 0, 0, &value), 0);   // no blank skip of its own
    EXPECT_EQ(read_stream_char(s), ' ');
    int16_t small = 0;
    // Base 0 lets the prefix decide: 010 is octal and gives 8, stored through a 16-bit
    // destination.
    EXPECT_EQ(scan_int_through_cursor(s, 0, 0, SCAN_SHORT, &small), 1);
    EXPECT_EQ(small, 8);
    EXPECT_EQ(read_stream_char(s), ' ');
    double number = 0;
    EXPECT_EQ(scan_float_through_cursor(s, 0, SCAN_LONG, &number), 1);
    EXPECT_EQ(number, 25.0);
    EXPECT_EQ(read_stream_char(s), ' ');
    // With a null cursor -9 is consumed and the call still returns 1, so x comes next.
    EXPECT_EQ(scan_stream_int(s, nullptr, 10, 0, 0), 1);   // read, stored nowhere
    EXPECT_EQ(read_stream_char(s), 'x');
    close_stream(s);
}

TEST(scan_stream, read_stream_int) {
    text_files files{make_test_folder("scan_stream_read_int")};
    // A missing number gives SCAN_NO_INT and leaves the byte that stopped it. Leading blanks are
    // skipped here, unlike in scan_stream_int.
    struct int_case { const char* input; int expect; int next; };
    const int_case CASES[] = {
        {"  -42 x", -42, ' '},
        {"x", SCAN_NO_INT, 'x'},
        {"", SCAN_NO_INT, -1},
        {"+7", 7, -1},
    };
    for (const int_case& c : CASES) {
        SCOPED_TRACE(c.input);
        stream* s = open_text(files, c.input);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(read_stream_int(s), c.expect);
        EXPECT_EQ(read_stream_char(s), c.next);
        close_stream(s);
    }
}

TEST(scan_stream, skip_stream_comments) {
    text_files files{make_test_folder("scan_stream_comments")};
    // rest is everything left after the skip. Blanks and comments may alternate; skipping ends at
    // the first other byte, so a hash later on that line stays.
    struct comment_case { const char* name; const char* input; const char* rest; };
    const comment_case CASES[] = {
        {"comments and blanks", "  # one\n#two\r\n\t 5 # not\n", "5 # not\n"},
        {"nothing to skip", "5", "5"},
        {"empty comment line", "#\n# more\n7", "7"},
        {"comment at the end", "\n# last", ""},
        {"empty input", "", ""},
        {"hash inside a word", "a#b\n", "a#b\n"},
    };
    for (const comment_case& c : CASES) {
        SCOPED_TRACE(c.name);
        stream* s = open_text(files, c.input);
        ASSERT_NE(s, nullptr);
        skip_stream_comments(s);
        EXPECT_EQ(read_rest(s), c.rest);
        close_stream(s);
    }
}
