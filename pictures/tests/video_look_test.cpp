// How a video's frames are shown beyond their luma: turned by their display
// matrix, at the shape their pixels' aspect ratio gives, alpha over the
// background, palettes and bit planes looked up; each against ffmpeg's own
// conversion of the same clip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "picture_reading.h"
#include "pictures/pictures.h"
#include "test_support.h"

namespace {

// testsrc2 rounds its size down to even: an odd one is scaled to.
constexpr const char* COLOUR = "testsrc2=size=61x45:rate=25,scale=61x45";
// testsrc2's first frame, again and again.
constexpr const char* STILL = "testsrc2=size=64x48:rate=25,loop=loop=-1:size=1";
// A grey ramp across and down, whose left quarter is fully transparent and
// right quarter opaque, alpha rising between.
constexpr const char* SEEN_THROUGH = "nullsrc=size=64x48:rate=25,format=rgba,geq=r='(X+Y*W)*255/(W*H)':"
                                     "g='(X+Y*W)*255/(W*H)':b='(X+Y*W)*255/(W*H)':a='clip((X-16)*255/32,0,255)'";
// The same in a palette of its own, the transparent entry among it.
const std::string SEEN_THROUGH_PALETTE =
    std::string(SEEN_THROUGH) + ",trim=end_frame=2,split[a][b];[a]palettegen[p];[b][p]paletteuse";
// A grey ramp across and down, smooth both ways.
constexpr const char* SMOOTH = "nullsrc=size=%s:rate=25,format=gray,geq=lum='(X+Y)*255/(W+H)'";

struct VideoLooks : testing::Test {
    std::string dir;
    void SetUp() override {
        if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed (make test installs it: tools/install-deps.sh)";
        dir = make_temp_directory();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        if (!dir.empty()) remove_tree(dir);
    }

    // Runs a command in the directory: false when it failed.
    bool run(const std::string& command) const {
        RunResult ran = run_program("/bin/sh", {"-c", "cd \"$0\" && " + command, dir});
        EXPECT_EQ(ran.status, 0) << command << "\n" << ran.err;
        return ran.status == 0;
    }

    // Two frames of the lavfi source, encoded with options into file.
    bool make_clip(const std::string& source, const std::string& options, const std::string& file) const {
        return run("ffmpeg -y -loglevel error -f lavfi -i \"" + source + "\" -frames:v 2 " + options + " " + file);
    }

    // Every picture of the file in the directory, over background.
    Read read(const std::string& file, uint8_t background = 0) const { return read_path(dir + "/" + file, background); }

    // The file's frames as ffmpeg converts them to a stream of pictures,
    // with output options (filters, codec, pixel format), read over
    // background.
    Read through_ffmpeg(const std::string& file, const std::string& output, uint8_t background = 0) const {
        if (!run("ffmpeg -y -loglevel error -i " + file + " -f image2pipe " + output + " reference"))
            return Read{};
        return read("reference", background);
    }
};

struct Turn {
    const char* name;
    std::string made;  // the commands that make clip.* in the directory
    const char* file;
    const char* encoder;
};

std::string sei(const char* orientation) {
    return std::string("ffmpeg -y -loglevel error -f lavfi -i \"") + STILL +
           "\" -frames:v 2 -c:v libx264rgb -crf 0 -bsf:v h264_metadata=display_orientation=insert:" + orientation +
           " clip.h264";
}

std::string mov_rotated(const char* degrees) {
    return std::string("ffmpeg -y -loglevel error -f lavfi -i \"") + STILL +
           "\" -frames:v 2 -c:v png plain.mov && ffmpeg -y -loglevel error -i plain.mov -c copy -metadata:s:v:0 rotate=" +
           degrees + " clip.mov";
}

TEST_F(VideoLooks, FramesAreTurnedAsTheirDisplayMatrixSays) {
    // The container's matrix (MOV's track header), and the one that a
    // frame of H.264 carries, in every turn and mirror there is. H.264's
    // holds for the frames behind it, where ffmpeg's pipe squeezes them,
    // unturned, into the turned frame's size: each frame of the still clip
    // is ffmpeg's first.
    const std::vector<Turn> turns = {
        {"MOV, a quarter turn", mov_rotated("90"), "clip.mov", ""},
        {"MOV, half a turn", mov_rotated("180"), "clip.mov", ""},
        {"MOV, three quarters", mov_rotated("270"), "clip.mov", ""},
        {"H.264, a quarter turn", sei("rotate=90"), "clip.h264", "libx264rgb"},
        {"H.264, mirrored", sei("flip=horizontal"), "clip.h264", "libx264rgb"},
        {"H.264, upside down", sei("flip=vertical"), "clip.h264", "libx264rgb"},
        {"H.264, mirrored and a quarter turn", sei("rotate=90:flip=horizontal"), "clip.h264", "libx264rgb"},
        {"H.264, mirrored and three quarters", sei("rotate=270:flip=horizontal"), "clip.h264", "libx264rgb"},
    };
    for (const Turn& turn : turns) {
        SCOPED_TRACE(turn.name);
        if (*turn.encoder && !have_encoder(turn.encoder)) continue;
        if (!run(turn.made)) continue;
        Read direct = read(turn.file);
        Read piped = through_ffmpeg(turn.file, "-frames:v 1 -c:v ppm");
        EXPECT_EQ(direct.last, 0) << direct.reason;
        ASSERT_EQ(direct.pictures.size(), 2u);
        ASSERT_EQ(piped.pictures.size(), 1u);
        for (size_t i = 0; i < direct.pictures.size(); ++i) {
            EXPECT_EQ(direct.widths[i], piped.widths[0]);
            EXPECT_EQ(direct.heights[i], piped.heights[0]);
            EXPECT_EQ(direct.pictures[i], piped.pictures[0]);
        }
    }
}

struct Anamorphic {
    const char* name;
    std::string made;  // the commands that make the file in the directory
    const char* file;
    int32_t width;  // shown
    int32_t height;
    const char* encoder;
};

std::string smooth_clip(const char* size, const std::string& options, const char* file) {
    char source[128];
    std::snprintf(source, sizeof source, SMOOTH, size);
    return std::string("ffmpeg -y -loglevel error -f lavfi -i \"") + source + "\" -frames:v 2 " + options + " " + file;
}

// How far a frame narrowed by averaging the pixels each shown one covers
// may be from ffmpeg's area scaling of it, on a smooth ramp.
constexpr float NARROWED_TOLERANCE = 1;

TEST_F(VideoLooks, AnamorphicFramesKeepTheirDisplayShape) {
    // Wide pixels shorten the picture, narrow ones narrow it; the
    // container's ratio is taken over the frames' own.
    const std::vector<Anamorphic> clips = {
        {"FFV1 in MKV, 2:1 (shown 3:1)", smooth_clip("360x240", "-vf setsar=2 -c:v ffv1", "a.mkv"), "a.mkv", 360, 120, ""},
        {"FFV1 in NUT, 8:9", smooth_clip("72x48", "-vf setsar=8/9 -c:v ffv1", "b.nut"), "b.nut", 64, 48, ""},
        {"raw H.264, the frames' own 3:2", smooth_clip("64x48", "-vf setsar=3/2 -c:v libx264 -crf 0", "c.h264"),
         "c.h264", 64, 32, "libx264"},
        {"H.264 in MKV, the container's 2:1 over the frames' 1:1",
         smooth_clip("64x48", "-vf setsar=1 -c:v libx264 -crf 0", "d.h264") +
             " && ffmpeg -y -loglevel error -i d.h264 -c copy -aspect 8:3 d.mkv",
         "d.mkv", 64, 24, "libx264"},
    };
    for (const Anamorphic& clip : clips) {
        SCOPED_TRACE(clip.name);
        if (*clip.encoder && !have_encoder(clip.encoder)) continue;
        if (!run(clip.made)) continue;
        Read direct = read(clip.file);
        Read scaled = through_ffmpeg(
            clip.file, "-vf \"scale='if(gt(sar,1),iw,iw*sar)':'if(gt(sar,1),ih/sar,ih)':flags=area\" -c:v pgm");
        EXPECT_EQ(direct.last, 0) << direct.reason;
        ASSERT_EQ(direct.pictures.size(), 2u);
        EXPECT_EQ(direct.widths, std::vector<int32_t>(2, clip.width));
        EXPECT_EQ(direct.heights, std::vector<int32_t>(2, clip.height));
        EXPECT_EQ(direct.widths, scaled.widths);
        EXPECT_EQ(direct.heights, scaled.heights);
        EXPECT_LE(greatest_difference(direct, scaled), NARROWED_TOLERANCE);
    }
}

struct SeenThrough {
    const char* name;
    const char* encoding;
    const char* file;
    const char* reference;  // the pixel format of ffmpeg's PNGs, with the clip's alpha
    float tolerance;        // of its luma from the PNG's weighed colour
    const char* encoder;
};

// YUV's luma from the grey that libswscale makes of it: rounding only, as
// for the frames without alpha; ProRes's loss besides. 16-bit grey: float
// rounding, the PNG reader dividing where the frame's multiplies.
constexpr float LUMA_TOLERANCE = 2;
constexpr float PRORES_TOLERANCE = 3;
constexpr float FLOAT_ROUNDING = 1e-4f;

TEST_F(VideoLooks, AlphaShowsTheBackgroundAsAPicturesDoes) {
    // Grey with alpha is full range, as a PNG's, though untagged: level for
    // sample.
    const std::vector<SeenThrough> clips = {
        {"RGBA, raw in NUT", "-pix_fmt rgba -c:v rawvideo", "a.nut", "rgba", 0, ""},
        {"ARGB, QuickTime Animation", "-pix_fmt argb -c:v qtrle", "b.mov", "rgba", 0, ""},
        {"YUVA 4:2:0, FFV1", "-pix_fmt yuva420p -c:v ffv1", "c.mkv", "rgba", LUMA_TOLERANCE, ""},
        {"ProRes 4444", "-pix_fmt yuva444p10le -c:v prores_ks -profile:v 4444", "d.mov", "rgba", PRORES_TOLERANCE, ""},
        {"grey with alpha, PNG in MKV", "-pix_fmt ya8 -c:v png", "e.mkv", "ya8", 0, ""},
        {"grey with alpha, raw in NUT, untagged", "-pix_fmt ya8 -c:v rawvideo", "g.nut", "ya8", 0, ""},
        {"grey with 16-bit alpha, PNG in MKV", "-pix_fmt ya16be -c:v png", "f.mkv", "ya16be", FLOAT_ROUNDING, ""},
    };
    for (const SeenThrough& clip : clips) {
        SCOPED_TRACE(clip.name);
        if (!make_clip(SEEN_THROUGH, clip.encoding, clip.file)) continue;
        for (uint8_t background : {uint8_t(0), uint8_t(255)}) {
            SCOPED_TRACE(int(background));
            Read direct = read(clip.file, background);
            Read png = through_ffmpeg(clip.file, std::string("-c:v png -pix_fmt ") + clip.reference, background);
            EXPECT_EQ(direct.last, 0) << direct.reason;
            ASSERT_EQ(direct.pictures.size(), 2u);
            EXPECT_EQ(direct.widths, png.widths);
            EXPECT_EQ(direct.heights, png.heights);
            EXPECT_LE(greatest_difference(direct, png), clip.tolerance);
            // The transparent quarter is the background itself.
            EXPECT_EQ(direct.pictures[0][0], float(background));
        }
    }
}

struct Looked {
    const char* name;
    std::string source;
    const char* encoding;
    const char* file;
};

TEST_F(VideoLooks, PalettesAndBitPlanesAreLookedUp) {
    // Odd widths where the codec allows, so that a bit plane's last byte is
    // part filled.
    const std::vector<Looked> clips = {
        {"QuickTime Animation in grey (widths of 4 pixels)", STILL, "-pix_fmt gray -c:v qtrle", "a.mov"},
        {"SMC", COLOUR, "-pix_fmt pal8 -c:v smc", "b.mov"},
        {"8-bit palette PNG in MKV", COLOUR, "-pix_fmt pal8 -c:v png", "c.mkv"},
        {"8-bit palette PNG with transparency", SEEN_THROUGH_PALETTE, "-c:v png", "d.mkv"},
        {"1-bit PNG in MKV", COLOUR, "-pix_fmt monob -c:v png", "e.mkv"},
        {"1 bit, 0 white, raw in NUT", COLOUR, "-pix_fmt monow -c:v rawvideo", "f.nut"},
    };
    for (const Looked& clip : clips) {
        SCOPED_TRACE(clip.name);
        if (!make_clip(clip.source, clip.encoding, clip.file)) continue;
        for (uint8_t background : {uint8_t(0), uint8_t(255)}) {
            SCOPED_TRACE(int(background));
            Read direct = read(clip.file, background);
            Read png = through_ffmpeg(clip.file, "-c:v png -pix_fmt rgba", background);
            EXPECT_EQ(direct.last, 0) << direct.reason;
            ASSERT_EQ(direct.pictures.size(), 2u);
            EXPECT_EQ(direct.widths, png.widths);
            EXPECT_EQ(direct.heights, png.heights);
            EXPECT_EQ(direct.pictures, png.pictures);
        }
    }
}

}  // namespace
