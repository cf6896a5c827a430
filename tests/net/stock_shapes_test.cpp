// The stock shapes' digest over the shapes that come with the game.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "core/data_folders.h"
#include "core/file_index.h"
#include "net/stock_shapes.h"
#include "tests/support/data_fixtures.h"
#include "tests/support/test_support.h"
#include "tests/support/shared_sample_data.h"
#include "tools/sample_data/sample_data.h"

namespace {

// The sample data as the program's folder and an empty per-user folder in
// front of it, the file index built over both.
test_data_folders use_sample_shapes(const std::string& name) {
    // The sample files are copied before anything is indexed, and the folder list and the index
    // are freed in between, so the build sees the copied files and nothing kept from an earlier
    // test.
    test_data_folders folders = use_test_data_folders(make_test_folder("stock-shapes-" + name));
    EXPECT_EQ(copy_sample_data(folders.program.c_str()), 1);
    free_data_folders();
    free_file_index();
    EXPECT_NE(build_file_index(), nullptr);
    return folders;
}

void forget_data(void) {
    free_file_index();
    free_data_folders();
}

}   // namespace

TEST(stock_shapes, the_shapes_that_come_with_the_game_are_accepted_and_any_change_is_not) {
    test_data_folders folders = use_sample_shapes("accepted");
    // Cleared first, so the 1 expected below can only come from the check itself.
    stock_shapes_ok = 0;
    check_stock_shapes();
    char digest[STOCK_DIGEST_TEXT_SIZE];
    get_stock_shapes_digest(digest);
    EXPECT_EQ(stock_shapes_ok, 1) << "the sample shapes digest to " << digest;

    struct change_case {
        const char* name;
        const char* file;      // written in the per-user folder, in front of the program's
        std::string bytes;
    };
    const std::string rider = read_whole_file(folders.program + "generic_rider.shp");
    // The first case differs from the accepted file by one trailing space, the second has no bytes
    // at all.
    const change_case CASES[] = {
        {"a sphere of the rider a little larger", "generic_rider.shp", rider + " "},
        {"the frame's file emptied", "generic_frame.shp", ""},
    };
    for (const change_case& c : CASES) {
        SCOPED_TRACE(c.name);
        write_whole_file(folders.home + c.file, c.bytes);
        // The index was built before this file was written, so it is rebuilt to let the per-user
        // copy stand in front of the program's.
        free_file_index();
        build_file_index();
        // Set beforehand, so that the check has to clear it.
        stock_shapes_ok = 1;
        check_stock_shapes();
        EXPECT_EQ(stock_shapes_ok, 0);
        // Removed again so that the next case differs from the stock shapes in one file only.
        remove((folders.home + c.file).c_str());
    }
    forget_data();
}

TEST(stock_shapes, files_that_cannot_be_opened_add_nothing_to_the_digest) {
    use_test_data_folders(make_test_folder("stock-shapes-none"));
    free_data_folders();
    char digest[STOCK_DIGEST_TEXT_SIZE];
    get_stock_shapes_digest(digest);
    EXPECT_STREQ(digest, "9c1185a5c5e9fc54612808977ee8f548b2258d31") << "RIPEMD-160 of no bytes at all";
    // With nothing read, the check must come out as 0 as well.
    check_stock_shapes();
    EXPECT_EQ(stock_shapes_ok, 0);
    forget_data();
}
