// flipbook import end to end, as a user meets it: streams of pictures piped
// in, deep and gamma-tagged PNGs, empty GIF frames, pictures of any size.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <gif_lib.h>
#include <png.h>

#include "test_support.h"

namespace {

RunResult flipbook(const std::vector<std::string>& args) { return run_program(FLIPBOOK_PATH, args); }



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

struct Import : testing::Test {
    std::string dir;
    void SetUp() override {
        dir = make_temp_directory();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { remove_tree(dir); }
    std::string path(const std::string& name) const { return dir + "/" + name; }

    // The pages import makes of the sources, with the options; failing the
    // test when import fails.
    std::vector<Mask> pages_of(const std::vector<std::string>& sources, const std::vector<std::string>& options = {}) {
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

}  // namespace
