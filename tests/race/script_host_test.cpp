#include "race/script_host.h"

#include <duktape.h>
#include <gtest/gtest.h>
#include <math.h>

#include <string>

namespace {

struct host_fixture : ::testing::Test {
    script_host* host = nullptr;
    void SetUp() override {
        host = create_script_host();
        ASSERT_NE(host, nullptr);
        EXPECT_STREQ(get_script_error(host), "");
    }
    void TearDown() override { destroy_script_host(host); }
};

struct call_case {
    const char* name;
    const char* source;     // evaluated before the call
    const char* function;   // dotted name called with no arguments
    int         result;
    const char* error;      // the error text after the call
};

const call_case CALL_CASES[] = {
    {"missing middle part names the part that was looked up in nothing", "var a = {};", "a.b.c", 0,
     "can't find c"},
    {"a number is not a function", "var n = 4;", "n", 0, "n is not a function"},
    {"the last part of a dotted number", "var a = {b: {c: 7}};", "a.b.c", 0, "c is not a function"},
    {"fraction truncated", "function f() { return 3.9; }", "f", 3, ""},
    {"negative fraction toward zero", "function f() { return -3.9; }", "f", -3, ""},
    {"a text returns 0", "function f() { return 'seven'; }", "f", 0, ""},
    {"NaN returns 0", "function f() { return NaN; }", "f", 0, ""},
    {"beyond an int returns its end", "function f() { return 1e12; }", "f", 2147483647, ""},
    {"nested function", "var a = {b: {c: function () { return 12; }}};", "a.b.c", 12, ""},
};

TEST_F(host_fixture, call_lookups_and_results) {
    for (const call_case& c : CALL_CASES) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(eval_script(host, c.source), 1) << get_script_error(host);
        EXPECT_EQ(call_script_function(host, c.function, (const char*)nullptr), c.result);
        EXPECT_STREQ(get_script_error(host), c.error);
        // The call leaves nothing behind on the value stack.
        EXPECT_EQ(duk_get_top(host->context), 0);
    }
}

TEST_F(host_fixture, call_passes_texts_and_reports_throws) {
    ASSERT_EQ(eval_script(host, "function add(a, b) { return Number(a) + Number(b); }"
                                "function boom() { throw new Error('boom'); }"),
              1);
    EXPECT_EQ(call_script_function(host, "add", "4", "5", (const char*)nullptr), 9);
    EXPECT_NE(call_script_function(host, "boom", (const char*)nullptr), 0);
    EXPECT_STREQ(get_script_error(host), "Error: boom");
    EXPECT_EQ(call_script_function(host, "add", "1", "1", (const char*)nullptr), 2);
    EXPECT_STREQ(get_script_error(host), "");

    // A getter on the way throws inside the lookup: an error of the script.
    ASSERT_EQ(eval_script(host, "var trap = {}; Object.defineProperty(trap, 'f', "
                                "{get: function () { throw new Error('getter'); }});"),
              1);
    EXPECT_NE(call_script_function(host, "trap.f", (const char*)nullptr), 0);
    EXPECT_STREQ(get_script_error(host), "Error: getter");
    EXPECT_EQ(duk_get_top(host->context), 0);

    std::string long_name(2000, 'x');
    EXPECT_EQ(call_script_function(host, long_name.c_str(), (const char*)nullptr), 0);
    EXPECT_EQ(std::string(get_script_error(host)), "can't find " + std::string(800, 'x'));
}

TEST_F(host_fixture, errors_are_kept_until_the_next_success) {
    EXPECT_EQ(eval_script(host, "var = ;"), 0);
    EXPECT_NE(std::string(get_script_error(host)).find("SyntaxError"), std::string::npos);
    EXPECT_EQ(eval_script(host, "var ok = 1;"), 1);
    EXPECT_STREQ(get_script_error(host), "");

    // A thrown text longer than the error buffer is cut, never overrun.
    EXPECT_EQ(eval_script(host, "throw new Array(5000).join('e');"), 0);
    EXPECT_EQ(strlen(get_script_error(host)), (size_t)SCRIPT_ERROR_SIZE - 1);

    // Runaway recursion and a value whose text conversion throws are errors
    // of the script, not of the game.
    EXPECT_EQ(eval_script(host, "function f() { return f() + 1; } f();"), 0);
    EXPECT_NE(std::string(get_script_error(host)).find("RangeError"), std::string::npos);
    EXPECT_EQ(eval_script(host, "throw {toString: function () { throw 1; }};"), 0);
    EXPECT_STRNE(get_script_error(host), "");
    EXPECT_EQ(duk_get_top(host->context), 0);
}

// Natives of the test: each copies its array argument through one member of
// the marshalling family into these, or back out.
double seen_doubles[4];
float  seen_floats[4];
int    seen_ints[4];
std::string seen_texts[3];

int read_doubles(duk_context* c) {
    get_js_double_array(c, 0, seen_doubles, 4);
    return 0;
}
int read_floats(duk_context* c) {
    get_js_float_array(c, 0, seen_floats, 4);
    return 0;
}
int read_ints(duk_context* c) {
    get_js_int_array(c, 0, seen_ints, 4);
    return 0;
}
int read_texts(duk_context* c) {
    const char* texts[3];
    get_js_string_array(c, 0, texts, 3);
    // Pointers stay valid while the native runs, even after a collection.
    duk_gc(c, 0);
    for (int i = 0; i < 3; i++)
        seen_texts[i] = texts[i];
    return 0;
}
int fill_arrays(duk_context* c) {
    const double d[2] = {0.5, -2.25};
    const float f[2] = {1.5f, 3.0f};
    const int n[2] = {-7, 9};
    const char* const t[2] = {"one", "two"};
    put_js_double_array(c, 0, d, 2);
    put_js_float_array(c, 1, f, 2);
    put_js_int_array(c, 2, n, 2);
    put_js_string_array(c, 3, t, 2);
    return 0;
}

const char* const NAMES[] = {"doubles", "floats", "ints", "texts", "fill", nullptr};
const script_native FUNCTIONS[] = {read_doubles, read_floats, read_ints, read_texts, fill_arrays};
const int COUNTS[] = {1, 1, 1, 1, 4};

TEST_F(host_fixture, registered_natives_move_arrays_both_ways) {
    ASSERT_EQ(register_script_functions(host, "t", NAMES, FUNCTIONS, COUNTS), 1);
    EXPECT_TRUE(duk_is_object(host->context, -1));   // the target stays for the caller
    duk_pop(host->context);

    ASSERT_EQ(eval_script(host, "t.doubles([1.5, 'x', 3]); t.floats([0.25]); t.ints([2.9, -2.9, 1e20]);"
                                "t.texts(['a', 5]);"),
              1)
        << get_script_error(host);
    EXPECT_EQ(seen_doubles[0], 1.5);
    EXPECT_TRUE(isnan(seen_doubles[1]));   // not a number
    EXPECT_EQ(seen_doubles[2], 3.0);
    EXPECT_TRUE(isnan(seen_doubles[3]));   // missing
    EXPECT_EQ(seen_floats[0], 0.25f);
    EXPECT_TRUE(isnan(seen_floats[1]));
    EXPECT_EQ(seen_ints[0], 2);
    EXPECT_EQ(seen_ints[1], -2);
    EXPECT_EQ(seen_ints[2], 2147483647);
    EXPECT_EQ(seen_ints[3], 0);
    EXPECT_EQ(seen_texts[0], "a");
    EXPECT_EQ(seen_texts[1], "");
    EXPECT_EQ(seen_texts[2], "");

    // A number where an array belongs has no elements and throws nothing.
    ASSERT_EQ(eval_script(host, "t.doubles(5); t.ints(null); t.texts(); t.fill(1, 2, 3, 4);"), 1)
        << get_script_error(host);
    EXPECT_TRUE(isnan(seen_doubles[0]));
    EXPECT_EQ(seen_ints[0], 0);
    EXPECT_EQ(seen_texts[0], "");

    ASSERT_EQ(eval_script(host, "var d = [], f = [], n = [], s = []; t.fill(d, f, n, s);"
                                "var text = d.join() + '|' + f.join() + '|' + n.join() + '|' + s.join();"),
              1);
    ASSERT_EQ(eval_script(host, "function get() { return text == '0.5,-2.25|1.5,3|-7,9|one,two' ? 1 : 0; }"),
              1);
    EXPECT_EQ(call_script_function(host, "get", (const char*)nullptr), 1);
}

TEST_F(host_fixture, natives_on_the_global_object) {
    ASSERT_EQ(register_script_functions(host, "", NAMES, FUNCTIONS, COUNTS), 1);
    duk_pop(host->context);
    EXPECT_EQ(eval_script(host, "ints([4]);"), 1) << get_script_error(host);
    EXPECT_EQ(seen_ints[0], 4);
    collect_script_garbage(host);
    EXPECT_EQ(eval_script(host, "ints([5]);"), 1);
    EXPECT_EQ(seen_ints[0], 5);
}

// Code that never ends, stopped at the host's budget wherever the script
// hides it; the host stays usable. The source is evaluated, then the name
// (if any) called.
struct endless_case {
    const char* name;
    const char* source;
    const char* function;
};

const endless_case ENDLESS_CASES[] = {
    {"a loop in global code", "for (;;) {}", nullptr},
    {"a loop that catches every error", "for (;;) { try { for (;;) {} } catch (e) {} }", nullptr},
    {"a loop in a finally block", "try { for (;;) {} } finally { for (;;) {} }", nullptr},
    {"a loop in a called function", "function spin(s) { for (;;) {} }", "spin"},
    {"a loop in a getter on the way to the function",
     "var a = {}; Object.defineProperty(a, 'b', {get: function () { for (;;) {} }});", "a.b"},
};

TEST_F(host_fixture, endless_code_is_stopped_at_the_budget_and_the_host_goes_on) {
    host->time_budget = 20;
    for (const endless_case& c : ENDLESS_CASES) {
        SCOPED_TRACE(c.name);
        if (c.function) {
            ASSERT_EQ(eval_script(host, c.source), 1) << get_script_error(host);
            EXPECT_EQ(host->overdue, 0);
            EXPECT_NE(call_script_function(host, c.function, "1", (const char*)nullptr), 0);
        } else {
            EXPECT_EQ(eval_script(host, c.source), 0);
        }
        EXPECT_EQ(host->overdue, 1);
        EXPECT_STREQ(get_script_error(host), "RangeError: execution timeout");
        EXPECT_EQ(duk_get_top(host->context), 0);

        EXPECT_EQ(eval_script(host, "function six() { return 6; }"), 1) << get_script_error(host);
        EXPECT_EQ(host->overdue, 0);
        EXPECT_EQ(call_script_function(host, "six", (const char*)nullptr), 6);
        EXPECT_EQ(host->overdue, 0);
    }
}

TEST_F(host_fixture, without_a_budget_long_code_runs_to_its_end) {
    // Millions of instructions: the engine asks many times whether to stop.
    ASSERT_EQ(eval_script(host, "var n = 0; for (var i = 0; i < 1000000; i++) n += i % 3;"), 1)
        << get_script_error(host);
    EXPECT_EQ(host->overdue, 0);
    ASSERT_EQ(eval_script(host, "function get() { return n; }"), 1);
    EXPECT_EQ(call_script_function(host, "get", (const char*)nullptr), 999999);
}

TEST(script_host, a_finalizer_that_never_ends_is_stopped_when_the_host_goes) {
    script_host* host = create_script_host();
    ASSERT_NE(host, nullptr);
    host->time_budget = 20;
    ASSERT_EQ(eval_script(host, "var kept = {}; Duktape.fin(kept, function () { for (;;) {} });"), 1)
        << get_script_error(host);
    destroy_script_host(host);   // returns
}

}  // namespace
