// The script host: one Duktape heap with the last error it reported. Track
// scripts come from track folders, so nothing a script does may stop the
// game: every evaluation and call runs protected, and a failure is a 0 (or
// the error status) and the engine's own error text, kept until the next
// evaluation or call succeeds.
//
// Time: a script that runs past its host's time budget is stopped by the
// engine as by an error it cannot catch, and the host says so (overdue), so
// that whoever runs it can let it go. The engine asks between instructions,
// and its own long built-ins ask too; a run that ends past its budget by
// any road (one slow built-in call, a finalizer, a collection) is overdue
// all the same. Once past the deadline the heap takes no more memory, so a
// built-in that allocates as it goes gives up at once.
//
// Memory: the heap gets its memory from the host, at most memory.limit
// bytes with the host's own bookkeeping; an allocation past that fails
// inside the script as the engine's out-of-memory error. Every block is on
// the host's list, so a heap the engine gave up on after a fatal error
// (broken) is still freed whole, and the game goes on without it.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct duk_hthread;
typedef struct duk_hthread duk_context;
typedef int (*script_native)(duk_context* context);   // a Duktape C function

static const int SCRIPT_ERROR_SIZE = 1024;   // error text, NUL included
static const int SCRIPT_NAME_PART_LIMIT = 1024;   // a dotted name's parts are shorter than this
static const size_t SCRIPT_MEMORY_LIMIT = (size_t)64 << 20;   // bytes of one heap, bookkeeping included

struct script_block;   // the host's header in front of every block of the heap

// What the heap holds, counted by the host's own allocation functions.
struct script_memory {
    size_t        limit;     // bytes the heap may hold, headers included
    size_t        used;      // bytes it holds now
    size_t        peak;      // the most it held at once since the host was made
    int           refused;   // allocations and growths refused (over the limit or past the deadline)
    script_block* blocks;    // every live block, newest first
};

// The evaluation, call, collection or clean-up running now. Once past the
// deadline it stays late until it ends: the engine then throws at every
// re-entry, past every catch and finally of the script, and unwinds to us.
struct script_run {
    int     timed;      // 1 while one with a budget runs
    int     late;       // 1 once its deadline has passed
    int64_t started;    // ms on the korl clock
    int64_t deadline;   // ms on the korl clock
    int64_t work_left;  // work of the engine's long built-ins until the clock is read again
};

struct script_host {
    duk_context*  context;                  // the host's own heap; none once broken
    char          error[SCRIPT_ERROR_SIZE]; // the last error; empty after a success
    int           time_budget;              // ms an evaluation, call or clean-up may run; 0 = no limit
    int           overdue;                  // 1: the last one ran past the budget and was stopped
    int           broken;                   // 1: the engine met a fatal error; the heap is only freed
    int64_t       run_time;                 // ms the last one took on the korl clock
    script_run    run;
    script_memory memory;
};

// No time limit, SCRIPT_MEMORY_LIMIT; none when the record or the heap
// cannot be made (nothing left behind).
script_host* create_script_host(void);
void         destroy_script_host(script_host* host);

// Evaluates source as global code. 1 and an empty error text, or 0 and the
// error's text.
int eval_script(script_host* host, const char* source);
// Calls the function at a dotted name ("kv.tic_handler_") with text
// arguments; the list ends with a none. The return value as a number
// truncated to an int (0 for anything else) with an empty error text; the
// error status and its text when the call throws; 0 and "can't find %s" or
// "%s is not a function" when the name leads nowhere.
int call_script_function(script_host* host, const char* name, ...);
const char* get_script_error(const script_host* host);
void        collect_script_garbage(script_host* host);   // timed like a call: overdue says how it went
// Installs natives (names up to a none, with their functions and argument
// counts) on a new global object of that name, or on the global object for
// "". The target object is left on the value stack. 1; 0 and nothing left
// when the heap had no room for them or the host is broken.
int register_script_functions(script_host* host, const char* name_space, const char* const* names,
                              const script_native* functions, const int* argument_counts);

// Elements 0..n-1 of the script array at a value-stack index. Getters read
// a missing element as NaN (doubles, floats) or 0 (ints); texts are read
// with "" for a non-text and stay on the value stack until the native
// returns, so that their pointers stay valid.
void get_js_double_array(duk_context* context, int index, double* out, int n);
void get_js_float_array(duk_context* context, int index, float* out, int n);
void get_js_int_array(duk_context* context, int index, int* out, int n);
void get_js_string_array(duk_context* context, int index, const char** out, int n);
void put_js_double_array(duk_context* context, int index, const double* values, int n);
void put_js_float_array(duk_context* context, int index, const float* values, int n);
void put_js_int_array(duk_context* context, int index, const int* values, int n);
void put_js_string_array(duk_context* context, int index, const char* const* values, int n);
