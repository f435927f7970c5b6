// Reading JPEGs: baseline, progressive and grey ones made by cjpeg against
// djpeg's decoding of them at the scale the reader picks; each Exif
// orientation as exiftool writes it, against ffmpeg's turns of djpeg's
// picture; CMYK and YCCK, which neither tool writes, written with libjpeg
// here; damaged and cut ones; the size that a picture held whole may have;
// JPEGs in a stream of pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "picture_reading.h"
#include "pictures/pictures.h"
#include "test_support.h"
#include "tone/tone.h"

namespace {

// A page may differ from another's in this many of its pixels: two decoders
// (or one at two scales) round the same coefficients to levels a little
// apart, the scaler averages them to page levels a level or two apart, and
// the ordered dither flips the pixels whose threshold lies between them. A
// wrong orientation, scale or colour space moves far more.
constexpr int32_t MOST_PIXELS_APART = tone::PAGE_PIXELS * 2 / 100;

struct JpegFiles : FolderTest {
    void SetUp() override {
        if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed (make test installs it: tools/install-deps.sh)";
        FolderTest::SetUp();
    }

    // A command line run in the folder, which must succeed.
    void sh(const std::string& command) const {
        RunOptions options;
        options.directory = dir;
        RunResult run = run_program("/bin/sh", {"-c", command}, options);
        ASSERT_EQ(run.status, 0) << command << "\n" << run.err;
    }

    // ffmpeg's test picture of width × height as a JPEG by cjpeg with the
    // options, named name.
    std::string cjpeg(const std::string& name, int width, int height, const std::string& options = "") const {
        std::string size = std::to_string(width) + "x" + std::to_string(height);
        // Made in RGB, which keeps odd sizes odd.
        sh("ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=" + size +
           ",format=rgb24 -frames:v 1 -f image2pipe -c:v ppm - | cjpeg -quality 95 " + options + " > " + name);
        return path(name);
    }

    // djpeg's decoding of the JPEG at scale 1/denominator, read as the PGM or
    // PPM it writes; turned by ffmpeg's filter into a PPM, when one is given.
    Read djpeg(const std::string& jpeg, int denominator, const std::string& filter = "") const {
        std::string pnm = jpeg + ".pnm";
        std::string command = "djpeg -pnm -scale 1/" + std::to_string(denominator) + " '" + jpeg + "'";
        if (!filter.empty())
            command += " | ffmpeg -loglevel error -f image2pipe -i - -vf " + filter + " -f image2pipe -c:v ppm -";
        sh(command + " > '" + pnm + "'");
        return read_path(pnm);
    }
};

// The page the default settings make of a read's first picture.
std::vector<uint8_t> page_of(const Read& read) {
    auto builder = std::make_unique<tone::PageBuilder>();
    tone::begin_pages(builder.get(), tone::ToneSettings{});
    if (read.pictures.empty() || tone::begin_picture(builder.get(), read.widths[0], read.heights[0]) != 0) return {};
    for (int32_t y = 0; y < read.heights[0]; ++y)
        tone::scale_row(&builder->scaler, read.pictures[0].data() + size_t(y) * size_t(read.widths[0]));
    const uint8_t* page = tone::finish_page(builder.get());
    return std::vector<uint8_t>(page, page + formats::PAGE_BYTES);
}

int32_t pixels_apart(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return tone::PAGE_PIXELS;
    int32_t apart = 0;
    for (size_t i = 0; i < a.size(); ++i) apart += std::popcount(unsigned(a[i] ^ b[i]));
    return apart;
}

// ---------------------------------------------------------------- scale

TEST_F(JpegFiles, DecodesAsDjpegAtTheSmallestScaleThatKeepsThePagesPixels) {
    // A side of 8 · 159 + 1 pixels is 160 at 1/8 (libjpeg rounds up), one
    // less is 159, short of the page's width; so on for the other scales
    // and the page's height of 120.
    struct Case {
        int width;
        int height;
        const char* options;
        int denominator;
    };
    const Case cases[] = {
        {1273, 953, "", 8},   {1272, 953, "", 4},   {1273, 952, "", 4},
        {637, 477, "", 4},    {636, 477, "", 2},    {637, 476, "-progressive", 2},
        {319, 239, "-grayscale", 2}, {318, 239, "", 1}, {100, 80, "-progressive", 1},
        {1273, 953, "-grayscale -progressive", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " " + c.options);
        std::string jpeg = cjpeg("scaled.jpg", c.width, c.height, c.options);
        Read read = read_path(jpeg);
        ASSERT_EQ(read.last, 0) << read.reason;
        Read expected = djpeg(jpeg, c.denominator);
        ASSERT_EQ(expected.last, 0) << expected.reason;
        EXPECT_EQ(read.widths, expected.widths);
        EXPECT_EQ(read.heights, expected.heights);
        EXPECT_EQ(read.pictures, expected.pictures);
    }
}

TEST_F(JpegFiles, ScaledDecodeMakesTheFullDecodesPage) {
    for (const char* options : {"", "-grayscale"}) {
        SCOPED_TRACE(options);
        std::string jpeg = cjpeg("large.jpg", 4000, 3000, options);
        Read read = read_path(jpeg);
        ASSERT_EQ(read.last, 0) << read.reason;
        ASSERT_EQ(read.widths, std::vector<int32_t>{500});
        Read full = djpeg(jpeg, 1);
        ASSERT_EQ(full.widths, std::vector<int32_t>{4000});
        EXPECT_LE(pixels_apart(page_of(read), page_of(full)), MOST_PIXELS_APART);
    }
}

// ---------------------------------------------------------------- orientation

TEST_F(JpegFiles, ExifOrientationTurnsAndMirrorsThePictureInEitherByteOrder) {
    // ffmpeg's filters for Exif's orientations: 5 is the transpose, 7 the
    // transverse.
    const char* const FILTERS[] = {"null",  "hflip", "hflip,vflip", "vflip", "transpose=cclock_flip",
                                   "transpose=clock", "transpose=clock_flip", "transpose=cclock"};
    // Small enough to decode whole either way round, asymmetric, odd sizes.
    std::string upright = cjpeg("upright.jpg", 151, 97);
    std::vector<std::vector<float>> seen;
    for (int orientation = 1; orientation <= 8; ++orientation)
        for (std::string order : {"MM", "II"}) {
            SCOPED_TRACE(std::to_string(orientation) + " " + order);
            std::string turned = path("turned.jpg");
            std::remove(turned.c_str());
            sh("exiftool -q -ExifByteOrder=" + order + " -Orientation#=" + std::to_string(orientation) +
               " -o turned.jpg upright.jpg");
            ASSERT_NE(read_file(turned).find(std::string("Exif\0\0", 6) + order), std::string::npos);
            Read read = read_path(turned);
            ASSERT_EQ(read.last, 0) << read.reason;
            Read expected = djpeg(upright, 1, FILTERS[orientation - 1]);
            EXPECT_EQ(read.widths, expected.widths);
            EXPECT_EQ(read.pictures, expected.pictures);
            seen.push_back(read.pictures.at(0));
        }
    for (size_t a = 0; a < seen.size(); a += 2)
        for (size_t b = a + 2; b < seen.size(); b += 2) EXPECT_NE(seen[a], seen[b]) << a / 2 + 1 << " " << b / 2 + 1;
}

TEST_F(JpegFiles, TurnedPictureIsScaledByItsSidesAsShown) {
    // 1280 × 1000 is 160 × 125 at 1/8: the page's shape upright, too narrow
    // turned; 1000 × 1280 the other way round.
    struct Case {
        int width;
        int height;
        int orientation;
        int32_t shown_width;
    };
    const Case cases[] = {
        {1280, 1000, 1, 160}, {1280, 1000, 6, 250}, {1000, 1280, 1, 250}, {1000, 1280, 8, 160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " " + std::to_string(c.orientation));
        std::string jpeg = cjpeg("upright.jpg", c.width, c.height);
        sh("exiftool -q -overwrite_original -Orientation#=" + std::to_string(c.orientation) + " upright.jpg");
        Read read = read_path(jpeg);
        ASSERT_EQ(read.last, 0) << read.reason;
        EXPECT_EQ(read.widths, std::vector<int32_t>{c.shown_width});
    }
}

// ---------------------------------------------------------------- CMYK

// A JPEG written by libjpeg from CMYK samples, stored as CMYK or YCCK.
struct CmykJpeg {
    J_COLOR_SPACE stored;
    bool adobe_marker;  // libjpeg writes one for CMYK and YCCK unless told not to
    bool inverted;      // the inks stored as Adobe's files hold them, 255 for none
};

void write_cmyk_jpeg(const std::string& path, const CmykJpeg& plan, int width, int height,
                     const std::function<void(int x, int y, uint8_t cmyk[4])>& ink) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, plan.stored);
    info.write_Adobe_marker = plan.adobe_marker;
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(size_t(width) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* pixel = row.data() + size_t(x) * 4;
            ink(x, y, pixel);
            for (int c = 0; c < 4 && plan.inverted; ++c) pixel[c] = uint8_t(255 - pixel[c]);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
}

TEST_F(JpegFiles, CmykAndYcckShowTheColoursTheirInksMake) {
    // ffmpeg's test picture's colours as inks: the black that the darkest
    // channel leaves, and each colour's share of what is not black.
    std::string ppm = path("colours.ppm");
    sh("ffmpeg -loglevel error -f lavfi -i testsrc2=size=320x240 -frames:v 1 -f image2pipe -c:v ppm - > colours.ppm");
    std::string bytes = read_file(ppm);
    size_t pixels = bytes.size() - 320 * 240 * 3;
    auto ink = [&](int x, int y, uint8_t cmyk[4]) {
        const uint8_t* rgb = reinterpret_cast<const uint8_t*>(bytes.data()) + pixels + size_t(y * 320 + x) * 3;
        int light = std::max({rgb[0], rgb[1], rgb[2]});
        for (int c = 0; c < 3; ++c) cmyk[c] = uint8_t(light == 0 ? 0 : 255 - (rgb[c] * 255 + light / 2) / light);
        cmyk[3] = uint8_t(255 - light);
    };
    std::vector<uint8_t> expected = page_of(read_path(ppm));
    const CmykJpeg plans[] = {
        {JCS_CMYK, true, true},
        {JCS_CMYK, false, false},
        {JCS_YCCK, true, true},
    };
    for (const CmykJpeg& plan : plans) {
        SCOPED_TRACE(std::string(plan.stored == JCS_CMYK ? "CMYK" : "YCCK") + (plan.adobe_marker ? ", Adobe's" : ""));
        write_cmyk_jpeg(path("cmyk.jpg"), plan, 320, 240, ink);
        Read read = read_path(path("cmyk.jpg"));
        ASSERT_EQ(read.last, 0) << read.reason;
        ASSERT_EQ(read.widths, std::vector<int32_t>{160});
        EXPECT_LE(pixels_apart(page_of(read), expected), MOST_PIXELS_APART);
    }
}

// ---------------------------------------------------------------- faults

TEST_F(JpegFiles, DamagedAndCutJpegsAreRefusedInLibjpegsWords) {
    std::string good = read_file(cjpeg("good.jpg", 320, 240));
    size_t frame = good.find("\xff\xc0");
    size_t scan = good.find("\xff\xda");
    ASSERT_NE(frame, std::string::npos);
    ASSERT_NE(scan, std::string::npos);
    std::string lossless = good;
    lossless[frame + 1] = '\xc3';
    std::string ended_early = good;
    ended_early.replace(scan + 400, 2, "\xff\xd9");
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"its first marker alone", good.substr(0, 3), "JPEG: Premature end of input file"},
        {"cut in its header", good.substr(0, frame + 5), "JPEG: Premature end of input file"},
        {"cut in its scan", good.substr(0, scan + 2000), "JPEG: Premature end of input file"},
        {"cut before its end marker", good.substr(0, good.size() - 2), "JPEG: Premature end of input file"},
        {"a process libjpeg does not read", lossless, "JPEG: Unsupported JPEG process: SOF type 0xc3"},
        {"an end marker in its scan", ended_early, "JPEG: Corrupt JPEG data: premature end of data segment"},
        {"behind another", good + ended_early, "image 1: JPEG: Corrupt JPEG data: premature end of data segment"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path("bad.jpg"), c.bytes);
        Read read = read_path(path("bad.jpg"));
        EXPECT_EQ(read.last, -1);
        EXPECT_EQ(read.reason, c.reason);
    }
}

TEST_F(JpegFiles, PicturesHeldWholeAreBoundedAsOthersAre) {
    // A progressive JPEG's coefficients are held whole: 8192 × 4096 is the
    // most pixels, one row more is refused before anything is decoded.
    for (int height : {4096, 4097}) {
        SCOPED_TRACE(height);
        std::string pixels(size_t(8192) * size_t(height), '\x60');
        write_file(path("flat.pgm"), "P5 8192 " + std::to_string(height) + " 255\n" + pixels);
        sh("cjpeg -progressive flat.pgm > flat.jpg");
        Read read = read_path(path("flat.jpg"));
        if (height == 4096) {
            EXPECT_EQ(read.last, 0) << read.reason;
            EXPECT_EQ(read.widths, std::vector<int32_t>{1024});
        } else {
            EXPECT_EQ(read.reason,
                      "progressive JPEG is 8192 x 4097, more than the 33554432 pixels flipbook reads for one");
        }
    }
    // A turned one is held whole at its decoded scale: libjpeg's largest
    // sides, 65500, are 8188 at 1/8. Only the header is read before the
    // refusal; upright, its rows go through one at a time, and its scan ends.
    std::string jpeg = cjpeg("small.jpg", 16, 16);
    for (int orientation : {1, 6}) {
        SCOPED_TRACE(orientation);
        sh("exiftool -q -overwrite_original -Orientation#=" + std::to_string(orientation) + " small.jpg");
        std::string bytes = read_file(jpeg);
        size_t frame = bytes.find("\xff\xc0");
        ASSERT_NE(frame, std::string::npos);
        bytes.replace(frame + 5, 4, "\xff\xdc\xff\xdc");
        write_file(path("vast.jpg"), bytes);
        Read read = read_path(path("vast.jpg"));
        EXPECT_EQ(read.reason, orientation == 1 ? "JPEG: Corrupt JPEG data: premature end of data segment"
                                                : "turned JPEG at its decoded scale is 8188 x 8188, more than the "
                                                  "33554432 pixels flipbook reads for one");
    }
}

// ---------------------------------------------------------------- streams

TEST_F(JpegFiles, JpegsInAStreamEachBeginRightBehindTheOneBefore) {
    std::string colour = read_file(cjpeg("colour.jpg", 200, 150));
    std::string grey = read_file(cjpeg("grey.jpg", 170, 130, "-grayscale -progressive"));
    std::string ppm = "P6 2 1 255\n" + std::string("\x10\x20\x30\xf0\xe0\xd0", 6);
    write_file(path("stream"), colour + grey + ppm + colour + "\n# text behind the last picture\n");
    Read read = read_path(path("stream"));
    ASSERT_EQ(read.last, 0) << read.reason;
    ASSERT_EQ(read.pictures.size(), 4u);
    Read first = read_path(path("colour.jpg"));
    Read second = read_path(path("grey.jpg"));
    EXPECT_EQ(read.pictures[0], first.pictures.at(0));
    EXPECT_EQ(read.pictures[1], second.pictures.at(0));
    EXPECT_EQ(read.widths[2], 2);
    EXPECT_EQ(read.pictures[3], first.pictures.at(0));
}

}  // namespace
