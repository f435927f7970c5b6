// flipbook import and info on WebP, as a user meets them: pictures made by
// libwebp's own tools, lossy and lossless, with alpha, animated, from a file
// and from standard input, and damaged ones, which write nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

// A shell command line run in dir, with flipbook as $0 and the arguments as
// $1 on.
RunResult shell(const std::string& dir, const std::string& command, const std::vector<std::string>& args = {}) {
    std::vector<std::string> all = {"-c", "cd \"$D\" && " + command, FLIPBOOK_PATH};
    all.insert(all.end(), args.begin(), args.end());
    RunOptions options;
    options.environment = {"D=" + dir};
    return run_program("/bin/sh", all, options);
}

struct WebpImport : FolderTest {
    void SetUp() override {
        FolderTest::SetUp();
        if (HasFatalFailure()) return;
        // ffmpeg's test picture, opaque, with alpha rising from left to
        // right, and six frames of it, whose clock moves.
        RunResult made = shell(dir, "ffmpeg -loglevel error -f lavfi -i testsrc2=size=160x120 -frames:v 1 photo.png && "
                                    "ffmpeg -loglevel error -f lavfi -i testsrc2=size=160x120 -frames:v 1 -vf "
                                    "\"format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='X*255/(W-1)'\" alpha.png && "
                                    "ffmpeg -loglevel error -f lavfi -i testsrc2=size=200x100:rate=5 -frames:v 6 f%d.png");
        ASSERT_EQ(made.status, 0) << made.err;
    }

    // The page file import makes of the source with the options, whole;
    // failing the test when import fails.
    std::string imported(const std::string& source, const std::vector<std::string>& options = {}) const {
        std::vector<std::string> args = {"import", path("out.pag"), path(source)};
        args.insert(args.end(), options.begin(), options.end());
        RunResult run = run_program(FLIPBOOK_PATH, args);
        EXPECT_EQ(run.status, 0) << run.err;
        return read_file(path("out.pag"));
    }
};

TEST_F(WebpImport, PagesAreThoseOfTheSamePictureDecodedByDwebp) {
    // dwebp decodes through the same libwebp, to PPM or, with alpha, to an
    // RGBA PNG, which import reads and composites as any other: the page
    // files must be the same, byte for byte, with no allowance for another
    // decoder's rounding.
    struct Case {
        const char* name;
        const char* make;
        const char* decoded;
    };
    const Case cases[] = {
        {"lossy", "cwebp -quiet -q 60 photo.png -o in.webp && dwebp -quiet in.webp -ppm -o in.ppm", "in.ppm"},
        {"lossless", "cwebp -quiet -lossless photo.png -o in.webp && dwebp -quiet in.webp -ppm -o in.ppm", "in.ppm"},
        {"lossy with alpha", "cwebp -quiet -q 60 alpha.png -o in.webp && dwebp -quiet in.webp -o in.png", "in.png"},
        {"lossless with alpha", "cwebp -quiet -lossless alpha.png -o in.webp && dwebp -quiet in.webp -o in.png",
         "in.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult made = shell(dir, c.make);
        ASSERT_EQ(made.status, 0) << made.err;
        for (const char* background : {"black", "white"}) {
            SCOPED_TRACE(background);
            std::string webp = imported("in.webp", {"--background", background});
            EXPECT_EQ(webp, imported(c.decoded, {"--background", background}));
            EXPECT_EQ(read_pages(webp).size(), 1u);
        }
    }
}

TEST_F(WebpImport, AnimationGivesAPageAFrameFromAFileAndFromStandardInput) {
    RunResult made = shell(dir, "img2webp -lossless -kmin 2 -kmax 3 f1.png f2.png f3.png f4.png f5.png f6.png -o "
                                "anim.webp && cat f1.png f2.png f3.png f4.png f5.png f6.png > frames.png");
    ASSERT_EQ(made.status, 0) << made.err;
    std::string pages = imported("anim.webp");
    ASSERT_EQ(read_pages(pages).size(), 6u);
    EXPECT_NE(read_pages(pages).front(), read_pages(pages).back()) << "the clock moves";
    // Lossless: each frame composed is its source frame.
    EXPECT_EQ(pages, imported("frames.png"));
    RunResult piped = shell(dir, "cat anim.webp | \"$0\" import piped.pag -");
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, "piped.pag: 6 pages\n");
    EXPECT_EQ(read_file(path("piped.pag")), pages);
    RunResult info = run_program(FLIPBOOK_PATH, {"info", path("anim.webp")});
    EXPECT_EQ(info.status, 1);
    EXPECT_EQ(info.err, "flipbook: " + path("anim.webp") +
                            ": an animated WebP picture, 200 × 100, not a page file or a frame file; flipbook import "
                            "makes a page file of it\n");
}

TEST_F(WebpImport, DamagedOrCutWebpIsRefusedWithTheReasonAndWritesNothing) {
    RunResult made = shell(dir, "cwebp -quiet -lossless photo.png -o still.webp && img2webp -lossless f1.png f2.png "
                                "f3.png -o anim.webp");
    ASSERT_EQ(made.status, 0) << made.err;
    std::string still = read_file(path("still.webp"));
    std::string anim = read_file(path("anim.webp"));
    // The second frame's lossless bitstream, behind its ANMF and VP8L chunk
    // headers and its own header, broken.
    size_t second = anim.find("ANMF", anim.find("ANMF") + 4);
    ASSERT_NE(second, std::string::npos);
    std::string broken = anim;
    broken[second + 8 + 16 + 8 + 5] = char(0xff);
    struct Case {
        const char* name;
        std::string bytes;
        std::string reason;
    };
    const Case cases[] = {
        {"cut", still.substr(0, still.size() / 2),
         "WebP ends after " + std::to_string(still.size() / 2) + " of the " + std::to_string(still.size()) +
             " bytes its RIFF header counts"},
        {"a frame broken", broken, "frame 1: WebP: bitstream error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path("bad.webp"), c.bytes);
        RunResult run = run_program(FLIPBOOK_PATH, {"import", path("out.pag"), path("bad.webp")});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "flipbook: " + path("bad.webp") + ": " + c.reason + "\n");
        EXPECT_FALSE(file_exists(path("out.pag")));
        RunResult piped = shell(dir, "\"$0\" import out.pag - < bad.webp");
        EXPECT_EQ(piped.status, 1);
        EXPECT_EQ(piped.err, "flipbook: -: " + c.reason + "\n");
        EXPECT_FALSE(file_exists(path("out.pag")));
    }
}

}  // namespace
