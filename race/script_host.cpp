#include "race/script_host.h"

#include <duktape.h>
#include <math.h>
#include <setjmp.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/korl_log.h"
#include "platform/korl_time.h"
#include "race/script_values_local.h"

// Timing. The engine's execution time-out check (DUK_USE_EXEC_TIMEOUT_CHECK
// in the configuration it is built with) asks every few hundred
// instructions, its long built-ins ask as they go, and its allocations ask
// through ours. Once the answer is yes it stays yes until the run ends, so
// that the engine unwinds all the way to us. Main thread only.

static void start_run(script_host* host) {
    host->run.timed = host->time_budget > 0;
    host->run.late = 0;
    host->run.started = korl_get_milliseconds();
    host->run.deadline = host->run.started + host->time_budget;
}

// 1 once the running one is past its deadline.
static int is_run_late(script_host* host) {
    if (host->run.timed && !host->run.late && korl_get_milliseconds() > host->run.deadline)
        host->run.late = 1;
    return host->run.late;
}

extern "C" int is_script_call_overdue(void* heap_udata) {
    return is_run_late((script_host*)heap_udata);
}

// The engine's built-ins whose work grows faster than the heap (sorting,
// searching a text, walking an array from inside one call) count it as
// they go, a property read or a byte compared as 1, and so do our
// allocations, each as ALLOCATION_WORK; the clock is read once per
// SCRIPT_WORK_PER_CHECK of it.
static const int64_t SCRIPT_WORK_PER_CHECK = 16384;
static const size_t ALLOCATION_WORK = 1024;

extern "C" int is_script_work_overdue(void* heap_udata, size_t work) {
    script_host* host = (script_host*)heap_udata;
    if (host->run.late)
        return 1;
    host->run.work_left -= (int64_t)(work < (size_t)SCRIPT_WORK_PER_CHECK ? work : (size_t)SCRIPT_WORK_PER_CHECK);
    if (host->run.work_left > 0)
        return 0;
    host->run.work_left = SCRIPT_WORK_PER_CHECK;
    return is_run_late(host);
}

// A run that returns past its deadline is overdue whatever kept it: one
// built-in call that never reached the check counts as much as a loop.
static void end_run(script_host* host) {
    is_run_late(host);
    host->overdue = host->run.late;
    host->run_time = korl_get_milliseconds() - host->run.started;
    host->run = {};
}

// Memory. Each block of the heap carries this header: the list lets a
// broken heap be freed without the engine, the size keeps the count.
struct script_block {
    script_block* previous;
    script_block* next;
    size_t        size;      // bytes of the block after the header
    size_t        padding;   // keeps the engine's part aligned as malloc's own
};
static_assert(sizeof(script_block) % alignof(max_align_t) == 0, "the block after the header stays aligned");

static const size_t BLOCK_HEADER = sizeof(script_block);

// 1 when the heap may grow by size bytes (header included where the caller
// adds one): never past the deadline, so that a built-in which allocates as
// it goes stops there; never past the limit.
static int may_grow(script_host* host, size_t size) {
    script_memory* m = &host->memory;
    if (is_script_work_overdue(host, ALLOCATION_WORK) || m->used > m->limit || size > m->limit - m->used) {
        m->refused++;
        return 0;
    }
    return 1;
}

static void count_growth(script_memory* m, size_t grown, size_t shrunk) {
    m->used = m->used + grown - shrunk;
    if (m->used > m->peak)
        m->peak = m->used;
}

static void link_block(script_memory* m, script_block* b) {
    b->previous = nullptr;
    b->next = m->blocks;
    if (m->blocks)
        m->blocks->previous = b;
    m->blocks = b;
}

static void unlink_block(script_memory* m, script_block* b) {
    if (b->previous)
        b->previous->next = b->next;
    else
        m->blocks = b->next;
    if (b->next)
        b->next->previous = b->previous;
}

static void* allocate_script_memory(void* udata, duk_size_t size) {
    script_host* host = (script_host*)udata;
    if (size > SIZE_MAX - BLOCK_HEADER || !may_grow(host, BLOCK_HEADER + size))
        return nullptr;
    script_block* b = (script_block*)malloc(BLOCK_HEADER + size);
    if (!b) {
        host->memory.refused++;
        return nullptr;
    }
    b->size = size;
    link_block(&host->memory, b);
    count_growth(&host->memory, BLOCK_HEADER + size, 0);
    return b + 1;
}

static void free_script_memory(void* udata, void* block) {
    if (!block)
        return;
    script_host* host = (script_host*)udata;
    script_block* b = (script_block*)block - 1;
    unlink_block(&host->memory, b);
    count_growth(&host->memory, 0, BLOCK_HEADER + b->size);
    free(b);
}

// As realloc: none for a block reads as a new one, size 0 frees it, and a
// growth that fails leaves the old block as it was.
static void* reallocate_script_memory(void* udata, void* block, duk_size_t size) {
    if (!block)
        return allocate_script_memory(udata, size);
    if (size == 0) {
        free_script_memory(udata, block);
        return nullptr;
    }
    script_host* host = (script_host*)udata;
    script_block* b = (script_block*)block - 1;
    size_t old_size = b->size;
    if (size > old_size && (size > SIZE_MAX - BLOCK_HEADER || !may_grow(host, size - old_size)))
        return nullptr;
    unlink_block(&host->memory, b);
    script_block* moved = (script_block*)realloc(b, BLOCK_HEADER + size);
    if (!moved) {
        link_block(&host->memory, b);
        host->memory.refused++;
        return nullptr;
    }
    moved->size = size;
    link_block(&host->memory, moved);
    count_growth(&host->memory, size > old_size ? size - old_size : 0, size < old_size ? old_size - size : 0);
    return moved + 1;
}

static void free_every_block(script_memory* m) {
    while (m->blocks) {
        script_block* b = m->blocks;
        m->blocks = b->next;
        free(b);
    }
    m->used = 0;
}

// Fatal errors. The engine calls its fatal handler where it cannot go on
// (an error thrown where nothing catches it) and expects it never to
// return: when it does, the engine spins for ever. Like libpng's error path,
// ours jumps back to the entry of this file that called into the engine;
// the heap is then left as it is (broken) and freed block by block. Every
// entry into the engine sets the guard, so the jump never crosses code of
// the game's own. Main thread only.
static jmp_buf* engine_guard;

static void on_engine_fatal(void* udata, const char* message) {
    script_host* host = (script_host*)udata;
    snprintf(host->error, sizeof host->error, "fatal engine error: %.900s", message ? message : "");
    if (engine_guard)
        longjmp(*engine_guard, 1);
    // Outside every entry of the host: a caller used the heap itself.
    korl_log("Script engine: %s, outside the script host\n", host->error);
    abort();
}

typedef void script_entry(script_host* host, void* data);

// Runs one entry into the engine under the guard. 1 when it returned; 0
// when the engine broke down inside it (the host is then broken).
static int run_guarded(script_host* host, script_entry* entry, void* data) {
    jmp_buf guard;
    jmp_buf* outer = engine_guard;
    engine_guard = &guard;
    if (setjmp(guard)) {
        engine_guard = outer;
        host->broken = 1;
        host->context = nullptr;
        return 0;
    }
    entry(host, data);
    engine_guard = outer;
    return 1;
}

static void create_heap(script_host* host, void* data) {
    (void)data;
    host->context = duk_create_heap(allocate_script_memory, reallocate_script_memory, free_script_memory, host,
                                    on_engine_fatal);
}

script_host* create_script_host(void) {
    script_host* host = (script_host*)calloc(1, sizeof *host);
    if (!host)
        return nullptr;
    host->memory.limit = SCRIPT_MEMORY_LIMIT;
    if (!run_guarded(host, create_heap, nullptr) || !host->context) {
        free_every_block(&host->memory);
        free(host);
        return nullptr;
    }
    return host;
}

static void destroy_heap(script_host* host, void* data) {
    (void)data;
    duk_destroy_heap(host->context);
    host->context = nullptr;
}

void destroy_script_host(script_host* host) {
    if (!host)
        return;
    // The heap runs the script's finalizers as it goes, timed as any run.
    if (host->context) {
        start_run(host);
        run_guarded(host, destroy_heap, nullptr);
        end_run(host);
    }
    free_every_block(&host->memory);
    free(host);
}

// The error on top of the stack as text. duk_safe_to_string never throws,
// whatever the script threw (an object whose toString throws included);
// past the deadline the engine's own words stand for whatever was thrown,
// since no script code may run to say it.
static void store_error(script_host* host) {
    if (!is_run_late(host))
        snprintf(host->error, sizeof host->error, "%s", duk_safe_to_string(host->context, -1));
    if (is_run_late(host))
        snprintf(host->error, sizeof host->error, "RangeError: execution timeout");
}

static duk_ret_t evaluate(duk_context* c, void* data) {
    duk_eval_raw(c, (const char*)data, 0, DUK_COMPILE_EVAL | DUK_COMPILE_NOSOURCE | DUK_COMPILE_STRLEN |
                                              DUK_COMPILE_NOFILENAME);
    return 1;
}

struct evaluation {
    const char* source;
    int         failed;
};

static void run_evaluation(script_host* host, void* data) {
    evaluation* e = (evaluation*)data;
    e->failed = duk_safe_call(host->context, evaluate, (void*)e->source, 0, 1) != DUK_EXEC_SUCCESS;
    if (e->failed)
        store_error(host);
    else
        host->error[0] = 0;
    duk_pop(host->context);
}

// A broken host does nothing more; its error text says why.
int eval_script(script_host* host, const char* source) {
    if (!host->context)
        return 0;
    evaluation e = {source, 1};
    start_run(host);
    run_guarded(host, run_evaluation, &e);
    end_run(host);
    return !e.failed;
}

static int count_text_arguments(va_list arguments) {
    int n = 0;
    while (va_arg(arguments, const char*))
        n++;
    return n;
}

// The walk along a dotted name and the call, run protected: a getter or a
// proxy on the way may throw, so may the call, and pushing the arguments
// may find the heap full; outside a protected call any of that would be
// the engine's fatal error.
struct function_call {
    script_host* host;
    const char*  name;
    va_list*     arguments;
    const char*  last;    // the last part looked up
    int          found;   // 1: the function was called; its result is on top of the stack
};

static duk_ret_t look_up_and_call(duk_context* c, void* data) {
    function_call* call = (function_call*)data;
    script_host* host = call->host;
    duk_push_global_object(c);
    const char* part = call->name;
    char component[SCRIPT_NAME_PART_LIMIT];
    for (;;) {
        const char* dot = strchr(part, '.');
        size_t length = dot ? (size_t)(dot - part) : strlen(part);
        if (length >= sizeof component || !duk_is_object(c, -1)) {
            snprintf(host->error, sizeof host->error, "can't find %.800s", part);
            return 1;
        }
        memcpy(component, part, length);
        component[length] = 0;
        duk_get_prop_string(c, -1, component);
        duk_swap_top(c, -2);
        duk_pop(c);
        call->last = part;
        if (!dot)
            break;
        part = dot + 1;
    }
    if (!duk_is_function(c, -1)) {
        snprintf(host->error, sizeof host->error, "%.800s is not a function", call->last);
        return 1;
    }

    va_list counted;
    va_copy(counted, *call->arguments);
    int count = count_text_arguments(counted);
    va_end(counted);
    if (!duk_check_stack(c, count)) {
        snprintf(host->error, sizeof host->error, "too many arguments for %.800s", call->last);
        return 1;
    }
    for (int i = 0; i < count; i++)
        duk_push_string(c, va_arg(*call->arguments, const char*));
    call->found = 1;
    duk_call(c, count);
    return 1;
}

struct call_outcome {
    function_call call;
    int           result;
};

static void run_call(script_host* host, void* data) {
    call_outcome* o = (call_outcome*)data;
    duk_context* c = host->context;
    int status = duk_safe_call(c, look_up_and_call, &o->call, 0, 1);
    if (status != DUK_EXEC_SUCCESS) {
        store_error(host);
        o->result = status;
    } else if (o->call.found) {
        o->result = truncate_script_number(duk_get_number_default(c, -1, 0.0));
        host->error[0] = 0;
    }
    duk_pop(c);
}

// The lookup runs under the same budget as the call: a getter on the way
// is script code too.
int call_script_function(script_host* host, const char* name, ...) {
    if (!host->context)
        return 0;
    va_list arguments;
    va_start(arguments, name);
    call_outcome o = {{host, name, &arguments, name, 0}, 0};
    start_run(host);
    if (!run_guarded(host, run_call, &o))
        o.result = DUK_EXEC_ERROR;
    end_run(host);
    va_end(arguments);
    return o.result;
}

const char* get_script_error(const script_host* host) {
    return host->error;
}

static void collect_twice(script_host* host, void* data) {
    (void)data;
    // Twice, so that objects freed by finalizers in the first pass go too.
    duk_gc(host->context, 0);
    duk_gc(host->context, 0);
}

void collect_script_garbage(script_host* host) {
    if (!host->context)
        return;
    start_run(host);
    run_guarded(host, collect_twice, nullptr);
    end_run(host);
}

struct registration {
    const char*          name_space;
    const char* const*   names;
    const script_native* functions;
    const int*           argument_counts;
    int                  done;
};

static duk_ret_t register_natives(duk_context* c, void* data) {
    registration* r = (registration*)data;
    if (r->name_space[0]) {
        duk_push_bare_object(c);
        duk_dup_top(c);
        duk_put_global_string(c, r->name_space);
    } else {
        duk_push_global_object(c);
    }
    for (int i = 0; r->names[i]; i++) {
        duk_push_c_function(c, r->functions[i], r->argument_counts[i]);
        duk_put_prop_string(c, -2, r->names[i]);
    }
    return 1;
}

// On failure nothing is left on the stack.
static void run_registration(script_host* host, void* data) {
    registration* r = (registration*)data;
    r->done = duk_safe_call(host->context, register_natives, r, 0, 1) == DUK_EXEC_SUCCESS;
    if (!r->done) {
        store_error(host);
        duk_pop(host->context);
    }
}

// Timed as a call: on a host that already ran a script, a setter the script
// put on the global object runs here.
int register_script_functions(script_host* host, const char* name_space, const char* const* names,
                              const script_native* functions, const int* argument_counts) {
    if (!host->context)
        return 0;
    registration r = {name_space, names, functions, argument_counts, 0};
    start_run(host);
    run_guarded(host, run_registration, &r);
    end_run(host);
    return r.done;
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
