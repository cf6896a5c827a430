#include "race/script_host.h"

#include <duktape.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/korl_time.h"
#include "race/script_values_local.h"

// The evaluation, call or clean-up running now, for the engine's execution
// time-out check (DUK_USE_EXEC_TIMEOUT_CHECK in the configuration it is
// built with), which it makes every quarter million instructions. Once the
// check has said yes it must keep saying so until the engine has unwound to
// us: the engine then throws a RangeError at every re-entry, past every
// catch and finally of the script. Main thread only, one at a time.
struct running_script {
    int     timed;      // 1 while one with a budget runs
    int     overdue;    // 1 once its deadline has passed
    int64_t deadline;   // ms on the korl clock
};
static running_script running;

extern "C" int is_script_call_overdue(void* heap_udata) {
    (void)heap_udata;
    if (running.timed && !running.overdue && korl_get_milliseconds() >= running.deadline)
        running.overdue = 1;
    return running.overdue;
}

static void start_timing(script_host* host) {
    running.timed = host->time_budget > 0;
    running.overdue = 0;
    running.deadline = korl_get_milliseconds() + host->time_budget;
}

static void stop_timing(script_host* host) {
    host->overdue = running.overdue;
    running = {};
}

script_host* create_script_host(void) {
    script_host* host = (script_host*)malloc(sizeof *host);
    if (!host)
        return nullptr;
    host->context = duk_create_heap(nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!host->context) {
        free(host);
        return nullptr;
    }
    host->error[0] = 0;
    host->time_budget = 0;
    host->overdue = 0;
    return host;
}

void destroy_script_host(script_host* host) {
    if (!host)
        return;
    // The heap runs the script's finalizers as it goes.
    start_timing(host);
    duk_destroy_heap(host->context);
    running = {};
    free(host);
}

// The error on top of the stack as text; duk_safe_to_string never throws,
// whatever the script threw (an object whose toString throws included).
static void store_error(script_host* host) {
    snprintf(host->error, sizeof host->error, "%s", duk_safe_to_string(host->context, -1));
}

int eval_script(script_host* host, const char* source) {
    start_timing(host);
    int failed = duk_peval_string(host->context, source);
    if (failed)
        store_error(host);
    else
        host->error[0] = 0;
    duk_pop(host->context);
    stop_timing(host);
    return !failed;
}

static int count_text_arguments(va_list arguments) {
    int n = 0;
    while (va_arg(arguments, const char*))
        n++;
    return n;
}

// The walk along a dotted name, run protected: a getter or a proxy on the
// way may throw, and outside a protected call that would end the program.
struct function_lookup {
    script_host* host;
    const char*  name;
    const char*  last;    // the last part looked up
    int          found;   // 1: the function is on top of the stack
};

static duk_ret_t look_up_function(duk_context* c, void* data) {
    function_lookup* lookup = (function_lookup*)data;
    duk_push_global_object(c);
    const char* part = lookup->name;
    char component[SCRIPT_NAME_PART_LIMIT];
    for (;;) {
        const char* dot = strchr(part, '.');
        size_t length = dot ? (size_t)(dot - part) : strlen(part);
        if (length >= sizeof component || !duk_is_object(c, -1)) {
            snprintf(lookup->host->error, sizeof lookup->host->error, "can't find %.800s", part);
            return 1;
        }
        memcpy(component, part, length);
        component[length] = 0;
        duk_get_prop_string(c, -1, component);
        duk_swap_top(c, -2);
        duk_pop(c);
        lookup->last = part;
        if (!dot)
            break;
        part = dot + 1;
    }
    if (!duk_is_function(c, -1)) {
        snprintf(lookup->host->error, sizeof lookup->host->error, "%.800s is not a function", lookup->last);
        return 1;
    }
    lookup->found = 1;
    return 1;
}

static int call_timed_function(script_host* host, const char* name, va_list arguments) {
    duk_context* c = host->context;
    function_lookup lookup = {host, name, name, 0};
    int status = duk_safe_call(c, look_up_function, &lookup, 0, 1);
    if (status != DUK_EXEC_SUCCESS) {
        store_error(host);
        duk_pop(c);
        return status;
    }
    if (!lookup.found) {
        duk_pop(c);
        return 0;
    }
    const char* last = lookup.last;

    va_list counted;
    va_copy(counted, arguments);
    int count = count_text_arguments(counted);
    va_end(counted);
    if (!duk_check_stack(c, count)) {
        duk_pop(c);
        snprintf(host->error, sizeof host->error, "too many arguments for %.800s", last);
        return 0;
    }
    for (int i = 0; i < count; i++)
        duk_push_string(c, va_arg(arguments, const char*));

    status = duk_pcall(c, count);
    int result;
    if (status != DUK_EXEC_SUCCESS) {
        store_error(host);
        result = status;
    } else {
        result = truncate_script_number(duk_get_number_default(c, -1, 0.0));
        host->error[0] = 0;
    }
    duk_pop(c);
    return result;
}

// The lookup runs under the same budget as the call: a getter on the way
// is script code too.
int call_script_function(script_host* host, const char* name, ...) {
    va_list arguments;
    va_start(arguments, name);
    start_timing(host);
    int result = call_timed_function(host, name, arguments);
    stop_timing(host);
    va_end(arguments);
    return result;
}

const char* get_script_error(const script_host* host) {
    return host->error;
}

void collect_script_garbage(script_host* host) {
    // Twice, so that objects freed by finalizers in the first pass go too.
    start_timing(host);
    duk_gc(host->context, 0);
    duk_gc(host->context, 0);
    stop_timing(host);
}

int register_script_functions(script_host* host, const char* name_space, const char* const* names,
                              const script_native* functions, const int* argument_counts) {
    duk_context* c = host->context;
    if (name_space[0]) {
        duk_push_bare_object(c);
        duk_dup_top(c);
        duk_put_global_string(c, name_space);
    } else {
        duk_push_global_object(c);
    }
    for (int i = 0; names[i]; i++) {
        duk_push_c_function(c, functions[i], argument_counts[i]);
        duk_put_prop_string(c, -2, names[i]);
    }
    return 1;
}

// A value that is not an object (a script passing a number where an array
// belongs) has no elements: the getters give their missing-element value and
// the putters leave it alone, rather than throw from inside a native.

void get_js_double_array(duk_context* c, int index, double* out, int n) {
    int is_array = duk_is_object(c, index);
    index = duk_normalize_index(c, index);
    for (int i = 0; i < n; i++) {
        if (!is_array) {
            out[i] = NAN;
            continue;
        }
        duk_get_prop_index(c, index, (duk_uarridx_t)i);
        out[i] = duk_get_number(c, -1);
        duk_pop(c);
    }
}

void get_js_float_array(duk_context* c, int index, float* out, int n) {
    int is_array = duk_is_object(c, index);
    index = duk_normalize_index(c, index);
    for (int i = 0; i < n; i++) {
        if (!is_array) {
            out[i] = NAN;
            continue;
        }
        duk_get_prop_index(c, index, (duk_uarridx_t)i);
        out[i] = to_script_float(duk_get_number(c, -1));
        duk_pop(c);
    }
}

void get_js_int_array(duk_context* c, int index, int* out, int n) {
    int is_array = duk_is_object(c, index);
    index = duk_normalize_index(c, index);
    for (int i = 0; i < n; i++) {
        if (!is_array) {
            out[i] = 0;
            continue;
        }
        duk_get_prop_index(c, index, (duk_uarridx_t)i);
        out[i] = truncate_script_number(duk_get_number(c, -1));
        duk_pop(c);
    }
}

void get_js_string_array(duk_context* c, int index, const char** out, int n) {
    int is_array = duk_is_object(c, index);
    index = duk_normalize_index(c, index);
    if (!duk_check_stack(c, n))
        is_array = 0;
    for (int i = 0; i < n; i++) {
        if (!is_array) {
            out[i] = "";
            continue;
        }
        duk_get_prop_index(c, index, (duk_uarridx_t)i);
        out[i] = duk_get_string_default(c, -1, "");
    }
}

// Writes n numbers into the script array at index; nothing when it is no array.
template <typename number>
static void put_js_number_array(duk_context* c, int index, const number* values, int n) {
    if (!duk_is_object(c, index))
        return;
    index = duk_normalize_index(c, index);
    for (int i = 0; i < n; i++) {
        duk_push_number(c, (double)values[i]);
        duk_put_prop_index(c, index, (duk_uarridx_t)i);
    }
}

void put_js_double_array(duk_context* c, int index, const double* values, int n) {
    put_js_number_array(c, index, values, n);
}

void put_js_float_array(duk_context* c, int index, const float* values, int n) {
    put_js_number_array(c, index, values, n);
}

void put_js_int_array(duk_context* c, int index, const int* values, int n) {
    put_js_number_array(c, index, values, n);
}

void put_js_string_array(duk_context* c, int index, const char* const* values, int n) {
    if (!duk_is_object(c, index))
        return;
    index = duk_normalize_index(c, index);
    for (int i = 0; i < n; i++) {
        duk_push_string(c, values[i]);
        duk_put_prop_index(c, index, (duk_uarridx_t)i);
    }
}
