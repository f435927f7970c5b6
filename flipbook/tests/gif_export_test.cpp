// flipbook export's GIFs as viewers and optimisers meet them: each frame the
// rectangle it changes, drawn over the last, which giflib and ffmpeg decode
// to the pages and import reads back as them; never larger than gifsicle
// -O3 makes of the same frames written whole; and the loop count as
// gifsicle reads it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

RunResult flipbook(const std::vector<std::string>& args) { return run_program(FLIPBOOK_PATH, args); }

struct GifExport : FolderTest {};

// A square of 12 page pixels moving across white in 120 pages, from the
// left edge to the right.
std::vector<Mask> moving_square() {
    std::vector<Mask> pages;
    for (int i = 0; i < 120; ++i) {
        Mask page = full_mask();
        int left = i * (MASK_WIDTH - 12) / 119;
        for (int y = 54; y < 66; ++y)
            for (int x = left; x < left + 12; ++x) page[size_t(y) * MASK_WIDTH + size_t(x)] = 0;
        pages.push_back(page);
    }
    return pages;
}

// Pages of noise, each changing about half the pixels of the last: no
// rectangle is smaller than the frame.
std::vector<Mask> noise() {
    std::vector<Mask> pages;
    for (uint32_t i = 0; i < 40; ++i) pages.push_back(random_mask(i + 1, 50));
    return pages;
}

std::vector<Grey> enlarged(const std::vector<Mask>& pages) {
    std::vector<Grey> frames;
    for (const Mask& page : pages) frames.push_back(enlarge(page));
    return frames;
}

TEST_F(GifExport, GifIsNoLargerThanGifsicleMakesItAndReadsBackAsThePages) {
    struct Case {
        const char* name;
        std::vector<Mask> pages;
        bool transparent;  // whether frames have stretches long enough to be made transparent
    };
    std::vector<Mask> sample = read_pages(read_file(SAMPLE_PAGE_FILE));
    ASSERT_EQ(sample.size(), 300u);
    const Case cases[] = {{"sample", sample, true}, {"square", moving_square(), false}, {"noise", noise(), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path("in.pag"), page_file(c.pages));
        RunResult exported = flipbook({"export", path("in.pag"), path("out.gif")});
        ASSERT_EQ(exported.status, 0) << exported.err;

        // Decoders: giflib (the test's own composition) and ffmpeg.
        DecodedGif gif = decode_gif(path("out.gif"));
        ASSERT_TRUE(gif.ok);
        EXPECT_EQ(gif.frames, enlarged(c.pages));
        EXPECT_EQ(gif.transparent_frames > 0, c.transparent);
        if (have_ffmpeg()) {
            EXPECT_EQ(ffmpeg_grey_frames(path("out.gif"), FRAME_W, FRAME_H), enlarged(c.pages));
        }
        RunResult back = flipbook({"import", "--dither", "none", path("back.pag"), path("out.gif")});
        ASSERT_EQ(back.status, 0) << back.err;
        EXPECT_EQ(read_pages(read_file(path("back.pag"))), c.pages);

        // gifsicle's best of the frames written whole, as export wrote them
        // before it wrote rectangles.
        ASSERT_EQ(run_program("gifsicle", {"--unoptimize", path("out.gif"), "-o", path("whole.gif")}).status, 0);
        ASSERT_EQ(run_program("gifsicle", {"-O3", path("whole.gif"), "-o", path("o3.gif")}).status, 0);
        EXPECT_LE(read_file(path("out.gif")).size(), read_file(path("o3.gif")).size());
        EXPECT_LT(read_file(path("out.gif")).size(), read_file(path("whole.gif")).size());
    }
}

// A page that changes nothing still gets its frame and its delay: a single
// pixel, as it was.
TEST_F(GifExport, UnchangedPagesKeepTheirFrames) {
    std::vector<Mask> pages = {checker_mask(3), checker_mask(3), checker_mask(3), blank_mask()};
    write_file(path("in.pag"), page_file(pages));
    ASSERT_EQ(flipbook({"export", "--fps", "25", path("in.pag"), path("out.gif")}).status, 0);
    DecodedGif gif = decode_gif(path("out.gif"));
    ASSERT_TRUE(gif.ok);
    EXPECT_EQ(gif.frames, enlarged(pages));
    EXPECT_EQ(gif.delays, (std::vector<int>{4, 4, 4, 4}));
    RunResult info = run_program("gifsicle", {"--info", path("out.gif")});
    EXPECT_NE(info.out.find("+ image #1 1x1\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("+ image #2 1x1\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("+ image #3 320x240\n"), std::string::npos) << info.out;
}

TEST_F(GifExport, LoopCountIsWrittenAsGifsicleReadsIt) {
    struct Case {
        std::vector<std::string> options;
        const char* loop_line;  // in gifsicle --info, none when the GIF has no loop extension
        int loop_count;         // as giflib reads it, -1 without the extension
    };
    const Case cases[] = {
        {{}, "loop forever", 0},
        {{"--loop", "0"}, "loop forever", 0},
        {{"--loop", "1"}, "loop count 1", 1},
        {{"--loop", "65535"}, "loop count 65535", 65535},
        {{"--once"}, nullptr, -1},
    };
    write_file(path("in.pag"), page_file({checker_mask(2), blank_mask()}));
    for (const Case& c : cases) {
        std::vector<std::string> args = {"export", path("in.pag"), path("out.gif")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        SCOPED_TRACE(c.options.empty() ? "default" : c.options[0]);
        RunResult run = flipbook(args);
        ASSERT_EQ(run.status, 0) << run.err;
        RunResult info = run_program("gifsicle", {"--info", path("out.gif")});
        ASSERT_EQ(info.status, 0) << info.err;
        if (c.loop_line) {
            EXPECT_NE(info.out.find(std::string("\n  ") + c.loop_line + "\n"), std::string::npos) << info.out;
        } else {
            EXPECT_EQ(info.out.find("loop"), std::string::npos) << info.out;
        }
        EXPECT_EQ(decode_gif(path("out.gif")).loop_count, c.loop_count);
    }
}

TEST_F(GifExport, LoopOptionsAreRefusedWhereTheyDoNotApply) {
    struct Case {
        std::vector<std::string> args;
        const char* first_line;
    };
    write_file(path("in.pag"), page_file({checker_mask(2)}));
    const std::string in = path("in.pag");
    const Case cases[] = {
        {{in, path("out.png"), "--loop", "3"}, "flipbook: --loop applies to GIF, APNG and WebP output only\n"},
        {{in, path("out.pbm"), "--once"}, "flipbook: --once applies to GIF, APNG and WebP output only\n"},
        {{in, path("out.gif"), "--loop", "2", "--once"}, "flipbook: --loop and --once exclude each other; give one of them\n"},
        {{in, path("out.gif"), "--loop", "65536"}, "flipbook: --loop: Value 65536 not in range 0 to 65535\n"},
        {{in, path("out.gif"), "--loop", "-1"}, "flipbook: --loop: Value -1 not in range 0 to 65535\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"export"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult run = flipbook(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), c.first_line);
        EXPECT_FALSE(file_exists(path("out.gif")));
    }
}

}  // namespace
