#include "race/script_host.h"

#include <duktape.h>
#include <gtest/gtest.h>
#include <math.h>

#include <string>

#include "platform/korl_time.h"
#include "test_support.h"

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
// (if any) called. The budgets of the tests below are counted on a clock
// that moves a millisecond each time it is read, so that whether a run
// reaches one is settled by the run, not by how busy the machine is.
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
        const fake_clock clock(1);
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
    const fake_clock clock(1);
    script_host* host = create_script_host();
    ASSERT_NE(host, nullptr);
    host->time_budget = 20;
    ASSERT_EQ(eval_script(host, "var kept = {}; Duktape.fin(kept, function () { for (;;) {} });"), 1)
        << get_script_error(host);
    destroy_script_host(host);   // returns
}

// The natives of the tests below: jump the fake clock by some milliseconds
// (a stand-in for a built-in that takes that long without ever reaching the
// engine's check), and break the engine down as its own fatal errors do.
int64_t fake_now;

int jump_clock(duk_context* c) {
    fake_now += (int64_t)duk_get_number_default(c, 0, 0.0);
    korl_set_fake_milliseconds(fake_now);
    return 0;
}

int break_engine(duk_context* c) {
    duk_fatal(c, "planted");
    return 0;
}

const char* const TEST_NAMES[] = {"jump", "fatal", nullptr};
const script_native TEST_FUNCTIONS[] = {jump_clock, break_engine};
const int TEST_COUNTS[] = {1, 0};

struct clock_fixture : host_fixture {
    void SetUp() override {
        host_fixture::SetUp();
        ASSERT_EQ(register_script_functions(host, "t", TEST_NAMES, TEST_FUNCTIONS, TEST_COUNTS), 1);
        duk_pop(host->context);
        fake_now = 100000;
        korl_set_fake_milliseconds(fake_now);
    }
    void TearDown() override {
        korl_set_fake_milliseconds(-1);
        host_fixture::TearDown();
    }
};

// Every run counts as overdue when the clock is past its budget as it
// returns, however the time went: a body, a handler, a finalizer inside a
// collection. A run that loops after its jump is stopped at once when late
// (were a collection not timed, its finalizer would loop on); "done" tells
// whether the run got to its end.
enum run_kind { RUN_BODY, RUN_CALL, RUN_COLLECTION };

struct late_case {
    const char* name;
    run_kind    kind;
    const char* source;   // the body; set up without a budget for calls and collections
    int         loops;    // 1: the run loops after its jump
};

const late_case LATE_CASES[] = {
    {"the body", RUN_BODY, "var done = 0; t.jump(JUMP); done = 1;", 0},
    {"a handler", RUN_CALL, "var done = 0; function f() { t.jump(JUMP); done = 1; }", 0},
    {"a handler that loops", RUN_CALL,
     "var done = 0; function f() { t.jump(JUMP); for (var i = 0; i < 1e7; i++) {} done = 1; }", 1},
    {"a finalizer in a collection", RUN_COLLECTION,
     "var done = 0; var o = {}; o.self = o;"
     "Duktape.fin(o, function () { t.jump(JUMP); for (var i = 0; i < 1e7; i++) {} done = 1; }); o = null;", 1},
    {"a finalizer in a handler's collection", RUN_CALL,
     "var done = 0; function f() { var o = {}; o.self = o;"
     "Duktape.fin(o, function () { t.jump(JUMP); for (var i = 0; i < 1e7; i++) {} done = 1; });"
     "o = null; Duktape.gc(); }", 1},
};

TEST_F(clock_fixture, a_run_that_returns_past_its_budget_is_overdue_however_it_spent_the_time) {
    const int BUDGET = 40;
    for (const late_case& c : LATE_CASES) {
        for (int jump : {BUDGET, BUDGET + 1}) {
            SCOPED_TRACE(std::string(c.name) + ", a jump of " + std::to_string(jump) + " ms");
            std::string source = c.source;
            source.replace(source.find("JUMP"), 4, std::to_string(jump));
            host->time_budget = c.kind == RUN_BODY ? BUDGET : 0;
            const int evaluated = eval_script(host, source.c_str());
            EXPECT_EQ(evaluated, 1) << "a jump alone throws nothing";
            host->time_budget = BUDGET;
            if (c.kind == RUN_CALL) {
                call_script_function(host, "f", (const char*)nullptr);
            } else if (c.kind == RUN_COLLECTION) {
                EXPECT_EQ(host->overdue, 0);
                collect_script_garbage(host);
            }
            const int past = jump > BUDGET;
            EXPECT_EQ(host->overdue, past);
            EXPECT_EQ(host->run_time, jump) << "by the host's own clock";
            ASSERT_EQ(eval_script(host, "function get_done() { return done; }"), 1);
            EXPECT_EQ(call_script_function(host, "get_done", (const char*)nullptr), past && c.loops ? 0 : 1);
        }
    }
}

// The engine's own long built-ins: each asks for the time as it goes (by
// the reads, the bytes compared or the allocations the host counts) and is
// stopped at the budget, with the engine's time-out, long before its own
// end or the memory limit; the host goes on. On the clock of these tests
// no time passes in a built-in that does not ask: it would run to its own
// end, however long that took, and one that asks too seldom reaches the
// budget only long after, which the clock's wall-clock ceiling, held by
// each case, catches. The set-up runs without a budget.
struct builtin_case {
    const char* name;
    const char* setup;
    const char* handler;   // the body of f
};

const builtin_case BUILTIN_CASES[] = {
    {"sorting numbers, each compared as a text",
     "var a = []; for (var i = 0; i < 200000; i++) a.push(Math.random());", "a.sort();"},
    {"sorting texts, which allocates nothing",
     "var a = []; for (var i = 0; i < 300000; i++) a.push('s' + Math.random());", "a.sort();"},
    {"a backtracking pattern, which saves its capture as it backtracks", "var s = new Array(33).join('a') + 'b';",
     "/^(a+)+$/.test(s);"},
    {"joining a long empty array", "", "new Array(200000000).join('ab');"},
    {"searching an array again and again",
     "var a = []; for (var i = 0; i < 1000000; i++) a.push(i);", "for (;;) a.indexOf(-1);"},
    {"searching a text for a long near match",
     "var s = 'a'; while (s.length < 1000000) s += s; var t = s.substring(0, 500000) + 'b';", "s.indexOf(t);"},
    {"splitting at a long near match",
     "var s = 'a'; while (s.length < 1000000) s += s; var t = s.substring(0, 500000) + 'b';", "s.split(t);"},
    {"filling arrays, which does nothing but allocate", "var text = '[' + '[],'.repeat(200000) + '[]]';",
     "JSON.parse(text);"},
    {"allocating for ever, past every error", "var keep = [];",
     "for (;;) { try { keep.push({x: [1, 2, 3]}); } catch (e) {} }"},
    {"doubling a text for ever, past every error", "var s = 'x';", "for (;;) { try { s = s + s; } catch (e) {} }"},
    {"a finalizer that never ends, in a collection", "",
     "var o = {}; o.self = o; Duktape.fin(o, function () { for (;;) {} }); o = null; Duktape.gc();"},
};

const int BUILTIN_BUDGET = 50;

TEST_F(host_fixture, long_builtins_are_stopped_at_the_budget) {
    for (const builtin_case& c : BUILTIN_CASES) {
        SCOPED_TRACE(c.name);
        const fake_clock clock(1);
        script_host* h = create_script_host();
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(eval_script(h, c.setup), 1) << get_script_error(h);
        ASSERT_EQ(eval_script(h, (std::string("function f() {") + c.handler + "}").c_str()), 1);
        h->time_budget = BUILTIN_BUDGET;
        EXPECT_NE(call_script_function(h, "f", (const char*)nullptr), 0);
        EXPECT_EQ(h->overdue, 1);
        EXPECT_STREQ(get_script_error(h), "RangeError: execution timeout");
        EXPECT_GT(h->run_time, BUILTIN_BUDGET);
        EXPECT_LE(h->memory.peak, h->memory.limit);
        EXPECT_EQ(duk_get_top(h->context), 0);

        EXPECT_EQ(eval_script(h, "function six() { return 6; }"), 1) << get_script_error(h);
        EXPECT_EQ(call_script_function(h, "six", (const char*)nullptr), 6);
        EXPECT_EQ(h->overdue, 0);
        destroy_script_host(h);
    }
}

// Memory past the limit fails inside the script as the engine's
// out-of-memory error, counted by the host's allocator; the heap never
// holds more, and what the script lets go is given back.
struct memory_case {
    const char* name;
    const char* source;
};

const memory_case MEMORY_CASES[] = {
    {"typed arrays far past the limit",
     "var keep = []; for (var i = 0; i < 64; i++) keep.push(new Uint8Array(256 * 1024 * 1024));"},
    {"typed arrays up to the limit",
     "var keep = []; for (var i = 0; i < 64; i++) keep.push(new Uint8Array(4 * 1024 * 1024));"},
    {"a doubling text", "var keep = 'x'; for (;;) keep = keep + keep;"},
    {"small objects", "var keep = []; for (;;) keep.push({x: [1, 2, 3]});"},
};

TEST_F(host_fixture, memory_past_the_limit_fails_inside_the_script) {
    const size_t start = host->memory.used;
    EXPECT_LT(start, (size_t)1 << 20) << "a new heap is small";
    for (const memory_case& c : MEMORY_CASES) {
        SCOPED_TRACE(c.name);
        const int refused = host->memory.refused;
        EXPECT_EQ(eval_script(host, c.source), 0);
        EXPECT_NE(std::string(get_script_error(host)).find("alloc failed"), std::string::npos)
            << get_script_error(host);
        EXPECT_EQ(host->overdue, 0);
        EXPECT_GT(host->memory.refused, refused);
        EXPECT_LE(host->memory.peak, host->memory.limit);
        EXPECT_EQ(duk_get_top(host->context), 0);

        ASSERT_EQ(eval_script(host, "keep = null;"), 1) << get_script_error(host);
        collect_script_garbage(host);
        EXPECT_LT(host->memory.used, start + ((size_t)1 << 20)) << "the script's memory went back";
    }
    // A smaller limit holds as well.
    host->memory.limit = (size_t)8 << 20;
    EXPECT_EQ(eval_script(host, "var keep = new Uint8Array(4 * 1024 * 1024);"), 1) << get_script_error(host);
    EXPECT_EQ(eval_script(host, "var more = new Uint8Array(4 * 1024 * 1024);"), 0);
    EXPECT_LE(host->memory.peak, SCRIPT_MEMORY_LIMIT);
}

// A call onto a full heap: the call and pushing its text arguments run
// protected, so a heap with no room left is the script's error, not the
// engine's fatal one.
TEST_F(host_fixture, a_call_onto_a_full_heap_is_an_error_of_the_script) {
    ASSERT_EQ(eval_script(host, "var keep = []; function f(text) { return text.length; }"
                                "try { for (;;) keep.push(new Uint8Array(1024 * 1024)); } catch (e) {}"),
              1)
        << get_script_error(host);
    EXPECT_GT(host->memory.used, host->memory.limit - ((size_t)2 << 20));
    const std::string text(2 << 20, 'x');
    EXPECT_NE(call_script_function(host, "f", text.c_str(), (const char*)nullptr), 0);
    EXPECT_NE(std::string(get_script_error(host)).find("alloc failed"), std::string::npos)
        << get_script_error(host);
    EXPECT_EQ(host->broken, 0);
    EXPECT_EQ(duk_get_top(host->context), 0);
    ASSERT_EQ(eval_script(host, "keep = null;"), 1) << get_script_error(host);
    EXPECT_EQ(call_script_function(host, "f", text.c_str(), (const char*)nullptr), 2 << 20);
}

// A fatal error of the engine ends neither the game nor the host record:
// the host is broken, says so, refuses every further run, and frees the
// heap it had without the engine.
TEST_F(clock_fixture, a_fatal_error_of_the_engine_leaves_a_broken_host_that_still_frees) {
    ASSERT_EQ(eval_script(host, "var keep = new Uint8Array(1024 * 1024); function f() { t.fatal(); }"), 1)
        << get_script_error(host);
    EXPECT_NE(call_script_function(host, "f", (const char*)nullptr), 0);
    EXPECT_EQ(host->broken, 1);
    EXPECT_STREQ(get_script_error(host), "fatal engine error: planted");
    EXPECT_EQ(host->context, nullptr);
    EXPECT_GT(host->memory.used, (size_t)1 << 20) << "the heap is still held, to be freed whole";

    EXPECT_EQ(eval_script(host, "1"), 0);
    EXPECT_EQ(call_script_function(host, "f", (const char*)nullptr), 0);
    collect_script_garbage(host);
    EXPECT_EQ(register_script_functions(host, "u", TEST_NAMES, TEST_FUNCTIONS, TEST_COUNTS), 0);
    EXPECT_STREQ(get_script_error(host), "fatal engine error: planted");

    // In the body, and in a finalizer while the host goes.
    for (const char* source : {"t.fatal();", "var o = {}; Duktape.fin(o, function () { t.fatal(); });"}) {
        SCOPED_TRACE(source);
        script_host* h = create_script_host();
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(register_script_functions(h, "t", TEST_NAMES, TEST_FUNCTIONS, TEST_COUNTS), 1);
        duk_pop(h->context);
        eval_script(h, source);
        destroy_script_host(h);   // returns, and the sanitizer finds no block left behind
    }
}

}  // namespace
