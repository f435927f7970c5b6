// PNG, PBM and GIF writing and the whole-file helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <png.h>

#include "image_codecs.h"
#include "test_support.h"

namespace {

using flipbook::ByteBuffer;

// Checks the PNG, PBM and GIF encoders by writing small grey images and reading the result back,
// either with a decoder or byte by byte. Encoders fill a ByteBuffer that the test releases with
// free_buffer; to_string copies it first where the bytes are needed afterwards. The GIF test must
// call gif_begin, gif_add_frame and gif_end in that order before it uses the buffer, and it goes
// through a file in the fixture's temporary directory, since decode_gif takes a path.
struct CodecFiles : testing::Test {
    std::string dir;
    void SetUp() override {
        dir = make_temp_directory();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { remove_tree(dir); }
};

// Passes the size explicitly because encoded images contain zero bytes, which would end a C string
// early. The result is a copy, so it outlives free_buffer.
std::string to_string(const ByteBuffer& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.data), buffer.size);
}

// ---------------------------------------------------------------- PNG

TEST(EncodePng, PacksFewGreyLevelsIntoPalette) {
    struct Case {
        const char* name;
        std::vector<uint8_t> levels;
        int bit_depth;
        int colour_type;  // 0 grey, 3 palette
    };
    std::vector<uint8_t> all_levels(256);
    for (int i = 0; i < 256; ++i) all_levels[size_t(i)] = uint8_t(i);
    // Up to 16 levels the depth is the smallest of 1, 2 and 4 bits that can index them: 3 levels
    // need 2 bits. The 17th level tips the choice to plain 8-bit grey.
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
        // 31 shares no factor with any of the level counts, so the first row of 320 pixels already
        // uses every level. Adding the row number shifts the pattern from row to row.
        for (size_t i = 0; i < grey.size(); ++i) grey[i] = c.levels[(i * 31 + i / 320) % c.levels.size()];
        ByteBuffer out{};
        ASSERT_EQ(flipbook::encode_png(grey.data(), 320, 240, &out), 0);
        std::string png = to_string(out);
        flipbook::free_buffer(&out);
        // Guards the fixed offsets below: 8 signature bytes and a 4-byte length put the chunk type
        // at 12, then width and height fill 16 to 23, leaving depth at 24 and colour type at 25.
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
    // Set bits are dark, the leftmost pixel highest, and each row is padded to whole bytes. Row 0
    // gives 10000000 01 (80 40), as 127 is dark but 128 is not; row 1 gives 01111111 10 (7f 80).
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
    // Delays are in hundredths of a second. The expected ones are differences between rounded
    // frame end times: at 30 fps these are 3.33, 6.67 and 10, rounded to 3, 7 and 10, hence 3, 4,
    // 3.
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
    // The 200 written comes back as 255, because frames hold only black and white.
    Grey second_shown(8 * 4, 0);
    second_shown[31] = 255;
    EXPECT_EQ(gif.frames[1], second_shown);
    EXPECT_EQ(gif.delays, (std::vector<int>{4, 4}));
}

}  // namespace
