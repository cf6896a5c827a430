// The script host: one Duktape heap with the last error it reported. Track
// scripts come from track folders, so nothing a script does may stop the
// game: every evaluation and call runs protected, and a failure is a 0 (or
// the error status) and the engine's own error text, kept until the next
// evaluation or call succeeds. A script that runs past its host's time
// budget is stopped by the engine as by an error it cannot catch, and the
// host says so (overdue), so that whoever runs it can let it go.
#pragma once

struct duk_hthread;
typedef struct duk_hthread duk_context;
typedef int (*script_native)(duk_context* context);   // a Duktape C function

static const int SCRIPT_ERROR_SIZE = 1024;   // error text, NUL included
static const int SCRIPT_NAME_PART_LIMIT = 1024;   // a dotted name's parts are shorter than this

struct script_host {
    duk_context* context;                  // the host's own heap
    char         error[SCRIPT_ERROR_SIZE]; // the last error; empty after a success
    int          time_budget;              // ms an evaluation, call or clean-up may run; 0 = no limit
    int          overdue;                  // 1: the last one ran past the budget and was stopped
};

script_host* create_script_host(void);            // no time limit; none when the record or the heap cannot be made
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
void        collect_script_garbage(script_host* host);
// Installs natives (names up to a none, with their functions and argument
// counts) on a new global object of that name, or on the global object for
// "". The target object is left on the value stack. 1.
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
