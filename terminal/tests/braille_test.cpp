#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/braille.h"
#include "test_support.h"

using terminal::BrailleLayout;

namespace {

TEST(BrailleLayout, LargestPictureThatFitsCentred) {
    struct Case {
        int32_t columns, rows;
        BrailleLayout expected;
    } cases[] = {
        {80, 30, {160, 120, 80, 30, 0, 0}},     // exactly the page
        {100, 39, {160, 120, 80, 30, 10, 4}},   // room to spare: one dot per page pixel, no more
        {60, 20, {106, 79, 53, 20, 3, 0}},      // too few rows: scaled down, 4:3 kept
        {30, 30, {60, 45, 30, 12, 0, 9}},       // too few columns
        {1, 1, {2, 1, 1, 1, 0, 0}},
        {0, 10, {0, 0, 0, 0, 0, 5}},
    };
    for (const Case& c : cases) {
        BrailleLayout got = terminal::braille_layout(c.columns, c.rows);
        EXPECT_EQ(got.dots_x, c.expected.dots_x) << c.columns << "x" << c.rows;
        EXPECT_EQ(got.dots_y, c.expected.dots_y) << c.columns << "x" << c.rows;
        EXPECT_EQ(got.cells_x, c.expected.cells_x) << c.columns << "x" << c.rows;
        EXPECT_EQ(got.cells_y, c.expected.cells_y) << c.columns << "x" << c.rows;
        EXPECT_EQ(got.left, c.expected.left) << c.columns << "x" << c.rows;
        EXPECT_EQ(got.top, c.expected.top) << c.columns << "x" << c.rows;
    }
}

// At full size every page pixel is one dot: pixel (x, y) is in cell
// (x / 2, y / 4) as braille dot 1, 2, 3, 7 down the left column and 4, 5, 6,
// 8 down the right.
TEST(FrameToCells, EachPagePixelIsItsDot) {
    BrailleLayout full = terminal::braille_layout(80, 30);
    const int dot_number[4][2] = {{1, 4}, {2, 5}, {3, 6}, {7, 8}};
    for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {0, 3}, {1, 3}, {2, 5}, {159, 119}, {77, 42}}) {
        Mask mask = blank_mask();
        mask[size_t(y) * MASK_WIDTH + size_t(x)] = 1;
        Grey grey = enlarge(mask);
        std::vector<uint8_t> frame(grey.size());
        for (size_t i = 0; i < grey.size(); ++i) frame[i] = grey[i] ? 255 : 10;
        std::vector<uint8_t> cells(size_t(full.cells_x) * size_t(full.cells_y), 0xEE);
        terminal::frame_to_cells(terminal::TwoLevelFrame{nullptr, frame.data()}, full, cells.data());
        std::vector<uint8_t> expected(cells.size(), 0);
        expected[size_t(y / 4) * 80 + size_t(x / 2)] = uint8_t(1 << (dot_number[y % 4][x % 2] - 1));
        EXPECT_EQ(cells, expected) << x << "," << y;
    }
}

// Scaled down, a dot is lit when at least half of its pixels are set.
TEST(FrameToCells, ScaledDotsFollowTheMajority) {
    BrailleLayout half = terminal::braille_layout(40, 15);
    ASSERT_EQ(half.dots_x, 80);
    ASSERT_EQ(half.dots_y, 60);
    for (int percent : {0, 100}) {
        Grey grey = enlarge(percent ? full_mask() : blank_mask());
        std::vector<uint8_t> frame(grey.size());
        for (size_t i = 0; i < grey.size(); ++i) frame[i] = grey[i] ? 255 : 10;
        std::vector<uint8_t> cells(size_t(half.cells_x) * size_t(half.cells_y));
        terminal::frame_to_cells(terminal::TwoLevelFrame{nullptr, frame.data()}, half, cells.data());
        EXPECT_EQ(cells, std::vector<uint8_t>(cells.size(), percent ? 0xFF : 0)) << percent;
    }
    // A checker of single page pixels: each dot covers 2 × 2 of them, half set.
    Grey grey = enlarge(checker_mask(1));
    std::vector<uint8_t> frame(grey.size());
    for (size_t i = 0; i < grey.size(); ++i) frame[i] = grey[i] ? 255 : 10;
    std::vector<uint8_t> cells(size_t(half.cells_x) * size_t(half.cells_y));
    terminal::frame_to_cells(terminal::TwoLevelFrame{nullptr, frame.data()}, half, cells.data());
    EXPECT_EQ(cells, std::vector<uint8_t>(cells.size(), 0xFF));
}

// A page read where it lies gives the cells of the frame it renders to, in
// every window: full size, the odd and even sizes a window scales it to, down
// to one cell, for blocks that cut page pixels in half at either edge.
TEST(FrameToCells, PageGivesTheCellsOfItsFrame) {
    for (uint32_t seed : {1u, 2u}) {
        Mask mask = random_mask(seed, 50);
        mask[0] = 1;                      // the first pixel and the last, set
        mask[mask.size() - 1] = 1;
        std::string page = mask_to_page(mask);
        Grey grey = enlarge(mask);
        std::vector<uint8_t> frame(grey.size());
        for (size_t i = 0; i < grey.size(); ++i) frame[i] = grey[i] ? 255 : 10;
        const terminal::TwoLevelFrame as_page{reinterpret_cast<const uint8_t*>(page.data()), nullptr};
        const terminal::TwoLevelFrame as_frame{nullptr, frame.data()};
        for (auto [columns, rows] : std::vector<std::pair<int, int>>{
                 {80, 30}, {79, 30}, {53, 20}, {51, 19}, {40, 15}, {27, 10}, {3, 1}, {1, 1}}) {
            BrailleLayout layout = terminal::braille_layout(columns, rows);
            size_t size = size_t(layout.cells_x) * size_t(layout.cells_y);
            std::vector<uint8_t> from_page(size, 0xEE), from_frame(size, 0xDD);
            terminal::frame_to_cells(as_page, layout, from_page.data());
            terminal::frame_to_cells(as_frame, layout, from_frame.data());
            EXPECT_EQ(from_page, from_frame) << seed << ": " << columns << "x" << rows;
        }
    }
}

TEST(BrailleText, Utf8OfEachPatternAndLines) {
    std::string out;
    terminal::append_cell(&out, 0);
    terminal::append_cell(&out, 0x01);
    terminal::append_cell(&out, 0xFF);
    EXPECT_EQ(out, "\u2800\u2801\u28ff");
    // Appended behind what is there.
    BrailleLayout tiny{4, 8, 2, 2, 0, 0};
    uint8_t cells[4] = {0x00, 0x09, 0x40, 0xFF};
    terminal::append_cells_as_text(&out, cells, tiny);
    EXPECT_EQ(out, "\u2800\u2801\u28ff\u2800\u2809\n\u2840\u28ff\n");
}

}  // namespace
