/*
 * Compiles and links GLSL programs from a vertex and a fragment source, keeps the built-in ones in
 * a table indexed by slot, and sets their uniforms. build_shader_programs fills the table and
 * needs the driver's entry points in gl_caps loaded first; a failure in one slot removes the
 * others too. Uniform calls act on the program in use, so selection goes through
 * use_shader_program, whose record of the current slot the bone setter relies on. Uniform
 * locations are looked up on first use and dropped again on deletion.
 */
#include "gfx/shader_programs.h"

#include <string.h>

#include "core/memory.h"
#include "platform/korl_log.h"

// The slots start zeroed, so their bone locations read 0 rather than -1 until
// build_shader_programs resets them; until then the zero program handle makes set_shader_bones
// return early.
shader_program_table shader_programs = {{}, 0, 0, {-1, -1}};

// Indexed by shader_slot, so the order must follow the enum. The names appear only in the log.
static const char* const SLOT_NAMES[SHADER_SLOT_COUNT] = {
    "", "lit", "env", "norm_lit", "norm_env", "norm_spec_lit", "terrain_normals", "terrain",
};

// Logs a non-empty info log of a shader or program under the given status
// title; returns the status asked for.
static int read_object_status(GLhandleARB object, GLenum status_name, const char* title, const char* name) {
    GLint length = 0;
    gl_caps.glGetObjectParameterivARB(object, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
    // The reported length counts the terminating zero, so a length of 1 means an empty log. A
    // successful compile may leave warnings here, and these are logged as well.
    if (length > 1) {
        char* text = (char*)alloc_memory(length + 1);
        if (text) {
            GLsizei written = 0;
            gl_caps.glGetInfoLogARB(object, length, &written, text);
            text[written < length ? written : length] = 0;
            if (text[0]) korl_log("%s for %s:\n%s\n", title, name, text);
            free_memory(text);
        }
    }
    GLint status = 0;
    gl_caps.glGetObjectParameterivARB(object, status_name, &status);
    return status != 0;
}

// Accepts a partly built set, since zero handles are skipped. A shader still attached to a program
// is only marked for deletion, hence the detach first.
static void delete_program_objects(GLhandleARB* program, GLhandleARB* vertex_shader, GLhandleARB* fragment_shader) {
    GLhandleARB* shaders[2] = {vertex_shader, fragment_shader};
    for (GLhandleARB* shader : shaders) {
        if (!*shader) continue;
        if (*program) gl_caps.glDetachObjectARB(*program, *shader);
        gl_caps.glDeleteObjectARB(*shader);
        *shader = 0;
    }
    if (*program) gl_caps.glDeleteObjectARB(*program);
    *program = 0;
}

static int compile_shader(GLhandleARB shader, const char* source, const char* title, const char* name) {
    // The null length array makes the driver read the source up to its terminating zero.
    gl_caps.glShaderSourceARB(shader, 1, &source, 0);
    gl_caps.glCompileShaderARB(shader);
    return read_object_status(shader, GL_OBJECT_COMPILE_STATUS_ARB, title, name);
}

int build_shader_program(GLhandleARB* program, GLhandleARB* vertex_shader, GLhandleARB* fragment_shader,
                         const char* vertex_source, const char* fragment_source, const char* name) {
    *program = 0;
    *vertex_shader = gl_caps.glCreateShaderObjectARB(GL_VERTEX_SHADER_ARB);
    *fragment_shader = gl_caps.glCreateShaderObjectARB(GL_FRAGMENT_SHADER_ARB);
    // The chain stops at the first failure, so a broken vertex shader keeps the fragment shader
    // from being compiled and logged.
    int ok = *vertex_shader && *fragment_shader &&
             compile_shader(*vertex_shader, vertex_source, "vertex shader status", name) &&
             compile_shader(*fragment_shader, fragment_source, "fragment shader status", name);
    if (ok) {
        *program = gl_caps.glCreateProgramObjectARB();
        ok = *program != 0;
    }
    if (ok) {
        gl_caps.glAttachObjectARB(*program, *vertex_shader);
        gl_caps.glAttachObjectARB(*program, *fragment_shader);
        gl_caps.glLinkProgramARB(*program);
        ok = read_object_status(*program, GL_OBJECT_LINK_STATUS_ARB, "link status", name);
    }
    // On failure the three handles are zeroed again, so the caller has nothing to release.
    if (!ok) delete_program_objects(program, vertex_shader, fragment_shader);
    return ok;
}

static void forget_locations(shader_program* p) {
    p->nbones_location = p->bone_c_location = p->bone_t_location = p->bone_r_location = -1;
}

static void bind_sampler(int slot, const char* sampler, int unit) {
    // glUniform1iARB writes to the program in use, so the slot is selected first. A sampler the
    // linker dropped has location -1 and is skipped.
    use_shader_program(slot);
    GLint location = gl_caps.glGetUniformLocationARB(shader_programs.slots[slot].program, sampler);
    if (location >= 0) gl_caps.glUniform1iARB(location, unit);
    use_shader_program(SHADER_FIXED_FUNCTION);
}

int build_shader_programs(void) {
    if (!gl_caps.has_vertex_shader || !gl_caps.has_fragment_shader || !gl_caps.glCreateShaderObjectARB ||
        !gl_caps.glCreateProgramObjectARB)
        return 0;
    for (shader_program& p : shader_programs.slots) {
        // Clearing the handles first lets delete_shader_programs run after a failure in the
        // middle: slots not reached yet hold zeros.
        p.program = p.vertex_shader = p.fragment_shader = 0;
        forget_locations(&p);
    }
    shader_programs.envmat_location[0] = shader_programs.envmat_location[1] = -1;
    for (int slot = 1; slot < SHADER_SLOT_COUNT; slot++) {
        shader_program* p = &shader_programs.slots[slot];
        if (!build_shader_program(&p->program, &p->vertex_shader, &p->fragment_shader, get_shader_vertex_source(slot),
                                  get_shader_fragment_source(slot), SLOT_NAMES[slot])) {
            delete_shader_programs();
            return 0;
        }
    }
    // Samplers read unit 0 after linking, which is why tex is not bound here. Drawing code must
    // put the maps on the units named below.
    bind_sampler(SHADER_NORM_LIT, "nmap", 1);
    bind_sampler(SHADER_NORM_ENV, "nmap", 1);
    bind_sampler(SHADER_NORM_SPEC_LIT, "nmap", 1);
    bind_sampler(SHADER_NORM_SPEC_LIT, "smap", 2);
    bind_sampler(SHADER_TERRAIN_NORMALS, "base", 1);
    bind_sampler(SHADER_TERRAIN, "nmap", 1);
    bind_sampler(SHADER_TERRAIN, "smap", 2);
    return 1;
}

void use_shader_program(int slot) {
    // The driver call is skipped on the strength of current, so a program selected by a direct GL
    // call would leave this record wrong.
    if (slot < 0 || slot >= SHADER_SLOT_COUNT || slot == shader_programs.current) return;
    shader_programs.current = slot;
    if (gl_caps.glUseProgramObjectARB) gl_caps.glUseProgramObjectARB(shader_programs.slots[slot].program);
    shader_programs.switch_count++;
}

void set_shader_envmat(const float rotation[9]) {
    float transposed[9];
    // The rotation comes in row by row and GL takes columns: rotation[1], row 0 column 1, lands in
    // transposed[3].
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) transposed[c * 3 + r] = rotation[r * 3 + c];
    const int slots[2] = {SHADER_ENV, SHADER_NORM_ENV};
    for (int i = 0; i < 2; i++) {
        if (!shader_programs.slots[slots[i]].program) continue;
        use_shader_program(slots[i]);
        int* location = &shader_programs.envmat_location[i];
        if (*location < 0) *location = gl_caps.glGetUniformLocationARB(shader_programs.slots[slots[i]].program, "envmat");
        if (*location >= 0) gl_caps.glUniformMatrix3fvARB(*location, 1, GL_FALSE, transposed);
    }
    // Whatever slot was in use before is not restored, so the caller must select its program after
    // this call.
    use_shader_program(SHADER_FIXED_FUNCTION);
}

void set_shader_bones(int count, const float* centres, const float* translations, const float* rotations) {
    int slot = shader_programs.current;
    if (slot < 1 || slot >= SHADER_SLOT_COUNT) return;
    shader_program* p = &shader_programs.slots[slot];
    if (!p->program) return;
    // nbones stands for the whole group: the four locations are fetched together while it is -1.
    if (p->nbones_location < 0) {
        p->nbones_location = gl_caps.glGetUniformLocationARB(p->program, "nbones");
        p->bone_c_location = gl_caps.glGetUniformLocationARB(p->program, "bone_c");
        p->bone_t_location = gl_caps.glGetUniformLocationARB(p->program, "bone_t");
        p->bone_r_location = gl_caps.glGetUniformLocationARB(p->program, "bone_r");
    }
    // A count past the arrays would load uniforms the program does not have.
    if (count < 0) count = 0;
    if (count > MAX_BONE) count = MAX_BONE;
    if (p->nbones_location >= 0) gl_caps.glUniform1iARB(p->nbones_location, count);
    // The zero count uploaded above already switches the shader to its rigid path, so the arrays
    // are not read and may be null.
    if (count < 1) return;
    if (p->bone_c_location >= 0) gl_caps.glUniform3fvARB(p->bone_c_location, count, centres);
    if (p->bone_t_location >= 0) gl_caps.glUniform3fvARB(p->bone_t_location, count, translations);
    if (p->bone_r_location >= 0) gl_caps.glUniformMatrix3fvARB(p->bone_r_location, count, GL_FALSE, rotations);
}

GLhandleARB get_shader_program(int slot) {
    return slot >= 1 && slot < SHADER_SLOT_COUNT ? shader_programs.slots[slot].program : 0;
}

void delete_shader_programs(void) {
    if (!gl_caps.glDeleteObjectARB) return;
    // GL defers deleting a program that is still in use, so slot 0 is selected before the handles
    // go.
    use_shader_program(SHADER_FIXED_FUNCTION);
    for (shader_program& p : shader_programs.slots) {
        delete_program_objects(&p.program, &p.vertex_shader, &p.fragment_shader);
        forget_locations(&p);
    }
    shader_programs.envmat_location[0] = shader_programs.envmat_location[1] = -1;
}
