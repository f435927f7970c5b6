// PNG, PBM and GIF writing and the whole-file helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <png.h>

#include "writers/writers.h"
#include "test_support.h"

namespace {

using writers::ByteBuffer;

struct CodecFiles : testing::Test {
    std::string dir;
    void SetUp() override {
        dir = make_temp_directory();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { remove_tree(dir); }
};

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
        ASSERT_EQ(writers::encode_png(grey.data(), 320, 240, &out), 0);
        std::string png = to_string(out);
        writers::free_buffer(&out);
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
    Grey tallest(size_t(writers::PNG_MAX_HEIGHT), 0);
    tallest.back() = 255;
    ByteBuffer out{};
    ASSERT_EQ(writers::encode_png(tallest.data(), 1, writers::PNG_MAX_HEIGHT, &out), 0);
    Grey back;
    int width = 0;
    int height = 0;
    ASSERT_TRUE(read_png_as_grey(to_string(out), &back, &width, &height));
    writers::free_buffer(&out);
    EXPECT_EQ(width, 1);
    EXPECT_EQ(height, writers::PNG_MAX_HEIGHT);
    EXPECT_EQ(back, tallest);

    Grey taller(size_t(writers::PNG_MAX_HEIGHT) + 1, 0);
    EXPECT_EQ(writers::encode_png(taller.data(), 1, writers::PNG_MAX_HEIGHT + 1, &out), -1);
    EXPECT_EQ(out.size, 0u);
    writers::free_buffer(&out);
}

// ---------------------------------------------------------------- two-level frames

// Pages whose set pixels reach the first and last row and column, in odd and
// even places, and the frame each gives: every page pixel a 2 × 2 block.
std::vector<Mask> edge_masks() {
    Mask corners = blank_mask();
    corners[0] = corners[159] = corners[119 * 160] = corners[119 * 160 + 159] = 1;
    return {corners, checker_mask(1), random_mask(7, 50), full_mask()};
}

std::vector<uint8_t> indices_of(const Grey& grey) {
    std::vector<uint8_t> frame(grey.size());
    for (size_t i = 0; i < grey.size(); ++i) frame[i] = grey[i] ? 255 : 10;
    return frame;
}

// A frame file's frame need not be made of blocks, and any index but 10 is
// white: pixels one by one, and what a viewer shows of them.
std::vector<uint8_t> noisy_frame(Grey* shown) {
    const uint8_t values[] = {10, 255, 0, 9, 11, 10, 200};
    std::vector<uint8_t> frame(size_t(FRAME_W) * FRAME_H);
    uint32_t state = 12345;
    shown->resize(frame.size());
    for (size_t i = 0; i < frame.size(); ++i) {
        state = state * 1103515245u + 12345u;
        frame[i] = values[(state >> 16) % 7];
        (*shown)[i] = frame[i] == 10 ? 0 : 255;
    }
    return frame;
}

// ---------------------------------------------------------------- PBM out

TEST(AppendPbm, BothFormsGiveTheFrameImageAfterImage) {
    ByteBuffer from_pages{};
    ByteBuffer from_frames{};
    std::vector<Grey> expected;
    std::vector<std::string> pages;
    std::vector<std::vector<uint8_t>> frames;
    for (const Mask& mask : edge_masks()) {
        expected.push_back(enlarge(mask));
        pages.push_back(mask_to_page(mask));
        frames.push_back(indices_of(expected.back()));
    }
    for (size_t i = 0; i < pages.size(); ++i) {
        ASSERT_EQ(writers::append_pbm({reinterpret_cast<const uint8_t*>(pages[i].data()), nullptr}, &from_pages), 0);
        ASSERT_EQ(writers::append_pbm({nullptr, frames[i].data()}, &from_frames), 0);
    }
    EXPECT_EQ(to_string(from_pages), to_string(from_frames));
    Grey shown;
    std::vector<uint8_t> noisy = noisy_frame(&shown);
    ASSERT_EQ(writers::append_pbm({nullptr, noisy.data()}, &from_frames), 0);
    expected.push_back(shown);

    std::vector<Grey> images;
    int width = 0, height = 0;
    ASSERT_TRUE(read_pbm_stream(to_string(from_frames), &images, &width, &height));
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    ASSERT_EQ(images.size(), expected.size());
    for (size_t i = 0; i < images.size(); ++i) EXPECT_EQ(images[i], expected[i]) << "image " << i;
    writers::free_buffer(&from_pages);
    writers::free_buffer(&from_frames);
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
        for (int32_t i = 0; i < int32_t(c.delays.size()); ++i) delays.push_back(writers::gif_frame_delay(i, c.fps));
        EXPECT_EQ(delays, c.delays);
    }
}

TEST_F(CodecFiles, GifStreamWritesLoopingTwoColourFrames) {
    std::vector<Mask> masks = edge_masks();
    std::vector<std::string> pages;
    for (const Mask& mask : masks) pages.push_back(mask_to_page(mask));
    Grey shown;
    std::vector<uint8_t> noisy = noisy_frame(&shown);
    std::vector<uint8_t> corners = indices_of(enlarge(masks[0]));
    ByteBuffer out{};
    writers::GifStream stream;
    ASSERT_EQ(writers::gif_begin(&stream, &out, 25), 0);
    for (const std::string& page : pages)
        ASSERT_EQ(writers::gif_add_frame(&stream, {reinterpret_cast<const uint8_t*>(page.data()), nullptr}), 0);
    ASSERT_EQ(writers::gif_add_frame(&stream, {nullptr, noisy.data()}), 0);
    ASSERT_EQ(writers::gif_add_frame(&stream, {nullptr, corners.data()}), 0);
    ASSERT_EQ(writers::gif_end(&stream), 0);
    std::string path = dir + "/frames.gif";
    write_file(path, to_string(out));
    writers::free_buffer(&out);

    DecodedGif gif = decode_gif(path);
    ASSERT_TRUE(gif.ok);
    EXPECT_EQ(gif.width, 320);
    EXPECT_EQ(gif.height, 240);
    EXPECT_TRUE(gif.loops);
    ASSERT_EQ(gif.frames.size(), masks.size() + 2);
    for (size_t i = 0; i < masks.size(); ++i) EXPECT_EQ(gif.frames[i], enlarge(masks[i])) << "page " << i;
    EXPECT_EQ(gif.frames[masks.size()], shown);
    EXPECT_EQ(gif.frames[masks.size() + 1], enlarge(masks[0]));
    EXPECT_EQ(gif.delays, (std::vector<int>{4, 4, 4, 4, 4, 4}));
}

}  // namespace
