// PNG, PBM and GIF coding and the whole-file helpers.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <png.h>

#include "image_codecs.h"
#include "test_support.h"

namespace {

using flipbook::ByteBuffer;

struct CodecFiles : testing::Test {
    std::string dir;
    void SetUp() override {
        dir = make_temp_directory();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { remove_tree(dir); }
};

struct Decoded {
    int32_t result;
    Grey grey;
    int32_t width;
    int32_t height;
    std::string reason;
};

// Decodes from a block of exactly the image's size, so that AddressSanitizer
// sees any read past its end.
Decoded decode(const std::string& bytes, int32_t width = 160, int32_t height = 120) {
    std::vector<uint8_t> exact(bytes.begin(), bytes.end());
    Decoded d{0, Grey(size_t(width) * size_t(height), 77), -1, -1, ""};
    char reason[flipbook::CODEC_REASON_SIZE] = "";
    d.result = flipbook::decode_image(exact.data(), exact.size(), width, height, d.grey.data(), &d.width, &d.height,
                                      reason);
    d.reason = reason;
    return d;
}

std::string to_string(const ByteBuffer& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.data), buffer.size);
}

// ---------------------------------------------------------------- PBM

TEST(DecodeImage, ReadsPbmVariants) {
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
        {"first of a stream", raw_pbm(mask) + raw_pbm(full_mask())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d = decode(c.bytes);
        ASSERT_EQ(d.result, 0) << d.reason;
        EXPECT_EQ(d.grey, halve_to_grey(mask));
    }
}

TEST(DecodeImage, ReportsPbmOfAnotherSize) {
    struct Case {
        std::string bytes;
        int32_t width;
        int32_t height;
    };
    const Case cases[] = {
        {"P4\n161 120\n" + std::string(21 * 120, '\0'), 161, 120},
        {"P1\n2 2\n0 1\n1 0\n", 2, 2},
        {"P4 160 0\n", 160, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 12));
        Decoded d = decode(c.bytes);
        EXPECT_EQ(d.result, flipbook::IMAGE_WRONG_SIZE);
        EXPECT_EQ(d.width, c.width);
        EXPECT_EQ(d.height, c.height);
        EXPECT_EQ(d.grey, Grey(19200, 77)) << "pixels are left alone";
    }
}

TEST(DecodeImage, RejectsBrokenInput) {
    struct Case {
        std::string bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"", "not a PNG or PBM image"},
        {"P", "not a PNG or PBM image"},
        {"P5\n160 120\n255\n", "not a PNG or PBM image"},
        {"GIF89a", "not a PNG or PBM image"},
        {"P4\n160", "PBM header has no valid width and height"},
        {"P4\n160 x", "PBM header has no valid width and height"},
        {"P4\n99999999999 120\n", "PBM header has no valid width and height"},
        {"P4\n160 120", "PBM header does not end in white space"},
        {"P4\n160 120\n" + std::string(100, '\0'), "PBM raster ends after 100 of 2400 bytes"},
        {"P1 160 120 0 1 x", "PBM raster ends or breaks off at pixel 2 of 19200"},
        {"P1 160 120 0 1", "PBM raster ends or breaks off at pixel 2 of 19200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 12));
        Decoded d = decode(c.bytes);
        EXPECT_EQ(d.result, flipbook::IMAGE_UNREADABLE);
        EXPECT_EQ(d.reason, c.reason);
    }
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

TEST(DecodeImage, ReadsGreyPngExactly) {
    Grey grey(19200);
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = uint8_t(i * 7);
    Decoded d = decode(png_bytes(grey.data(), 160, 120, PNG_FORMAT_GRAY, 160));
    ASSERT_EQ(d.result, 0) << d.reason;
    EXPECT_EQ(d.grey, grey);
}

TEST(DecodeImage, ReducesOtherPngKindsToBrightness) {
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
        Decoded d = decode(c.bytes);
        ASSERT_EQ(d.result, 0) << d.reason;
        for (size_t i = 0; i < d.grey.size(); ++i)
            ASSERT_EQ(d.grey[i] > 127, i == 5) << "pixel " << i << " grey " << int(d.grey[i]);
    }
}

TEST(DecodeImage, ReportsPngOfAnotherSizeAndDamagedPng) {
    Grey grey(161 * 120, 0);
    std::string png = png_bytes(grey.data(), 161, 120, PNG_FORMAT_GRAY, 161);
    Decoded wrong = decode(png);
    EXPECT_EQ(wrong.result, flipbook::IMAGE_WRONG_SIZE);
    EXPECT_EQ(wrong.width, 161);
    EXPECT_EQ(wrong.height, 120);

    Grey right(19200, 0);
    std::string good = png_bytes(right.data(), 160, 120, PNG_FORMAT_GRAY, 160);
    for (size_t cut : {size_t(8), size_t(30), good.size() - 20}) {
        SCOPED_TRACE(cut);
        Decoded d = decode(good.substr(0, cut));
        EXPECT_EQ(d.result, flipbook::IMAGE_UNREADABLE);
        EXPECT_EQ(d.reason.rfind("PNG: ", 0), 0u) << d.reason;
    }
}

TEST(EncodePng, PacksFewGreyLevelsIntoPalette) {
    struct Case {
        const char* name;
        std::vector<uint8_t> levels;
        int bit_depth;
        int colour_type;  // 0 grey, 3 palette
    };
    std::vector<uint8_t> all_levels(256);
    for (int i = 0; i < 256; ++i) all_levels[size_t(i)] = uint8_t(i);
    const Case cases[] = {
        {"frame", {0, 255}, 1, 3},
        {"one level", {255}, 1, 3},
        {"contact sheet", {128, 0, 255}, 2, 3},
        {"sixteen levels", std::vector<uint8_t>(all_levels.begin(), all_levels.begin() + 16), 4, 3},
        {"seventeen levels", std::vector<uint8_t>(all_levels.begin(), all_levels.begin() + 17), 8, 0},
        {"all levels", all_levels, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Grey grey(320 * 240);
        for (size_t i = 0; i < grey.size(); ++i) grey[i] = c.levels[(i * 31 + i / 320) % c.levels.size()];
        ByteBuffer out{};
        ASSERT_EQ(flipbook::encode_png(grey.data(), 320, 240, &out), 0);
        std::string png = to_string(out);
        flipbook::free_buffer(&out);
        ASSERT_GT(png.size(), 26u);
        EXPECT_EQ(png.substr(12, 4), "IHDR");
        EXPECT_EQ(int(uint8_t(png[24])), c.bit_depth);
        EXPECT_EQ(int(uint8_t(png[25])), c.colour_type);
        Grey back;
        int width = 0;
        int height = 0;
        ASSERT_TRUE(read_png_as_grey(png, &back, &width, &height));
        EXPECT_EQ(width, 320);
        EXPECT_EQ(height, 240);
        EXPECT_EQ(back, grey);
    }
}

TEST(EncodePng, WritesUpToTheRowLimitAndNoMore) {
    // One pixel wide, so that the tallest image stays small: the bottom pixel
    // set apart to show that every row arrived.
    Grey tallest(size_t(flipbook::PNG_MAX_HEIGHT), 0);
    tallest.back() = 255;
    ByteBuffer out{};
    ASSERT_EQ(flipbook::encode_png(tallest.data(), 1, flipbook::PNG_MAX_HEIGHT, &out), 0);
    Grey back;
    int width = 0;
    int height = 0;
    ASSERT_TRUE(read_png_as_grey(to_string(out), &back, &width, &height));
    flipbook::free_buffer(&out);
    EXPECT_EQ(width, 1);
    EXPECT_EQ(height, flipbook::PNG_MAX_HEIGHT);
    EXPECT_EQ(back, tallest);

    Grey taller(size_t(flipbook::PNG_MAX_HEIGHT) + 1, 0);
    EXPECT_EQ(flipbook::encode_png(taller.data(), 1, flipbook::PNG_MAX_HEIGHT + 1, &out), -1);
    EXPECT_EQ(out.size, 0u);
    flipbook::free_buffer(&out);
}

// ---------------------------------------------------------------- PBM out

TEST(AppendPbm, WritesRawImagesBackToBack) {
    // 10 × 2: row 0 dark at x = 0 and 9, row 1 dark from x = 1 to 8. Dark is
    // below 128.
    const uint8_t grey[20] = {0,   255, 128, 200, 255, 255, 255, 255, 255, 127,
                              255, 0,   0,   0,   0,   0,   0,   0,   0,   255};
    ByteBuffer out{};
    ASSERT_EQ(flipbook::append_pbm(grey, 10, 2, &out), 0);
    ASSERT_EQ(flipbook::append_pbm(grey, 10, 2, &out), 0);
    std::string one = std::string("P4\n10 2\n") + "\x80\x40" + "\x7f\x80";
    EXPECT_EQ(to_string(out), one + one);
    flipbook::free_buffer(&out);
}

// ---------------------------------------------------------------- GIF

TEST(GifFrameDelay, AveragesOutAtTheFrameRate) {
    struct Case {
        double fps;
        std::vector<int32_t> delays;
    };
    const Case cases[] = {
        {30, {3, 4, 3, 3, 4, 3}}, {20, {5, 5, 5, 5, 5, 5}},       {50, {2, 2, 2, 2, 2, 2}},
        {7, {14, 15, 14, 14, 14, 15}}, {0.1, {1000, 1000, 1000, 1000, 1000, 1000}}, {45, {2, 2, 3, 2, 2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fps);
        std::vector<int32_t> delays;
        for (int32_t i = 0; i < int32_t(c.delays.size()); ++i) delays.push_back(flipbook::gif_frame_delay(i, c.fps));
        EXPECT_EQ(delays, c.delays);
    }
}

TEST_F(CodecFiles, GifStreamWritesLoopingTwoColourFrames) {
    Grey first(8 * 4, 255);
    first[3] = 0;
    Grey second(8 * 4, 0);
    second[31] = 200;
    ByteBuffer out{};
    flipbook::GifStream stream;
    ASSERT_EQ(flipbook::gif_begin(&stream, &out, 8, 4, 25), 0);
    ASSERT_EQ(flipbook::gif_add_frame(&stream, first.data()), 0);
    ASSERT_EQ(flipbook::gif_add_frame(&stream, second.data()), 0);
    ASSERT_EQ(flipbook::gif_end(&stream), 0);
    std::string path = dir + "/two.gif";
    write_file(path, to_string(out));
    flipbook::free_buffer(&out);

    DecodedGif gif = decode_gif(path);
    ASSERT_TRUE(gif.ok);
    EXPECT_EQ(gif.width, 8);
    EXPECT_EQ(gif.height, 4);
    EXPECT_TRUE(gif.loops);
    ASSERT_EQ(gif.frames.size(), 2u);
    EXPECT_EQ(gif.frames[0], first);
    Grey second_shown(8 * 4, 0);
    second_shown[31] = 255;
    EXPECT_EQ(gif.frames[1], second_shown);
    EXPECT_EQ(gif.delays, (std::vector<int>{4, 4}));
}

// ---------------------------------------------------------------- files

TEST_F(CodecFiles, ReadsBackWhatWasWritten) {
    std::string path = dir + "/data";
    std::string bytes(200000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 131 >> 3);
    write_file(path, "old contents");
    ASSERT_EQ(flipbook::write_file_replacing(path.c_str(), reinterpret_cast<const uint8_t*>(bytes.data()),
                                             bytes.size()),
              0);
    ByteBuffer in{};
    ASSERT_EQ(flipbook::read_whole_file(path.c_str(), &in), 0);
    EXPECT_EQ(to_string(in), bytes);
    flipbook::free_buffer(&in);
    // No temporary file is left beside it.
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) entries += entry.is_regular_file();
    EXPECT_EQ(entries, 1);
}

TEST_F(CodecFiles, ReportsFailuresByErrno) {
    ByteBuffer in{};
    errno = 0;
    EXPECT_EQ(flipbook::read_whole_file((dir + "/missing").c_str(), &in), -1);
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_EQ(flipbook::read_whole_file(dir.c_str(), &in), -1);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(in.data, nullptr);
    const uint8_t byte = 1;
    errno = 0;
    EXPECT_EQ(flipbook::write_file_replacing((dir + "/no/such/dir").c_str(), &byte, 1), -1);
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
