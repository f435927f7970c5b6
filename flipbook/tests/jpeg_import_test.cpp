// flipbook import of JPEGs end to end: the pages of cjpeg's baseline,
// progressive and grey JPEGs against those of djpeg's decoding of them
// imported as netpbm pictures, ffmpeg's stream of JPEGs through a pipe,
// what info calls one, and damaged and cut ones refused, nothing written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

RunResult flipbook(const std::vector<std::string>& args) { return run_program(FLIPBOOK_PATH, args); }

// Pages may differ in this many pixels: decoders (or one decoder at two of
// its DCT scales) round the same picture's levels a little apart, and the
// dither flips the pixels whose threshold lies between.
constexpr size_t MOST_PIXELS_APART = MASK_WIDTH * MASK_HEIGHT * 2 / 100;

size_t pixels_apart(const Mask& a, const Mask& b) {
    size_t apart = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) apart += a[i] != b[i];
    return apart;
}

struct JpegImport : FolderTest {
    void SetUp() override {
        if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed (make test installs it: tools/install-deps.sh)";
        FolderTest::SetUp();
    }

    // A command line run in the folder, with flipbook as $0; it must succeed.
    void sh(const std::string& command) const {
        RunOptions options;
        options.directory = dir;
        RunResult run = run_program("/bin/sh", {"-c", command, FLIPBOOK_PATH}, options);
        ASSERT_EQ(run.status, 0) << command << "\n" << run.err;
    }

    // The pages import makes of the file in the folder.
    std::vector<Mask> pages_of(const std::string& name) const {
        RunResult run = flipbook({"import", path("out.pag"), path(name)});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, path("out.pag") + ": 1 page\n");
        return read_pages(read_file(path("out.pag")));
    }
};

TEST_F(JpegImport, PagesAreThoseOfDjpegsPictureImported) {
    struct Case {
        const char* size;
        const char* options;
        const char* scale;  // djpeg's; import picks its own
    };
    const Case cases[] = {
        {"640x480", "", "1/1"},
        {"640x480", "-progressive", "1/1"},
        {"640x480", "-grayscale", "1/1"},
        {"200x150", "", "1/1"},
        // Decoded at 1/8 by import, against the whole picture.
        {"4000x3000", "", "1/1"},
        {"4000x3000", "-progressive -grayscale", "1/1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.size) + " " + c.options);
        sh("ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=" + std::string(c.size) +
           " -frames:v 1 -f image2pipe -c:v ppm - | cjpeg " + c.options + " > photo.jpg && djpeg -pnm -scale " +
           c.scale + " photo.jpg > photo.pnm");
        std::vector<Mask> imported = pages_of("photo.jpg");
        std::vector<Mask> expected = pages_of("photo.pnm");
        ASSERT_EQ(imported.size(), 1u);
        ASSERT_EQ(expected.size(), 1u);
        EXPECT_LE(pixels_apart(imported[0], expected[0]), MOST_PIXELS_APART);
    }
}

TEST_F(JpegImport, FfmpegsStreamOfJpegsGivesEveryFrame) {
    // The same frames as PPMs: the JPEGs' losses move a few pixels.
    const std::string source = "ffmpeg -loglevel error -f lavfi -i testsrc2=size=320x240:rate=30 -frames:v 5 ";
    sh(source + "-f image2pipe -c:v mjpeg -q:v 1 - | \"$0\" import jpeg.pag - && " + source +
       "-f image2pipe -c:v ppm - | \"$0\" import ppm.pag -");
    std::vector<Mask> jpeg = read_pages(read_file(path("jpeg.pag")));
    std::vector<Mask> ppm = read_pages(read_file(path("ppm.pag")));
    ASSERT_EQ(jpeg.size(), 5u);
    ASSERT_EQ(ppm.size(), 5u);
    EXPECT_NE(jpeg.front(), jpeg.back()) << "the test picture moves";
    for (size_t i = 0; i < jpeg.size(); ++i)
        EXPECT_LE(pixels_apart(jpeg[i], ppm[i]), MOST_PIXELS_APART) << "page " << i;
}

TEST_F(JpegImport, InfoNamesAJpegAndPointsToImport) {
    sh("ffmpeg -loglevel error -f lavfi -i testsrc2=size=64x48 -frames:v 1 -f image2pipe -c:v ppm - | cjpeg > "
       "photo.jpg");
    RunResult info = flipbook({"info", path("photo.jpg")});
    EXPECT_EQ(info.status, 1);
    EXPECT_EQ(info.err, "flipbook: " + path("photo.jpg") +
                            ": a JPEG picture, 64 × 48, not a page file or a frame file; flipbook import makes a "
                            "page file of it\n");
}

TEST_F(JpegImport, DamagedAndCutJpegsAreRefusedAndNothingIsWritten) {
    sh("ffmpeg -loglevel error -f lavfi -i testsrc2=size=320x240 -frames:v 1 -f image2pipe -c:v ppm - | cjpeg > "
       "good.jpg");
    std::string good = read_file(path("good.jpg"));
    size_t frame = good.find("\xff\xc0");
    ASSERT_NE(frame, std::string::npos);
    std::string lossless = good;
    lossless[frame + 1] = '\xc3';
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"cut", good.substr(0, good.size() / 2), "JPEG: Premature end of input file"},
        {"of a process libjpeg does not read", lossless, "JPEG: Unsupported JPEG process: SOF type 0xc3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path("bad.jpg"), c.bytes);
        RunResult run = flipbook({"import", path("out.pag"), path("good.jpg"), path("bad.jpg")});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "flipbook: " + path("bad.jpg") + ": " + c.reason + "\n");
        EXPECT_FALSE(file_exists(path("out.pag")));
    }
}

}  // namespace
