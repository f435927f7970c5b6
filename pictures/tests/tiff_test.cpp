// Reading TIFF for import: every kind of sample ffmpeg's and tiffcp's
// writers give, and those only libtiff itself writes here (CMYK, min-is-white
// grey, associated alpha), against the same picture in a netpbm or PNG form;
// every page in order, from a file and through a pipe; and damage refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <cstdio>

#include <tiffio.h>

#include "picture_reading.h"
#include "pictures/pictures.h"
#include "test_support.h"

namespace {

// A picture of every level and colour that ffmpeg draws, at a size that is
// no multiple of a tile's or a byte's.
constexpr const char* SOURCE = "testsrc2=size=160x120,scale=67:45,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='X*255/66'";

struct TiffFiles : FolderTest {
    void SetUp() override {
        FolderTest::SetUp();
        if (HasFatalFailure()) return;
        std::signal(SIGPIPE, SIG_IGN);
    }

    // A shell command run in the directory, which must succeed.
    void run(const std::string& command) const {
        RunResult done = run_program("/bin/sh", {"-c", "cd '" + dir + "' && " + command});
        ASSERT_EQ(done.status, 0) << command << "\n" << done.err;
    }

    // The source picture as ffmpeg writes it in a pixel format and options.
    void ffmpeg_writes(const std::string& out, const std::string& format, const std::string& options = "") const {
        run(std::string("ffmpeg -y -loglevel error -f lavfi -i \"") + SOURCE + "\" -frames:v 1 -pix_fmt " + format + " " +
            options + " " + out);
    }
};

// The file as cat gives it through a pipe, read on its far end: quick for
// the tens of megabytes of the held limit.
Read read_from_cat(const std::string& path) {
    FILE* cat = popen(("cat '" + path + "'").c_str(), "r");
    if (!cat) return Read{{}, {}, {}, -2, "no pipe"};
    Read read = read_path("/proc/self/fd/" + std::to_string(fileno(cat)));
    pclose(cat);
    return read;
}

void expect_same(const Read& got, const Read& expected) {
    ASSERT_EQ(got.last, 0) << got.reason;
    ASSERT_EQ(expected.last, 0) << expected.reason;
    EXPECT_EQ(got.widths, expected.widths);
    EXPECT_EQ(got.heights, expected.heights);
    ASSERT_EQ(got.pictures.size(), expected.pictures.size());
    EXPECT_EQ(greatest_difference(got, expected), 0);
}

// ---------------------------------------------------------------- the real tools' TIFFs

// A TIFF that ffmpeg writes, perhaps recast by tiffcp, against ffmpeg's
// decoding of it written in the form named, read as such: lossless, so
// exactly.
struct Written {
    const char* name;
    const char* format;       // ffmpeg's pixel format of the TIFF
    const char* options;      // ffmpeg's
    const char* recast;       // tiffcp's options, or "" for ffmpeg's TIFF itself
    const char* reference;    // the file, its extension its kind
    const char* reference_format;
};

TEST_F(TiffFiles, EveryKindWrittenReadsAsTheSamePictureInAnotherForm) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed (make test installs it: tools/install-deps.sh)";
    const Written cases[] = {
        {"8-bit grey, PackBits", "gray", "-compression_algo packbits", "", "ref.pgm", "gray"},
        {"8-bit grey, LZW in tiles", "gray", "-compression_algo lzw", "-t -w 16 -l 16", "ref.pgm", "gray"},
        {"16-bit grey, Deflate", "gray16le", "-compression_algo deflate", "", "ref.pgm", "gray16be"},
        {"16-bit grey, big-endian in strips of 3 rows", "gray16le", "", "-B -s -r 3", "ref.pgm", "gray16be"},
        {"1-bit, min-is-black", "monob", "-compression_algo raw", "", "ref.pbm", "monob"},
        {"1-bit, min-is-white, in tiles", "monow", "", "-t -w 32 -l 16", "ref.pbm", "monob"},
        {"palette, LZW", "pal8", "-compression_algo lzw", "", "ref.ppm", "rgb24"},
        {"palette, in tiles", "pal8", "", "-t -w 16 -l 32", "ref.ppm", "rgb24"},
        {"RGB, Deflate", "rgb24", "-compression_algo deflate", "", "ref.ppm", "rgb24"},
        {"RGB, planes apart, LZW with a predictor", "rgb24", "", "-p separate -c lzw:2", "ref.ppm", "rgb24"},
        {"RGB, planes apart in tiles", "rgb24", "", "-p separate -t -w 16 -l 16 -c zip", "ref.ppm", "rgb24"},
        {"16-bit RGB", "rgb48le", "-compression_algo lzw", "", "ref.ppm", "rgb48be"},
        {"RGBA", "rgba", "-compression_algo packbits", "", "ref.png", "rgba"},
        {"RGBA, BigTIFF in tiles", "rgba", "", "-8 -t -w 16 -l 16", "ref.png", "rgba"},
        {"16-bit RGBA, big-endian", "rgba64le", "", "-B", "ref.png", "rgba64be"},
        {"grey with alpha", "ya8", "", "-c zip", "ref.png", "ya8"},
    };
    for (const Written& c : cases) {
        SCOPED_TRACE(c.name);
        ffmpeg_writes("ffmpeg.tif", c.format, c.options);
        std::string tiff = *c.recast ? "recast.tif" : "ffmpeg.tif";
        if (*c.recast) run(std::string("tiffcp ") + c.recast + " ffmpeg.tif recast.tif");
        run(std::string("ffmpeg -y -loglevel error -i ffmpeg.tif -pix_fmt ") + c.reference_format + " " + c.reference);
        for (uint8_t background : {uint8_t(0), uint8_t(255)}) {
            SCOPED_TRACE(int(background));
            Read got = read_path(path(tiff), background);
            expect_same(got, read_path(path(c.reference), background));
            EXPECT_EQ(got.widths, std::vector<int32_t>{67});
        }
    }
}

// ---------------------------------------------------------------- TIFFs written here through libtiff

// One page's tags and samples, for the kinds that ffmpeg and tiffcp do not
// write: written in strips of two rows.
struct TiffPage {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bits = 8;
    uint16_t samples = 1;
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    uint16_t format = SAMPLEFORMAT_UINT;
    uint16_t extra = EXTRASAMPLE_UNSPECIFIED;  // the kind of the one extra sample, where samples has one
    bool extra_sample = false;
    std::vector<uint16_t> values;  // width × height × samples, of bits each (16 or fewer)
};

TiffPage tiff_page(uint32_t width, uint32_t height, uint16_t bits, uint16_t samples = 1,
                   uint16_t photometric = PHOTOMETRIC_MINISBLACK, uint16_t format = SAMPLEFORMAT_UINT) {
    TiffPage page;
    page.width = width;
    page.height = height;
    page.bits = bits;
    page.samples = samples;
    page.photometric = photometric;
    page.format = format;
    return page;
}

std::string write_tiff(const std::string& path, const TiffPage& page) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) return "";
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, page.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, page.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, page.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, page.samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, page.photometric);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, page.format);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2u);
    if (page.extra_sample) TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &page.extra);
    std::vector<uint8_t> row(size_t(TIFFScanlineSize(tif)));
    for (uint32_t y = 0; y < page.height; ++y) {
        std::fill(row.begin(), row.end(), 0);
        for (size_t i = 0, n = size_t(page.width) * page.samples; i < n && !page.values.empty(); ++i) {
            uint16_t value = page.values[y * n + i];
            if (page.bits == 16) std::memcpy(&row[i * 2], &value, 2);
            if (page.bits == 8) row[i] = uint8_t(value);
        }
        TIFFWriteScanline(tif, row.data(), y, 0);
    }
    TIFFClose(tif);
    return read_file(path);
}

double weighed(double red, double green, double blue) { return (2126 * red + 7152 * green + 722 * blue) / 10000; }

TEST_F(TiffFiles, CmykLeavesTheLightItsInksDoNotTake) {
    // Each ink alone, with black, and mixed, at 8 and 16 bits: a colour of
    // (1 - ink) · (1 - black) of white, weighed as RGB is.
    const std::vector<std::vector<double>> inks = {
        {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {0.2, 0.4, 0.6, 0.2}, {1, 1, 1, 1}};
    for (uint16_t bits : {uint16_t(8), uint16_t(16)}) {
        SCOPED_TRACE(bits);
        double maxval = (1 << bits) - 1;
        TiffPage page = tiff_page(uint32_t(inks.size()), 1, bits, 4, PHOTOMETRIC_SEPARATED);
        for (const auto& pixel : inks)
            for (double ink : pixel) page.values.push_back(uint16_t(std::lround(ink * maxval)));
        Read read = read_piped(write_tiff(path("cmyk.tif"), page), 0);
        ASSERT_EQ(read.last, 0) << read.reason;
        ASSERT_EQ(read.pictures.size(), 1u);
        for (size_t i = 0; i < inks.size(); ++i) {
            auto light = [&](size_t ink) {
                return (maxval - page.values[i * 4 + ink]) * (maxval - page.values[i * 4 + 3]) / (maxval * maxval);
            };
            EXPECT_NEAR(read.pictures[0][i], 255 * weighed(light(0), light(1), light(2)), 1e-3) << i;
        }
    }
}

TEST_F(TiffFiles, MinIsWhiteGreyIsTheInverseOfMinIsBlack) {
    for (uint16_t bits : {uint16_t(8), uint16_t(16)}) {
        SCOPED_TRACE(bits);
        uint16_t maxval = uint16_t((1 << bits) - 1);
        TiffPage black = tiff_page(40, 3, bits);
        for (uint32_t i = 0; i < 120; ++i) black.values.push_back(uint16_t(i * 547 % (maxval + 1)));
        TiffPage white = black;
        white.photometric = PHOTOMETRIC_MINISWHITE;
        for (uint16_t& value : white.values) value = uint16_t(maxval - value);
        write_tiff(path("black.tif"), black);
        write_tiff(path("white.tif"), white);
        Read read = read_path(path("white.tif"));
        expect_same(read, read_path(path("black.tif")));
        EXPECT_NEAR(read.pictures[0][1], (547 % (maxval + 1)) * 255.0 / maxval, 1e-3);
    }
}

TEST_F(TiffFiles, AssociatedAlphaAddsTheBackgroundItLeaves) {
    // Grey 100 at alpha 255, and 40 premultiplied at alpha 102 (40% of
    // 100), and 0 at alpha 0, associated and not, over black and white.
    for (uint16_t extra : {uint16_t(EXTRASAMPLE_ASSOCALPHA), uint16_t(EXTRASAMPLE_UNASSALPHA)}) {
        TiffPage page = tiff_page(3, 1, 8, 2);
        page.extra = extra;
        page.extra_sample = true;
        page.values = {100, 255, 40, 102, 0, 0};
        if (extra == EXTRASAMPLE_UNASSALPHA) page.values = {100, 255, 100, 102, 100, 0};
        write_tiff(path("alpha.tif"), page);
        for (uint8_t background : {uint8_t(0), uint8_t(255)}) {
            SCOPED_TRACE(std::to_string(extra) + " over " + std::to_string(background));
            Read read = read_path(path("alpha.tif"), background);
            ASSERT_EQ(read.last, 0) << read.reason;
            EXPECT_EQ(read.pictures[0][0], 100);
            EXPECT_NEAR(read.pictures[0][1], 40 + background * 153.0 / 255, 1e-3);
            EXPECT_EQ(read.pictures[0][2], background);
        }
    }
}

// ---------------------------------------------------------------- pages

TEST_F(TiffFiles, EveryPageInTheFilesOrderFromAFileAPipeAndBehindAnotherPicture) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed (make test installs it: tools/install-deps.sh)";
    // Three pages of different sizes and kinds, each also alone as a PGM.
    const char* pages[][2] = {{"gray", "scale=67:45"}, {"rgb24", "scale=30:20,hflip"}, {"pal8", "scale=9:70"}};
    std::string joined = "tiffcp";
    Read expected;
    for (int i = 0; i < 3; ++i) {
        std::string page = "page" + std::to_string(i);
        ffmpeg_writes(page + ".tif", pages[i][0], std::string("-vf ") + pages[i][1]);
        run("ffmpeg -y -loglevel error -i " + page + ".tif " + page + (i == 0 ? ".pgm" : ".ppm"));
        Read alone = read_path(path(page + (i == 0 ? ".pgm" : ".ppm")));
        expected.widths.push_back(alone.widths.at(0));
        expected.heights.push_back(alone.heights.at(0));
        expected.pictures.push_back(alone.pictures.at(0));
        joined += " " + page + ".tif";
    }
    run(joined + " -t all.tif");
    std::string bytes = read_file(path("all.tif"));
    expect_same(read_path(path("all.tif")), expected);
    expect_same(read_piped(bytes, 0), expected);
    // Behind a PGM in one stream, the TIFF is held whole and ends it.
    std::string pgm = read_file(path("page0.pgm"));
    Read behind = read_piped(pgm + bytes + "P5 1 1 255\n", 0);
    expected.widths.insert(expected.widths.begin(), expected.widths[0]);
    expected.heights.insert(expected.heights.begin(), expected.heights[0]);
    expected.pictures.insert(expected.pictures.begin(), expected.pictures[0]);
    expect_same(behind, expected);
}

TEST_F(TiffFiles, PipedTiffIsHeldUpToItsLimitAndRefusedInWordsPastIt) {
    TiffPage page = tiff_page(5, 4, 8);
    page.values.assign(20, 77);
    std::string tiff = write_tiff(path("small.tif"), page);
    // Bytes behind its last page are the TIFF's own, not read.
    std::string longest = tiff + std::string(size_t(pictures::TIFF_MAX_PIPED_BYTES) - tiff.size(), '\0');
    write_file(path("longest.tif"), longest);
    write_file(path("long.tif"), longest + '\0');
    Read held = read_from_cat(path("longest.tif"));
    ASSERT_EQ(held.last, 0) << held.reason;
    EXPECT_EQ(held.pictures, std::vector<std::vector<float>>{std::vector<float>(20, 77)});
    Read refused = read_from_cat(path("long.tif"));
    EXPECT_EQ(refused.last, -1);
    EXPECT_TRUE(refused.pictures.empty());
    EXPECT_EQ(refused.reason, "TIFF: more than the 67108864 bytes flipbook holds in memory of one that it cannot seek "
                              "in (from standard input, a pipe or behind another picture); give the file's name");
    // By its name, the same file is read at any length.
    EXPECT_EQ(read_path(path("long.tif")).pictures, held.pictures);
}

// ---------------------------------------------------------------- refusals

TEST_F(TiffFiles, PageHoldingMoreThanItsLimitAtATimeIsRefusedBeforeAnyRow) {
    // An 8-bit grey page in one strip holds the strip, a byte a pixel, and a
    // row of samples and of levels, 2 + 4 bytes a pixel: 16384 × (16378 + 6)
    // is the limit itself, read until its strip's data, cut short, fails;
    // 17 × (15790315 + 6) is one byte more, refused before.
    struct Case {
        uint32_t width;
        uint32_t height;
        const char* reason;
    };
    const Case cases[] = {
        {16384, 16378, "TIFF: Decoding error at scanline 0"},
        {17, 15790315, "TIFF page of 17 x 15790315 would hold more than the 268435456 bytes flipbook holds at a time: "
                       "a strip or a row of tiles as decoded, and its rows"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        TIFF* tif = TIFFOpen(path("tall.tif").c_str(), "w");
        ASSERT_NE(tif, nullptr);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, c.width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, c.height);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, c.height);
        // A strip of one byte: its data is cut far short of the rows.
        uint8_t byte = 0;
        TIFFWriteRawStrip(tif, 0, &byte, 1);
        TIFFClose(tif);
        Read read = read_path(path("tall.tif"));
        EXPECT_EQ(read.last, -1);
        EXPECT_TRUE(read.pictures.empty());
        EXPECT_EQ(read.reason, c.reason);
    }
}

TEST_F(TiffFiles, SamplesNotReadAreRefusedNamingThem) {
    struct Case {
        TiffPage page;
        const char* reason;
    };
    const Case cases[] = {
        {tiff_page(2, 2, 32, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_IEEEFP), "TIFF of 32 bits a sample, and flipbook reads 1 to 16"},
        {tiff_page(2, 2, 8, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_INT),
         "TIFF of samples in format 2 (signed or floating point), and flipbook reads unsigned integers"},
        {tiff_page(2, 2, 8, 3, PHOTOMETRIC_CIELAB),
         "TIFF of photometric interpretation 8 with 3 samples a pixel, and flipbook reads grey, palette, RGB and CMYK"},
        {tiff_page(2, 2, 8, 1, PHOTOMETRIC_RGB),
         "TIFF of photometric interpretation 2 with 1 samples a pixel, and flipbook reads grey, palette, RGB and CMYK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        write_tiff(path("odd.tif"), c.page);
        Read read = read_path(path("odd.tif"));
        EXPECT_EQ(read.last, -1);
        EXPECT_TRUE(read.pictures.empty());
        EXPECT_EQ(read.reason, c.reason);
    }
}

TEST_F(TiffFiles, DamagedAndCutFilesAreRefusedWithLibtiffsReason) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed (make test installs it: tools/install-deps.sh)";
    ffmpeg_writes("one.tif", "gray", "-compression_algo raw");
    run("tiffcp -s -r 8 -c zip one.tif one.tif two.tif");
    std::string good = read_file(path("two.tif"));
    std::string bad_offset = good;
    bad_offset[4] = '\x7f';  // the first directory's offset far past the end
    // tiffcp writes each page's strips ahead of its directory, the first's
    // right behind the header.
    std::string bad_strip = good;
    std::fill_n(bad_strip.begin() + 8, 16, '\0');
    struct Case {
        const char* name;
        std::string bytes;
        size_t pages;  // given whole before the failure
        const char* reason;
    };
    const Case cases[] = {
        {"header cut", good.substr(0, 6), 0, "TIFF: Cannot read TIFF header"},
        {"first directory past the end", bad_offset, 0, "TIFF: Can not read TIFF directory"},
        {"strip damaged", bad_strip, 0, "TIFF: Decoding error at scanline 0"},
        {"second page cut", good.substr(0, good.size() - 100), 1, "image 1: TIFF: Can not read TIFF directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Read read = read_file_and_pipe(path("cut.tif"), c.bytes, 0);
        EXPECT_EQ(read.last, -1);
        EXPECT_EQ(read.pictures.size(), c.pages);
        EXPECT_EQ(read.reason, c.reason);
    }
}

TEST_F(TiffFiles, SignaturesOfBothByteOrdersAndBigTiffAreTold) {
    for (const char* head : {"II*\0", "MM\0*", "II+\0", "MM\0+"}) {
        pictures::SourceKind kind = pictures::SourceKind::PNG;
        EXPECT_TRUE(pictures::tell_picture_kind(reinterpret_cast<const uint8_t*>(head), 4, &kind));
        EXPECT_EQ(kind, pictures::SourceKind::TIFF);
        EXPECT_EQ(pictures::name_kind(reinterpret_cast<const uint8_t*>(head), 4), "a TIFF picture");
    }
    pictures::SourceKind kind = pictures::SourceKind::PNG;
    EXPECT_FALSE(pictures::tell_picture_kind(reinterpret_cast<const uint8_t*>("II*\1"), 4, &kind));
}

}  // namespace
