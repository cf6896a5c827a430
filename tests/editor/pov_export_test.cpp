// The POV-Ray scene of the sample track: every statue and billboard named
// with its placement, the ground as a height field over the terrain's
// height image, a status that says when the file could not be written,
// and, where POV-Ray is installed, a picture rendered from it.
#include "editor/editor.h"
#include "editor/pov_export.h"
#include "render/ui_layout.h"

#include "core/file_index.h"
#include "core/data_folders.h"
#include "core/message_log.h"
#include "core/start_options.h"
#include "core/stream.h"
#include "gfx/model.h"
#include "gfx/textures.h"
#include "tests/support/data_fixtures.h"
#include "tests/support/gl_test_window.h"
#include "tests/support/test_support.h"
#include "tests/support/shared_sample_data.h"
#include "tools/sample_data/sample_data.h"
#include "track/collision_shape.h"
#include "track/terrain.h"
#include "track/track.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <string>

namespace {

// Each name goes through a stream into a file and is read back. The last slash of a path leaves a
// '_' in front, so "@models/tree.tq" gives "_tree", while "@flag" has no slash and gives "flag". A
// leading digit gets a '_' too, and only the last ending is dropped: "a-b.c.tq" keeps its "c" as
// "a_b_c".
TEST(pov_identifier, names_lose_their_folder_and_ending_and_keep_letters_and_digits) {
    test_data_folders folders = use_test_data_folders(make_test_folder("pov-identifier"));
    const struct {
        const char* name;
        const char* identifier;
    } CASES[] = {
        {"@models/tree.tq", "_tree"},
        {"3dtree.tq", "_3dtree"},
        {"a-b.c.tq", "a_b_c"},
        {"@flag", "flag"},
        {"@a/b/c d.png", "_c_d"},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        stream* s = open_stream("@identifier", "wb");
        ASSERT_NE(s, nullptr);
        write_pov_identifier(s, c.name);
        // The stream is closed before the file is read back, so that buffered bytes have reached
        // it.
        ASSERT_EQ(close_stream(s), 1);
        EXPECT_EQ(read_whole_file(folders.home + "identifier"), c.identifier);
    }
    free_data_folders();
}

// Takes three values whatever the format uses, since printf ignores surplus arguments; callers
// pass 0 for those they don't need. Text beyond 255 characters is cut.
std::string format(const char* f, float a, float b, float c) {
    char text[256];
    snprintf(text, sizeof text, f, a, b, c);
    return text;
}

// Runs POV-Ray in folder on the scene; its exit status, -1 when it could not run.
int run_povray(const std::string& folder, const std::vector<std::string>& arguments) {
    // The child leaves only through execvp or _exit, so it never returns into the test runner or
    // runs its exit handlers.
    pid_t pid = fork();
    if (pid == 0) {
        // Relative names among the arguments, such as own.pov and picture.png, now resolve inside
        // the folder.
        if (chdir(folder.c_str()) != 0) _exit(126);
        int out = open("povray.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(out, 2);
        std::vector<char*> argv = {(char*)"povray"};
        for (const std::string& a : arguments) argv.push_back((char*)a.c_str());
        // execvp finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        execvp("povray", argv.data());
        // Reached only when execvp fails, for example because the program is not on the PATH.
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    // A child ended by a signal has no exit status and also counts as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool have_povray(void) { return system("command -v povray >/dev/null 2>&1") == 0; }

struct pov_export_test : ::testing::Test {
    test_data_folders folders;
    std::string track_home;   // the track's folder in the per-user data folder

    void SetUp() override {
        REQUIRE_GL_WINDOW();
        reset_start_options();
        folders = use_test_data_folders(make_test_folder(
            std::string("pov-") + ::testing::UnitTest::GetInstance()->current_test_info()->name()));
        ASSERT_EQ(copy_sample_data(folders.program.c_str()), 1);
        // The index is rebuilt after the sample data is copied, so that it covers the new files.
        free_file_index();
        ASSERT_NE(build_file_index(), nullptr);
        options.editor = 1;
        install_editor_hooks();
        window_width = 640;
        window_height = 480;
        // load_track takes no argument, so the folder has to be set first. TearDown also reads it
        // to tell whether loading was reached.
        track.track_folder = SAMPLE_TRACK_FOLDER;
        ASSERT_EQ(load_track(), 1);
        track_home = folders.home + SAMPLE_TRACK_FOLDER + "/";
    }
    void TearDown() override {
        // TearDown runs even when SetUp stopped early; a null folder then means that no track was
        // loaded.
        if (!track.track_folder) return;
        free_track();
        track.track_folder = nullptr;
        reset_start_options();
        purge_textures(1);
        purge_models(1);
        free_shapes();
        free_file_index();
        free_data_folders();
    }
    // Exports by the editor's key and returns what the file then holds. After a failed export that
    // can be an earlier scene, so the status has to be checked separately.
    std::string export_scene() {
        handle_editor_key('p', 1);
        return read_whole_file(track_home + "track.pov");
    }
};

TEST_F(pov_export_test, the_scene_names_every_statue_and_billboard_and_lays_the_ground) {
    std::string scene = export_scene();
    EXPECT_STREQ(editor_state.editor_status, "Pov!");
    ASSERT_FALSE(scene.empty());
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // "starts with" test.
    EXPECT_EQ(scene.rfind("#declare ", 0), 0u);

    // One declaration per model, in the order of first use, then one
    // object per statue with its texture, matrix and position.
    std::set<std::string> models;
    size_t declarations = 0;
    // A model is declared either as a single mesh or as a union of meshes. Both patterns include
    // the " = ", so meshes inside a union are not counted again.
    for (size_t at = scene.find(" = mesh2 {"); at != std::string::npos; at = scene.find(" = mesh2 {", at + 1))
        declarations++;
    for (size_t at = scene.find(" = union {\nmesh2"); at != std::string::npos; at = scene.find(" = union {\nmesh2", at + 1))
        declarations++;
    ASSERT_GT(track.statues.count, 0);
    for (int i = 0; i < track.statues.count; i++) {
        SCOPED_TRACE(i);
        const statue* s = (const statue*)get_vector_item(&track.statues, i);
        ASSERT_NE(s->model, nullptr);
        // Statues sharing a model add one name to the set, so a model declared twice would make
        // the counts below differ.
        models.insert(get_model_name(s->model));
        const float (*r)[3] = s->rotation;
        char matrix[256];
        // The rotation is expected column by column: POV-Ray's first three matrix values say where
        // the x axis goes, which is the first column of r.
        snprintf(matrix, sizeof matrix, "\t\tmatrix <%f,%f,%f,%f,%f,%f,%f,%f,%f,0,0,0>\n\t\ttranslate <%f,%f,%f>\n", r[0][0],
                 r[1][0], r[2][0], r[0][1], r[1][1], r[2][1], r[0][2], r[1][2], r[2][2], s->x, s->y, s->z);
        EXPECT_NE(scene.find(matrix), std::string::npos) << matrix;
    }
    EXPECT_EQ(declarations, models.size());
    EXPECT_NE(scene.find("#declare _bale = "), std::string::npos);
    EXPECT_NE(scene.find("\tobject {\n\t\t_bale\n\t\ttexture { uv_mapping pigment { image_map { ppm \"" +
                         std::string(SAMPLE_TRACK_FOLDER) + "/bale.ppm\"} } scale <1,-1,1> }\n"),
              std::string::npos);

    int named = 0;
    for (int i = 0; i < track.billboards.count; i++) {
        const billboard* b = (const billboard*)get_vector_item(&track.billboards, i);
        // A billboard without a named texture has no macro name to look for.
        if (!b->texture || !get_texture_name(b->texture)) continue;
        named++;
        EXPECT_NE(scene.find(format("()\n\ttranslate <%f,%f,%f>\n}\n", b->x, b->y, b->z)), std::string::npos) << i;
    }
    // Keeps the loop from passing by skipping: there must be at least as many named billboards as
    // editable ones.
    EXPECT_GE(named, track.billboards.count - track.first_editable_billboard);
    EXPECT_NE(scene.find("object {\n\t_tree()\n"), std::string::npos);

    const terrain* t = terrain_ptr;
    // A POV-Ray height field fills the unit cube. The first scale and translate mirror it in z,
    // taking 0.25 to -0.25 and then 0.75. The rest stretches it to the terrain: with heights from
    // 10 to 50, it is scaled by 40 and raised by 10, so 0 lands on 10 and 1 on 50.
    std::string ground = "#declare ground = height_field {\n\tpng \"terrain.png\"\n\tscale <1, 1, -1>\n\ttranslate <0, 0, 1>\n" +
                         format("\tscale <%f,%f,%f>\n", t->extent, t->max_height - t->min_height, t->extent) +
                         format("\ttranslate <0,%f,0>\n}\n", t->min_height, 0, 0);
    // Without this check the unsigned subtraction below could wrap round.
    ASSERT_GE(scene.size(), ground.size());
    EXPECT_EQ(scene.substr(scene.size() - ground.size()), ground);
}

// A statue's texture is an image map of its own type; a track without
// statues has neither models nor the statues union and starts with the
// billboards.
TEST_F(pov_export_test, png_textures_and_tracks_without_statues) {
    ASSERT_GT(track.statues.count, 0);
    statue* s = (statue*)get_vector_item(&track.statues, 0);
    const GLuint texture = s->texture;
    s->texture = load_texture((std::string("@") + SAMPLE_TRACK_FOLDER + "/tree.png").c_str());
    ASSERT_NE(s->texture, 0u);
    std::string scene = export_scene();
    // Put back before TearDown frees the track.
    s->texture = texture;
    EXPECT_NE(scene.find("\t\ttexture { uv_mapping pigment { image_map { png \"" + std::string(SAMPLE_TRACK_FOLDER) +
                         "/tree.png\"} } scale <1,-1,1> }\n"),
              std::string::npos);

    const int statues = track.statues.count;
    // Only the count changes; the statues stay in the vector, and the count must be restored for
    // them to be freed with the track.
    track.statues.count = 0;
    scene = export_scene();
    track.statues.count = statues;
    EXPECT_EQ(scene.rfind("#declare billboards = union {\n", 0), 0u);
    EXPECT_EQ(scene.find("mesh2"), std::string::npos);
    EXPECT_EQ(scene.find("#declare statues"), std::string::npos);
    EXPECT_NE(scene.find("#declare ground = height_field {"), std::string::npos);
}

// The export writes beside the old file and replaces it only when whole:
// a scene made read-only or a full disk leave the old scene, and the
// status says the export failed instead of "Pov!".
TEST_F(pov_export_test, a_refused_export_says_so_and_leaves_the_old_scene) {
    std::string old_scene = export_scene();
    ASSERT_FALSE(old_scene.empty());
    billboard* b = (billboard*)get_vector_item(&track.billboards, track.first_editable_billboard);
    // Makes a new export differ from the old scene; otherwise an overwrite with equal bytes would
    // go unnoticed.
    b->x += 5;
    for (int read_only = 1; read_only >= 0; read_only--) {
        SCOPED_TRACE(read_only ? "a read-only folder" : "a full disk");
        clear_message_ring();
        {
            // The limit lives only in this block, so it is lifted before the checks read files.
            std::unique_ptr<file_size_limit> limit;
            if (read_only)
                make_read_only(track_home + "track.pov");
            else
                limit = std::make_unique<file_size_limit>(4096);
            handle_editor_key('p', 1);
        }
        // Makes the file writable again, so that the second round is refused by the size limit
        // alone.
        chmod((track_home + "track.pov").c_str(), 0644);
        EXPECT_STRNE(editor_state.editor_status, "Pov!");
        EXPECT_TRUE(read_whole_file(track_home + "track.pov") == old_scene);
        EXPECT_GT(messages.write_index, 0);
    }
}

// A scene of our own includes the export, defines the billboard macros and
// renders a small picture with POV-Ray, where it is installed.
TEST_F(pov_export_test, povray_renders_a_picture_of_the_exported_scene) {
    if (!have_povray()) GTEST_SKIP() << "POV-Ray is not installed";
    std::string scene = export_scene();
    ASSERT_FALSE(scene.empty());
    std::set<std::string> macros;
    for (size_t at = scene.find("object {\n\t"); at != std::string::npos; at = scene.find("object {\n\t", at + 1)) {
        // The searched text is 10 characters long, so start is at the name. It counts as a macro
        // only if "()" comes before the line ends: "_tree()" gives "_tree", while a statue's
        // "_bale" line is passed over.
        size_t start = at + 10, end = scene.find("()", start);
        if (end != std::string::npos && scene.find('\n', start) > end) macros.insert(scene.substr(start, end - start));
    }
    ASSERT_FALSE(macros.empty());
    std::string own = "#version 3.7;\nglobal_settings { assumed_gamma 1.0 }\n";
    // The macros come before the include because the exported scene calls them as it is parsed.
    for (const std::string& m : macros) own += "#macro " + m + "()\n\tsphere { <0, 5, 0>, 5 pigment { rgb <0, 1, 0> } }\n#end\n";
    own += "#include \"track.pov\"\n"
           "camera { location <256, 400, 256> look_at <256, 0, 257> }\n"
           "light_source { <0, 1000, 0> rgb 1 }\n"
           "object { ground pigment { rgb <0.6, 0.4, 0.2> } }\n"
           "object { statues }\nobject { billboards }\n";
    write_whole_file(track_home + "own.pov", own);
    // The height field names terrain.png without a folder, so the picture is put beside the scene.
    write_whole_file(track_home + "terrain.png",
                     read_whole_file(folders.program + SAMPLE_TRACK_FOLDER + "/terrain.png"));
    // Renders 32 x 24 pixels as PNG with no preview window. The library paths let the statues'
    // images be found from the program folder.
    int status = run_povray(track_home, {"+Iown.pov", "+Opicture.png", "+FN", "+W32", "+H24", "-D", "-V",
                                         "+L" + folders.program, "+L" + track_home});
    ASSERT_EQ(status, 0) << read_whole_file(track_home + "povray.out");
    std::string picture = read_whole_file(track_home + "picture.png");
    ASSERT_GT(picture.size(), 8u);
    // Checks only the PNG signature, not what the picture shows.
    EXPECT_EQ(picture.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

}  // namespace
