// Reading WebP for import: still pictures, lossy and lossless, with alpha,
// and animations composed frame by frame, all made by libwebp's own tools
// at test time and compared with what those tools decode; damaged and cut
// files refused in words.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gif_lib.h>

#include "picture_reading.h"
#include "pictures/pictures.h"
#include "test_support.h"

namespace {

// A RIFF header counts the bytes behind its count, which ends here.
constexpr size_t RIFF_COUNTED_FROM = 8;
// A lossless bitstream's header, behind the VP8L chunk's: its signature
// byte, then the width and height less one, 14 bits each, little-endian.
constexpr size_t LOSSLESS_SIZE_AT = 21;
constexpr uint32_t LOSSLESS_SIDE_BITS = 14;
// A lossy bitstream's start code, behind the VP8 chunk's header and the
// frame tag.
constexpr size_t LOSSY_START_CODE_AT = 23;

struct WebpFiles : FolderTest {
    void SetUp() override {
        FolderTest::SetUp();
        if (HasFatalFailure()) return;
        // A reader that stops early closes the pipe on its writer.
        std::signal(SIGPIPE, SIG_IGN);
    }

    // A command of the tools run in the directory: whether it succeeded.
    bool make(const std::string& command) const {
        RunResult run = run_program("/bin/sh", {"-c", "cd \"$0\" && " + command, dir});
        EXPECT_EQ(run.status, 0) << command << "\n" << run.err;
        return run.status == 0;
    }

    // ffmpeg's test picture, opaque, and with alpha rising from left to right.
    bool make_sources() const {
        return make("ffmpeg -loglevel error -f lavfi -i testsrc2=size=160x120 -frames:v 1 photo.png && "
                    "ffmpeg -loglevel error -f lavfi -i testsrc2=size=160x120 -frames:v 1 -vf "
                    "\"format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='X*255/(W-1)'\" alpha.png");
    }

    // Read from a file and from a pipe, which must agree.
    Read read_bytes(const std::string& bytes, uint8_t background = 0) const {
        return read_file_and_pipe(path("in"), bytes, background);
    }
};

void expect_same_pictures(const Read& got, const Read& expected) {
    ASSERT_EQ(got.last, 0) << got.reason;
    ASSERT_EQ(expected.last, 0) << expected.reason;
    ASSERT_EQ(got.pictures.size(), expected.pictures.size());
    EXPECT_EQ(got.widths, expected.widths);
    EXPECT_EQ(got.heights, expected.heights);
    for (size_t i = 0; i < got.pictures.size(); ++i) EXPECT_EQ(got.pictures[i], expected.pictures[i]) << "picture " << i;
}

// ---------------------------------------------------------------- still pictures

TEST_F(WebpFiles, StillPictureGivesWhatDwebpDecodes) {
    ASSERT_TRUE(make_sources());
    // dwebp decodes through the same libwebp, as RGB (PPM) or, for a picture
    // with alpha, as RGBA (PNG), which import reads and composites as it does
    // any other: the levels must agree exactly, with no allowance for
    // another decoder's rounding. A lossless picture also gives its source's.
    struct Case {
        const char* name;
        const char* options;
        const char* source;
        const char* decoded;  // dwebp's output
        bool lossless;
    };
    const Case cases[] = {
        {"lossy", "-q 60", "photo.png", "-ppm -o out.ppm", false},
        {"lossless", "-lossless", "photo.png", "-ppm -o out.ppm", true},
        {"lossy with alpha", "-q 60 -alpha_q 50", "alpha.png", "-o out.png", false},
        {"lossless with alpha", "-lossless", "alpha.png", "-o out.png", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string decoded = std::string(c.decoded).substr(std::string(c.decoded).rfind(' ') + 1);
        ASSERT_TRUE(make(std::string("cwebp -quiet ") + c.options + " " + c.source +
                         " -o out.webp && dwebp -quiet out.webp " + c.decoded));
        std::string webp = read_file(path("out.webp"));
        std::vector<Read> reads;
        for (uint8_t background : {uint8_t(0), uint8_t(255)}) {
            Read read = read_bytes(webp, background);
            expect_same_pictures(read, read_path(path(decoded), background));
            if (c.lossless) expect_same_pictures(read, read_path(path(c.source), background));
            reads.push_back(read);
        }
        // Alpha shows the background; an opaque picture does not.
        EXPECT_EQ(reads[0].pictures == reads[1].pictures, std::string(c.source) == "photo.png");
    }
}

// ---------------------------------------------------------------- animations

// A frame as webpmux -info lists it.
struct FrameInfo {
    int width;
    int height;
    int x;
    int y;
    std::string dispose;  // none, background
    std::string blend;    // yes, no
    std::string compression;
};

std::vector<FrameInfo> frames_of(const std::string& info) {
    std::vector<FrameInfo> frames;
    std::istringstream lines(info);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string number, alpha;
        int duration = 0, size = 0;
        FrameInfo f;
        if (words >> number >> f.width >> f.height >> alpha >> f.x >> f.y >> duration >> f.dispose >> f.blend >> size >>
            f.compression)
            frames.push_back(f);
    }
    return frames;
}

// The animations, each made of six frames by ffmpeg as PNGs, then by
// img2webp, with a keyframe at most every third frame so that the others are
// composed on the ones before. clock: the test picture, whose clock alone
// changes, blended over the frame before; boxes: two squares, one half
// transparent, moving over a transparent canvas, each frame's area cleared
// to transparent behind it or replaced whole.
constexpr int ANIMATION_FRAMES = 6;
struct Animation {
    const char* name;
    const char* frames;  // ffmpeg's input and filters, of frames.png
    bool (*made_as_meant)(const std::vector<FrameInfo>& frames, int width, int height);
};

bool blends_part(const std::vector<FrameInfo>& frames, int width, int height) {
    return std::any_of(frames.begin(), frames.end(), [&](const FrameInfo& f) {
        return f.blend == "yes" && f.width * f.height < width * height;
    });
}

bool disposes_and_replaces(const std::vector<FrameInfo>& frames, int, int) {
    return std::any_of(frames.begin(), frames.end(), [](const FrameInfo& f) { return f.dispose == "background"; }) &&
           std::any_of(frames.begin() + 1, frames.end(), [](const FrameInfo& f) { return f.blend == "no"; });
}

constexpr int ANIMATION_W = 96;
constexpr int ANIMATION_H = 64;

const Animation ANIMATIONS[] = {
    {"clock", "-f lavfi -i testsrc2=size=96x64:rate=5", blends_part},
    {"boxes",
     "-f lavfi -i color=c=black@0:size=96x64:rate=5,format=rgba -f lavfi -i color=c=yellow:size=14x14:rate=5 "
     "-f lavfi -i color=c=blue@0.5:size=12x20:rate=5,format=rgba -filter_complex "
     "\"[0][1]overlay=x='8+n*12':y='3+n*7'[a];[a][2]overlay=x='80-n*10':y=30,format=rgba\"",
     disposes_and_replaces},
};

// A sink that takes changes: each picture rebuilt from the one before and
// the rows that come, and the rows each change asked for.
struct Changes {
    int32_t width = 0;
    int32_t height = 0;
    bool begun = false;
    std::vector<std::vector<float>> pictures;
    std::vector<int32_t> rows_asked;
    size_t next_row = 0;
};

pictures::PictureSink change_sink(Changes* changes) {
    auto begin = [](void* context, int32_t width, int32_t height) {
        auto* c = static_cast<Changes*>(context);
        c->width = width;
        c->height = height;
        c->pictures.emplace_back(size_t(width) * size_t(height), -1.0f);
        c->begun = true;
        return 0;
    };
    auto row = [](void* context, const float* grey) {
        auto* c = static_cast<Changes*>(context);
        std::copy(grey, grey + c->width, c->pictures.back().begin() + std::ptrdiff_t(c->next_row++ * size_t(c->width)));
    };
    auto change = [](void* context, int32_t top, int32_t rows) {
        auto* c = static_cast<Changes*>(context);
        if (!c->begun) c->pictures.push_back(c->pictures.back());
        EXPECT_LE(top + rows, c->height);
        c->rows_asked.push_back(rows);
        c->begun = false;
        c->next_row = size_t(top);
        return 0;
    };
    return pictures::PictureSink{changes, begin, row, nullptr, nullptr, change};
}

TEST_F(WebpFiles, AnimationGivesEveryFrameComposedAsItsSourceWas) {
    for (const Animation& a : ANIMATIONS) {
        SCOPED_TRACE(a.name);
        std::string name = a.name;
        ASSERT_TRUE(make("ffmpeg -loglevel error " + std::string(a.frames) + " -frames:v " +
                         std::to_string(ANIMATION_FRAMES) + " " + name + "%d.png && img2webp -lossless -kmin 2 -kmax 3 " +
                         name + "1.png " + name + "2.png " + name + "3.png " + name + "4.png " + name + "5.png " + name +
                         "6.png -o " + name + ".webp && webpmux -info " + name + ".webp > " + name + ".info"));
        std::vector<FrameInfo> frames = frames_of(read_file(path(name + ".info")));
        ASSERT_EQ(frames.size(), size_t(ANIMATION_FRAMES));
        EXPECT_TRUE(a.made_as_meant(frames, ANIMATION_W, ANIMATION_H)) << read_file(path(name + ".info"));
        std::string sources;
        for (int i = 1; i <= ANIMATION_FRAMES; ++i) sources += read_file(path(name + std::to_string(i) + ".png"));
        std::string webp = read_file(path(name + ".webp"));
        for (uint8_t background : {uint8_t(0), uint8_t(200)}) {
            SCOPED_TRACE(int(background));
            // Lossless: each canvas is its source frame exactly.
            Read read = read_bytes(webp, background);
            expect_same_pictures(read, read_bytes(sources, background));
            // A sink that keeps the canvas is given the rows that change,
            // and rebuilds the same frames.
            pictures::PictureError error;
            pictures::SourceHandle source = pictures::open_source(path(name + ".webp").c_str(), &error);
            ASSERT_TRUE(source) << pictures::describe_error(error);
            Changes changes;
            const pictures::PictureSink sink = change_sink(&changes);
            int32_t got = 0;
            while ((got = pictures::next_picture(*source, background, sink, &error)) > 0) {
            }
            ASSERT_EQ(got, 0) << pictures::describe_error(error);
            EXPECT_EQ(changes.pictures, read.pictures);
            EXPECT_EQ(changes.rows_asked.front(), ANIMATION_H);
            EXPECT_LT(*std::min_element(changes.rows_asked.begin(), changes.rows_asked.end()), ANIMATION_H);
        }
    }
}

TEST_F(WebpFiles, GifTurnedToWebpGivesTheFramesTheGifGives) {
    // gif2webp composes the GIF's frames, their transparency and disposal
    // (to background and to previous), into a lossless animation.
    const std::vector<Rgb> colours = {{0, 0, 0}, {255, 255, 255}, {100, 100, 100}, {255, 0, 0}};
    auto cycle = [](int count, std::vector<uint8_t> indices) {
        std::vector<uint8_t> out;
        for (int i = 0; i < count; ++i) out.push_back(indices[size_t(i) % indices.size()]);
        return out;
    };
    const std::vector<GifFrame> frames = {
        {0, 0, 12, 10, DISPOSE_DO_NOT, 0, false, cycle(120, {0, 1, 1, 1, 1, 1, 2})},
        {2, 2, 6, 6, DISPOSE_BACKGROUND, 1, false, cycle(36, {2, 3, 1})},
        {4, 0, 6, 8, DISPOSE_PREVIOUS, -1, false, cycle(48, {0, 2})},
        {8, 0, 4, 10, DISPOSE_DO_NOT, -1, false, cycle(40, {3, 0, 1, 2, 2, 1, 0})},
    };
    write_gif(path("anim.gif"), 12, 10, colours, frames);
    ASSERT_TRUE(make("gif2webp -quiet anim.gif -o anim.webp"));
    for (uint8_t background : {uint8_t(0), uint8_t(200)}) {
        SCOPED_TRACE(int(background));
        Read gif = read_path(path("anim.gif"), background);
        ASSERT_EQ(gif.pictures.size(), frames.size());
        expect_same_pictures(read_bytes(read_file(path("anim.webp")), background), gif);
    }
}

TEST_F(WebpFiles, MixedAnimationsFramesStayNearTheirSources) {
    // Three noisy frames, which img2webp's mixed mode stores lossy, then
    // three of the clean test picture, stored without loss and blended.
    ASSERT_TRUE(make("ffmpeg -loglevel error -f lavfi -i testsrc2=size=96x64:rate=5,noise=alls=30:allf=t -frames:v 3 "
                     "f%d.png && ffmpeg -loglevel error -f lavfi -i testsrc2=size=96x64:rate=5 -frames:v 3 -start_number "
                     "4 f%d.png && img2webp -mixed -kmin 2 -kmax 3 f1.png f2.png f3.png f4.png f5.png f6.png -o mixed.webp "
                     "&& webpmux -info mixed.webp > mixed.info"));
    std::vector<FrameInfo> frames = frames_of(read_file(path("mixed.info")));
    ASSERT_EQ(frames.size(), size_t(ANIMATION_FRAMES));
    auto compressed = [&](const char* kind) {
        return std::any_of(frames.begin(), frames.end(), [&](const FrameInfo& f) { return f.compression == kind; });
    };
    ASSERT_TRUE(compressed("lossy") && compressed("lossless")) << read_file(path("mixed.info"));
    std::string sources;
    for (int i = 1; i <= ANIMATION_FRAMES; ++i) sources += read_file(path("f" + std::to_string(i) + ".png"));
    Read expected = read_bytes(sources);
    Read read = read_bytes(read_file(path("mixed.webp")));
    ASSERT_EQ(read.last, 0) << read.reason;
    ASSERT_EQ(read.pictures.size(), expected.pictures.size());
    // A lossy frame's loss is small where its area is composed right: at
    // most 2% of the pixels of any frame stray more than an eighth of the
    // levels from the source's, where a frame drawn at the wrong place, or
    // the canvas left undrawn, would move far more.
    for (size_t f = 0; f < read.pictures.size(); ++f) {
        size_t strays = 0;
        for (size_t i = 0; i < read.pictures[f].size(); ++i)
            strays += std::abs(read.pictures[f][i] - expected.pictures[f][i]) > 32;
        EXPECT_LE(strays * 50, read.pictures[f].size()) << "frame " << f;
    }
}

TEST_F(WebpFiles, StreamTakesWebpsAmongOtherPictures) {
    ASSERT_TRUE(make_sources());
    ASSERT_TRUE(make("cwebp -quiet -lossless photo.png -o still.webp && "
                     "ffmpeg -loglevel error -f lavfi -i testsrc2=size=96x64:rate=5 -frames:v 3 f%d.png && "
                     "img2webp -lossless f1.png f2.png f3.png -o anim.webp"));
    std::string still = read_file(path("still.webp"));
    std::string anim = read_file(path("anim.webp"));
    std::string png = read_file(path("alpha.png"));
    Read read = read_bytes(anim + still + png + anim);
    Read expected = read_bytes(read_file(path("f1.png")) + read_file(path("f2.png")) + read_file(path("f3.png")) +
                               read_file(path("photo.png")) + png + read_file(path("f1.png")) +
                               read_file(path("f2.png")) + read_file(path("f3.png")));
    expect_same_pictures(read, expected);
}

TEST_F(WebpFiles, KindIsNamedAnimatedOnlyWhenItsHeaderSaysSo) {
    ASSERT_TRUE(make_sources());
    ASSERT_TRUE(make("cwebp -quiet photo.png -o still.webp && cwebp -quiet alpha.png -o alpha.webp && "
                     "img2webp photo.png alpha.png -o anim.webp"));
    auto name = [&](const std::string& file) {
        std::string bytes = read_file(path(file));
        return pictures::name_kind(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    };
    EXPECT_EQ(name("still.webp"), "a WebP picture, 160 × 120");
    EXPECT_EQ(name("alpha.webp"), "a WebP picture, 160 × 120");  // a VP8X chunk without the animation flag
    EXPECT_EQ(name("anim.webp"), "an animated WebP picture, 160 × 120");
    std::string alpha = read_file(path("alpha.webp"));
    ASSERT_EQ(alpha.substr(12, 4), "VP8X");
}

// ---------------------------------------------------------------- damage

std::string with_riff_count(std::string bytes, int64_t total) {
    put_le32(bytes, 4, int32_t(uint32_t(total - int64_t(RIFF_COUNTED_FROM))));
    return bytes;
}

// A lossless picture's header made to say another size.
std::string with_lossless_size(std::string bytes, uint32_t width, uint32_t height) {
    uint32_t bits = 0;
    for (size_t i = 0; i < 4; ++i) bits |= uint32_t(uint8_t(bytes[LOSSLESS_SIZE_AT + i])) << (8 * i);
    uint32_t side_mask = (uint32_t(1) << LOSSLESS_SIDE_BITS) - 1;
    bits = (bits & ~(side_mask | side_mask << LOSSLESS_SIDE_BITS)) | (width - 1) | (height - 1) << LOSSLESS_SIDE_BITS;
    put_le32(bytes, LOSSLESS_SIZE_AT, int32_t(bits));
    return bytes;
}

std::string with_byte(std::string bytes, size_t at, char byte) {
    bytes[at] = byte;
    return bytes;
}

TEST_F(WebpFiles, DamagedAndCutWebpsAreRefusedWithTheReason) {
    ASSERT_TRUE(make_sources());
    ASSERT_TRUE(make("cwebp -quiet -lossless photo.png -o lossless.webp && cwebp -quiet photo.png -o lossy.webp && "
                     "ffmpeg -loglevel error -f lavfi -i testsrc2=size=96x64:rate=5 -frames:v 3 f%d.png && "
                     "img2webp -lossless -kmin 0 f1.png f2.png f3.png -o anim.webp"));
    std::string lossless = read_file(path("lossless.webp"));
    std::string lossy = read_file(path("lossy.webp"));
    std::string anim = read_file(path("anim.webp"));
    ASSERT_EQ(lossless.substr(12, 4), "VP8L");
    ASSERT_EQ(lossy.substr(12, 4), "VP8 ");
    const int64_t most = pictures::WEBP_MAX_FILE_SIZE;
    ASSERT_EQ(int64_t(8192) * 4096, pictures::PICTURE_MAX_PIXELS);
    auto cut = [](const std::string& bytes, size_t size) {
        return "WebP ends after " + std::to_string(size) + " of the " + std::to_string(bytes.size()) +
               " bytes its RIFF header counts";
    };
    // The second frame's bitstream, behind its ANMF and VP8L chunk headers
    // and the lossless header, broken.
    size_t second = anim.find("ANMF", anim.find("ANMF") + 4);
    ASSERT_NE(second, std::string::npos);
    const size_t frame_data = second + 8 + 16 + 8 + 5;
    struct Case {
        const char* name;
        std::string bytes;
        size_t pictures;
        std::string reason;
    };
    const std::string too_many = std::to_string(most + 1);
    const Case cases[] = {
        {"cut inside its bitstream", lossless.substr(0, lossless.size() - 10), 0, cut(lossless, lossless.size() - 10)},
        {"cut behind its header", lossless.substr(0, 12), 0, cut(lossless, 12)},
        {"counting the most bytes read", with_riff_count(lossless, most), 0,
         "WebP ends after " + std::to_string(lossless.size()) + " of the " + std::to_string(most) +
             " bytes its RIFF header counts"},
        {"counting a byte more", with_riff_count(lossless, most + 1), 0,
         "WebP of " + too_many + " bytes, more than the " + std::to_string(most) +
             " flipbook reads: libwebp reads it held whole"},
        {"lossless signature broken", with_byte(lossless, LOSSLESS_SIZE_AT - 1, 0), 0, "WebP: bitstream error"},
        {"lossy start code broken", with_byte(lossy, LOSSY_START_CODE_AT, 0), 0, "WebP: bitstream error"},
        {"a pixel past the most held whole", with_lossless_size(lossless, 8193, 4096), 0,
         "WebP picture is 8193 x 4096, more than the 33554432 pixels flipbook reads for one"},
        {"the most held whole, its pixels missing", with_lossless_size(lossless, 8192, 4096), 0,
         "WebP: bitstream error"},
        {"an animation's second frame broken", with_byte(anim, frame_data, char(0xff)), 1,
         "frame 1: WebP: bitstream error"},
        {"an animation's chunk overrunning it", with_byte(anim, second + 6, 1), 0,
         "WebP: animation whose chunks libwebp does not take"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Read read = read_bytes(c.bytes);
        EXPECT_EQ(read.last, -1);
        EXPECT_EQ(read.pictures.size(), c.pictures);
        EXPECT_EQ(read.reason, c.reason);
    }
}

}  // namespace
