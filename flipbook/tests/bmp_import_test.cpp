// BMPs as flipbook's users meet them: import makes of what ffmpeg writes the
// pages of the same picture as a PPM, from a file or a pipe, one picture or
// a stream of them; a damaged one is refused in words and leaves no page
// file; a page file that begins with a BMP's two letters stays a page file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

RunResult flipbook(const std::vector<std::string>& args) { return run_program(FLIPBOOK_PATH, args); }

RunResult shell(const std::string& command) { return run_program("/bin/sh", {"-c", command, FLIPBOOK_PATH}); }

struct BmpImport : FolderTest {};

// ffmpeg's test picture in each pixel format its BMP encoder writes, and its
// decode of that BMP to PPM: the same pages, from a file and from standard
// input; and a stream of BMPs gives the pages of the stream of those PPMs.
TEST_F(BmpImport, BmpGivesThePagesOfItsPpm) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed (make test installs it: tools/install-deps.sh)";
    for (const char* format : {"bgr24", "bgra", "rgb565le", "pal8", "gray", "monob"}) {
        SCOPED_TRACE(format);
        std::string bmp = path(std::string(format) + ".bmp");
        std::string ppm = path(std::string(format) + ".ppm");
        RunResult made = run_program("ffmpeg", {"-y", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=200x150",
                                                "-vf", std::string("format=") + format, "-frames:v", "1", bmp});
        ASSERT_EQ(made.status, 0) << made.err;
        ASSERT_EQ(run_program("ffmpeg", {"-y", "-loglevel", "error", "-i", bmp, "-pix_fmt", "rgb24", ppm}).status, 0);
        ASSERT_EQ(flipbook({"import", path("from-ppm.pag"), ppm}).status, 0);
        RunResult from_file = flipbook({"import", path("from-bmp.pag"), bmp});
        EXPECT_EQ(from_file.status, 0) << from_file.err;
        RunResult piped = shell("\"$0\" import '" + path("piped.pag") + "' - < '" + bmp + "'");
        EXPECT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(read_file(path("from-bmp.pag")), read_file(path("from-ppm.pag")));
        EXPECT_EQ(read_file(path("piped.pag")), read_file(path("from-ppm.pag")));
    }
    const std::string stream = "ffmpeg -loglevel error -f lavfi -i testsrc2=size=96x64 -frames:v 4 -f image2pipe -c:v ";
    RunResult bmps = shell(stream + "bmp - | \"$0\" import '" + path("bmps.pag") + "' -");
    ASSERT_EQ(bmps.status, 0) << bmps.err;
    RunResult ppms = shell(stream + "ppm -pix_fmt rgb24 - | \"$0\" import '" + path("ppms.pag") + "' -");
    ASSERT_EQ(ppms.status, 0) << ppms.err;
    EXPECT_EQ(read_pages(read_file(path("bmps.pag"))).size(), 4u);
    EXPECT_EQ(read_file(path("bmps.pag")), read_file(path("ppms.pag")));
}

TEST_F(BmpImport, CutBmpIsRefusedAndWritesNoPageFile) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed (make test installs it: tools/install-deps.sh)";
    std::string bmp = path("whole.bmp");
    RunResult made = run_program("ffmpeg", {"-y", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=64x48",
                                            "-pix_fmt", "bgr24", "-frames:v", "1", bmp});
    ASSERT_EQ(made.status, 0) << made.err;
    std::string whole = read_file(bmp);
    ASSERT_EQ(whole.size(), 54u + 64 * 3 * 48);
    write_file(path("cut.bmp"), whole.substr(0, 1000));
    RunResult run = flipbook({"import", path("out.pag"), path("cut.bmp")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "flipbook: " + path("cut.bmp") + ": BMP pixels end after 946 of 9216 bytes\n");
    EXPECT_FALSE(file_exists(path("out.pag")));
}

// A page file's header words are free, 0 as page files are written: one
// whose first word begins with "BM" is still the page file it is, whatever
// its pages, and info says of it what it says of the same file written with
// words of 0.
TEST_F(BmpImport, PageFileBeginningWithBmIsAPageFile) {
    std::vector<Mask> masks = {random_mask(7, 50), checker_mask(2), random_mask(11, 30)};
    const std::string written = page_file(masks);
    const std::string name = path("pages.pag");
    write_file(name, written);
    RunResult plain = flipbook({"info", name});
    ASSERT_EQ(plain.status, 0) << plain.err;
    for (int32_t word_0 : {0x4d42, 0x00284d42, int32_t(0xffff4d42)}) {
        SCOPED_TRACE(word_0);
        write_file(name, with_word(with_word(written, 0, word_0), 4, 0x36));
        RunResult run = flipbook({"info", name});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, plain.out);
    }
}

}  // namespace
