// Reading pictures for import: PNG, animated GIF and the netpbm family, from
// files holding one picture or a stream of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gif_lib.h>
#include <png.h>

#include "picture_reading.h"
#include "pictures/pictures.h"
#include "test_support.h"

namespace {

struct PictureFiles : testing::Test {
    std::string dir;
    void SetUp() override {
        dir = make_temp_directory();
        ASSERT_FALSE(dir.empty());
        // A reader that stops early closes the pipe on its writer.
        std::signal(SIGPIPE, SIG_IGN);
    }
    void TearDown() override { remove_tree(dir); }

    Read read_bytes(const std::string& bytes, uint8_t background = 0) const {
        return read_file_and_pipe(dir + "/in", bytes, background);
    }
};

std::vector<float> levels_of(const Grey& grey) { return std::vector<float>(grey.begin(), grey.end()); }

// ---------------------------------------------------------------- netpbm

// A small picture of distinct greys and colours, and its netpbm forms.
constexpr int SMALL_W = 5;
constexpr int SMALL_H = 3;

Rgb small_colour(int i) { return Rgb{uint8_t(i * 53 % 256), uint8_t(i * 97 % 256), uint8_t(255 - i * 17)}; }
uint8_t small_grey(int i) { return uint8_t(i * 37 % 256); }
bool small_black(int i) { return i % 3 == 0; }

std::string netpbm_small(int type, int maxval) {
    std::string out = "P" + std::to_string(type) + "\n" + std::to_string(SMALL_W) + " " + std::to_string(SMALL_H) + "\n";
    if (type != 1 && type != 4) out += std::to_string(maxval) + "\n";
    auto scaled = [maxval](uint8_t level) { return unsigned(level) * unsigned(maxval) / 255; };
    auto put_sample = [&out, maxval](unsigned sample) {
        if (maxval > 255) out += char(sample >> 8);
        out += char(sample & 255);
    };
    if (type == 4) {
        for (int y = 0; y < SMALL_H; ++y) {
            uint8_t byte = 0;
            for (int x = 0; x < SMALL_W; ++x)
                if (small_black(y * SMALL_W + x)) byte = uint8_t(byte | 0x80 >> x);
            out += char(byte);
        }
    }
    for (int i = 0; i < SMALL_W * SMALL_H && type != 4; ++i) {
        Rgb c = small_colour(i);
        if (type == 1) out += small_black(i) ? "1" : "0";  // nothing need part plain bits
        if (type == 2) out += std::to_string(scaled(small_grey(i))) + " ";
        if (type == 3)
            out += std::to_string(scaled(c.red)) + " " + std::to_string(scaled(c.green)) + "  " +
                   std::to_string(scaled(c.blue)) + "\n";
        if (type == 5) put_sample(scaled(small_grey(i)));
        if (type == 6) {
            put_sample(scaled(c.red));
            put_sample(scaled(c.green));
            put_sample(scaled(c.blue));
        }
    }
    return out;
}

double small_expected(int type, int i) {
    if (type == 1 || type == 4) return small_black(i) ? 0 : 255;
    if (type == 2 || type == 5) return small_grey(i);
    return luma(small_colour(i));
}

TEST_F(PictureFiles, NetpbmFamilyDecodesToItsGreyLevels) {
    for (int type = 1; type <= 6; ++type)
        for (int maxval : {255, 65535}) {
            if ((type == 1 || type == 4) && maxval != 255) continue;
            SCOPED_TRACE("P" + std::to_string(type) + " maxval " + std::to_string(maxval));
            Read read = read_bytes(netpbm_small(type, maxval));
            ASSERT_EQ(read.last, 0) << read.reason;
            ASSERT_EQ(read.pictures.size(), 1u);
            EXPECT_EQ(read.widths[0], SMALL_W);
            EXPECT_EQ(read.heights[0], SMALL_H);
            for (int i = 0; i < SMALL_W * SMALL_H; ++i) {
                // A grey of maxval 255, or 257 times it in 65535, is exact; so is
                // a colour whose channels are equal. Others are within rounding.
                if (type == 3 || type == 6)
                    EXPECT_NEAR(read.pictures[0][size_t(i)], small_expected(type, i), 1e-3) << "pixel " << i;
                else
                    EXPECT_EQ(read.pictures[0][size_t(i)], small_expected(type, i)) << "pixel " << i;
            }
        }
}

TEST_F(PictureFiles, GreyColourKeepsItsLevelExactly) {
    std::string ppm = "P6\n256 1\n255\n";
    std::string deep = "P6\n256 1\n65535\n";
    for (int level = 0; level < 256; ++level) {
        ppm += std::string(3, char(level));
        for (int k = 0; k < 3; ++k) deep += std::string(2, char(level));  // 257 · level
    }
    for (const std::string& bytes : {ppm, deep}) {
        Read read = read_bytes(bytes);
        ASSERT_EQ(read.last, 0) << read.reason;
        for (int level = 0; level < 256; ++level) EXPECT_EQ(read.pictures[0][size_t(level)], float(level));
    }
}

TEST_F(PictureFiles, ColourLevelIsTheWeightedSumNarrowedOnce) {
    // Luminance in ten-thousandths, worked out in double precision and only
    // then narrowed to a float: every colour of a raw PPM of maxval 255 gives
    // exactly that, whichever way the reader gets there.
    std::string ppm = "P6\n4096 1\n255\n";
    std::vector<float> expected;
    for (int i = 0; i < 4096; ++i) {
        int r = i * 37 % 256, g = i * 101 % 256, b = (i * 7 + i / 256) % 256;
        ppm += std::string{char(r), char(g), char(b)};
        expected.push_back(float((2126.0 * r + 7152.0 * g + 722.0 * b) * 255 / (10000.0 * 255)));
    }
    Read read = read_bytes(ppm);
    ASSERT_EQ(read.last, 0) << read.reason;
    EXPECT_EQ(read.pictures[0], expected);
}

TEST_F(PictureFiles, ReadsPbmVariants) {
    Mask mask = checker_mask(3);
    std::string raster = raw_pbm(mask).substr(std::string("P4\n160 120\n").size());
    std::string packed_plain = "P1 160 120 ";
    for (uint8_t pixel : mask) packed_plain += pixel ? '0' : '1';
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"raw", raw_pbm(mask)},
        {"plain", plain_pbm(mask)},
        {"plain without separators", packed_plain},
        {"raw with comments in the header", "P4 # by hand\n160 # wide\n120\t" + raster},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Read read = read_bytes(c.bytes);
        ASSERT_EQ(read.last, 0) << read.reason;
        ASSERT_EQ(read.pictures.size(), 1u);
        EXPECT_EQ(read.pictures[0], levels_of(halve_to_grey(mask)));
    }
}

TEST_F(PictureFiles, StreamGivesEveryImageInOrder) {
    // Kinds and sizes may change within a stream; white space may part them.
    Mask mask = checker_mask(3);
    std::string bytes = raw_pbm(mask) + netpbm_small(5, 255) + "\n\n" + netpbm_small(3, 65535) + raw_pbm(full_mask());
    Read read = read_bytes(bytes);
    ASSERT_EQ(read.last, 0) << read.reason;
    ASSERT_EQ(read.pictures.size(), 4u);
    EXPECT_EQ(read.pictures[0], levels_of(halve_to_grey(mask)));
    EXPECT_EQ(read.widths[1], SMALL_W);
    EXPECT_EQ(read.pictures[1][4], small_grey(4));
    EXPECT_NEAR(read.pictures[2][7], luma(small_colour(7)), 1e-3);
    EXPECT_EQ(read.pictures[3], levels_of(halve_to_grey(full_mask())));
}

TEST_F(PictureFiles, DamageNamesTheImageOfTheStream) {
    std::string good = netpbm_small(6, 255);
    size_t raster = SMALL_W * SMALL_H * 3;
    struct Case {
        std::string bytes;
        size_t pictures;
        const char* reason;
    };
    const Case cases[] = {
        {good + good + good.substr(0, good.size() - 5), 2, "image 2: PPM raster ends after 40 of 45 bytes"},
        {good + "P6\n5 3\n255\n", 1, "image 1: PPM raster ends after 0 of 45 bytes"},
        {good + "P7\n", 1, "image 1: does not begin with P1 to P6, as a PBM, PGM or PPM image does"},
        {good + good + "garbage", 2, "image 2: does not begin with P1 to P6, as a PBM, PGM or PPM image does"},
        {good + "P5 5 3 65535\n" + std::string(29, 'x'), 1, "image 1: PGM raster ends after 29 of 30 bytes"},
        // "P2\n5 3\n255\n0 37 74 1": the last sample cut short still reads as one.
        {netpbm_small(2, 255) + netpbm_small(2, 255).substr(0, 20), 1,
         "image 1: PGM raster ends or breaks off at sample 4 of 15"},
    };
    EXPECT_EQ(good.size() - raster, std::string("P6\n5 3\n255\n").size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        Read read = read_bytes(c.bytes);
        EXPECT_EQ(read.last, -1);
        EXPECT_EQ(read.pictures.size(), c.pictures);
        EXPECT_EQ(read.reason, c.reason);
    }
}

// What a source that begins no picture is said to be, where the video
// reader has had its look too.
const char NOT_READ[] = "not a picture or video flipbook reads: PNG, GIF, PBM, PGM, PPM, BMP, JPEG, TIFF, WebP or a "
                        "video file that libavformat reads";

TEST_F(PictureFiles, RejectsBrokenInput) {
    struct Case {
        std::string bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"", "empty: no picture in it"},
        {"P", NOT_READ},
        {"P7\n160 120\n", NOT_READ},
        {"\x89PNX\r\n\x1a\n", NOT_READ},
        {"P4\n160", "image 0: PBM header has no valid width and height"},
        {"P4\n160 x", "image 0: PBM header has no valid width and height"},
        {"P4\n160 0\n", "image 0: PBM header has no valid width and height"},
        {"P4\n99999999999 120\n", "image 0: PBM width is more than 16777216 pixels, the most flipbook reads"},
        {"P5\n16777217 1 255\n", "image 0: PGM width is more than 16777216 pixels, the most flipbook reads"},
        {"P6 1 16777217 255\n", "image 0: PPM height is more than 16777216 pixels, the most flipbook reads"},
        {"P4\n160 120", "image 0: PBM header does not end in white space"},
        {"P4\n160 120\n" + std::string(100, '\0'), "image 0: PBM raster ends after 100 of 2400 bytes"},
        {"P1 160 120 0 1 x", "image 0: PBM raster ends or breaks off at pixel 2 of 19200"},
        {"P1 160 120 0 1", "image 0: PBM raster ends or breaks off at pixel 2 of 19200"},
        {"P2 2 2 0\n", "image 0: PGM header has no valid maxval (1 to 65535)"},
        {"P3 2 2 65536\n", "image 0: PPM header has no valid maxval (1 to 65535)"},
        // No limit on the area: rows go through one at a time.
        {"P5 16777216 4096 255\n", "image 0: PGM raster ends after 0 of 68719476736 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 12));
        Read read = read_bytes(c.bytes);
        EXPECT_EQ(read.last, -1);
        EXPECT_TRUE(read.pictures.empty());
        EXPECT_EQ(read.reason, c.reason);
    }
}

TEST_F(PictureFiles, MaxvalsBetweenTheByteSizesScaleToTheirLevels) {
    // Plain and raw, grey and colour, one byte a sample (15) and two (1000):
    // each level is the sample's share of the maxval, kept as a fraction.
    const std::vector<int> grey_15 = {0, 1, 7, 8, 14, 15};
    const std::vector<int> grey_1000 = {0, 1, 499, 500, 999, 1000};
    const std::vector<int> rgb_15 = {15, 0, 0, 0, 15, 0, 0, 0, 15, 7, 8, 9, 15, 15, 15};
    const std::vector<int> rgb_1000 = {1000, 0, 0, 0, 1000, 0, 0, 0, 1000, 499, 500, 501, 1000, 1000, 1000};
    struct Case {
        int type;
        int maxval;
        const std::vector<int>& samples;
    };
    const Case cases[] = {
        {2, 15, grey_15}, {5, 15, grey_15}, {2, 1000, grey_1000}, {5, 1000, grey_1000},
        {3, 15, rgb_15},  {6, 15, rgb_15},  {3, 1000, rgb_1000},  {6, 1000, rgb_1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("P" + std::to_string(c.type) + " maxval " + std::to_string(c.maxval));
        bool colour = c.type == 3 || c.type == 6;
        size_t width = c.samples.size() / (colour ? 3 : 1);
        std::string bytes =
            "P" + std::to_string(c.type) + "\n" + std::to_string(width) + " 1\n" + std::to_string(c.maxval) + "\n";
        for (int sample : c.samples) {
            if (c.type == 2 || c.type == 3) bytes += std::to_string(sample) + " ";
            if (c.type >= 5 && c.maxval > 255) bytes += char(sample >> 8);
            if (c.type >= 5) bytes += char(sample & 255);
        }
        std::vector<double> expected;
        for (size_t x = 0; x < width; ++x) {
            double share = colour ? (0.2126 * c.samples[3 * x] + 0.7152 * c.samples[3 * x + 1] +
                                     0.0722 * c.samples[3 * x + 2]) / c.maxval
                                  : double(c.samples[x]) / c.maxval;
            expected.push_back(255 * share);
        }
        Read read = read_bytes(bytes);
        ASSERT_EQ(read.last, 0) << read.reason;
        ASSERT_EQ(read.pictures.size(), 1u);
        ASSERT_EQ(read.pictures[0].size(), width);
        for (size_t x = 0; x < width; ++x) EXPECT_NEAR(read.pictures[0][x], expected[x], 1e-4) << "pixel " << x;
    }
}

TEST_F(PictureFiles, SampleAboveTheMaxvalIsDamageNamedWithTheSample) {
    struct Case {
        std::string bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"P2 2 1 100\n200 0\n", "image 0: PGM sample 0 of 2 is 200, above the maxval 100"},
        {"P3 1 1 100\n0 200 0\n", "image 0: PPM sample 1 of 3 is 200, above the maxval 100"},
        {"P2 1 1 1\n2\n", "image 0: PGM sample 0 of 1 is 2, above the maxval 1"},
        {std::string("P5 2 1 100\n\x64\x65", 13), "image 0: PGM sample 1 of 2 is 101, above the maxval 100"},
        // The last sample of the second row.
        {"P6 2 2 100\n" + std::string(11, '\x64') + "\x65", "image 0: PPM sample 11 of 12 is 101, above the maxval 100"},
        {"P5 3 1 1000\n" + std::string("\x00\x00\x03\xe8\x03\xe9", 6),
         "image 0: PGM sample 2 of 3 is 1001, above the maxval 1000"},
        {"P6 1 1 65534\n" + std::string("\x00\x00\xff\xff\x00\x00", 6),
         "image 0: PPM sample 1 of 3 is 65535, above the maxval 65534"},
        {"P2 1 1 100 100\nP2 2 1 100\n100 101\n", "image 1: PGM sample 1 of 2 is 101, above the maxval 100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        Read read = read_bytes(c.bytes);
        EXPECT_EQ(read.last, -1);
        EXPECT_EQ(read.reason, c.reason);
    }
}

TEST_F(PictureFiles, UnreadableFileGivesTheSystemsReason) {
    EXPECT_EQ(read_path(dir + "/missing").reason, "No such file or directory");
    EXPECT_EQ(read_path(dir).reason, "Is a directory");
}

// ---------------------------------------------------------------- PNG

std::string png_bytes(const void* pixels, int width, int height, uint32_t format, int32_t stride,
                      const void* colormap = nullptr, uint32_t colormap_entries = 0) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = format;
    image.colormap_entries = colormap_entries;
    png_alloc_size_t size = 0;
    png_image_write_get_memory_size(image, size, 0, pixels, stride, colormap);
    std::string bytes(size, '\0');
    png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels, stride, colormap);
    bytes.resize(size);
    return bytes;
}

TEST_F(PictureFiles, ReadsGreyPngExactlyAtAnySize) {
    for (auto [width, height] : {std::pair{160, 120}, std::pair{161, 7}}) {
        Grey grey(size_t(width) * size_t(height));
        for (size_t i = 0; i < grey.size(); ++i) grey[i] = uint8_t(i * 7);
        Read read = read_bytes(png_bytes(grey.data(), width, height, PNG_FORMAT_GRAY, width));
        ASSERT_EQ(read.last, 0) << read.reason;
        ASSERT_EQ(read.pictures.size(), 1u);
        EXPECT_EQ(read.widths[0], width);
        EXPECT_EQ(read.heights[0], height);
        EXPECT_EQ(read.pictures[0], levels_of(grey));
    }
}

TEST_F(PictureFiles, ReducesOtherPngKindsToBrightness) {
    // Each kind holds one bright pixel at (5, 0) on a dark ground; what comes
    // back must be brighter than half there and darker than half elsewhere.
    std::vector<uint8_t> rgb(19200 * 3, 0);
    for (size_t i = 0; i < 19200; ++i) rgb[i * 3 + 2] = 255;  // pure blue is dark
    rgb[5 * 3 + 1] = 255;                                     // pure green is bright
    rgb[5 * 3 + 2] = 0;
    std::vector<uint16_t> deep(19200, 0x2000);
    deep[5] = 0xffff;
    std::vector<uint8_t> grey_alpha(19200 * 2, 255);  // white but transparent: composited onto black
    for (size_t i = 0; i < 19200; ++i) grey_alpha[i * 2 + 1] = 0;
    grey_alpha[5 * 2 + 1] = 255;
    std::vector<uint8_t> indices(19200, 1);
    indices[5] = 0;
    const uint8_t palette[2] = {230, 20};
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"colour", png_bytes(rgb.data(), 160, 120, PNG_FORMAT_RGB, 160 * 3)},
        {"16-bit linear grey", png_bytes(deep.data(), 160, 120, PNG_FORMAT_LINEAR_Y, 160)},
        {"grey with alpha", png_bytes(grey_alpha.data(), 160, 120, PNG_FORMAT_GA, 160 * 2)},
        {"palette", png_bytes(indices.data(), 160, 120, PNG_FORMAT_FLAG_COLORMAP, 160, palette, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Read read = read_bytes(c.bytes);
        ASSERT_EQ(read.last, 0) << read.reason;
        ASSERT_EQ(read.pictures.size(), 1u);
        for (size_t i = 0; i < read.pictures[0].size(); ++i)
            ASSERT_EQ(read.pictures[0][i] > 127, i == 5) << "pixel " << i << " grey " << read.pictures[0][i];
    }
}

TEST_F(PictureFiles, TransparencyShowsTheBackground) {
    // Grey 100 at alpha 0, 51, 255 over backgrounds 0 and 255.
    const uint8_t grey_alpha[6] = {100, 0, 100, 51, 100, 255};
    std::string png = png_bytes(grey_alpha, 3, 1, PNG_FORMAT_GA, 3 * 2);
    for (uint8_t background : {uint8_t(0), uint8_t(255)}) {
        SCOPED_TRACE(int(background));
        Read read = read_bytes(png, background);
        ASSERT_EQ(read.last, 0) << read.reason;
        EXPECT_EQ(read.pictures[0][0], background);
        EXPECT_NEAR(read.pictures[0][1], (100.0 * 51 + background * 204.0) / 255, 1e-3);
        EXPECT_EQ(read.pictures[0][2], 100);
    }
}

TEST_F(PictureFiles, DamagedPngNamesLibpngsReason) {
    Grey right(19200, 0);
    std::string good = png_bytes(right.data(), 160, 120, PNG_FORMAT_GRAY, 160);
    for (size_t cut : {size_t(8), size_t(30), good.size() - 20}) {
        SCOPED_TRACE(cut);
        Read read = read_bytes(good.substr(0, cut));
        EXPECT_EQ(read.last, -1);
        EXPECT_EQ(read.reason.rfind("PNG: ", 0), 0u) << read.reason;
    }
}

std::string be32(uint32_t value) {
    return std::string{char(value >> 24), char(value >> 16 & 255), char(value >> 8 & 255), char(value & 255)};
}

void append_written(png_structp png, png_bytep bytes, size_t size) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(bytes), size);
}

// One chunk as libpng writes it: its length, type, data and CRC.
std::string png_chunk(const char* type, const std::string& data) {
    std::string chunk;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_set_write_fn(png, &chunk, append_written, nullptr);
    png_write_chunk(png, reinterpret_cast<png_const_bytep>(type), reinterpret_cast<png_const_bytep>(data.data()),
                    data.size());
    png_destroy_write_struct(&png, nullptr);
    return chunk;
}

// A PNG's IHDR chunk ends this many bytes into it, behind the signature.
constexpr size_t PNG_HEADER_END = 8 + 25;

std::string with_chunk_behind_header(const std::string& png, const std::string& chunk) {
    return png.substr(0, PNG_HEADER_END) + chunk + png.substr(PNG_HEADER_END);
}

TEST_F(PictureFiles, AnimatedPngBeginningAFileIsAVideoAndRefusedElsewhere) {
    Grey grey(7 * 3);
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = uint8_t(i * 11);
    std::string png = png_bytes(grey.data(), 7, 3, PNG_FORMAT_GRAY, 7);
    // acTL: one frame, played for ever; fcTL: the frame is the default
    // image, the whole picture, shown for a tenth of a second.
    std::string two_bytes_of_tenths = std::string{'\0', 1, '\0', 10};
    std::string frame = be32(0) + be32(7) + be32(3) + be32(0) + be32(0) + two_bytes_of_tenths + std::string(2, '\0');
    // Right ahead of the image data, behind the chunks that describe the
    // whole picture (sRGB), as APNG wants them.
    size_t data = png.find("IDAT") - 4;
    std::string apng = png.substr(0, data) + png_chunk("acTL", be32(1) + be32(0)) + png_chunk("fcTL", frame) +
                       png.substr(data);
    const std::string refused = std::string("PNG: animated (APNG), and flipbook reads ") +
                                (pictures::READS_VIDEO_FILES ? "one as a video only from a file it begins"
                                                             : "still PNGs only") +
                                ": ffmpeg -i FILE -f image2pipe -c:v png - gives its frames as a stream of still ones";
    write_file(dir + "/in.png", apng);
    Read file = read_path(dir + "/in.png");
    if (pictures::READS_VIDEO_FILES) {
        ASSERT_EQ(file.last, 0) << file.reason;
        ASSERT_EQ(file.pictures.size(), 1u);
        EXPECT_EQ(file.pictures[0], levels_of(grey));
    } else {
        EXPECT_EQ(file.last, -1);
        EXPECT_TRUE(file.pictures.empty());
        EXPECT_EQ(file.reason, refused);
    }
    // libavformat's reader seeks, which a pipe cannot.
    Read piped = read_piped(apng, 0);
    EXPECT_EQ(piped.last, -1);
    EXPECT_TRUE(piped.pictures.empty());
    EXPECT_EQ(piped.reason, refused);
    Read behind = read_bytes(png + apng);
    EXPECT_EQ(behind.last, -1);
    EXPECT_EQ(behind.pictures.size(), 1u);
    EXPECT_EQ(behind.reason, "image 1: " + refused);
    // Other chunks libpng does not know are passed over.
    Read private_chunk = read_bytes(with_chunk_behind_header(png, png_chunk("prVt", "notes")));
    ASSERT_EQ(private_chunk.last, 0) << private_chunk.reason;
    ASSERT_EQ(private_chunk.pictures.size(), 1u);
    EXPECT_EQ(private_chunk.pictures[0], levels_of(grey));
}

// A grey PNG written a row at a time by libpng's writer, past its default
// bound of a million pixels a side: row y holds x % 251, but its first pixel
// y % 253. Empty when libpng fails.
std::string png_of_rows(int width, int height, bool interlaced = false) {
    std::string png;
    std::vector<uint8_t> row(static_cast<size_t>(width));
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(writer);
    if (setjmp(png_jmpbuf(writer))) {
        png_destroy_write_struct(&writer, &info);
        return "";
    }
    png_set_write_fn(writer, &png, append_written, nullptr);
    png_set_user_limits(writer, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_IHDR(writer, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_GRAY,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(writer, info);
    uint8_t* pixels = row.data();
    for (int x = 0; x < width; ++x) pixels[x] = uint8_t(x % 251);
    for (int pass = png_set_interlace_handling(writer); pass > 0; --pass)
        for (int y = 0; y < height; ++y) {
            pixels[0] = uint8_t(y % 253);
            png_write_row(writer, pixels);
        }
    png_write_end(writer, nullptr);
    png_destroy_write_struct(&writer, &info);
    return png;
}

TEST_F(PictureFiles, PngPastAMillionPixelsASideIsRead) {
    for (auto [width, height] : {std::pair{1, 1000001}, std::pair{1000001, 1}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        std::string png = png_of_rows(width, height);
        ASSERT_FALSE(png.empty());
        ASSERT_LT(png.size(), 100000u);
        Read read = read_bytes(png);
        ASSERT_EQ(read.last, 0) << read.reason;
        ASSERT_EQ(read.pictures.size(), 1u);
        EXPECT_EQ(read.widths[0], width);
        EXPECT_EQ(read.heights[0], height);
        const std::vector<float>& levels = read.pictures[0];
        EXPECT_EQ(levels.front(), 0);
        EXPECT_EQ(levels.back(), height > 1 ? float((height - 1) % 253) : float((width - 1) % 251));
    }
}

// The sizes of a source's pictures and how it ended, its rows counted but
// not kept: for pictures too large to keep in a test.
struct Sizes {
    std::vector<std::pair<int32_t, int32_t>> sizes;
    int32_t last;
    std::string reason;
};

Sizes read_sizes(const std::string& path) {
    Sizes read{{}, -1, ""};
    auto begin = [](void* context, int32_t width, int32_t height) {
        static_cast<Sizes*>(context)->sizes.emplace_back(width, height);
        return 0;
    };
    const pictures::PictureSink sink{&read, begin, [](void*, const float*) {}};
    pictures::PictureError error;
    pictures::SourceHandle source = pictures::open_source(path.c_str(), &error);
    if (source)
        while ((read.last = pictures::next_picture(*source, 0, sink, &error)) > 0) {
        }
    if (read.last < 0) read.reason = pictures::describe_error(error);
    return read;
}

std::string png_header(uint32_t width, uint32_t height, char depth, char colour) {
    return png_chunk("IHDR", be32(width) + be32(height) + depth + colour + std::string(3, '\0'));
}

TEST_F(PictureFiles, PicturesUpToTheLimitsAreReadAndOnePastThemRefused) {
    const int32_t side = 1 << 12;  // PICTURE_MAX_PIXELS is side × 2 side
    ASSERT_EQ(int64_t(side) * 2 * side, pictures::PICTURE_MAX_PIXELS);
    const std::vector<Rgb> colours = {{0, 0, 0}, {255, 255, 255}};
    int files = 0;
    auto gif_screen = [&](int width, int height) {
        std::string path = dir + "/" + std::to_string(files++) + ".gif";
        write_gif(path, width, height, colours, {{0, 0, 1, 1, DISPOSE_DO_NOT, -1, false, {1}}});
        return path;
    };
    auto png_file = [&](const std::string& bytes) {
        std::string path = dir + "/" + std::to_string(files++) + ".png";
        write_file(path, bytes);
        return path;
    };
    const int32_t wide = pictures::PNG_MAX_WIDTH;
    // A header that says 100 000 000 × 1, with no pixel behind it: refused
    // before its row is allocated.
    const std::string header_only = "\x89PNG\r\n\x1a\n" + png_header(100000000, 1, 16, 6) +
                                    png_chunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) +
                                    png_chunk("IEND", "");
    struct Case {
        const char* name;
        std::string path;
        int32_t width;
        int32_t height;
        std::string reason;  // empty: read
    };
    const Case cases[] = {
        {"interlaced PNG at the limit", png_file(png_of_rows(2 * side, side, true)), 2 * side, side, ""},
        {"interlaced PNG past it", png_file(png_of_rows(2 * side + 1, side, true)), 0, 0,
         "interlaced PNG is 8193 x 4096, more than the 33554432 pixels flipbook reads for one"},
        {"GIF screen at the limit", gif_screen(2 * side, side), 2 * side, side, ""},
        {"GIF screen past it", gif_screen(side, 2 * side + 1), 0, 0,
         "GIF screen is 4096 x 8193, more than the 33554432 pixels flipbook reads for one"},
        {"PNG at the widest", png_file(png_of_rows(wide, 2)), wide, 2, ""},
        {"PNG a pixel wider", png_file(png_of_rows(wide + 1, 2)), 0, 0,
         "PNG is 4194305 x 2, wider than the 4194304 pixels flipbook reads: each row is held whole"},
        {"PNG header far wider", png_file(header_only), 0, 0,
         "PNG is 100000000 x 1, wider than the 4194304 pixels flipbook reads: each row is held whole"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sizes read = read_sizes(c.path);
        EXPECT_EQ(read.reason, c.reason);
        EXPECT_EQ(read.last, c.reason.empty() ? 0 : -1);
        auto expected = c.reason.empty() ? std::vector{std::pair{c.width, c.height}} : std::vector<std::pair<int32_t, int32_t>>{};
        EXPECT_EQ(read.sizes, expected);
    }
}

TEST_F(PictureFiles, InvalidPngHeaderSaysWhyWithLibpngsWarning) {
    const std::string signature = "\x89PNG\r\n\x1a\n";
    struct Case {
        std::string header;
        const char* reason;
    };
    const Case cases[] = {
        {png_header(0, 1, 8, 0), "PNG: Invalid IHDR data (Image width is zero in IHDR)"},
        {png_header(1, 0, 8, 0), "PNG: Invalid IHDR data (Image height is zero in IHDR)"},
        {png_header(0, 0, 8, 0), "PNG: Invalid IHDR data (Image width is zero in IHDR; Image height is zero in IHDR)"},
        {png_header(4, 4, 3, 0), "PNG: Invalid IHDR data (Invalid bit depth in IHDR)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        Read read = read_bytes(signature + c.header + png_chunk("IEND", ""));
        EXPECT_EQ(read.last, -1);
        EXPECT_EQ(read.reason, c.reason);
    }
}

// ---------------------------------------------------------------- GIF

constexpr int GIF_W = 6;
constexpr int GIF_H = 5;
const std::vector<Rgb> GIF_COLOURS = {{0, 0, 0}, {255, 255, 255}, {100, 100, 100}, {255, 0, 0}};

// What a browser shows, worked out pixel by pixel on a screen of colour
// indices, -1 transparent: each frame drawn over what the one before left,
// its transparent index and any index past the colour table leaving the
// pixel as it was, and only where it lies on the screen; then its disposal:
// none keeps it, background clears its area to transparent, previous puts
// back the screen from before it.
std::vector<std::vector<double>> shown_frames(int width, int height, const std::vector<Rgb>& colours,
                                              const std::vector<GifFrame>& frames, double background) {
    std::vector<int> screen(size_t(width * height), -1);
    auto on_screen = [width, height](const GifFrame& f, int x, int y) {
        return f.left + x < width && f.top + y < height;
    };
    auto at = [width](const GifFrame& f, int x, int y) { return size_t((f.top + y) * width + f.left + x); };
    std::vector<std::vector<double>> shown;
    for (const GifFrame& f : frames) {
        std::vector<int> before = screen;
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) {
                int index = f.indices[size_t(y * f.width + x)];
                if (on_screen(f, x, y) && index != f.transparent && index < int(colours.size()))
                    screen[at(f, x, y)] = index;
            }
        std::vector<double> grey;
        for (int index : screen) grey.push_back(index < 0 ? background : luma(colours[size_t(index)]));
        shown.push_back(grey);
        if (f.disposal == DISPOSE_BACKGROUND)
            for (int y = 0; y < f.height; ++y)
                for (int x = 0; x < f.width; ++x)
                    if (on_screen(f, x, y)) screen[at(f, x, y)] = -1;
        if (f.disposal == DISPOSE_PREVIOUS) screen = before;
    }
    return shown;
}

std::vector<std::vector<double>> composed(const std::vector<GifFrame>& frames, double background) {
    return shown_frames(GIF_W, GIF_H, GIF_COLOURS, frames, background);
}

std::vector<uint8_t> pattern(int width, int height, const std::vector<uint8_t>& cycle) {
    std::vector<uint8_t> indices;
    for (int i = 0; i < width * height; ++i) indices.push_back(cycle[size_t(i) % cycle.size()]);
    return indices;
}

std::vector<GifFrame> disposal_frames() {
    return {
        // White with a transparent column of black's index 0: the first
        // screen shows the background through it.
        {0, 0, GIF_W, GIF_H, DISPOSE_DO_NOT, 0, false, pattern(GIF_W, GIF_H, {0, 1, 1, 1, 1, 1})},
        // Grey and red, one in three transparent, then cleared to transparent.
        {1, 1, 3, 3, DISPOSE_BACKGROUND, 1, false, pattern(3, 3, {2, 3, 1})},
        // Black over the cleared area, then put back as it was before.
        {2, 0, 3, 4, DISPOSE_PREVIOUS, -1, false, pattern(3, 4, {0, 2})},
        // Interlaced rows of every colour, with no transparency.
        {4, 0, 2, 5, DISPOSE_DO_NOT, -1, true, pattern(2, 5, {3, 0, 1, 2, 2, 1, 0})},
        // Nothing but transparency: the screen as the last frame left it.
        {0, 0, GIF_W, 2, DISPOSE_DO_NOT, 3, false, pattern(GIF_W, 2, {3})},
    };
}

TEST_F(PictureFiles, AnimatedGifGivesTheFramesABrowserShows) {
    std::string gif = dir + "/anim.gif";
    write_gif(gif, GIF_W, GIF_H, GIF_COLOURS, disposal_frames());
    for (uint8_t background : {uint8_t(0), uint8_t(200)}) {
        SCOPED_TRACE(int(background));
        std::vector<std::vector<double>> expected = composed(disposal_frames(), background);
        Read read = read_path(gif, background);
        ASSERT_EQ(read.last, 0) << read.reason;
        ASSERT_EQ(read.pictures.size(), expected.size());
        for (size_t f = 0; f < expected.size(); ++f) {
            EXPECT_EQ(read.widths[f], GIF_W);
            EXPECT_EQ(read.heights[f], GIF_H);
            for (size_t i = 0; i < expected[f].size(); ++i)
                EXPECT_NEAR(read.pictures[f][i], expected[f][i], 1e-3) << "frame " << f << " pixel " << i;
        }
    }
}

// A sink that takes changes: each picture rebuilt from the one before and
// the rows that come, and what was asked of it, in order: (0, height) for
// a begin, (top, rows) for a change.
struct Changes {
    int32_t width = 0;
    bool begun = false;  // the last call was begin
    std::vector<std::vector<float>> pictures;
    std::vector<std::pair<int32_t, int32_t>> asked;
    size_t next_row = 0;
};

pictures::PictureSink change_sink(Changes* changes) {
    auto begin = [](void* context, int32_t width, int32_t height) {
        auto* c = static_cast<Changes*>(context);
        c->width = width;
        c->pictures.emplace_back(size_t(width) * size_t(height), -1.0f);
        c->asked.emplace_back(0, height);
        c->begun = true;
        c->next_row = 0;
        return 0;
    };
    auto row = [](void* context, const float* grey) {
        auto* c = static_cast<Changes*>(context);
        std::copy(grey, grey + c->width, c->pictures.back().begin() + std::ptrdiff_t(c->next_row++ * size_t(c->width)));
    };
    auto change = [](void* context, int32_t top, int32_t rows) {
        auto* c = static_cast<Changes*>(context);
        if (!c->begun) {
            c->pictures.push_back(c->pictures.back());
            c->asked.emplace_back(top, rows);
        }
        EXPECT_TRUE(!c->begun || (top == 0 && size_t(rows) * size_t(c->width) == c->pictures.back().size()));
        c->begun = false;
        c->next_row = size_t(top);
        return 0;
    };
    return pictures::PictureSink{changes, begin, row, nullptr, nullptr, change};
}

TEST_F(PictureFiles, GifFrameComesToASinkThatKeepsTheScreenAsTheRowsItChanges) {
    std::string gif = dir + "/anim.gif";
    write_gif(gif, GIF_W, GIF_H, GIF_COLOURS, disposal_frames());
    // The first screen whole, then the rows each frame covers, with those
    // the frame before cleared (background) or put back (previous).
    const std::vector<std::pair<int32_t, int32_t>> asked = {{0, 5}, {1, 3}, {0, 4}, {0, 5}, {0, 2}};
    for (uint8_t background : {uint8_t(0), uint8_t(200)}) {
        SCOPED_TRACE(int(background));
        std::vector<std::vector<double>> expected = composed(disposal_frames(), background);
        pictures::PictureError error;
        pictures::SourceHandle source = pictures::open_source(gif.c_str(), &error);
        ASSERT_TRUE(source) << pictures::describe_error(error);
        Changes changes;
        const pictures::PictureSink sink = change_sink(&changes);
        int32_t got = 0;
        while ((got = pictures::next_picture(*source, background, sink, &error)) > 0) {
        }
        ASSERT_EQ(got, 0) << pictures::describe_error(error);
        EXPECT_EQ(changes.asked, asked);
        ASSERT_EQ(changes.pictures.size(), expected.size());
        for (size_t f = 0; f < expected.size(); ++f)
            for (size_t i = 0; i < expected[f].size(); ++i)
                EXPECT_NEAR(changes.pictures[f][i], expected[f][i], 1e-3) << "frame " << f << " pixel " << i;
    }
    // Over another background, a picture is given whole, as every row shows
    // a transparent pixel differently.
    pictures::PictureError error;
    pictures::SourceHandle source = pictures::open_source(gif.c_str(), &error);
    ASSERT_TRUE(source);
    Changes changes;
    const pictures::PictureSink sink = change_sink(&changes);
    for (uint8_t background : {uint8_t(0), uint8_t(0), uint8_t(200)})
        ASSERT_EQ(pictures::next_picture(*source, background, sink, &error), 1);
    EXPECT_EQ(changes.asked, (std::vector<std::pair<int32_t, int32_t>>{{0, 5}, {1, 3}, {0, 5}}));
    std::vector<double> third = composed(disposal_frames(), 200)[2];
    ASSERT_EQ(changes.pictures.back().size(), third.size());
    for (size_t i = 0; i < third.size(); ++i) EXPECT_NEAR(changes.pictures.back()[i], third[i], 1e-3) << "pixel " << i;
}

TEST_F(PictureFiles, CutGifNamesTheFrame) {
    std::string gif = dir + "/anim.gif";
    write_gif(gif, GIF_W, GIF_H, GIF_COLOURS, disposal_frames());
    std::string whole = read_file(gif);
    Read read = read_bytes(whole.substr(0, whole.size() - 12));
    EXPECT_EQ(read.last, -1);
    EXPECT_EQ(read.pictures.size(), 4u);
    EXPECT_EQ(read.reason.rfind("frame 4: GIF: ", 0), 0u) << read.reason;
    EXPECT_EQ(read_bytes("GIF89a\x06").reason.rfind("GIF: ", 0), 0u);
}

TEST_F(PictureFiles, GifsOneBehindAnotherEachStartOnTheirOwnScreen) {
    std::string gif = dir + "/anim.gif";
    write_gif(gif, GIF_W, GIF_H, GIF_COLOURS, disposal_frames());
    std::string whole = read_file(gif);
    Read read = read_bytes(whole + whole);
    std::vector<std::vector<double>> expected = composed(disposal_frames(), 0);
    ASSERT_EQ(read.last, 0) << read.reason;
    ASSERT_EQ(read.pictures.size(), 2 * expected.size());
    for (size_t f = 0; f < read.pictures.size(); ++f)
        for (size_t i = 0; i < expected[0].size(); ++i)
            ASSERT_NEAR(read.pictures[f][i], expected[f % expected.size()][i], 1e-3) << "frame " << f << " pixel " << i;
    // A damaged second GIF is named by its frame within the stream.
    Read cut = read_bytes(whole + whole.substr(0, whole.size() - 12));
    EXPECT_EQ(cut.pictures.size(), expected.size() + 4);
    EXPECT_EQ(cut.reason.rfind("frame 9: GIF: ", 0), 0u) << cut.reason;
}

// The GIF at path, said to have a screen of width × height: what the frames
// were written for is then cut off, or left bare.
std::string with_screen(const std::string& path, int width, int height) {
    std::string gif = read_file(path);
    gif[6] = char(width & 255);
    gif[7] = char(width >> 8);
    gif[8] = char(height & 255);
    gif[9] = char(height >> 8);
    return gif;
}

// Where frame n's image descriptor begins: behind its graphics control
// extension, which write_gif puts before every frame.
size_t frame_descriptor(const std::string& gif, int n) {
    size_t at = 0;
    for (int i = 0; i <= n; ++i) at = gif.find("\x21\xf9\x04", i == 0 ? 0 : at + 1);
    return at + 8;
}

TEST_F(PictureFiles, FramesReachingPastTheScreenShowWhatLiesOnIt) {
    // Written on a 10 × 9 screen, read on the 6 × 5 corner of it.
    const std::vector<GifFrame> frames = {
        // Past the right and the bottom.
        {0, 0, 10, 9, DISPOSE_DO_NOT, -1, false, pattern(10, 9, {1, 2, 3, 0, 2})},
        // Interlaced past both, its rows on the screen read before some below
        // it; cleared afterwards, where it showed.
        {3, 2, 7, 7, DISPOSE_BACKGROUND, 0, true, pattern(7, 7, {3, 1, 2, 0})},
        // Wholly below the screen, then wholly right of it: nothing shows.
        {0, 6, 4, 3, DISPOSE_DO_NOT, -1, false, pattern(4, 3, {3})},
        {7, 0, 2, 2, DISPOSE_DO_NOT, -1, true, pattern(2, 2, {3})},
        // Read in step behind the frames skipped.
        {1, 1, 2, 3, DISPOSE_PREVIOUS, -1, false, pattern(2, 3, {0, 3, 1})},
        {4, 3, 3, 3, DISPOSE_DO_NOT, -1, true, pattern(3, 3, {2, 1})},
    };
    write_gif(dir + "/big.gif", 10, 9, GIF_COLOURS, frames);
    std::string gif = with_screen(dir + "/big.gif", GIF_W, GIF_H);
    for (uint8_t background : {uint8_t(0), uint8_t(200)}) {
        SCOPED_TRACE(int(background));
        std::vector<std::vector<double>> expected = shown_frames(GIF_W, GIF_H, GIF_COLOURS, frames, background);
        Read read = read_bytes(gif, background);
        ASSERT_EQ(read.last, 0) << read.reason;
        ASSERT_EQ(read.pictures.size(), expected.size());
        for (size_t f = 0; f < expected.size(); ++f) {
            EXPECT_EQ(read.widths[f], GIF_W);
            EXPECT_EQ(read.heights[f], GIF_H);
            for (size_t i = 0; i < expected[f].size(); ++i)
                EXPECT_NEAR(read.pictures[f][i], expected[f][i], 1e-3) << "frame " << f << " pixel " << i;
        }
    }
}

TEST_F(PictureFiles, RowsBelowTheScreenAreNotDecoded) {
    // A frame said to be 60000 rows tall whose data ends after its 12th row:
    // on a screen 5 rows tall what shows of it is whole, and the frame
    // behind it is read; decoding on would fail where the data ends.
    const std::vector<GifFrame> frames = {
        {0, 0, 6, 12, DISPOSE_DO_NOT, -1, false, pattern(6, 12, {1, 2, 3})},
        {1, 1, 2, 2, DISPOSE_DO_NOT, -1, false, pattern(2, 2, {0})},
    };
    write_gif(dir + "/tall.gif", 6, 12, GIF_COLOURS, frames);
    for (int screen_height : {5, 12, 13}) {
        SCOPED_TRACE(screen_height);
        std::string gif = with_screen(dir + "/tall.gif", 6, screen_height);
        size_t descriptor = frame_descriptor(gif, 0);
        ASSERT_EQ(gif[descriptor], ',');
        gif[descriptor + 7] = char(60000 & 255);
        gif[descriptor + 8] = char(60000 >> 8);
        Read read = read_bytes(gif);
        if (screen_height <= 12) {
            ASSERT_EQ(read.last, 0) << read.reason;
            std::vector<std::vector<double>> expected = shown_frames(6, screen_height, GIF_COLOURS, frames, 0);
            ASSERT_EQ(read.pictures.size(), 2u);
            for (size_t f = 0; f < 2; ++f)
                for (size_t i = 0; i < expected[f].size(); ++i)
                    EXPECT_NEAR(read.pictures[f][i], expected[f][i], 1e-3) << "frame " << f << " pixel " << i;
        } else {
            EXPECT_EQ(read.last, -1);
            EXPECT_EQ(read.reason.rfind("frame 0: GIF: ", 0), 0u) << read.reason;
        }
    }
}

TEST_F(PictureFiles, IndexPastTheColourTableLeavesThePixelAsItWas) {
    std::vector<Rgb> eight = GIF_COLOURS;
    eight.insert(eight.end(), {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {200, 200, 0}});
    const std::vector<GifFrame> frames = {
        {0, 0, GIF_W, GIF_H, DISPOSE_DO_NOT, -1, false, pattern(GIF_W, GIF_H, {1, 5, 2, 7})},
        {0, 0, GIF_W, GIF_H, DISPOSE_DO_NOT, -1, false, pattern(GIF_W, GIF_H, {4, 3, 6, 0, 2})},
    };
    write_gif(dir + "/eight.gif", GIF_W, GIF_H, eight, frames);
    // The screen's table cut to its first four colours: indices 4 to 7, still
    // in the frames' data, have none.
    std::string gif = read_file(dir + "/eight.gif");
    constexpr size_t TABLE = 13;
    gif[10] = char((gif[10] & ~7) | 1);
    gif.erase(TABLE + 4 * 3, 4 * 3);
    for (uint8_t background : {uint8_t(0), uint8_t(200)}) {
        SCOPED_TRACE(int(background));
        std::vector<std::vector<double>> expected = shown_frames(GIF_W, GIF_H, GIF_COLOURS, frames, background);
        Read read = read_bytes(gif, background);
        ASSERT_EQ(read.last, 0) << read.reason;
        ASSERT_EQ(read.pictures.size(), 2u);
        for (size_t f = 0; f < 2; ++f)
            for (size_t i = 0; i < expected[f].size(); ++i)
                EXPECT_NEAR(read.pictures[f][i], expected[f][i], 1e-3) << "frame " << f << " pixel " << i;
    }
}

// ---------------------------------------------------------------- streams of kinds mixed

TEST_F(PictureFiles, StreamMayChangeKindsFromPictureToPicture) {
    Grey grey(5 * 4);
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = uint8_t(i * 13);
    std::string png = png_bytes(grey.data(), 5, 4, PNG_FORMAT_GRAY, 5);
    write_gif(dir + "/two.gif", GIF_W, GIF_H, GIF_COLOURS, disposal_frames());
    std::string gif = read_file(dir + "/two.gif");
    const std::vector<std::string> parts = {png, netpbm_small(6, 255), gif, "\n", netpbm_small(2, 65535), png,
                                            gif, netpbm_small(1, 255), png};
    std::string stream;
    std::vector<std::vector<float>> expected;
    for (const std::string& part : parts) {
        stream += part;
        if (part == "\n") continue;
        Read alone = read_bytes(part);
        ASSERT_EQ(alone.last, 0) << alone.reason;
        expected.insert(expected.end(), alone.pictures.begin(), alone.pictures.end());
    }
    Read read = read_bytes(stream);
    ASSERT_EQ(read.last, 0) << read.reason;
    EXPECT_EQ(read.pictures, expected);
}

TEST_F(PictureFiles, BytesBehindAPictureEndTheSourceUnlessAPictureHidesInThem) {
    Grey grey(4 * 3, 90);
    std::string png = png_bytes(grey.data(), 4, 3, PNG_FORMAT_GRAY, 4);
    std::string damaged = png;
    damaged[1] = 'Q';
    write_gif(dir + "/anim.gif", GIF_W, GIF_H, GIF_COLOURS, disposal_frames());
    std::string gif = read_file(dir + "/anim.gif");
    size_t frames = disposal_frames().size();
    const std::string hidden = "not a picture flipbook reads: PNG, GIF, PBM, PGM, PPM, BMP, JPEG, TIFF or WebP";
    struct Case {
        const char* name;
        std::string bytes;
        size_t pictures;
        std::string reason;  // empty: the source ends well
    };
    const Case cases[] = {
        {"text behind a PNG", png + "appended, not a picture", 1, ""},
        {"zeros behind a GIF", gif + std::string(100, '\0'), frames, ""},
        {"white space behind a PNG", png + "\n\n", 1, ""},
        {"a PNG whose signature is damaged, last", png + damaged, 1, "image 1: " + hidden},
        {"a PNG whose signature is damaged, then another", png + png + damaged + png, 2, "image 2: " + hidden},
        {"text, then a GIF", png + "text" + gif, 1, "image 1: " + hidden},
        {"text, then a PNG behind a GIF", gif + "text" + png, frames, "image " + std::to_string(frames) + ": " + hidden},
        {"a netpbm image behind text behind a netpbm one", netpbm_small(5, 255) + "text",
         1, "image 1: does not begin with P1 to P6, as a PBM, PGM or PPM image does"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Read read = read_bytes(c.bytes);
        EXPECT_EQ(read.last, c.reason.empty() ? 0 : -1);
        EXPECT_EQ(read.pictures.size(), c.pictures);
        EXPECT_EQ(read.reason, c.reason);
    }
}

TEST_F(PictureFiles, PictureHiddenBehindTextIsFoundAcrossReadBuffers) {
    // The bytes behind are searched a megabyte at a time: a GIF's signature
    // (all there is of that GIF) at and around the edge of the first is found.
    Grey grey(4 * 3, 90);
    std::string png = png_bytes(grey.data(), 4, 3, PNG_FORMAT_GRAY, 4);
    constexpr size_t BUFFER = size_t(1) << 20;
    for (size_t at : {BUFFER - 7, BUFFER - 6, BUFFER - 5, BUFFER - 3, BUFFER - 1, BUFFER, BUFFER + 1}) {
        SCOPED_TRACE(at);
        write_file(dir + "/in", png + std::string(at, 'x') + "GIF89a");
        Read read = read_path(dir + "/in");
        EXPECT_EQ(read.last, -1);
        EXPECT_EQ(read.reason, "image 1: not a picture flipbook reads: PNG, GIF, PBM, PGM, PPM, BMP, JPEG, TIFF or WebP");
    }
}

// ---------------------------------------------------------------- video

// How far a video's luma may be from the grey of the same frame converted
// by ffmpeg to RGB (libswscale) and weighed. Luma is exactly the BT.709
// luminance of the RGB the frame stands for, whatever its chroma: the
// weights cancel the colour difference terms, so neither chroma's siting
// nor its upsampling moves it. Where ffmpeg's RGB lies inside the cube the
// greys differ by rounding only: libswscale's fixed point and the PPM's
// whole levels, 2 at most in 8 bits; a little more on its dithered paths
// from 10 and 12 bits and on NV12 (2.5), most on 10-bit 4:2:0 colour (3).
// Where a channel sits at 0 or 255 the pipe's grey may have moved further:
// at the sharp colour edges of testsrc2 in 4:2:0, a pixel's own luma meets
// its neighbour's chroma, the colour they make lies outside the cube, and
// clipping it changes its luminance (by up to 13.6 levels measured on these
// clips, ffmpeg 5.1; 5.6 on the 64 x 48 clip of 8 bits).
constexpr float VIDEO_TOLERANCE = 2;
constexpr float VIDEO_COARSER_TOLERANCE = 2.5;
constexpr float VIDEO_DEEP_COLOUR_TOLERANCE = 3;
constexpr float VIDEO_CLIPPED_TOLERANCE = 14;

// Clips ffmpeg makes: a lavfi source, converted with BT.709's matrix (so
// that luma is the luminance import weighs RGB to) and encoded.
struct Clip {
    const char* name;
    const char* source;   // a lavfi graph, with %s for its size
    const char* size;
    std::string encoding; // ffmpeg's options for the file
    const char* file;
    const char* encoder;  // needed, or "" when every ffmpeg has it
    float tolerance = VIDEO_TOLERANCE;  // where the pipe's RGB lies inside the cube
    bool subsampled_colour = false;      // at its faces: up to VIDEO_CLIPPED_TOLERANCE, else tolerance
};

constexpr const char* TESTSRC = "testsrc2=size=%s:rate=25";
// testsrc2 rounds its size down to even: an odd one is scaled to.
constexpr const char* TESTSRC_ODD = "testsrc2=size=160x120:rate=25,scale=size=%s";
constexpr const char* RAMP = "nullsrc=size=%s:rate=25,format=gray,geq=lum='(X+Y*W)*255/(W*H)'";
constexpr const char* LIMITED_709 = "-vf scale=out_color_matrix=bt709:out_range=tv,format=%s -colorspace bt709 "
                                    "-color_range tv ";

struct VideoFiles : PictureFiles {
    // The clip made, 3 frames; false when ffmpeg failed.
    bool make_clip(const Clip& clip, const std::string& path, int frames = 3) const {
        char source[256];
        std::snprintf(source, sizeof source, clip.source, clip.size);
        std::string command = std::string("ffmpeg -y -loglevel error -f lavfi -i \"") + source + "\" -frames:v " +
                              std::to_string(frames) + " " + clip.encoding + " \"" + path + "\"";
        RunResult made = run_program("/bin/sh", {"-c", command});
        EXPECT_EQ(made.status, 0) << command << "\n" << made.err;
        return made.status == 0;
    }

    // The same video's frames as ffmpeg converts them to PPM for the pipe,
    // read back: input_options before the input, filters (ending in a
    // comma) before the conversion.
    Read through_ppm(const std::string& path, const std::string& input_options = "",
                     const std::string& filters = "") const {
        std::string ppm = dir + "/frames.ppm";
        // With the matrix the clips are made with: y4m and MJPEG do not keep it.
        std::string command = "ffmpeg -y -loglevel error " + input_options + " -i \"" + path + "\" -vf " + filters +
                              "scale=in_color_matrix=bt709,format=rgb24 -fps_mode passthrough -f image2pipe -c:v ppm \"" + ppm + "\"";
        RunResult made = run_program("/bin/sh", {"-c", command});
        EXPECT_EQ(made.status, 0) << made.err;
        return read_path(ppm);
    }
};

// The greatest differences of levels between two reads of the same
// pictures, b's read from the PPM stream at ppm: where its RGB lies inside
// the cube, and where a channel sits at 0 or 255.
struct Apart {
    float inside = 0;
    float at_faces = 0;
};

Apart greatest_apart(const Read& a, const Read& b, const std::string& ppm) {
    std::string frames = read_file(ppm);
    Apart apart;
    size_t at = 0;
    for (size_t i = 0; i < std::min(a.pictures.size(), b.pictures.size()); ++i) {
        int width = 0;
        int height = 0;
        int header = 0;
        EXPECT_EQ(std::sscanf(frames.c_str() + at, "P6 %d %d 255%n", &width, &height, &header), 2);
        at += size_t(header) + 1;
        EXPECT_EQ(size_t(width) * size_t(height), b.pictures[i].size());
        for (size_t p = 0; p < std::min(a.pictures[i].size(), b.pictures[i].size()) && at + 3 <= frames.size(); ++p, at += 3) {
            bool face = std::any_of(frames.begin() + ptrdiff_t(at), frames.begin() + ptrdiff_t(at + 3),
                                    [](char c) { return uint8_t(c) == 0 || uint8_t(c) == 255; });
            float& greatest = face ? apart.at_faces : apart.inside;
            greatest = std::max(greatest, std::abs(a.pictures[i][p] - b.pictures[i][p]));
        }
    }
    return apart;
}

std::string formatted(const char* pattern, const char* value) {
    char text[256];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

TEST_F(VideoFiles, LumaAgreesWithFfmpegsOwnConversionWithinTolerance) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed (make test installs it: tools/install-deps.sh)";
    std::string yuv420 = formatted(LIMITED_709, "yuv420p");
    std::string yuv444 = formatted(LIMITED_709, "yuv444p");
    std::string yuv420_10 = formatted(LIMITED_709, "yuv420p10le");
    std::string full = "-vf scale=out_color_matrix=bt709:out_range=pc,format=yuv420p -colorspace bt709 -color_range pc ";
    const std::vector<Clip> clips = {
        {"H.264 testsrc2", TESTSRC, "64x48", yuv420 + "-c:v libx264 -crf 0", "a.mp4", "libx264", VIDEO_TOLERANCE, true},
        {"H.264 ramp", RAMP, "64x48", yuv420 + "-c:v libx264 -crf 0", "b.mkv", "libx264"},
        {"H.264 full range", TESTSRC, "64x48", full + "-c:v libx264 -crf 0", "c.mp4", "libx264", VIDEO_TOLERANCE, true},
        {"H.264 4:4:4 odd size", TESTSRC_ODD, "161x121", yuv444 + "-c:v libx264 -crf 0", "d.mov", "libx264"},
        {"VP9 testsrc2", TESTSRC, "64x48", yuv420 + "-c:v libvpx-vp9 -lossless 1", "e.webm", "libvpx-vp9", VIDEO_TOLERANCE, true},
        {"VP9 ramp", RAMP, "64x48", yuv420 + "-c:v libvpx-vp9 -lossless 1", "f.webm", "libvpx-vp9"},
        {"MJPEG testsrc2 (full range)", TESTSRC, "64x48",
         "-vf scale=out_color_matrix=bt709:out_range=pc,format=yuvj420p -colorspace bt709 -c:v mjpeg -q:v 1",
         "g.avi", "", VIDEO_TOLERANCE, true},
        {"MJPEG ramp odd size", RAMP, "161x121",
         "-vf scale=out_color_matrix=bt709:out_range=pc,format=yuvj444p -colorspace bt709 -c:v mjpeg -q:v 1",
         "h.avi", ""},
        {"y4m 4:2:0 testsrc2", TESTSRC, "64x48", yuv420, "i.y4m", "", VIDEO_TOLERANCE, true},
        {"y4m 4:2:0 odd size", TESTSRC_ODD, "161x121", yuv420, "j.y4m", "", VIDEO_TOLERANCE, true},
        {"y4m 4:4:4 ramp", RAMP, "64x48", yuv444, "k.y4m", ""},
        {"y4m 10 bits testsrc2", TESTSRC, "64x48", yuv420_10 + "-strict -1", "l.y4m", "", VIDEO_DEEP_COLOUR_TOLERANCE, true},
        {"y4m 10 bits ramp", RAMP, "64x48", yuv420_10 + "-strict -1", "m.y4m", "", VIDEO_COARSER_TOLERANCE},
        {"y4m grey", RAMP, "64x48", "-pix_fmt gray -strict -1", "n.y4m", ""},
        {"raw RGB testsrc2", TESTSRC_ODD, "161x121", "-pix_fmt rgb24 -c:v rawvideo", "o.nut", ""},
        {"raw RGB 5-6-5 big-endian", TESTSRC_ODD, "161x121", "-pix_fmt rgb565be -c:v rawvideo", "t.nut", ""},
        {"raw NV12 ramp", RAMP, "64x48", formatted(LIMITED_709, "nv12") + "-c:v rawvideo", "p.nut", "", VIDEO_COARSER_TOLERANCE},
        {"raw 4:2:2 12 bits ramp", RAMP, "64x48", formatted(LIMITED_709, "yuv422p12le") + "-c:v rawvideo", "q.nut", "",
         VIDEO_COARSER_TOLERANCE},
        {"raw grey 10 bits big-endian ramp", RAMP, "161x121", "-pix_fmt gray10be -c:v rawvideo", "r.nut", "",
         VIDEO_COARSER_TOLERANCE},
        {"raw 4:4:4 limited, tagged full", RAMP, "64x48",
         "-vf scale=out_range=pc,format=yuv444p -color_range pc -c:v rawvideo", "s.nut", ""},
    };
    for (const Clip& clip : clips) {
        SCOPED_TRACE(clip.name);
        if (*clip.encoder && !have_encoder(clip.encoder)) continue;
        std::string path = dir + "/" + clip.file;
        if (!make_clip(clip, path)) continue;
        Read direct = read_path(path);
        Read piped = through_ppm(path);
        EXPECT_EQ(direct.last, 0) << direct.reason;
        ASSERT_EQ(direct.pictures.size(), 3u);
        EXPECT_EQ(direct.widths, piped.widths);
        EXPECT_EQ(direct.heights, piped.heights);
        EXPECT_EQ(direct.pictures.size(), piped.pictures.size());
        Apart apart = greatest_apart(direct, piped, dir + "/frames.ppm");
        EXPECT_LE(apart.inside, clip.tolerance);
        EXPECT_LE(apart.at_faces, clip.subsampled_colour ? VIDEO_CLIPPED_TOLERANCE : clip.tolerance);
    }
}

// A clip of variable frame rate: 25 frames a second for 12 frames, then
// gaps of 0.13 s, lossless (FFV1, 4:4:4) so that frames are told apart.
const Clip VFR_CLIP = {"variable frame rate", "testsrc2=size=%s:rate=25", "64x48",
                       "-vf \"setpts='if(lt(N,12),N*0.04,0.48+(N-12)*0.13)/TB',scale=out_color_matrix=bt709,"
                       "format=yuv444p\" -colorspace bt709 -fps_mode passthrough -c:v ffv1",
                       "vfr.mkv", ""};

TEST_F(VideoFiles, TimingTakesTheFramesFfmpegTakes) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed (make test installs it: tools/install-deps.sh)";
    std::string path = dir + "/vfr.mkv";
    ASSERT_TRUE(make_clip(VFR_CLIP, path, 30));
    struct Case {
        pictures::VideoTiming timing;
        std::string input_options;  // ffmpeg's for the same
        std::string filters;
        size_t pictures;
    };
    // 30 frames: 12 at 0 to 0.44 s, then every 0.13 s to 2.69 s, which
    // lasts 0.04 s: the end is 2.73 s.
    const std::vector<Case> cases = {
        {{}, "", "", 30},
        {{0, -1, 10}, "", "fps=10,", 27},
        {{0, -1, 4}, "", "fps=4,", 11},
        {{0, -1, 25}, "", "fps=25,", 68},
        {{0, -1, 30000.0 / 1001}, "", "fps=30000/1001,", 82},
        {{0.3, -1, 0}, "-ss 0.3", "", 22},
        {{0.3, 1.5, 7}, "-ss 0.3 -t 1.5", "fps=7,", 11},
        {{1, 0.5, 0}, "-ss 1 -t 0.5", "", 4},
        {{0, 0.2, 0}, "-t 0.2", "", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input_options + " " + c.filters);
        Read direct = read_path(path, 0, c.timing);
        Read piped = through_ppm(path, c.input_options, c.filters);
        EXPECT_EQ(direct.last, 0) << direct.reason;
        EXPECT_EQ(piped.pictures.size(), c.pictures);
        EXPECT_EQ(direct.pictures.size(), c.pictures);
        EXPECT_LE(greatest_difference(direct, piped), VIDEO_TOLERANCE);
    }
}

TEST_F(VideoFiles, FaultsNameTheFileTheStreamAndTheFrame) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed (make test installs it: tools/install-deps.sh)";
    std::string clip = dir + "/whole.mkv";
    ASSERT_TRUE(make_clip({"", TESTSRC, "64x48", "-c:v ffv1", "", ""}, clip, 50));
    std::string whole = read_file(clip);
    write_file(dir + "/cut.mkv", whole.substr(0, whole.size() / 2));
    RunResult audio = run_program("/bin/sh", {"-c", "ffmpeg -y -loglevel error -f lavfi -i sine=duration=0.2 \"" +
                                                        dir + "/audio.wav\""});
    ASSERT_EQ(audio.status, 0) << audio.err;
    Read cut = read_path(dir + "/cut.mkv");
    EXPECT_EQ(cut.last, -1);
    // Every frame up to the cut came, then the fault naming where it came.
    ASSERT_GT(cut.pictures.size(), 10u);
    EXPECT_LT(cut.pictures.size(), 50u);
    char expected[160];
    std::snprintf(expected, sizeof expected,
                  "frame %zu: video stream 0 ends at %.3f s of the 2.000 s its container states: the file is cut short",
                  cut.pictures.size(), double(cut.pictures.size()) / 25);
    EXPECT_EQ(cut.reason, expected);
    EXPECT_EQ(read_path(dir + "/audio.wav").reason, "no video stream in it");
    // Text is no video, whatever libavformat would guess from its name.
    write_file(dir + "/notes.txt", "not a picture\n");
    EXPECT_EQ(read_path(dir + "/notes.txt").reason, NOT_READ);
    // Damage at the start: a container libavformat knows that will not open.
    write_file(dir + "/head.mkv", whole.substr(0, 40));
    Read head = read_path(dir + "/head.mkv");
    EXPECT_EQ(head.last, -1);
    EXPECT_TRUE(head.reason.starts_with("video: ") || head.reason.starts_with("frame 0: video stream 0 ends"))
        << head.reason;
}

TEST_F(VideoFiles, SizeMayChangeFromFrameToFrame) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed (make test installs it: tools/install-deps.sh)";
    if (!have_encoder("libx264")) GTEST_SKIP() << "ffmpeg has no libx264";
    // Two raw H.264 streams one behind the other: the second's parameter
    // sets change the size.
    std::string yuv420 = formatted(LIMITED_709, "yuv420p") + "-c:v libx264 -f h264";
    ASSERT_TRUE(make_clip({"", TESTSRC, "64x48", yuv420, "", ""}, dir + "/a.h264", 2));
    ASSERT_TRUE(make_clip({"", RAMP, "34x26", yuv420, "", ""}, dir + "/b.h264", 2));
    write_file(dir + "/ab.h264", read_file(dir + "/a.h264") + read_file(dir + "/b.h264"));
    Read read = read_path(dir + "/ab.h264");
    EXPECT_EQ(read.last, 0) << read.reason;
    EXPECT_EQ(read.widths, (std::vector<int32_t>{64, 64, 34, 34}));
    EXPECT_EQ(read.heights, (std::vector<int32_t>{48, 48, 26, 26}));
}

// A part of a video and ffmpeg's filters that take the same part of its
// whole decoding, from its first frame.
struct Part {
    pictures::VideoTiming timing;
    std::string filters;
};

TEST_F(VideoFiles, PartIsTheOneOfTheWholeDecodingWhereverTheContainerSeeks) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed (make test installs it: tools/install-deps.sh)";
    // 2 s at 25 frames a second, 320 x 240: through a pipe, the frames from
    // 1 s on lie past what libavformat keeps of a stream it cannot seek in.
    // MPEG-TS and MPEG-PS begin their times at 1.4 s, from which they are
    // counted, as ffmpeg counts them; MPEG-TS joined to itself goes back
    // there half way, a discontinuity. In grey, so that ffmpeg's RGB of the
    // lossy codecs' colour is not clipped: a frame taken in place of
    // another differs far more than that.
    std::string yuv420 = formatted(LIMITED_709, "yuv420p");
    const char* grey = "testsrc2=size=%s:rate=25,format=gray";
    struct Container {
        Clip clip;
        bool joined;
    };
    const std::vector<Container> containers = {
        {{"MPEG-2 in MPEG-TS, a key frame every 12", grey, "320x240", yuv420 + "-c:v mpeg2video -g 12 -f mpegts",
          "a.ts", ""}, false},
        {{"MPEG-2 in MPEG-PS", grey, "320x240", yuv420 + "-c:v mpeg2video -g 12 -f vob", "b.mpg", ""}, false},
        {{"H.264 in MPEG-TS", grey, "320x240", yuv420 + "-c:v libx264 -g 12 -f mpegts", "c.ts", "libx264"}, false},
        {{"raw H.264, without time stamps", grey, "320x240", yuv420 + "-c:v libx264 -g 12 -f h264", "d.h264",
          "libx264"}, false},
        {{"FFV1 in NUT", grey, "320x240", "-c:v ffv1 -f nut", "e.nut", ""}, false},
        {{"FFV1 in Matroska", grey, "320x240", "-c:v ffv1", "f.mkv", ""}, false},
        {{"MPEG-TS joined to itself", grey, "320x240", yuv420 + "-c:v mpeg2video -g 12 -f mpegts", "g.ts", ""}, true},
    };
    const std::vector<Part> parts = {
        {{}, ""},
        {{1, 1, 0}, "trim=start=1:duration=1,"},
        {{1.5, -1, 0}, "trim=start=1.5,"},
        {{0, 2, 0}, "trim=duration=2,"},
        {{0, 3, 0}, "trim=duration=3,"},
        {{0.5, 1, 10}, "trim=start=0.5:duration=1,fps=10,"},
        {{0, -1, 10}, "fps=10,"},
    };
    for (const Container& c : containers) {
        SCOPED_TRACE(c.clip.name);
        if (*c.clip.encoder && !have_encoder(c.clip.encoder)) continue;
        std::string path = dir + "/" + c.clip.file;
        if (!make_clip(c.clip, path, 50)) continue;
        if (c.joined) write_file(path, read_file(path) + read_file(path));
        std::string bytes = read_file(path);
        for (const Part& part : parts) {
            SCOPED_TRACE(part.filters);
            Read direct = read_path(path, 0, part.timing);
            Read piped = read_piped(bytes, 0, part.timing);
            Read whole = through_ppm(path, "", part.filters);
            EXPECT_EQ(direct.last, 0) << direct.reason;
            EXPECT_EQ(piped.last, 0) << piped.reason;
            ASSERT_FALSE(whole.pictures.empty());
            EXPECT_EQ(direct.pictures.size(), whole.pictures.size());
            EXPECT_EQ(piped.pictures, direct.pictures);
            EXPECT_LE(greatest_difference(direct, whole), VIDEO_TOLERANCE);
        }
    }
}

TEST_F(VideoFiles, WholeVideoIsJudgedByItsStreamsOwnLength) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed (make test installs it: tools/install-deps.sh)";
    struct Made {
        const char* name;
        std::string inputs_and_encoding;
        const char* file;
        const char* encoder;
    };
    const std::string video = "-f lavfi -i testsrc2=size=64x48:rate=25:duration=2 ";
    const std::string audio_on_past_it = video + "-f lavfi -i sine=duration=2.5 ";
    const std::vector<Made> files = {
        {"MP4, audio running on past the video", audio_on_past_it + "-c:v mpeg4 -c:a aac", "a.mp4", ""},
        {"Matroska, the same", audio_on_past_it + "-c:v ffv1 -c:a flac", "b.mkv", ""},
        {"NUT, the same", audio_on_past_it + "-c:v ffv1 -c:a pcm_s16le", "c.nut", ""},
        {"MPEG-TS, the same", audio_on_past_it + "-c:v mpeg2video -c:a mp2", "d.ts", ""},
        {"MP4 beginning at 10 s", video + "-c:v mpeg4 -output_ts_offset 10", "e.mp4", ""},
        {"Matroska beginning at 10 s", video + "-c:v ffv1 -output_ts_offset 10", "f.mkv", ""},
        {"NUT beginning at 10 s", video + "-c:v ffv1 -output_ts_offset 10", "g.nut", ""},
        {"MP3 whose only picture is its cover",
         "-f lavfi -i sine=duration=2.5 -f lavfi -i testsrc2=size=64x48:duration=0.04 -map 0 -map 1 -c:a libmp3lame "
         "-c:v png -disposition:v attached_pic -id3v2_version 3",
         "h.mp3", "libmp3lame"},
    };
    for (const Made& made : files) {
        SCOPED_TRACE(made.name);
        if (*made.encoder && !have_encoder(made.encoder)) continue;
        std::string path = dir + "/" + made.file;
        RunResult run = run_program("/bin/sh", {"-c", "ffmpeg -y -loglevel error " + made.inputs_and_encoding + " \"$0\"", path});
        ASSERT_EQ(run.status, 0) << run.err;
        Read read = read_path(path);
        EXPECT_EQ(read.last, 0) << read.reason;
        ASSERT_FALSE(read.pictures.empty());
        EXPECT_EQ(read.pictures.size(), through_ppm(path).pictures.size());
    }
    // An AVI cut in half: its header still counts the 100 frames, 4 s.
    ASSERT_TRUE(make_clip({"", TESTSRC, "64x48", "-c:v mpeg4", "", ""}, dir + "/whole.avi", 100));
    std::string whole = read_file(dir + "/whole.avi");
    write_file(dir + "/cut.avi", whole.substr(0, whole.size() / 2));
    Read cut = read_path(dir + "/cut.avi");
    EXPECT_EQ(cut.last, -1);
    ASSERT_GT(cut.pictures.size(), 10u);
    char expected[160];
    std::snprintf(expected, sizeof expected,
                  "frame %zu: video stream 0 ends at %.3f s of the 4.000 s its container states: the file is cut short",
                  cut.pictures.size(), double(cut.pictures.size()) / 25);
    EXPECT_EQ(cut.reason, expected);
}

TEST_F(VideoFiles, FirstVideoStreamIsTakenWhicheverTheFileFlagsItsDefault) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed (make test installs it: tools/install-deps.sh)";
    std::string path = dir + "/two.mkv";
    RunResult made = run_program(
        "/bin/sh", {"-c",
                    "ffmpeg -y -loglevel error -f lavfi -i testsrc2=size=64x48:rate=25 -f lavfi -i "
                    "testsrc2=size=32x24:rate=25 -frames:v 10 -map 0 -map 1 -c:v ffv1 -disposition:v:0 0 "
                    "-disposition:v:1 default \"$0\"",
                    path});
    ASSERT_EQ(made.status, 0) << made.err;
    Read read = read_path(path);
    EXPECT_EQ(read.last, 0) << read.reason;
    EXPECT_EQ(read.widths, std::vector<int32_t>(10, 64));
}

uint32_t le32_at(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 4; i-- > 0;) value = value << 8 | uint8_t(bytes[at + i]);
    return value;
}

void put_le(std::string& bytes, size_t at, uint64_t value, size_t size) {
    for (size_t i = 0; i < size; ++i) bytes[at + i] = char(value >> (8 * i));
}

TEST_F(VideoFiles, PicturesPastAPageFilesCountAreRefusedBeforeTheFirst) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed (make test installs it: tools/install-deps.sh)";
    std::string path = dir + "/clip.mkv";
    ASSERT_TRUE(make_clip({"", TESTSRC, "64x48", "-c:v ffv1", "", ""}, path, 50));  // 2 s
    const double most = double(pictures::VIDEO_MAX_PICTURES);
    struct Case {
        pictures::VideoTiming timing;
        std::string reason;  // empty: opened, its first picture given
    };
    const std::vector<Case> cases = {
        {{0, 1, most}, ""},
        {{0, 1, most + 1},
         "video stream 0: 1.000 s at 2147483648 pictures a second are more than the 2147483647 pictures a page file holds"},
        {{0, -1, 2e9},
         "video stream 0: 2.000 s at 2000000000 pictures a second are more than the 2147483647 pictures a page file holds"},
        {{1.5, -1, 5e9},
         "video stream 0: 0.500 s at 5000000000 pictures a second are more than the 2147483647 pictures a page file holds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timing.fps);
        pictures::PictureError error;
        pictures::SourceHandle source = pictures::open_source(path.c_str(), &error, c.timing);
        EXPECT_EQ(pictures::describe_error(error), c.reason.empty() ? "no error" : c.reason);
        ASSERT_EQ(source != nullptr, c.reason.empty());
        if (!source) continue;
        Read read;
        EXPECT_EQ(read_next(*source, 0, &read, &error), 1);
    }
    if (!have_encoder("libvpx")) return;
    // Two frames in IVF: a 32-byte header, whose bytes 16 to 23 are the time
    // base's denominator and numerator and 24 to 27 the stream's length in
    // it, then each frame behind its size and its 8-byte time stamp.
    ASSERT_TRUE(make_clip({"", TESTSRC, "64x48", "-c:v libvpx -f ivf", "", ""}, dir + "/whole.ivf", 2));
    std::string ivf = read_file(dir + "/whole.ivf");
    const double GAP_SECONDS = 1e11;
    put_le(ivf, 32 + 12 + le32_at(ivf, 32) + 4, uint64_t(GAP_SECONDS * le32_at(ivf, 16) / le32_at(ivf, 20)), 8);
    write_file(dir + "/gap.ivf", ivf);
    put_le(ivf, 24, 0, 4);
    write_file(dir + "/unstated.ivf", ivf);
    // A gap far past the length the stream states is a discontinuity: the
    // frames come as they would without it.
    for (const pictures::VideoTiming& timing : {pictures::VideoTiming{}, pictures::VideoTiming{0, -1, 25}}) {
        SCOPED_TRACE(timing.fps);
        Read gap = read_path(dir + "/gap.ivf", 0, timing);
        EXPECT_EQ(gap.last, 0) << gap.reason;
        EXPECT_EQ(gap.pictures, read_path(dir + "/whole.ivf", 0, timing).pictures);
    }
    // Where it states none, the ticks across the gap are refused.
    Read unstated = read_path(dir + "/unstated.ivf", 0, {0, -1, 25});
    EXPECT_EQ(unstated.reason, "video stream 0: 100000000000.000 s at 25 pictures a second are more than the "
                               "2147483647 pictures a page file holds");
    EXPECT_TRUE(unstated.pictures.empty());
}

// The share of a video's part done as a reader sees it: after each picture,
// and as the frames before the part are dropped.
struct Shares {
    const pictures::PictureSource* source = nullptr;
    std::vector<double> given;
    std::vector<double> dropping;
};

Shares shares_of(const std::string& name, const pictures::VideoTiming& timing) {
    Shares shares;
    pictures::PictureError error;
    pictures::SourceHandle source = pictures::open_source(name.c_str(), &error, timing);
    EXPECT_TRUE(source) << pictures::describe_error(error);
    if (!source) return shares;
    shares.source = source.get();
    pictures::PictureSink sink{&shares, [](void*, int32_t, int32_t) { return 0; }, [](void*, const float*) {}};
    sink.progress = [](void* context) {
        auto* watched = static_cast<Shares*>(context);
        watched->dropping.push_back(pictures::share_done(*watched->source));
    };
    int32_t got = 0;
    while ((got = pictures::next_picture(*source, 0, sink, &error)) > 0) shares.given.push_back(pictures::share_done(*source));
    EXPECT_EQ(got, 0) << pictures::describe_error(error);
    return shares;
}

TEST_F(VideoFiles, ShareDoneIsWholeAtThePartsEndAndMovesAsFramesBeforeItAreDropped) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed (make test installs it: tools/install-deps.sh)";
    // Matroska states the stream's length ahead of its frames, so that a
    // pipe knows it too.
    std::string path = dir + "/clip.mkv";
    ASSERT_TRUE(make_clip({"", TESTSRC, "64x48", "-c:v ffv1", "", ""}, path, 50));  // 2 s
    const pictures::VideoTiming from_one{1, -1, 0};
    for (const pictures::VideoTiming& timing : {pictures::VideoTiming{}, from_one, pictures::VideoTiming{0, 1, 7}}) {
        SCOPED_TRACE(timing.start);
        Shares shares = shares_of(path, timing);
        ASSERT_FALSE(shares.given.empty());
        EXPECT_TRUE(std::is_sorted(shares.given.begin(), shares.given.end()));
        EXPECT_LT(shares.given.front(), 0.5);
        EXPECT_EQ(shares.given.back(), 1) << testing::PrintToString(shares.given);
    }
    // Through a pipe every frame before start is decoded: the share counts
    // them, from the file's first time to the part's end.
    FILE* cat = popen(("cat \"" + path + "\"").c_str(), "r");
    ASSERT_NE(cat, nullptr);
    Shares piped = shares_of("/proc/self/fd/" + std::to_string(fileno(cat)), from_one);
    pclose(cat);
    ASSERT_EQ(piped.dropping.size(), 25u);
    EXPECT_TRUE(std::is_sorted(piped.dropping.begin(), piped.dropping.end()));
    EXPECT_DOUBLE_EQ(piped.dropping.back(), 0.5);
    EXPECT_EQ(piped.given.back(), 1);
}

}  // namespace

