// flipbook import end to end, as a user meets it: streams of pictures piped
// in, kinds mixed, deep and gamma-tagged PNGs, empty GIF frames, pictures of
// any size, damaged ones, and the files import may not replace.
#include <gtest/gtest.h>

#include <cstdio>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gif_lib.h>
#include <png.h>

#include "test_support.h"

namespace {

RunResult flipbook(const std::vector<std::string>& args) { return run_program(FLIPBOOK_PATH, args); }

// A shell command line, with flipbook as $0 and the arguments as $1 on.
RunResult shell(const std::string& command, const std::vector<std::string>& args) {
    std::vector<std::string> all = {"-c", command, FLIPBOOK_PATH};
    all.insert(all.end(), args.begin(), args.end());
    return run_program("/bin/sh", all);
}

// A PNG written with libpng's own writer: rows of the given bytes, and a
// gAMA chunk when gamma is above 0.
void write_png(const std::string& path, int width, int height, int depth, int colour_type, bool interlaced,
               double gamma, const std::vector<uint8_t>& rows) {
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    ASSERT_EQ(setjmp(png_jmpbuf(png)), 0);
    png_init_io(png, file);
    png_set_compression_level(png, 1);
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);  // past libpng's million pixels a side
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), depth, colour_type,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (gamma > 0) png_set_gAMA(png, info, gamma);
    png_write_info(png, info);
    size_t row_bytes = png_get_rowbytes(png, info);
    int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < height; ++y)
            png_write_row(png, rows.data() + (rows.size() == row_bytes ? 0 : size_t(y) * row_bytes));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    fclose(file);
}

std::string be16(unsigned sample) { return std::string{char(sample >> 8), char(sample & 255)}; }

struct Import : FolderTest {

    // The pages import makes of the sources, with the options, into a new
    // page file; failing the test when import fails.
    std::vector<Mask> pages_of(const std::vector<std::string>& sources, const std::vector<std::string>& options = {}) {
        std::remove(path("out.pag").c_str());
        std::vector<std::string> args = {"import", path("out.pag")};
        args.insert(args.end(), sources.begin(), sources.end());
        args.insert(args.end(), options.begin(), options.end());
        RunResult run = flipbook(args);
        EXPECT_EQ(run.status, 0) << run.err;
        return read_pages(read_file(path("out.pag")));
    }

    // ffmpeg's test picture, frames of it as an image2pipe stream in codec,
    // piped into import.
    std::vector<Mask> piped(const std::string& codec, int frames, const std::string& size = "320x240") {
        std::string command = "ffmpeg -loglevel error -f lavfi -i testsrc2=size=" + size + ":rate=30 -frames:v " +
                              std::to_string(frames) + " -f image2pipe -c:v " + codec + " - | \"$0\" import \"$1\" -";
        RunResult run = run_program("/bin/sh", {"-c", command, FLIPBOOK_PATH, path("piped.pag")});
        EXPECT_EQ(run.status, 0) << run.err;
        return read_pages(read_file(path("piped.pag")));
    }
};

// ---------------------------------------------------------------- streams

TEST_F(Import, StreamOfEveryKindGivesEveryPicture) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed (make test installs it: tools/install-deps.sh)";
    // One, two (the last picture right behind the first) and an odd many.
    for (int frames : {1, 2, 31}) {
        SCOPED_TRACE(frames);
        std::vector<Mask> ppm = piped("ppm", frames);
        ASSERT_EQ(ppm.size(), size_t(frames));
        if (frames > 1) {
            EXPECT_NE(ppm.front(), ppm.back()) << "the test picture moves";
        }
        // The same 8-bit pixels as PNGs give the same pages.
        EXPECT_EQ(piped("png", frames), ppm);
        // GIFs hold a palette's colours, not the same pixels: every frame
        // comes, and each is a different one. (ffmpeg writes the header
        // once and a trailer behind every frame.)
        std::vector<Mask> gif = piped("gif", frames);
        ASSERT_EQ(gif.size(), size_t(frames));
        if (frames > 1) {
            EXPECT_NE(gif[size_t(frames) - 2], gif.back());
        }
    }
}

TEST_F(Import, BytesBehindAPngOrGifAreNotAPicture) {
    // A file with bytes appended after its end marker reads as before.
    Grey grey(160 * 120, 200);
    write_grey_png(path("a.png"), grey, 160, 120);
    write_file(path("tail.png"), read_file(path("a.png")) + "appended, not a picture");
    EXPECT_EQ(pages_of({path("tail.png")}), pages_of({path("a.png")}));
    // Two PNGs one behind the other are two pictures.
    write_file(path("two.png"), read_file(path("a.png")) + read_file(path("a.png")));
    EXPECT_EQ(pages_of({path("two.png")}).size(), 2u);
}

TEST_F(Import, StreamOnStandardInputMayChangeKindsFromPictureToPicture) {
    // The same pictures as files of their own, then one behind another on
    // standard input: every kind may follow every other.
    write_grey_png(path("a.png"), halve_to_grey(random_mask(41, 50)), 160, 120);
    write_file(path("b.ppm"), "P6 5 3 255\n" + std::string(45, '\x90'));
    write_gif(path("c.gif"), 160, 120, {{0, 0, 0}, {255, 255, 255}},
              {{0, 0, 160, 120, DISPOSE_DO_NOT, -1, false, checker_mask(4)},
               {10, 10, 20, 20, DISPOSE_DO_NOT, -1, false, std::vector<uint8_t>(400, 0)}});
    write_file(path("d.pgm"), "P2 2 2 15\n0 15 15 0\n");
    write_grey_png(path("e.png"), halve_to_grey(checker_mask(9)), 160, 120);
    write_file(path("f.pbm"), raw_pbm(random_mask(42, 30)));
    const std::vector<std::string> order = {"a.png", "b.ppm", "c.gif", "d.pgm", "e.png", "f.pbm", "a.png", "c.gif"};
    std::vector<std::string> files;
    std::string stream;
    for (const std::string& name : order) {
        files.push_back(path(name));
        stream += read_file(path(name));
    }
    const std::vector<Mask> expected = pages_of(files);
    ASSERT_EQ(expected.size(), 10u);
    write_file(path("stream"), stream);
    RunResult run = shell("cat \"$2\" | \"$0\" import \"$1\" -", {path("piped.pag"), path("stream")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, path("piped.pag") + ": 10 pages\n");
    EXPECT_EQ(read_pages(read_file(path("piped.pag"))), expected);
}

TEST_F(Import, DamagedPictureInAStreamIsNamedNotDropped) {
    write_grey_png(path("a.png"), halve_to_grey(checker_mask(5)), 160, 120);
    std::string png = read_file(path("a.png"));
    std::string damaged = png;
    damaged[1] = 'Q';  // its signature
    struct Case {
        const char* name;
        std::string stream;
        std::string err;
    } cases[] = {
        {"the second of three", png + damaged + png,
         "flipbook: -: image 1: not a picture flipbook reads: PNG, GIF, PBM, PGM, PPM, BMP, JPEG, TIFF or WebP\n"},
        {"the last", png + png + damaged,
         "flipbook: -: image 2: not a picture flipbook reads: PNG, GIF, PBM, PGM, PPM, BMP, JPEG, TIFF or WebP\n"},
        {"text between", png + "text" + png,
         "flipbook: -: image 1: not a picture flipbook reads: PNG, GIF, PBM, PGM, PPM, BMP, JPEG, TIFF or WebP\n"},
        {"a netpbm image behind, cut short", png + "P5 2 2 255\n\x01\x02",
         "flipbook: -: image 1: PGM raster ends after 2 of 4 bytes\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path("stream"), c.stream);
        RunResult run = shell("cat \"$2\" | \"$0\" import \"$1\" -", {path("out.pag"), path("stream")});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
        EXPECT_FALSE(file_exists(path("out.pag")));
    }
}

TEST_F(Import, AnimatedPngFileIsImportedAsInfoSaysAndAPipedOneRefusedWithTheWayToItsFrames) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed (make test installs it: tools/install-deps.sh)";
    // ffmpeg's APNG of its test picture, and its frames as a stream of
    // still PNGs.
    RunResult made = shell("ffmpeg -loglevel error -f lavfi -i testsrc2=size=160x120:rate=10 -frames:v 3 -f apng \"$1\" "
                           "&& ffmpeg -loglevel error -i \"$1\" -f image2pipe -c:v png \"$2\"",
                           {path("anim.png"), path("frames.png")});
    ASSERT_EQ(made.status, 0) << made.err;
    RunResult info = flipbook({"info", path("anim.png")});
    EXPECT_EQ(info.status, 1);
    EXPECT_EQ(info.err, "flipbook: " + path("anim.png") +
                            ": an animated PNG picture, not a page file or a frame file; flipbook import makes a page "
                            "file of it\n");
    std::vector<Mask> animated = pages_of({path("anim.png")});
    ASSERT_EQ(animated.size(), 3u);
    EXPECT_NE(animated.front(), animated.back()) << "the test picture moves";
    EXPECT_EQ(animated, pages_of({path("frames.png")}));
    // libavformat's APNG reader seeks: a stream is refused.
    RunResult piped = shell("cat \"$2\" | \"$0\" import \"$1\" -", {path("piped.pag"), path("anim.png")});
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(piped.err, "flipbook: -: PNG: animated (APNG), and flipbook reads one as a video only from a file it "
                         "begins: ffmpeg -i FILE -f image2pipe -c:v png - gives its frames as a stream of still ones\n");
    EXPECT_FALSE(file_exists(path("piped.pag")));
    // The way the message gives: every frame.
    RunResult frames = shell("ffmpeg -loglevel error -i \"$2\" -f image2pipe -c:v png - | \"$0\" import \"$1\" -",
                             {path("piped.pag"), path("anim.png")});
    EXPECT_EQ(frames.status, 0) << frames.err;
    EXPECT_EQ(frames.out, path("piped.pag") + ": 3 pages\n");
}

// ---------------------------------------------------------------- levels as stored

TEST_F(Import, DeepPngWeighsAsNetpbmMaxval65535) {
    // The same 16-bit samples as PNG (libpng writes 16-bit PNGs with a gAMA
    // of 1.0 here, which must not count) and as PGM / PPM: the same pages,
    // under each dither.
    std::vector<uint8_t> grey_rows;
    std::vector<uint8_t> rgb_rows;
    std::string pgm = "P5\n160 120\n65535\n";
    std::string ppm = "P6\n160 120\n65535\n";
    for (int i = 0; i < 160 * 120; ++i) {
        unsigned sample = unsigned(i * 3413u % 65536u);
        std::string deep = be16(sample);
        grey_rows.insert(grey_rows.end(), deep.begin(), deep.end());
        pgm += deep;
        for (unsigned c : {sample, 65535 - sample, sample / 2}) {
            std::string channel = be16(c);
            rgb_rows.insert(rgb_rows.end(), channel.begin(), channel.end());
            ppm += channel;
        }
    }
    write_png(path("grey.png"), 160, 120, 16, PNG_COLOR_TYPE_GRAY, false, 1.0, grey_rows);
    write_png(path("rgb.png"), 160, 120, 16, PNG_COLOR_TYPE_RGB, false, 1.0, rgb_rows);
    write_file(path("grey.pgm"), pgm);
    write_file(path("rgb.ppm"), ppm);
    for (const char* method : {"ordered", "diffusion", "none"}) {
        SCOPED_TRACE(method);
        EXPECT_EQ(pages_of({path("grey.png")}, {"--dither", method}), pages_of({path("grey.pgm")}, {"--dither", method}));
        EXPECT_EQ(pages_of({path("rgb.png")}, {"--dither", method}), pages_of({path("rgb.ppm")}, {"--dither", method}));
    }
    // Grey 64 of 255 (64 · 257 of 65535) is dark: black under a threshold.
    write_png(path("dark.png"), 160, 120, 16, PNG_COLOR_TYPE_GRAY, false, 1.0, std::vector<uint8_t>(320, 64));
    std::vector<Mask> dark = pages_of({path("dark.png")}, {"--dither", "none"});
    ASSERT_EQ(dark.size(), 1u);
    EXPECT_EQ(dark[0], blank_mask());
}

TEST_F(Import, GammaChunkIsIgnored) {
    // 8-bit grey 100 tagged linear (gAMA 1.0): imported as the 100 stored,
    // as a PGM of 100 is.
    for (double gamma : {1.0, 0.45455, 2.0}) {
        SCOPED_TRACE(gamma);
        write_png(path("tagged.png"), 160, 120, 8, PNG_COLOR_TYPE_GRAY, false, gamma, std::vector<uint8_t>(160, 100));
        write_file(path("plain.pgm"), "P5 160 120 255\n" + std::string(160 * 120, char(100)));
        EXPECT_EQ(pages_of({path("tagged.png")}, {"--dither", "none"})[0], blank_mask());
        EXPECT_EQ(pages_of({path("tagged.png")}), pages_of({path("plain.pgm")}));
    }
}

TEST_F(Import, NetpbmMaxvalsBetweenTheByteSizesGiveTheirPageLevels) {
    // A picture of one sample, taken as it is at 160 x 120: its page level
    // is the sample's share of the maxval of 255, rounded. A threshold at
    // that level sets every pixel, one above it none.
    struct Case {
        int type;
        int maxval;
        int sample;
    } cases[] = {
        {2, 15, 7}, {5, 15, 8}, {3, 15, 11}, {6, 15, 4}, {2, 1000, 501}, {5, 1000, 997}, {3, 1000, 333}, {6, 1000, 502},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("P" + std::to_string(c.type) + " maxval " + std::to_string(c.maxval) + " sample " +
                     std::to_string(c.sample));
        int channels = c.type == 3 || c.type == 6 ? 3 : 1;
        std::string sample;
        if (c.type <= 3) sample = std::to_string(c.sample) + " ";
        if (c.type > 3 && c.maxval > 255) sample += char(c.sample >> 8);
        if (c.type > 3) sample += char(c.sample & 255);
        std::string picture = "P" + std::to_string(c.type) + " 160 120 " + std::to_string(c.maxval) + "\n";
        for (int i = 0; i < 160 * 120 * channels; ++i) picture += sample;
        write_file(path("level.pnm"), picture);
        int level = int(std::lround(255.0 * c.sample / c.maxval));
        EXPECT_EQ(pages_of({path("level.pnm")}, {"--dither", "none", "--threshold", std::to_string(level)}),
                  std::vector<Mask>{full_mask()});
        EXPECT_EQ(pages_of({path("level.pnm")}, {"--dither", "none", "--threshold", std::to_string(level + 1)}),
                  std::vector<Mask>{blank_mask()});
    }
}

TEST_F(Import, NetpbmSampleAboveItsMaxvalIsDamage) {
    struct Case {
        const char* printf_format;
        const char* err;
    } cases[] = {
        {"P2 2 1 100\\n200 0\\n", "flipbook: -: image 0: PGM sample 0 of 2 is 200, above the maxval 100\n"},
        {"P5 2 1 100\\n\\144\\310", "flipbook: -: image 0: PGM sample 1 of 2 is 200, above the maxval 100\n"},
        {"P3 1 1 100\\n0 200 0\\n", "flipbook: -: image 0: PPM sample 1 of 3 is 200, above the maxval 100\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printf_format);
        RunResult run = shell("printf \"$2\" | \"$0\" import \"$1\" -", {path("out.pag"), c.printf_format});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.err);
        EXPECT_FALSE(file_exists(path("out.pag")));
    }
}

// ---------------------------------------------------------------- GIF

TEST_F(Import, EmptyGifFrameIsTheScreenAsItStands) {
    const std::vector<Rgb> colours = {{0, 0, 0}, {255, 255, 255}};
    // White left half, then white right half over it (transparent left).
    std::vector<uint8_t> left(8 * 6, 0);
    std::vector<uint8_t> right(8 * 6, 0);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            left[size_t(y * 8 + x)] = x < 4 ? 1 : 0;
            right[size_t(y * 8 + x)] = x < 4 ? 0 : 1;
        }
    std::vector<GifFrame> frames = {{0, 0, 8, 6, DISPOSE_DO_NOT, -1, false, left},
                                    {0, 0, 8, 6, DISPOSE_DO_NOT, 0, false, right}};
    write_gif(path("two.gif"), 8, 6, colours, frames);
    std::string two = read_file(path("two.gif"));
    // Between them a 0 × 0 frame: its graphics control, its descriptor and an
    // empty raster (LZW code size 2, no data blocks), with each disposal.
    size_t second = two.find("\x21\xf9\x04", two.find("\x21\xf9\x04") + 1);
    ASSERT_NE(second, std::string::npos);
    for (int disposal : {DISPOSE_DO_NOT, DISPOSE_BACKGROUND, DISPOSE_PREVIOUS}) {
        SCOPED_TRACE(disposal);
        std::string control = {'\x21', '\xf9', '\x04', char(disposal << 2), 0, 0, 0, 0};
        std::string empty = control + std::string("\x2c\x02\x00\x03\x00\x00\x00\x00\x00\x00\x02\x00", 12);
        write_file(path("three.gif"), two.substr(0, second) + empty + two.substr(second));
        std::vector<Mask> pages = pages_of({path("three.gif")});
        std::vector<Mask> without = pages_of({path("two.gif")});
        ASSERT_EQ(pages.size(), 3u);
        ASSERT_EQ(without.size(), 2u);
        EXPECT_EQ(pages[0], without[0]);
        EXPECT_EQ(pages[1], without[0]);
        EXPECT_EQ(pages[2], without[1]);
        EXPECT_EQ(pages[2], full_mask());
    }
}

// ---------------------------------------------------------------- sizes

TEST_F(Import, PicturesOfAnyAreaGoThroughARowAtATime) {
    // 8000 × 6000, as a phone takes them: black left half, white right.
    const int width = 8000;
    const int height = 6000;
    std::string row(width, '\0');
    std::fill(row.begin() + width / 2, row.end(), char(255));
    std::string pgm = "P5 8000 6000 255\n";
    pgm.reserve(pgm.size() + size_t(width) * height);
    for (int y = 0; y < height; ++y) pgm += row;
    write_file(path("big.pgm"), pgm);
    write_png(path("big.png"), width, height, 8, PNG_COLOR_TYPE_GRAY, false, 0, std::vector<uint8_t>(row.begin(), row.end()));
    Mask halves = blank_mask();
    for (int y = 0; y < 120; ++y)
        for (int x = 80; x < 160; ++x) halves[size_t(y * 160 + x)] = 1;
    for (const char* name : {"big.pgm", "big.png"}) {
        SCOPED_TRACE(name);
        std::vector<Mask> pages = pages_of({path(name)});
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(pages[0], halves);
    }
}

TEST_F(Import, InterlacedPngReadsAsPlainUpToItsLimit) {
    std::vector<uint8_t> rows(333 * 250);
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = uint8_t(i * 7 % 251);
    write_png(path("plain.png"), 333, 250, 8, PNG_COLOR_TYPE_GRAY, false, 0, rows);
    write_png(path("laced.png"), 333, 250, 8, PNG_COLOR_TYPE_GRAY, true, 0, rows);
    EXPECT_EQ(pages_of({path("laced.png")}), pages_of({path("plain.png")}));
    // One pixel past the limit, held whole: refused, naming it.
    write_png(path("huge.png"), 8193, 4096, 1, PNG_COLOR_TYPE_GRAY, true, 0, std::vector<uint8_t>(1025, 0));
    RunResult run = flipbook({"import", path("out.pag"), path("huge.png")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "flipbook: " + path("huge.png") +
                           ": interlaced PNG is 8193 x 4096, more than the 33554432 pixels flipbook reads for one\n");
}

TEST_F(Import, PngOfAnySideIsReadRowByRow) {
    // Wider than libpng's default bound of a million pixels a side (the
    // library's tests read one as tall); written a row at a time, so that the
    // file stays small.
    write_png(path("wide.png"), 1000001, 1, 8, PNG_COLOR_TYPE_GRAY, false, 0, std::vector<uint8_t>(1000001, 255));
    EXPECT_EQ(pages_of({path("wide.png")}, {"--stretch", "--dither", "none"}), std::vector<Mask>{full_mask()});
}

TEST_F(Import, NetpbmSideOverTheLimitNamesIt) {
    write_file(path("wide.pgm"), "P5 16777217 1 255\n");
    write_file(path("tall.pbm"), "P4 8 16777217\n");
    RunResult wide = flipbook({"import", path("out.pag"), path("wide.pgm"), path("tall.pbm")});
    EXPECT_EQ(wide.status, 1);
    EXPECT_EQ(wide.err, "flipbook: " + path("wide.pgm") +
                            ": image 0: PGM width is more than 16777216 pixels, the most flipbook reads\n"
                            "flipbook: " +
                            path("tall.pbm") + ": image 0: PBM height is more than 16777216 pixels, the most flipbook reads\n");
}

// ---------------------------------------------------------------- what import may replace

TEST_F(Import, FrameFileIsNotReplacedWithoutForce) {
    // A frame file longer than the 240 pages its third word (its height, 240)
    // would count as a page file passes the page file's check of the header.
    write_file(path("clip.pag"), read_file(SAMPLE_PAGE_FILE));
    RunResult converted = run_program(PAGECONV_PATH, {path("clip.pag")});
    ASSERT_EQ(converted.status, 0) << converted.err;
    write_file(path("p.pgm"), "P5 160 120 255\n" + std::string(160 * 120, '\x80'));
    std::vector<std::vector<uint8_t>> many(1000, uniform_record(true));
    struct Case {
        const char* name;
        std::string frames;
    } cases[] = {
        {"pageconv's of 300 pages", read_file(path("clip.kdk"))},
        {"1000 frames of one colour", frame_file(many, 1000)},
        {"one frame", frame_file({uniform_record(false)}, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path("out.kdk"), c.frames);
        RunResult run = flipbook({"import", path("out.kdk"), path("p.pgm")});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err,
                  "flipbook: " + path("out.kdk") + ": exists and is not a page file; give --force to replace it\n");
        EXPECT_EQ(read_file(path("out.kdk")), c.frames);
        RunResult forced = flipbook({"import", path("out.kdk"), path("p.pgm"), "--force"});
        EXPECT_EQ(forced.status, 0) << forced.err;
        EXPECT_EQ(read_pages(read_file(path("out.kdk"))).size(), 1u);
    }
    EXPECT_GT(cases[0].frames.size(), 12u + 240u * 2400u);
    EXPECT_GT(cases[1].frames.size(), 12u + 240u * 2400u);
}

TEST_F(Import, ExistingFileThatCannotBeReadIsNotReplacedWithoutForce) {
    // flipbook import first.pgm second.pgm, the output forgotten, when
    // first.pgm cannot be read: not known to be a page file, so kept.
    write_file(path("first.pgm"), "P5 160 120 255\n" + std::string(160 * 120, '\xc8'));
    write_file(path("second.pgm"), "P5 160 120 255\n" + std::string(160 * 120, '\x10'));
    const std::string kept = read_file(path("first.pgm"));
    ASSERT_EQ(chmod(path("first.pgm").c_str(), 0), 0);
    RunOptions as_user;
    if (geteuid() == 0) {
        // root reads anything: run as nobody, who may enter and write the
        // directory, and read second.pgm.
        as_user.user = 65534;
        ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    } else if (access(path("first.pgm").c_str(), R_OK) == 0) {
        GTEST_SKIP() << "a file without permissions can be read here";
    }
    RunResult run = run_program(FLIPBOOK_PATH, {"import", path("first.pgm"), path("second.pgm")}, as_user);
    if (run.status == 126 || run.status == 127) GTEST_SKIP() << "cannot run flipbook as an unprivileged user here";
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "flipbook: " + path("first.pgm") +
                           ": exists and cannot be read (Permission denied), so it is not known to be a page file; "
                           "give --force to replace it\n");
    ASSERT_EQ(chmod(path("first.pgm").c_str(), 0600), 0);
    EXPECT_EQ(read_file(path("first.pgm")), kept);
    ASSERT_EQ(chmod(path("first.pgm").c_str(), 0), 0);
    RunResult forced =
        run_program(FLIPBOOK_PATH, {"import", path("first.pgm"), path("second.pgm"), "--force"}, as_user);
    EXPECT_EQ(forced.status, 0) << forced.err;
    ASSERT_EQ(chmod(path("first.pgm").c_str(), 0600), 0);
    EXPECT_EQ(read_pages(read_file(path("first.pgm"))).size(), 1u);
}

// ---------------------------------------------------------------- targets that are not files

// A FIFO as OUT gets the whole page file, its page count included though
// import writes it last, and stays a FIFO; a device stays a device.
TEST_F(Import, FifoOrDeviceAsTargetIsWrittenInPlace) {
    const std::vector<Mask> masks = {random_mask(7, 40), checker_mask(3), random_mask(8, 60)};
    std::vector<std::string> sources;
    for (size_t i = 0; i < masks.size(); ++i) {
        sources.push_back(path("p" + std::to_string(i) + ".pbm"));
        write_file(sources.back(), raw_pbm(masks[i]));
    }
    const std::vector<Mask> expected = pages_of(sources);
    ASSERT_EQ(expected.size(), masks.size());

    ASSERT_EQ(mkfifo(path("fifo.pag").c_str(), 0600), 0);
    std::string command = "cat \"$1\" > \"$2\" & \"$0\" import \"$1\" \"$3\" \"$4\" \"$5\"; status=$?; wait; exit $status";
    RunResult run = run_program("/bin/sh", {"-c", command, FLIPBOOK_PATH, path("fifo.pag"), path("got.pag"),
                                            sources[0], sources[1], sources[2]});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_pages(read_file(path("got.pag"))), expected);
    struct stat info;
    ASSERT_EQ(lstat(path("fifo.pag").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));

    // The numbers of /dev/null under another name: it takes the page file.
    if (mknod(path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "mknod is not allowed here";
    run = flipbook({"import", path("null"), sources[0]});
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(lstat(path("null").c_str(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    EXPECT_EQ(info.st_rdev, makedev(1, 3));
}

TEST_F(Import, NamesAreWrittenWithTheirControlsEscaped) {
    std::string name = path("a\x1b]2;title\x07\n.png");
    RunResult run = flipbook({"import", path("out.pag"), name});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "flipbook: " + path("a\\e]2;title\\a\\n.png") + ": No such file or directory\n");
}

// ---------------------------------------------------------------- video

// A clip of ffmpeg's test picture, 25 frames a second, BT.709 and lossless
// (FFV1, which every ffmpeg has), so that its luma is the grey the pipe
// gives.
std::string make_clip(const std::string& path, int frames, const std::string& size = "64x48") {
    std::string command = "ffmpeg -y -loglevel error -f lavfi -i testsrc2=size=" + size + ":rate=25 -frames:v " +
                          std::to_string(frames) +
                          " -vf scale=out_color_matrix=bt709,format=yuv444p -colorspace bt709 -c:v ffv1 \"$0\"";
    return run_program("/bin/sh", {"-c", command, path}).err;
}

// Pixels set in one page and clear in the other, over all pages.
size_t pixels_apart(const std::vector<Mask>& a, const std::vector<Mask>& b) {
    size_t apart = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        for (size_t p = 0; p < a[i].size(); ++p) apart += a[i][p] != b[i][p] ? 1 : 0;
    return apart;
}

TEST_F(Import, VideoFileGivesThePagesOfThePipeFromFfmpeg) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed (make test installs it: tools/install-deps.sh)";
    // An odd size, scaled up: levels a rounding apart land on either side of
    // a dither threshold at a few pixels only.
    ASSERT_EQ(make_clip(path("clip.mkv"), 5, "161x121"), "");
    std::vector<Mask> direct = pages_of({path("clip.mkv")});
    RunResult piped = shell("ffmpeg -loglevel error -i \"$2\" -vf scale=in_color_matrix=bt709 -f image2pipe -c:v ppm - | "
                            "\"$0\" import \"$1\" -",
                            {path("piped.pag"), path("clip.mkv")});
    ASSERT_EQ(piped.status, 0) << piped.err;
    std::vector<Mask> through_pipe = read_pages(read_file(path("piped.pag")));
    ASSERT_EQ(direct.size(), 5u);
    ASSERT_EQ(through_pipe.size(), 5u);
    EXPECT_NE(direct.front(), direct.back()) << "the test picture moves";
    EXPECT_LE(pixels_apart(direct, through_pipe), direct.size() * direct[0].size() / 100);
}

TEST_F(Import, VideoTimingOptionsTakeTheFramesAsked) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed (make test installs it: tools/install-deps.sh)";
    ASSERT_EQ(make_clip(path("clip.mkv"), 50), "");  // 2 s
    struct Case {
        std::vector<std::string> options;
        size_t pages;
    };
    const std::vector<Case> cases = {
        {{}, 50},
        {{"--fps", "10"}, 20},
        {{"--fps", "30000/1001"}, 60},
        {{"--fps", "1"}, 2},
        {{"--start", "1"}, 25},
        {{"--start", "0:01"}, 25},
        {{"--start", "00:00:01.96"}, 1},  // the last frame
        {{"--start", "0:0:1"}, 25},
        {{"--duration", "0.6"}, 15},
        {{"--duration", "0.04"}, 1},
        {{"--start", "0:00:01.2", "--duration", "0.4", "--fps", "7"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        EXPECT_EQ(pages_of({path("clip.mkv")}, c.options).size(), c.pages);
    }
    // At or behind the end no frame is left, and the video says so, by its
    // name or through a pipe; the last frame begins at 49 / 25 s. The first
    // field may pass 59: 100 minutes is a time; and a start far past any
    // time a stream counts is one too.
    for (const char* start : {"2", "100:00", "99999999999999999999"}) {
        SCOPED_TRACE(start);
        const std::string past_end = ": video stream 0 has no frame at or behind the start asked: its last begins at "
                                     "1.960 s\n";
        RunResult past = flipbook({"import", path("out.pag"), path("clip.mkv"), "--start", start});
        EXPECT_EQ(past.status, 1);
        EXPECT_EQ(past.err, "flipbook: " + path("clip.mkv") + past_end);
        RunResult piped = shell("cat \"$2\" | \"$0\" import \"$1\" - --start \"$3\"",
                                {path("out.pag"), path("clip.mkv"), start});
        EXPECT_EQ(piped.status, 1);
        EXPECT_EQ(piped.err, "flipbook: -" + past_end);
    }
    // Pictures are taken whole, whatever the timing.
    write_file(path("two.pgm"), "P5 1 1 255 \x80P5 1 1 255 \x40");
    EXPECT_EQ(pages_of({path("two.pgm")}, {"--start", "5", "--fps", "1"}).size(), 2u);
}

TEST_F(Import, VideoFileNameIsTheFileNotAnAddress) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed (make test installs it: tools/install-deps.sh)";
    // Names libavformat would take for a protocol and what follows it: the
    // file named is read, not a.mp4, standard input (a.mp4 too) or nothing.
    ASSERT_EQ(make_clip(path("clip.mkv"), 5), "");
    ASSERT_EQ(make_clip(path("three.mkv"), 3), "");
    write_file(path("a.mp4"), read_file(path("three.mkv")));
    for (const char* name : {"file:a.mp4", "take1:final.mp4", "rec-2024-01-01T12:30:00.mp4", "pipe:0"}) {
        SCOPED_TRACE(name);
        write_file(path(name), read_file(path("clip.mkv")));
        RunResult run = shell("cd \"$1\" && \"$0\" import --force out.pag \"$2\" < a.mp4", {dir, name});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "out.pag: 5 pages\n");
    }
}

TEST_F(Import, VideoTimingOptionsRefuseWhatIsNoTime) {
    const std::vector<std::vector<std::string>> cases = {
        {"--fps", "0", "not RATE: 0"},         {"--fps", "-5", "not RATE: -5"},
        {"--fps", "25/0", "not RATE: 25/0"},   {"--start", "1:2:3:4", "not TIME: 1:2:3:4"},
        {"--start", "-1", "not TIME: -1"},     {"--duration", "1.5.2", "not TIME: 1.5.2"},
        {"--duration", "1:xx", "not TIME: 1:xx"}, {"--start", "", "not TIME: "},
        {"--start", "1:60", "not TIME: 1:60"},    {"--start", "0:59.99:00", "not TIME: 0:59.99:00"},
        {"--duration", "1:60:00", "not TIME: 1:60:00"}, {"--start", "1:", "not TIME: 1:"},
    };
    for (const std::vector<std::string>& c : cases) {
        SCOPED_TRACE(c[0] + " " + c[1]);
        RunResult run = flipbook({"import", path("out.pag"), path("none.mkv"), c[0], c[1]});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "flipbook: " + c[0] + ": " + c[2] + "\nRun 'flipbook import --help' for more information.\n");
    }
}

TEST_F(Import, VideoOnStandardInputGivesThePagesOfItsFile) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed (make test installs it: tools/install-deps.sh)";
    // Containers that need no seeking, through a pipe, with and without the
    // timing options (which then cannot seek either, and decode up to start).
    // The MP4 is larger than what libavformat keeps of a stream it cannot
    // seek in, so that its index behind the frames is out of reach.
    const std::vector<std::string> files = {"clip.mkv", "clip.nut", "clip.y4m", "faststart.mp4"};
    ASSERT_EQ(make_clip(path("clip.mkv"), 50), "");
    RunResult made = shell("cd \"$1\" && ffmpeg -loglevel error -i clip.mkv -c copy clip.nut && "
                           "ffmpeg -loglevel error -i clip.mkv -pix_fmt yuv420p -strict -1 clip.y4m && "
                           "ffmpeg -loglevel error -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 50 -c:v mpeg4 "
                           "-q:v 2 index-behind.mp4 && "
                           "ffmpeg -loglevel error -i index-behind.mp4 -c copy -movflags +faststart faststart.mp4",
                           {dir});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::vector<std::vector<std::string>> timings = {{}, {"--start", "1.2", "--duration", "0.4", "--fps", "7"}};
    for (const std::string& file : files)
        for (const std::vector<std::string>& timing : timings) {
            SCOPED_TRACE(file + " " + testing::PrintToString(timing));
            std::vector<Mask> from_file = pages_of({path(file)}, timing);
            std::string options;
            for (const std::string& option : timing) options += " " + option;
            // A pipe named (/dev/stdin, as <(...) names one) is read as "-" is.
            for (const char* source : {"-", "/dev/stdin"}) {
                SCOPED_TRACE(source);
                RunResult piped = shell("cat \"$2\" | \"$0\" import \"$1\" \"$3\"" + options,
                                        {path("piped.pag"), path(file), source});
                ASSERT_EQ(piped.status, 0) << piped.err;
                EXPECT_EQ(piped.out, path("piped.pag") + ": " + std::to_string(from_file.size()) + " pages\n");
                EXPECT_EQ(read_pages(read_file(path("piped.pag"))), from_file);
            }
            EXPECT_EQ(from_file.size(), timing.empty() ? 50u : 3u);
        }
    // An MP4 whose index follows its frames cannot be read without seeking:
    // the message says what to do instead.
    for (const std::string source : {"-", "/dev/stdin"}) {
        RunResult behind = shell("cat \"$2\" | \"$0\" import \"$1\" \"$3\"",
                                 {path("behind.pag"), path("index-behind.mp4"), source});
        EXPECT_EQ(behind.status, 1);
        EXPECT_EQ(behind.err, "flipbook: " + source +
                                  ": frame 0: video stream 0: Invalid data found when processing input: read as a "
                                  "stream, it cannot seek, and an MP4 or MOV whose index (moov) follows its frames "
                                  "needs to; give the file's name, or move the index to the front (ffmpeg -i IN -c "
                                  "copy -movflags +faststart OUT.mp4)\n");
        EXPECT_FALSE(file_exists(path("behind.pag")));
    }
}

// How many of an MP4's first frame's bytes are overwritten to damage it.
constexpr size_t DAMAGED_BYTES = 2000;

TEST_F(Import, VideoFaultsNameTheFileAndWriteNothing) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed (make test installs it: tools/install-deps.sh)";
    ASSERT_EQ(make_clip(path("clip.mkv"), 50), "");
    std::string whole = read_file(path("clip.mkv"));
    write_file(path("cut.mkv"), whole.substr(0, whole.size() / 2));
    RunResult audio = shell("ffmpeg -loglevel error -f lavfi -i sine=duration=0.2 \"$1\"", {path("audio.m4a")});
    ASSERT_EQ(audio.status, 0) << audio.err;
    RunResult run = flipbook({"import", path("out.pag"), path("audio.m4a")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "flipbook: " + path("audio.m4a") + ": no video stream in it\n");
    // A damaged MP4 given by its name could seek: no word of reading it as
    // a stream. Its first frame's bytes are overwritten.
    RunResult made = shell("ffmpeg -loglevel error -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 50 -c:v mpeg4 "
                           "-q:v 2 \"$1\"",
                           {path("damaged.mp4")});
    ASSERT_EQ(made.status, 0) << made.err;
    std::string damaged = read_file(path("damaged.mp4"));
    size_t frames = damaged.find("mdat") + 4;
    ASSERT_LT(frames + DAMAGED_BYTES, damaged.size());
    damaged.replace(frames, DAMAGED_BYTES, DAMAGED_BYTES, '\xff');
    write_file(path("damaged.mp4"), damaged);
    run = flipbook({"import", path("out.pag"), path("damaged.mp4")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "flipbook: " + path("damaged.mp4") +
                           ": frame 0: video stream 0: Invalid data found when processing input\n");
    run = flipbook({"import", path("out.pag"), path("cut.mkv")});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.starts_with("flipbook: " + path("cut.mkv") + ": frame ")) << run.err;
    EXPECT_TRUE(run.err.ends_with(" s of the 2.000 s its container states: the file is cut short\n")) << run.err;
    EXPECT_FALSE(file_exists(path("out.pag")));
}

}  // namespace


// ---------------------------------------------------------------- page files and frame files

// The run codes of a frame of pixel classes, true for class 255, in runs of
// at most 128 as pageconv codes them.
std::vector<uint8_t> record_of(const std::vector<bool>& high) {
    std::vector<uint8_t> codes;
    for (size_t at = 0; at < high.size();) {
        size_t run = 1;
        while (at + run < high.size() && run < 128 && high[at + run] == high[at]) ++run;
        codes.push_back(uint8_t(high[at] ? run + 127 : run - 1));
        at += run;
    }
    return codes;
}

// The frame pageconv draws of a page: each page pixel a 2 × 2 block.
std::vector<bool> frame_of(const Mask& mask) {
    std::vector<bool> frame(size_t(FRAME_W) * FRAME_H);
    for (int y = 0; y < FRAME_H; ++y)
        for (int x = 0; x < FRAME_W; ++x) frame[size_t(y) * FRAME_W + x] = mask[size_t(y / 2) * MASK_WIDTH + x / 2] != 0;
    return frame;
}

std::vector<Mask> joined(std::vector<std::vector<Mask>> parts) {
    std::vector<Mask> all;
    for (const std::vector<Mask>& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST_F(Import, PageFilesAndFrameFilesJoinWithPicturesAndVideosTheirPagesExactly) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed (make test installs it: tools/install-deps.sh)";
    const std::vector<Mask> a = {random_mask(1, 50), checker_mask(3), random_mask(2, 10)};
    const std::vector<Mask> b = {checker_mask(1), random_mask(3, 90)};
    write_file(path("a.pag"), page_file(a));
    write_file(path("b.pag"), page_file(b));
    RunResult converted = run_program(PAGECONV_PATH, {path("b.pag")});
    ASSERT_EQ(converted.status, 0) << converted.err;
    ASSERT_EQ(make_clip(path("clip.mkv"), 4), "");
    write_grey_png(path("grey.png"), Grey(64 * 48, 100), 64, 48);
    // Alone first, each as import makes it; a picture's and a video's pages
    // are dithered, and more so when the options say so.
    const std::vector<std::string> options = {"--invert", "--dither", "diffusion", "--fill"};
    std::vector<Mask> picture = pages_of({path("grey.png")}, options);
    std::vector<Mask> video = pages_of({path("clip.mkv")}, options);
    ASSERT_EQ(picture.size(), 1u);
    ASSERT_EQ(video.size(), 4u);
    EXPECT_EQ(pages_of({path("b.kdk")}, options), b);
    // Joined in order: the page files' and the frame file's pages as they
    // are, whatever the options.
    EXPECT_EQ(pages_of({path("a.pag"), path("b.kdk"), path("grey.png"), path("clip.mkv"), path("a.pag")}, options),
              joined({a, b, picture, video, a}));
    // A page file on standard input, from a file or through a pipe, with a
    // frame file behind it; and a stream of pictures still, in a pipe.
    RunResult redirected =
        shell("\"$0\" import \"$1\" - \"$3\" < \"$2\"", {path("in.pag"), path("a.pag"), path("b.kdk")});
    EXPECT_EQ(redirected.status, 0) << redirected.err;
    EXPECT_EQ(read_pages(read_file(path("in.pag"))), joined({a, b}));
    for (const char* source : {"a.pag", "b.kdk"}) {
        SCOPED_TRACE(source);
        std::remove(path("piped.pag").c_str());
        RunResult piped =
            shell("cat \"$2\" | \"$0\" import \"$1\" \"$3\" -", {path("piped.pag"), path(source), path("a.pag")});
        EXPECT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(read_pages(read_file(path("piped.pag"))), joined({a, source[0] == 'a' ? a : b}));
    }
}

TEST_F(Import, FrameFileFrameNotOfTwoByTwoBlocksIsRefusedNamingIt) {
    const std::vector<Mask> masks = {random_mask(4, 50), random_mask(5, 50), random_mask(6, 50)};
    // One pixel of a block unlike the other three, at the first pixel and
    // the last of the first frame and the last; in the last two frames,
    // the first of them named; and blocks whole.
    struct Case {
        int frame;  // -1: none
        int x, y;
        int also = -1;  // a later frame broken the same way
    } cases[] = {{0, 0, 0}, {0, 319, 239}, {2, 1, 0}, {2, 318, 239}, {1, 0, 1, 2}, {-1, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.frame) + " at " + std::to_string(c.x) + ", " + std::to_string(c.y));
        std::vector<std::vector<uint8_t>> records;
        for (size_t i = 0; i < masks.size(); ++i) {
            std::vector<bool> frame = frame_of(masks[i]);
            if (int(i) == c.frame || int(i) == c.also)
                frame[size_t(c.y) * FRAME_W + c.x] = !frame[size_t(c.y) * FRAME_W + c.x];
            records.push_back(record_of(frame));
        }
        write_file(path("frames.kdk"), frame_file(records, int32_t(records.size())));
        std::remove(path("out.pag").c_str());
        RunResult run = flipbook({"import", path("out.pag"), path("frames.kdk")});
        if (c.frame < 0) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(read_pages(read_file(path("out.pag"))), masks);
            continue;
        }
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "flipbook: " + path("frames.kdk") + ": frame " + std::to_string(c.frame) +
                               " is not made of 2 × 2 blocks of one level each, as pageconv draws a page, so it is no "
                               "page\n");
        EXPECT_FALSE(file_exists(path("out.pag")));
    }
}

TEST_F(Import, DamagedPageFileOrFrameFileSourceIsRefusedWithTheReadersWords) {
    std::string pages = page_file({random_mask(7, 50), random_mask(8, 50), random_mask(9, 50)});
    std::string frames = frame_file({uniform_record(true), uniform_record(false)}, 2);
    write_file(path("p.pgm"), "P5 160 120 255\n" + std::string(160 * 120, '\x80'));
    struct Case {
        const char* name;
        std::string bytes;
        std::string reason;
    } cases[] = {
        {"a page file cut in its last page", pages.substr(0, 12 + 2 * 2400 + 100),
         "page 2 at byte 4812: file ends 100 bytes into the page's 2400"},
        {"a page file of no pages", with_word(pages, 8, 0), "at byte 8: page count 0 is not positive"},
        {"a frame file cut in its last record", frames.substr(0, frames.size() - 1),
         "frame 1 at byte 628: record of 600 codes runs 1 byte past the end of the file"},
        {"a frame file whose width is not a frame's", with_word(frames, 4, 321), "at byte 4: frame width 321, expected 320"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path("source"), c.bytes);
        RunResult run = flipbook({"import", path("out.pag"), path("p.pgm"), path("source")});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "flipbook: " + path("source") + ": " + c.reason + "\n");
        EXPECT_FALSE(file_exists(path("out.pag")));
        // The same from standard input, through a pipe.
        RunResult piped = shell("cat \"$2\" | \"$0\" import \"$1\" -", {path("out.pag"), path("source")});
        EXPECT_EQ(piped.status, 1);
        EXPECT_EQ(piped.err, "flipbook: -: " + c.reason + "\n");
        EXPECT_FALSE(file_exists(path("out.pag")));
    }
}

TEST_F(Import, SourceIsNotReplacedWithoutForce) {
    const std::vector<Mask> a = {random_mask(10, 50), random_mask(11, 50)};
    const std::string kept = page_file(a);
    write_file(path("a.pag"), kept);
    write_file(path("p.pbm"), raw_pbm(full_mask()));
    ASSERT_EQ(link(path("a.pag").c_str(), path("hard.pag").c_str()), 0);
    // However it is named: the same name, another path to it, a hard link.
    for (const std::string& source : {path("a.pag"), dir + "/./a.pag", path("hard.pag")}) {
        SCOPED_TRACE(source);
        RunResult run = flipbook({"import", path("a.pag"), path("p.pbm"), source});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "flipbook: " + path("a.pag") + ": is also one of the sources; give --force to replace it\n");
        EXPECT_EQ(read_file(path("a.pag")), kept);
    }
    // Forced, it is read whole before it is replaced.
    RunResult forced = flipbook({"import", path("a.pag"), path("a.pag"), path("p.pbm"), "--force"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(read_pages(read_file(path("a.pag"))), joined({a, {full_mask()}}));
}

// flipbook import *.pag names the first page file as the output: an
// existing page file is not replaced by page files or frame files joined
// without --force. Pictures into an existing page file are imported as
// before, and so are page files into a new one.
TEST_F(Import, ExistingPageFileIsNotReplacedByAJoinWithoutForce) {
    const std::vector<Mask> a = {random_mask(20, 50)};
    const std::vector<Mask> b = {random_mask(21, 50), random_mask(22, 50)};
    const std::string kept = page_file(a);
    write_file(path("a.pag"), kept);
    write_file(path("b.pag"), page_file(b));
    write_file(path("p.pbm"), raw_pbm(full_mask()));
    for (const std::vector<std::string>& sources :
         {std::vector<std::string>{path("b.pag")}, std::vector<std::string>{path("p.pbm"), path("b.pag")}}) {
        std::vector<std::string> args = {"import", path("a.pag")};
        args.insert(args.end(), sources.begin(), sources.end());
        RunResult run = flipbook(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "flipbook: " + path("a.pag") +
                               ": exists, and would be replaced by the page files and frame files behind it joined "
                               "(the output comes first: flipbook import OUT SOURCE...); give --force to replace it\n");
        EXPECT_EQ(read_file(path("a.pag")), kept);
    }
    RunResult pictures = flipbook({"import", path("a.pag"), path("p.pbm")});
    EXPECT_EQ(pictures.status, 0) << pictures.err;
    EXPECT_EQ(read_pages(read_file(path("a.pag"))), std::vector<Mask>{full_mask()});
    RunResult fresh = flipbook({"import", path("new.pag"), path("b.pag")});
    EXPECT_EQ(fresh.status, 0) << fresh.err;
    RunResult forced = flipbook({"import", path("a.pag"), path("b.pag"), "--force"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(read_pages(read_file(path("a.pag"))), b);
}
