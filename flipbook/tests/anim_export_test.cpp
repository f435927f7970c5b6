// flipbook export's animated PNGs and WebPs as viewers meet them: every
// frame the page exactly, a frame for every page (one that changes nothing
// too), as ffmpeg decodes an APNG and libwebp's animation decoder a WebP,
// and import reads each back as the pages; each frame's delay from --fps
// and the loop count from --loop and --once as each format stores them; at
// every scale; and no larger than a GIF of the same frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <webp/demux.h>

#include "test_support.h"

namespace {

RunResult flipbook(const std::vector<std::string>& args) { return run_program(FLIPBOOK_PATH, args); }

struct AnimExport : FolderTest {

    // Exports in.pag to out.NAME with the options, failing the test when
    // export fails; out's path.
    std::string exported(const std::string& name, const std::vector<std::string>& options = {}) {
        std::vector<std::string> args = {"export", path("in.pag"), path(name)};
        args.insert(args.end(), options.begin(), options.end());
        RunResult run = flipbook(args);
        EXPECT_EQ(run.status, 0) << run.err;
        return path(name);
    }
};

// The page at scale: each page pixel a square of scale × scale.
Grey scaled(const Mask& page, int scale) {
    int width = MASK_WIDTH * scale;
    Grey frame(size_t(width) * size_t(MASK_HEIGHT * scale));
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = page[size_t(int(i) / width / scale * MASK_WIDTH + int(i) % width / scale)] ? 255 : 0;
    return frame;
}

std::vector<Grey> scaled_pages(const std::vector<Mask>& pages, int scale) {
    std::vector<Grey> frames;
    for (const Mask& page : pages) frames.push_back(scaled(page, scale));
    return frames;
}

// A square of 16 page pixels moving right across white, holding each place
// for two pages: every other page changes nothing.
std::vector<Mask> held_square() {
    std::vector<Mask> pages;
    for (int i = 0; i < 40; ++i) {
        Mask page = full_mask();
        int left = i / 2 * 7;
        for (int y = 50; y < 66; ++y)
            for (int x = left; x < left + 16; ++x) page[size_t(y) * MASK_WIDTH + size_t(x)] = 0;
        pages.push_back(page);
    }
    return pages;
}

std::vector<Mask> noise_pages() {
    std::vector<Mask> pages;
    for (uint32_t i = 0; i < 12; ++i) pages.push_back(random_mask(i + 7, 50));
    return pages;
}

// ffmpeg's APNG demuxer, each chunk's CRC checked.
const std::vector<std::string> APNG_DEMUXER = {"-err_detect", "crccheck", "-f", "apng"};

// The APNG's chunks the animation is told by, read as the format lays them
// out (ffmpeg's demuxer reads no loop count: it plays for ever or once).
struct ApngFacts {
    bool ok = false;
    uint32_t frame_count = 0;  // acTL's
    uint32_t plays = 0;
    std::vector<std::pair<uint16_t, uint16_t>> delays;  // each fcTL's delay_num, delay_den
};

uint32_t be32(const std::string& bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
           uint32_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]);
}

ApngFacts apng_facts(const std::string& bytes) {
    ApngFacts facts;
    for (size_t at = 8; at + 12 <= bytes.size();) {
        uint32_t length = be32(bytes, at);
        std::string type = bytes.substr(at + 4, 4);
        size_t data = at + 8;
        if (type == "acTL") {
            facts.frame_count = be32(bytes, data);
            facts.plays = be32(bytes, data + 4);
        } else if (type == "fcTL") {
            facts.delays.emplace_back(uint16_t(be32(bytes, data + 20) >> 16), uint16_t(be32(bytes, data + 22) >> 16));
        } else if (type == "IEND") {
            facts.ok = true;
        }
        at = data + length + 4;
    }
    return facts;
}

// A WebP animation composed by libwebp's animation decoder, as a browser
// shows it: each frame as grey (every pixel opaque and grey, or the test
// fails) and the time it ends, in milliseconds.
struct DecodedWebp {
    bool ok = false;
    int width = 0;
    int height = 0;
    uint32_t loop_count = 0;
    std::vector<Grey> frames;
    std::vector<int> ends;
};

DecodedWebp decode_webp(const std::string& bytes) {
    DecodedWebp webp;
    WebPData data{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return webp;
    options.color_mode = MODE_RGBA;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (!decoder) return webp;
    WebPAnimInfo info;
    webp.ok = WebPAnimDecoderGetInfo(decoder, &info);
    webp.width = int(info.canvas_width);
    webp.height = int(info.canvas_height);
    webp.loop_count = info.loop_count;
    while (webp.ok && WebPAnimDecoderHasMoreFrames(decoder)) {
        uint8_t* rgba = nullptr;
        int end = 0;
        webp.ok = WebPAnimDecoderGetNext(decoder, &rgba, &end);
        if (!webp.ok) break;
        Grey grey(size_t(webp.width) * size_t(webp.height));
        for (size_t i = 0; i < grey.size(); ++i) {
            const uint8_t* pixel = rgba + 4 * i;
            EXPECT_TRUE(pixel[0] == pixel[1] && pixel[1] == pixel[2] && pixel[3] == 255) << "pixel " << i;
            grey[i] = pixel[0];
        }
        webp.frames.push_back(grey);
        webp.ends.push_back(end);
    }
    WebPAnimDecoderDelete(decoder);
    return webp;
}

// What webpmux -info says after the label and its colon, up to a space or
// the line's end.
std::string webpmux_fact(const std::string& webp, const std::string& label) {
    RunResult info = run_program("webpmux", {"-info", webp});
    EXPECT_EQ(info.status, 0) << info.err;
    size_t at = info.out.find(label);
    if (at == std::string::npos) return "";
    at = info.out.find_first_not_of(" :", at + label.size());
    return info.out.substr(at, info.out.find_first_of(" \n", at) - at);
}

// When frame i begins at fps, in milliseconds.
int webp_start(int index, double fps) { return int(std::lround(1000.0 * index / fps)); }

TEST_F(AnimExport, FramesAreThePagesAndImportReadsThemBack) {
    struct Case {
        const char* name;
        std::vector<Mask> pages;
    };
    std::vector<Mask> sample = read_pages(read_file(SAMPLE_PAGE_FILE));
    ASSERT_EQ(sample.size(), 300u);
    const Case cases[] = {{"sample", sample}, {"held square", held_square()}, {"noise", noise_pages()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path("in.pag"), page_file(c.pages));
        std::vector<Grey> frames = scaled_pages(c.pages, 2);
        std::string apng = exported("out.apng");
        ApngFacts facts = apng_facts(read_file(apng));
        ASSERT_TRUE(facts.ok);
        EXPECT_EQ(facts.frame_count, c.pages.size());
        EXPECT_EQ(facts.delays.size(), c.pages.size());
        if (have_ffmpeg()) {
            std::string err;
            EXPECT_EQ(ffmpeg_grey_frames(apng, FRAME_W, FRAME_H, APNG_DEMUXER, &err), frames);
            EXPECT_EQ(err, "");
        }
        std::string webp = exported("out.webp");
        DecodedWebp decoded = decode_webp(read_file(webp));
        ASSERT_TRUE(decoded.ok);
        EXPECT_EQ(decoded.width, FRAME_W);
        EXPECT_EQ(decoded.height, FRAME_H);
        EXPECT_EQ(decoded.frames, frames);
        EXPECT_EQ(webpmux_fact(webp, "Number of frames"), std::to_string(c.pages.size()));
        for (const std::string& out : {apng, webp}) {
            SCOPED_TRACE(out);
            RunResult back = flipbook({"import", "--dither", "none", path("back.pag"), out});
            ASSERT_EQ(back.status, 0) << back.err;
            EXPECT_EQ(read_pages(read_file(path("back.pag"))), c.pages);
        }
    }
}

// A single page is a one-frame APNG, and a still WebP, libwebp's encoder's
// way with one frame.
TEST_F(AnimExport, SinglePageIsOneFrame) {
    Mask page = random_mask(9, 40);
    write_file(path("in.pag"), page_file({page}));
    std::string apng = exported("out.apng");
    EXPECT_EQ(apng_facts(read_file(apng)).frame_count, 1u);
    if (have_ffmpeg()) {
        std::string err;
        EXPECT_EQ(ffmpeg_grey_frames(apng, FRAME_W, FRAME_H, APNG_DEMUXER, &err), std::vector<Grey>{scaled(page, 2)});
    }
    std::string webp = exported("out.webp");
    RunResult info = run_program("webpmux", {"-info", webp});
    EXPECT_NE(info.out.find("No features present."), std::string::npos) << info.out;
    EXPECT_EQ(decode_webp(read_file(webp)).frames, std::vector<Grey>{scaled(page, 2)});
    for (const std::string& out : {apng, webp}) {
        RunResult back = flipbook({"import", "--dither", "none", path("back.pag"), out});
        ASSERT_EQ(back.status, 0) << back.err;
        EXPECT_EQ(read_pages(read_file(path("back.pag"))), std::vector<Mask>{page});
    }
}

// Every frame's delay is 1 / fps: in an APNG a fraction of 16-bit terms,
// exact for a rate given to three decimals; in a WebP whole milliseconds,
// frame i beginning at round(1000 · i / fps).
TEST_F(AnimExport, DelaysFollowTheRate) {
    struct Case {
        const char* fps;  // as given, none for the default
        uint16_t delay_num;
        uint16_t delay_den;
    };
    const Case cases[] = {{nullptr, 1, 30}, {"25", 1, 25}, {"29.97", 100, 2997}, {"0.1", 10, 1},
                          {"50", 1, 50},    {"12.345", 200, 2469}};
    std::vector<Mask> pages = held_square();
    write_file(path("in.pag"), page_file(pages));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fps ? c.fps : "default");
        std::vector<std::string> options;
        if (c.fps) options = {"--fps", c.fps};
        double fps = c.fps ? std::stod(c.fps) : 30.0;
        ApngFacts facts = apng_facts(read_file(exported("out.apng", options)));
        ASSERT_EQ(facts.delays.size(), pages.size());
        for (const auto& delay : facts.delays) EXPECT_EQ(delay, std::make_pair(c.delay_num, c.delay_den));
        DecodedWebp webp = decode_webp(read_file(exported("out.webp", options)));
        ASSERT_EQ(webp.ends.size(), pages.size());
        for (size_t i = 0; i < pages.size(); ++i) EXPECT_EQ(webp.ends[i], webp_start(int(i) + 1, fps)) << i;
    }
    // ffmpeg's reading of the delays, in its time base of 1 / 100000 s.
    if (have_ffmpeg()) {
        RunResult probe = run_program("ffprobe", {"-v", "error", "-show_entries", "packet=duration_time", "-of", "csv",
                                                  exported("out.apng", {"--fps", "25"})});
        ASSERT_EQ(probe.status, 0) << probe.err;
        std::string expected;
        for (size_t i = 0; i < pages.size(); ++i) expected += "packet,0.040000\n";
        EXPECT_EQ(probe.out, expected);
    }
}

TEST_F(AnimExport, LoopCountIsStoredAsEachFormatReadsIt) {
    struct Case {
        std::vector<std::string> options;
        uint32_t plays;  // acTL's num_plays and the WebP's loop count alike: 0 for ever
    };
    const Case cases[] = {
        {{}, 0}, {{"--loop", "0"}, 0}, {{"--loop", "1"}, 1}, {{"--loop", "65535"}, 65535}, {{"--once"}, 1},
    };
    write_file(path("in.pag"), page_file({checker_mask(2), blank_mask()}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.empty() ? "default" : c.options.back());
        EXPECT_EQ(apng_facts(read_file(exported("out.apng", c.options))).plays, c.plays);
        std::string webp = exported("out.webp", c.options);
        EXPECT_EQ(webpmux_fact(webp, "Loop Count"), std::to_string(c.plays));
        EXPECT_EQ(decode_webp(read_file(webp)).loop_count, c.plays);
    }
}

TEST_F(AnimExport, ScaleSetsTheSize) {
    std::vector<Mask> pages = held_square();
    pages.resize(6);
    pages.push_back(random_mask(5, 30));
    write_file(path("in.pag"), page_file(pages));
    for (int scale : {1, 2, 8}) {
        SCOPED_TRACE(scale);
        std::vector<std::string> options = {"--scale", std::to_string(scale)};
        std::vector<Grey> frames = scaled_pages(pages, scale);
        if (have_ffmpeg()) {
            std::string err;
            std::string apng = exported("out.apng", options);
            EXPECT_EQ(ffmpeg_grey_frames(apng, MASK_WIDTH * scale, MASK_HEIGHT * scale, APNG_DEMUXER, &err), frames);
            EXPECT_EQ(err, "");
        }
        DecodedWebp webp = decode_webp(read_file(exported("out.webp", options)));
        EXPECT_EQ(webp.width, MASK_WIDTH * scale);
        EXPECT_EQ(webp.frames, frames);
    }
}

// Both code the sample smaller than the GIF; the APNG no larger than
// ffmpeg's APNG encoder makes of the same frames.
TEST_F(AnimExport, SampleIsSmallerThanTheGif) {
    write_file(path("in.pag"), read_file(SAMPLE_PAGE_FILE));
    size_t gif = read_file(exported("out.gif")).size();
    size_t apng = read_file(exported("out.apng")).size();
    EXPECT_LT(apng, gif);
    EXPECT_LT(read_file(exported("out.webp")).size(), gif);
    if (have_ffmpeg()) {
        RunResult made = run_program("ffmpeg", {"-loglevel", "error", "-f", "pbm_pipe", "-framerate", "30", "-i",
                                                exported("out.pbm"), "-plays", "0", "-f", "apng", path("ffmpeg.apng")});
        ASSERT_EQ(made.status, 0) << made.err;
        EXPECT_LE(apng, read_file(path("ffmpeg.apng")).size());
    }
}

TEST_F(AnimExport, AnimationOptionsAreRefusedWhereTheyDoNotApply) {
    struct Case {
        std::vector<std::string> args;
        const char* first_line;
    };
    write_file(path("in.pag"), page_file({checker_mask(2)}));
    const std::string in = path("in.pag");
    const Case cases[] = {
        {{in, path("out.png"), "--loop", "3"}, "flipbook: --loop applies to GIF, APNG and WebP output only\n"},
        {{in, path("out.pbm"), "--once"}, "flipbook: --once applies to GIF, APNG and WebP output only\n"},
        {{in, path("out.png"), "--fps", "3"},
         "flipbook: --fps applies to animated output only: GIF, MP4, WebM, APNG or WebP\n"},
        {{in, path("out.apng"), "--loop", "2", "--once"},
         "flipbook: --loop and --once exclude each other; give one of them\n"},
        {{in, path("out.webp"), "--loop", "65536"}, "flipbook: --loop: Value 65536 not in range 0 to 65535\n"},
        {{in, path("out.apng"), "--fps", "50.5"}, "flipbook: --fps: frames per second must be a number from 0.1 to 50, not 50.5\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"export"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult run = flipbook(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), c.first_line);
        EXPECT_FALSE(file_exists(c.args[1]));
    }
}

}  // namespace
