// flipbook export's videos as ffmpeg and ffprobe meet them: H.264 in MP4
// with its index before its frames, VP9 in WebM, yuv420p at every scale, of
// page files and frame files,
// each frame decoded and thresholded at the middle grey matching the
// page's pixels in all but 0.5% of them, at the rate --fps gives; and the
// refusal, in the loader's words, where libavformat cannot be loaded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "libav_sonames.h"
#include "test_support.h"

namespace {

RunResult flipbook(const std::vector<std::string>& args) { return run_program(FLIPBOOK_PATH, args); }

struct VideoExport : FolderTest {};

// What ffprobe says of the video stream: its entries as "key=value" lines,
// the frames counted by decoding them.
std::string probe(const std::string& video) {
    RunResult probed = run_program(
        "ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                    "stream=codec_name,pix_fmt,width,height,r_frame_rate,avg_frame_rate,nb_read_frames", "-of",
                    "default=noprint_wrappers=1", video});
    EXPECT_EQ(probed.status, 0) << probed.err;
    return probed.out;
}

// The most pixels of a frame that may differ from the page: 0.5%.
size_t most_wrong(int width, int height) { return size_t(width) * size_t(height) / 200; }

// How many pixels of the decoded frame, thresholded at 128, are not the
// page's at scale: each page pixel a square of scale × scale.
size_t wrong_pixels(const Grey& decoded, const Mask& page, int scale) {
    int width = MASK_WIDTH * scale;
    size_t wrong = 0;
    for (size_t i = 0; i < decoded.size(); ++i) {
        int x = int(i % size_t(width)) / scale;
        int y = int(i / size_t(width)) / scale;
        bool white = page[size_t(y) * MASK_WIDTH + size_t(x)] != 0;
        wrong += (decoded[i] >= 128) != white;
    }
    return wrong;
}

// The top-level boxes of an MP4, their types in order.
std::vector<std::string> top_level_boxes(const std::string& bytes) {
    std::vector<std::string> types;
    uint64_t at = 0;
    while (at + 8 <= bytes.size()) {
        uint64_t size = 0;
        for (int k = 0; k < 4; ++k) size = size << 8 | uint8_t(bytes[at + uint64_t(k)]);
        types.push_back(bytes.substr(at, 8).substr(4));
        if (size == 1 && at + 16 <= bytes.size()) {
            size = 0;
            for (int k = 8; k < 16; ++k) size = size << 8 | uint8_t(bytes[at + uint64_t(k)]);
        }
        if (size < 8) break;  // 0: to the end of the file
        at += size;
    }
    return types;
}

// Pages of noise, each changing about half the pixels of the last.
std::vector<Mask> noise(int count) {
    std::vector<Mask> pages;
    for (int i = 0; i < count; ++i) pages.push_back(random_mask(uint32_t(i + 1), 50));
    return pages;
}

struct Container {
    const char* ending;
    const char* codec;  // as ffprobe names it
};
const Container CONTAINERS[] = {{".mp4", "h264"}, {".webm", "vp9"}};

TEST_F(VideoExport, EveryFrameDecodesToThePagesAtEveryScale) {
    std::vector<Mask> sample = read_pages(read_file(SAMPLE_PAGE_FILE));
    ASSERT_EQ(sample.size(), 300u);
    struct Case {
        const char* name;
        std::vector<Mask> pages;
        int scale;  // 0: the default
        int first;  // of the pages exported
        int last;
        bool frames = false;  // exported from the frame file pageconv makes of the pages
    };
    const Case cases[] = {
        {"sample", sample, 0, 0, 299},       {"noise", noise(40), 0, 0, 39},   {"sample at 1", sample, 1, 100, 159},
        {"noise at 1", noise(20), 1, 0, 19}, {"sample at 8", sample, 8, 0, 19}, {"sample at 3", sample, 3, 40, 49},
        {"sample's frames", sample, 0, 250, 299, true}, {"sample's frames at 1", sample, 1, 0, 29, true},
    };
    for (const Container& container : CONTAINERS) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + container.ending);
            write_file(path("in.pag"), page_file(c.pages));
            std::string in = path(c.frames ? "in.kdk" : "in.pag");
            if (c.frames) {
                ASSERT_EQ(run_program(PAGECONV_PATH, {path("in.pag")}).status, 0);
            }
            std::string out = path(std::string("out") + container.ending);
            std::vector<std::string> args = {"export", in, out, "--frames",
                                             std::to_string(c.first) + "-" + std::to_string(c.last)};
            int scale = c.scale == 0 ? 2 : c.scale;
            if (c.scale != 0) args.insert(args.end(), {"--scale", std::to_string(c.scale)});
            RunResult exported = flipbook(args);
            ASSERT_EQ(exported.status, 0) << exported.err;
            int count = c.last - c.first + 1;
            EXPECT_EQ(exported.out, out + ": " + std::to_string(count) + " frames of " + in + "\n");
            int width = MASK_WIDTH * scale;
            int height = MASK_HEIGHT * scale;
            EXPECT_EQ(probe(out), std::string("codec_name=") + container.codec + "\nwidth=" + std::to_string(width) +
                                      "\nheight=" + std::to_string(height) +
                                      "\npix_fmt=yuv420p\nr_frame_rate=30/1\navg_frame_rate=30/1\nnb_read_frames=" +
                                      std::to_string(count) + "\n");
            std::vector<Grey> frames = ffmpeg_grey_frames(out, width, height);
            ASSERT_EQ(frames.size(), size_t(count));
            size_t worst = 0;
            for (int k = 0; k < count; ++k)
                worst = std::max(worst, wrong_pixels(frames[size_t(k)], c.pages[size_t(c.first + k)], scale));
            EXPECT_LE(worst, most_wrong(width, height));
        }
    }
}

TEST_F(VideoExport, Mp4HasItsIndexBeforeItsFrames) {
    ASSERT_EQ(flipbook({"export", SAMPLE_PAGE_FILE, path("out.mp4"), "--frames", "0-59"}).status, 0);
    std::vector<std::string> boxes = top_level_boxes(read_file(path("out.mp4")));
    // ftyp, then the index, then the frames: the muxer's order with
    // +faststart, its free box left out.
    std::vector<std::string> order;
    for (const std::string& box : boxes)
        if (box != "free") order.push_back(box);
    EXPECT_EQ(order, (std::vector<std::string>{"ftyp", "moov", "mdat"}));
}

TEST_F(VideoExport, FpsGivesTheStreamsRate) {
    struct Case {
        const char* fps;
        const char* rate;  // as ffprobe gives it: r_frame_rate is its guess from the times, which at 0.1
                           // frames a second in WebM is 1000/1
    } cases[] = {{"12", "12/1"}, {"12.5", "25/2"}, {"0.1", "1/10"}, {"50", "50/1"}};
    for (const Container& container : CONTAINERS) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.fps) + " " + container.ending);
            std::string out = path(std::string("out") + container.ending);
            RunResult exported = flipbook({"export", SAMPLE_PAGE_FILE, out, "--frames", "0-9", "--fps", c.fps});
            ASSERT_EQ(exported.status, 0) << exported.err;
            std::string probed = probe(out);
            EXPECT_NE(probed.find(std::string("\navg_frame_rate=") + c.rate + "\n"), std::string::npos) << probed;
        }
    }
}

TEST_F(VideoExport, OptionsOfOtherOutputsAreRefused) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"out.mp4", "--loop", "2"}, "flipbook: --loop applies to GIF, APNG and WebP output only\n"},
        {{"out.webm", "--once"}, "flipbook: --once applies to GIF, APNG and WebP output only\n"},
        {{"out.mp4", "--frame", "3"}, "flipbook: --frame applies to single-frame PNG output only\n"},
        {{"out.webm", "--columns", "3"}, "flipbook: --columns applies to --sheet only\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        std::vector<std::string> args = {"export", SAMPLE_PAGE_FILE, path(c.args[0])};
        args.insert(args.end(), c.args.begin() + 1, c.args.end());
        RunResult refused = flipbook(args);
        EXPECT_EQ(refused.status, 2);
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err, c.err);
        EXPECT_FALSE(file_exists(path(c.args[0])));
    }
}

// libavformat's soname found first in a folder on LD_LIBRARY_PATH, as a file
// that is no library: the video is refused in the loader's words and
// nothing is written, a file already there left as it was; the other
// outputs are written as ever.
TEST_F(VideoExport, WithoutLibavformatAVideoIsRefusedInTheLoadersWords) {
    std::string libraries = path("libraries");
    ASSERT_EQ(run_program("mkdir", {libraries}).status, 0);
    std::string spoilt = libraries + "/" + libav::LIBAVFORMAT_SONAME;
    write_file(spoilt, std::string(4096, 'x'));
    RunOptions hidden;
    hidden.environment = {"LD_LIBRARY_PATH=" + libraries};
    write_file(path("kept.webm"), "kept");
    struct Case {
        const char* out;
        const char* name;
    } cases[] = {{"out.mp4", "MP4"}, {"kept.webm", "WebM"}, {"OUT.MP4", "MP4"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        std::string before = file_exists(path(c.out)) ? read_file(path(c.out)) : "";
        RunResult refused = run_program(FLIPBOOK_PATH, {"export", SAMPLE_PAGE_FILE, path(c.out)}, hidden);
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err, "flipbook: " + path(c.out) + ": " + c.name +
                                   " video needs libavcodec and libavformat, which cannot be loaded (" + spoilt +
                                   ": invalid ELF header)\n");
        if (before.empty()) {
            EXPECT_FALSE(file_exists(path(c.out)));
        } else {
            EXPECT_EQ(read_file(path(c.out)), before);
        }
    }
    RunResult gif = run_program(FLIPBOOK_PATH, {"export", SAMPLE_PAGE_FILE, path("out.gif"), "--frames", "0-9"}, hidden);
    EXPECT_EQ(gif.status, 0) << gif.err;
    EXPECT_TRUE(file_exists(path("out.gif")));
}

}  // namespace
