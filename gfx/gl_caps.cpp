/*
 * Gathers what the GL driver offers into the global gl_caps: its identity strings, extension
 * flags, texture unit count and extension entry points. detect_gl_extensions needs a current GL
 * context and runs read_gl_strings first, because the flags set there decide whether the units are
 * queried and which entry points are looked up. are_shader_programs_usable then judges the filled
 * record.
 */
#include "gfx/gl_caps.h"

#include <stdio.h>
#include <string.h>

#include "platform/korl_window.h"
#include "platform/korl_log.h"

gl_capabilities gl_caps;

// Accepts only whole blank-delimited words, since one extension name can begin another:
// "GL_ARB_shader" must not match inside "GL_ARB_shader_objects". After a partial match the search
// resumes one character further on.
int is_gl_extension_listed(const char* extensions, const char* name) {
    size_t length = strlen(name);
    if (!extensions || !length) return 0;
    for (const char* match = strstr(extensions, name); match; match = strstr(match + 1, name)) {
        int starts_word = match == extensions || match[-1] == ' ';
        int ends_word = match[length] == 0 || match[length] == ' ';
        if (starts_word && ends_word) return 1;
    }
    return 0;
}

int are_shader_programs_usable(const gl_capabilities* caps) {
    return caps->has_fragment_shader && caps->texture_units > 3 && caps->glCreateShaderObjectARB &&
           caps->glCreateProgramObjectARB && caps->glUseProgramObjectARB;
}

void read_gl_strings(gl_capabilities* caps, const char* vendor, const char* renderer, const char* version,
                     const char* extensions) {
    // The pointers are kept, not copied, so the strings must outlive the record. The "NULL" text
    // lets the parsing below run without null checks.
    caps->vendor = vendor ? vendor : "NULL";
    caps->renderer = renderer ? renderer : "NULL";
    caps->version = version ? version : "NULL";
    caps->extensions = extensions ? extensions : "NULL";
    int major, minor;
    // "2.1.0 Mesa" gives 2 and 1; text without two numbers leaves both fields as they were.
    if (sscanf(caps->version, "%d.%d", &major, &minor) == 2) {
        caps->major_version = major;
        caps->minor_version = minor;
    }
    caps->has_generate_mipmap = is_gl_extension_listed(caps->extensions, "GL_SGIS_generate_mipmap");
    caps->has_framebuffer_object = is_gl_extension_listed(caps->extensions, "GL_EXT_framebuffer_object");
    caps->has_multitexture = is_gl_extension_listed(caps->extensions, "GL_ARB_multitexture");
    caps->has_fragment_shader = is_gl_extension_listed(caps->extensions, "GL_ARB_fragment_shader");
    caps->has_vertex_shader = is_gl_extension_listed(caps->extensions, "GL_ARB_vertex_shader");
}

void detect_gl_extensions(void) {
    read_gl_strings(&gl_caps, (const char*)glGetString(GL_VENDOR), (const char*)glGetString(GL_RENDERER),
                    (const char*)glGetString(GL_VERSION), (const char*)glGetString(GL_EXTENSIONS));
    if (gl_caps.has_multitexture) {
        GLint units = 1;
        glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
        gl_caps.texture_units = units;
        korl_log("%d texture units\n", units);
    }
    // Starts uninitialised, so a group used by GL_CAPS_ENTRY_POINTS must get its entry here before
    // the lookups run.
    int listed[GL_GROUP_COUNT];
    listed[GL_GROUP_MULTITEXTURE] = gl_caps.has_multitexture;
    listed[GL_GROUP_FRAMEBUFFER] = gl_caps.has_framebuffer_object;
    listed[GL_GROUP_SHADER_OBJECTS] = is_gl_extension_listed(gl_caps.extensions, "GL_ARB_shader_objects");
    listed[GL_GROUP_VERTEX_SHADER] = gl_caps.has_vertex_shader;
#define GL_CAPS_LOOKUP(group, type, name) \
    gl_caps.name = listed[group] ? (type)korl_get_gl_proc_address(#name) : 0;
    GL_CAPS_ENTRY_POINTS(GL_CAPS_LOOKUP)
#undef GL_CAPS_LOOKUP
}
