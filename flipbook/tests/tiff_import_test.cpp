// TIFFs as flipbook's users meet them: import makes of a file of several
// pages, from its name or standard input, the pages of the same pictures as
// a stream of PGMs; a cut one is refused in words and leaves no page file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

RunResult flipbook(const std::vector<std::string>& args) { return run_program(FLIPBOOK_PATH, args); }

RunResult shell(const std::string& command) { return run_program("/bin/sh", {"-c", command, FLIPBOOK_PATH}); }

struct TiffImport : FolderTest {

    // Three pages of ffmpeg's test picture, each frame a page, joined by
    // tiffcp; and the same frames as a stream of PGMs.
    void make_pages() const {
        const std::string frames = "ffmpeg -y -loglevel error -f lavfi -i testsrc2=size=200x150 -frames:v 3 -pix_fmt gray ";
        ASSERT_EQ(shell(frames + "'" + path("page%d.tif") + "'").status, 0);
        ASSERT_EQ(shell(frames + "-f image2pipe -c:v pgm '" + path("pages.pgm") + "'").status, 0);
        RunResult joined = run_program("tiffcp", {"-c", "lzw", path("page1.tif"), path("page2.tif"), path("page3.tif"),
                                                  path("pages.tif")});
        ASSERT_EQ(joined.status, 0) << joined.err;
    }
};

TEST_F(TiffImport, EveryPageOfATiffIsAPageInOrder) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed (make test installs it: tools/install-deps.sh)";
    make_pages();
    ASSERT_EQ(flipbook({"import", path("from-pgm.pag"), path("pages.pgm")}).status, 0);
    RunResult from_file = flipbook({"import", path("from-tiff.pag"), path("pages.tif")});
    EXPECT_EQ(from_file.status, 0) << from_file.err;
    RunResult piped = shell("\"$0\" import '" + path("piped.pag") + "' - < '" + path("pages.tif") + "'");
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(read_pages(read_file(path("from-tiff.pag"))).size(), 3u);
    EXPECT_EQ(read_file(path("from-tiff.pag")), read_file(path("from-pgm.pag")));
    EXPECT_EQ(read_file(path("piped.pag")), read_file(path("from-pgm.pag")));
}

TEST_F(TiffImport, CutTiffIsRefusedAndWritesNoPageFile) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed (make test installs it: tools/install-deps.sh)";
    make_pages();
    std::string whole = read_file(path("pages.tif"));
    write_file(path("cut.tif"), whole.substr(0, whole.size() - 100));
    RunResult run = flipbook({"import", path("out.pag"), path("cut.tif")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "flipbook: " + path("cut.tif") + ": image 2: TIFF: Can not read TIFF directory\n");
    EXPECT_FALSE(file_exists(path("out.pag")));
}

}  // namespace
