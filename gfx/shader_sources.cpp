// Source texts of the built-in programs. The pieces the programs share are
// spliced together at compile time, so every program reads the same
// skinning, lighting and fog code.
#include "gfx/shader_programs.h"

// Must agree with MAX_BONE in gfx/shader_programs.h, to which set_shader_bones limits its count: a
// smaller number here would make the arrays shorter than the upload. The newline is needed because
// a GLSL directive ends with its line and more source text follows directly.
#define SOURCE_HEAD "#define MAX_BONE 32\n"

// Skinning: up to four influences per vertex, weights in texture set 2 and
// bone indices (as floats) in set 3; a count of 0 draws rigidly.
#define BONE_UNIFORMS                  \
    "uniform int nbones;\n"            \
    "uniform vec3 bone_c[MAX_BONE];\n" \
    "uniform vec3 bone_t[MAX_BONE];\n" \
    "uniform mat3 bone_r[MAX_BONE];\n"

// Each influence adds w * (R * (v - c) + t). With R the identity, c = (0,0,1), t = (0,0,3) and w =
// 1, the vertex (0,0,2) moves to (0,0,4). The weights are not normalised here, so they must sum to
// 1 or the position is scaled. An unused influence with weight 0 still reads the arrays, hence the
// clamp: index 40 reads bone 31. The sums are globals that bone_transform must zero before the
// first add_influence. Both paths write normal, viewer and gl_Position, so main can call transform
// without knowing which one ran.
#define SKINNING(TANGENT_DECL, TANGENT_REGULAR, TANGENT_ADD, TANGENT_OUT)                                     \
    BONE_UNIFORMS                                                                                           \
    "varying vec3 normal;\n"                                                                                \
    "varying vec3 viewer;\n" TANGENT_DECL                                                                   \
    "void regular_transform() {\n"                                                                          \
    "    normal = normalize(gl_NormalMatrix * gl_Normal);\n" TANGENT_REGULAR                                 \
    "    vec4 eye = gl_ModelViewMatrix * gl_Vertex;\n"                                                      \
    "    viewer = eye.xyz / eye.w;\n"                                                                       \
    "    gl_Position = ftransform();\n"                                                                     \
    "}\n"                                                                                                   \
    "vec3 skinned_position;\n"                                                                              \
    "vec3 skinned_normal;\n"                                                                                \
    "vec3 skinned_tangent;\n"                                                                               \
    "void add_influence(float w, float index) {\n"                                                          \
    "    int b = int(clamp(index, 0.0, float(MAX_BONE - 1)));\n"                                            \
    "    skinned_position += w * (bone_r[b] * (gl_Vertex.xyz - bone_c[b]) + bone_t[b]);\n"                  \
    "    skinned_normal += w * (bone_r[b] * gl_Normal);\n" TANGENT_ADD                                      \
    "}\n"                                                                                                   \
    "void bone_transform() {\n"                                                                             \
    "    skinned_position = vec3(0.0);\n"                                                                   \
    "    skinned_normal = vec3(0.0);\n"                                                                     \
    "    skinned_tangent = vec3(0.0);\n"                                                                    \
    "    add_influence(gl_MultiTexCoord2.x, gl_MultiTexCoord3.x);\n"                                        \
    "    add_influence(gl_MultiTexCoord2.y, gl_MultiTexCoord3.y);\n"                                        \
    "    add_influence(gl_MultiTexCoord2.z, gl_MultiTexCoord3.z);\n"                                        \
    "    add_influence(gl_MultiTexCoord2.w, gl_MultiTexCoord3.w);\n"                                        \
    "    viewer = (gl_ModelViewMatrix * vec4(skinned_position, 1.0)).xyz;\n"                                \
    "    normal = normalize(gl_NormalMatrix * skinned_normal);\n" TANGENT_OUT                               \
    "    gl_Position = gl_ModelViewProjectionMatrix * vec4(skinned_position, 1.0);\n"                       \
    "}\n"                                                                                                   \
    "void transform() {\n"                                                                                  \
    "    if (nbones == 0) regular_transform(); else bone_transform();\n"                                    \
    "}\n"

// For the lit and env vertex shaders, whose fragment shaders read no tangent.
#define SKINNING_PLAIN SKINNING("", "", "", "")
// The tangent arrives in texture set 1 and takes the same path as the normal: turned by the bones,
// summed by weight, then brought to eye space and normalised. The third piece is pasted into
// add_influence and uses its names w and b, so renaming those there breaks this text.
#define SKINNING_TANGENT                                                         \
    SKINNING("varying vec3 tangent;\n",                                          \
             "    tangent = normalize(gl_NormalMatrix * gl_MultiTexCoord1.xyz);\n", \
             "    skinned_tangent += w * (bone_r[b] * gl_MultiTexCoord1.xyz);\n", \
             "    tangent = normalize(gl_NormalMatrix * skinned_tangent);\n")

// Spliced into both the vertex and the fragment shaders, because a varying must have the same name
// and type on both sides for the program to link. LIT_OUTPUTS writes these values and shade reads
// them.
#define LIT_VARYINGS          \
    "varying vec3 light;\n"   \
    "varying vec4 diffuse;\n" \
    "varying vec4 ambient;\n"

// Light 0's position is kept in eye space by the fixed-function state.
#define LIT_OUTPUTS(AMBIENT_EXTRA)                                                                    \
    "    light = normalize(gl_LightSource[0].position.xyz);\n"                                        \
    "    diffuse = gl_FrontMaterial.diffuse * gl_LightSource[0].diffuse;\n"                           \
    "    ambient = gl_FrontMaterial.ambient * gl_LightSource[0].ambient" AMBIENT_EXTRA ";\n"          \
    "    ambient.a = min(ambient.a, 1.0);\n"                                                          \
    "    gl_TexCoord[0] = gl_MultiTexCoord0;\n"

// Scene-wide ambient light, pasted straight behind the light's own ambient term, which is why the
// text begins with a plus sign. The sum covers alpha too: with alpha 1 in the material, the light
// and the light model it comes to 2, and the min in LIT_OUTPUTS brings it back to 1. The terrain
// vertex shader does not use this term.
#define LIGHT_MODEL_AMBIENT " + gl_LightModel.ambient * gl_FrontMaterial.ambient"

// Per-pixel light 0 with exponential fog; the factor is exp(-density z),
// written with exp2 and -1/ln 2.
#define SHADING                                                                                      \
    "uniform sampler2D tex;\n"                                                                       \
    "varying vec3 normal;\n"                                                                         \
    "varying vec3 viewer;\n" LIT_VARYINGS                                                            \
    "float fog_factor() {\n"                                                                         \
    "    float z = gl_FragCoord.z / gl_FragCoord.w;\n"                                               \
    "    return clamp(exp2(-1.4426950408889634 * gl_Fog.density * z), 0.0, 1.0);\n"                 \
    "}\n"                                                                                            \
    "vec4 shade(vec3 n, float diffuse_scale, vec3 specular, float exponent) {\n"                     \
    "    float ndl = dot(n, light);\n"                                                               \
    "    float rdl = max(dot(reflect(normalize(viewer), n), light), 0.0);\n"                         \
    "    if (ndl < 0.0) { ndl = 0.0; rdl = 0.0; }\n"                                                 \
    "    vec4 t = texture2D(tex, gl_TexCoord[0].st);\n"                                              \
    "    vec4 colour = ambient;\n"                                                                   \
    "    colour.rgb += diffuse.rgb * ndl * diffuse_scale;\n"                                         \
    "    colour *= t;\n"                                                                             \
    "    colour.rgb += specular * pow(rdl, exponent);\n"                                             \
    "    colour.rgb = mix(gl_Fog.color.rgb, colour.rgb, fog_factor());\n"                            \
    "    colour.a = ambient.a * t.a;\n"                                                              \
    "    return colour;\n"                                                                           \
    "}\n"

// The tangent frame (t, b, n) turns a normal-map texel into eye space.
#define NORMAL_MAPPING                                                                               \
    "uniform sampler2D nmap;\n"                                                                      \
    "varying vec3 tangent;\n"                                                                        \
    "vec3 mapped_normal() {\n"                                                                       \
    "    vec3 n = normalize(normal);\n"                                                              \
    "    vec3 t = normalize(tangent - n * dot(n, tangent));\n"                                       \
    "    vec3 b = cross(n, t);\n"                                                                    \
    "    mat3 frame = mat3(t, b, n);\n"                                                              \
    "    return normalize(frame * (texture2D(nmap, gl_TexCoord[0].st).rgb * 2.0 - 1.0));\n"          \
    "}\n"

// Passed to shade as its specular colour. shade adds the highlight after multiplying by the
// texture, so a dark texel does not dim it. The program with a specular map passes the map's
// colour in place of the material's.
#define MATERIAL_SPECULAR "gl_FrontMaterial.specular.rgb * gl_LightSource[0].specular.rgb"

// Straight up maps to the centre of the map, the horizon to radius 0.25,
// straight down to 0.5.
#define ENVIRONMENT_MAP                                                                              \
    "uniform sampler2D tex;\n"                                                                       \
    "uniform mat3 envmat;\n"                                                                         \
    "varying vec3 normal;\n"                                                                         \
    "varying vec3 viewer;\n"                                                                         \
    "vec4 environment(vec3 n) {\n"                                                                   \
    "    vec3 v = normalize(envmat * reflect(viewer, n));\n"                                         \
    "    vec2 tc = normalize(v.xz) * acos(clamp(v.y, -1.0, 1.0)) * 0.15915494309189535 + 0.5;\n"     \
    "    return texture2D(tex, tc) * gl_Color;\n"                                                    \
    "}\n"

// LIT_OUTPUTS holds bare statements and therefore has to stand inside main, whose closing brace
// follows it.
static const char LIT_VERTEX[] = SOURCE_HEAD SKINNING_PLAIN LIT_VARYINGS
    "void main() {\n"
    "    transform();\n" LIT_OUTPUTS(LIGHT_MODEL_AMBIENT) "}\n";

// The normal is normalised again because interpolation shortens it: halfway between two unit
// normals at right angles the length is about 0.71. A normal 60 degrees from the light gives a dot
// product of 0.5 and half the diffuse light. Past 90 degrees shade zeroes both the diffuse and the
// highlight factor, so no highlight shows on the side turned away and only ambient light remains.
static const char LIT_FRAGMENT[] = SOURCE_HEAD SHADING
    "void main() {\n"
    "    gl_FragColor = shade(normalize(normal), 1.0, " MATERIAL_SPECULAR ", gl_FrontMaterial.shininess);\n"
    "}\n";

// Passes the vertex colour on, which environment multiplies into the result. No texture
// coordinates are written, since the lookup position comes from the reflected view direction.
static const char ENV_VERTEX[] = SOURCE_HEAD SKINNING_PLAIN
    "void main() {\n"
    "    transform();\n"
    "    gl_FrontColor = gl_Color;\n"
    "}\n";

// The angle from straight up is scaled by 1/(2 pi) and laid out around the centre: a reflection
// along (1,0,0) has angle pi/2, radius 0.25, and reads the map at (0.75, 0.5). viewer needs no
// normalising, because its length only scales the reflected vector, which is normalised
// afterwards. The clamp keeps a y that rounding pushed just past 1 inside the domain of acos.
// Unlike shade, this path applies neither lighting nor fog.
static const char ENV_FRAGMENT[] = SOURCE_HEAD ENVIRONMENT_MAP
    "void main() {\n"
    "    gl_FragColor = environment(normalize(normal));\n"
    "}\n";

// Serves slots 3 and 5, so a change here affects the program with the specular map as well.
static const char NORM_LIT_VERTEX[] = SOURCE_HEAD SKINNING_TANGENT LIT_VARYINGS
    "void main() {\n"
    "    transform();\n" LIT_OUTPUTS(LIGHT_MODEL_AMBIENT) "}\n";

// NORMAL_MAPPING must follow SHADING, which declares the normal it reads. mapped_normal removes
// from the tangent its part along the normal, so the frame stays at right angles after
// interpolation. A texel of (0.5, 0.5, 1.0) decodes to (0, 0, 1) and gives back the surface normal
// unchanged; one leaning to red tilts the result towards the tangent.
static const char NORM_LIT_FRAGMENT[] = SOURCE_HEAD SHADING NORMAL_MAPPING
    "void main() {\n"
    "    gl_FragColor = shade(mapped_normal(), 1.0, " MATERIAL_SPECULAR ", gl_FrontMaterial.shininess);\n"
    "}\n";

// The texture coordinates are for the normal map only; the environment lookup does not use them.
static const char NORM_ENV_VERTEX[] = SOURCE_HEAD SKINNING_TANGENT
    "void main() {\n"
    "    transform();\n"
    "    gl_FrontColor = gl_Color;\n"
    "    gl_TexCoord[0] = gl_MultiTexCoord0;\n"
    "}\n";

// ENVIRONMENT_MAP comes first because it declares the normal that NORMAL_MAPPING reads. tex is the
// environment map here, while nmap is read from unit 1, as build_shader_programs sets it.
static const char NORM_ENV_FRAGMENT[] = SOURCE_HEAD ENVIRONMENT_MAP NORMAL_MAPPING
    "void main() {\n"
    "    gl_FragColor = environment(mapped_normal());\n"
    "}\n";

// A specular-map alpha of 1 (exponent 128.125) stands for the material's own
// shininess.
static const char NORM_SPEC_LIT_FRAGMENT[] = SOURCE_HEAD SHADING NORMAL_MAPPING
    "uniform sampler2D smap;\n"
    "void main() {\n"
    "    vec4 s = texture2D(smap, gl_TexCoord[0].st);\n"
    "    float exponent = s.a * 128.0 + 0.125;\n"
    "    if (exponent >= 127.875) exponent = gl_FrontMaterial.shininess;\n"
    "    gl_FragColor = shade(mapped_normal(), 1.0, s.rgb * gl_LightSource[0].specular.rgb, exponent);\n"
    "}\n";

// The page's texture matrix 1 maps a vertex onto the terrain's base normal
// page, whose texels the tile normals are turned into.
static const char TERRAIN_NORMALS_VERTEX[] = SOURCE_HEAD
    "varying vec2 tc;\n"
    "void main() {\n"
    "    gl_TexCoord[0] = gl_MultiTexCoord0;\n"
    "    vec4 t = gl_TextureMatrix[1] * gl_Vertex;\n"
    "    tc = t.xy / t.w;\n"
    "    gl_Position = ftransform();\n"
    "}\n";

// Output layout read by the terrain program: red (x + 1) / 2, green the base
// page's length, blue (z + 1) / 2, alpha the tile's alpha; y is rebuilt
// from x and z, so normals flatter than 126/128 are pulled back to that.
static const char TERRAIN_NORMALS_FRAGMENT[] = SOURCE_HEAD
    "uniform sampler2D tex;\n"
    "uniform sampler2D base;\n"
    "varying vec2 tc;\n"
    "void main() {\n"
    "    vec2 d = normalize(vec2(dFdx(gl_TexCoord[0].s), -dFdy(gl_TexCoord[0].s)));\n"
    "    mat2 m = mat2(d, vec2(-d.y, d.x));\n"
    "    vec4 c = texture2D(tex, gl_TexCoord[0].st);\n"
    "    vec3 n = vec3(c.r, c.b, c.g) * 2.0 - 1.0;\n"
    "    n.x = -n.x;\n"
    "    n.xz = n.xz * m;\n"
    "    vec4 b = texture2D(base, tc);\n"
    "    float baselen = b.g;\n"
    "    vec3 r1 = b.rgb * 2.0 - 1.0;\n"
    "    r1.y = sqrt(max(1.0 - r1.z * r1.z - r1.x * r1.x, 0.0));\n"
    "    vec3 r0 = vec3(1.0, 0.0, 0.0);\n"
    "    vec3 r2 = normalize(cross(r0, r1));\n"
    "    r0 = normalize(cross(r1, r2));\n"
    "    n = normalize(mat3(r0, r1, r2) * n);\n"
    "    float limit = 126.0 / 128.0;\n"
    "    if (n.x * n.x + n.z * n.z > limit * limit) {\n"
    "        n.y = 0.0;\n"
    "        n = normalize(n) * limit;\n"
    "    }\n"
    "    gl_FragColor = vec4((n.x + 1.0) / 2.0, baselen, (n.z + 1.0) / 2.0, c.a);\n"
    "}\n";

// The terrain is not skinned, so the bone uniforms are absent and set_shader_bones finds no
// locations to write. Without the skinning text this shader has to declare and compute viewer
// itself, which shade needs for the highlight. It writes no normal: the SHADING text declares that
// varying, but the terrain's fragment shader takes its normal from the page instead and never
// reads it.
static const char TERRAIN_VERTEX[] = SOURCE_HEAD LIT_VARYINGS
    "varying vec3 viewer;\n"
    "void main() {\n"
    "    vec4 eye = gl_ModelViewMatrix * gl_Vertex;\n"
    "    viewer = eye.xyz / eye.w;\n"
    "    gl_Position = ftransform();\n" LIT_OUTPUTS("") "}\n";

// The terrain's normal page stores x and z with the length in green; its
// specular page holds the strength in red and the exponent in green.
static const char TERRAIN_FRAGMENT[] = SOURCE_HEAD SHADING
    "uniform sampler2D nmap;\n"
    "uniform sampler2D smap;\n"
    "void main() {\n"
    "    vec4 c = texture2D(nmap, gl_TexCoord[0].st);\n"
    "    float len = c.g;\n"
    "    vec3 n = c.rgb * 2.0 - 1.0;\n"
    "    n.y = sqrt(max(1.0 - n.z * n.z - n.x * n.x, 0.0));\n"
    "    n = normalize(gl_NormalMatrix * n);\n"
    "    vec4 s = texture2D(smap, gl_TexCoord[0].st);\n"
    "    float exponent = s.g * 128.0 + 0.125;\n"
    "    gl_FragColor = shade(n, len, s.r * gl_LightSource[0].specular.rgb * len, exponent);\n"
    "}\n";

// Indexed by shader_slot, so the order must follow the enum. Slot 5 reuses the vertex shader of
// slot 3, as both need the same tangent and lighting outputs; slot 0 has no source because it is
// fixed-function drawing.
static const char* const VERTEX_SOURCES[SHADER_SLOT_COUNT] = {
    0, LIT_VERTEX, ENV_VERTEX, NORM_LIT_VERTEX, NORM_ENV_VERTEX, NORM_LIT_VERTEX, TERRAIN_NORMALS_VERTEX, TERRAIN_VERTEX,
};

// Each entry must fit the vertex source at the same index: a varying read here and not written
// there stops the program from linking or leaves its value undefined.
static const char* const FRAGMENT_SOURCES[SHADER_SLOT_COUNT] = {
    0, LIT_FRAGMENT, ENV_FRAGMENT, NORM_LIT_FRAGMENT, NORM_ENV_FRAGMENT, NORM_SPEC_LIT_FRAGMENT,
    TERRAIN_NORMALS_FRAGMENT, TERRAIN_FRAGMENT,
};

// The texts are static arrays, so the pointer stays valid and must not be freed.
const char* get_shader_vertex_source(int slot) {
    // Slot 0 and slots out of range give null, which callers must not pass on to compile_shader.
    return slot >= 1 && slot < SHADER_SLOT_COUNT ? VERTEX_SOURCES[slot] : 0;
}

const char* get_shader_fragment_source(int slot) {
    // Has the same range as the vertex getter, so a slot has either both sources or neither.
    return slot >= 1 && slot < SHADER_SLOT_COUNT ? FRAGMENT_SOURCES[slot] : 0;
}
