/*
 * Checks the colour table behind palette_set, palette_get and palette_gradient, mostly by
 * comparing the table before and after a call, so a write to the wrong entry shows up too. The
 * palette calls take no handle and share one store, which makes the order of init and free part of
 * what is tested. The fixture allocates, fills and frees the store around its tests; the
 * PaletteStore tests manage it themselves and leave it freed.
 */
#include "raster/raster.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <set>
#include <vector>

// In the record's namespace, where the test macros look for them.
namespace raster {

// Comparing two vectors of entries also goes through this operator, which is how whole tables are
// compared.
bool operator==(const PaletteEntry& a, const PaletteEntry& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

// The casts print the channels as numbers; a uint8_t sent to a stream comes out as a character.
void PrintTo(const PaletteEntry& e, std::ostream* os) {
    *os << "(" << int(e.r) << ", " << int(e.g) << ", " << int(e.b) << ")";
}

}  // namespace raster

namespace {

using raster::palette_get;
using raster::palette_gradient;
using raster::palette_set;
using raster::PaletteEntry;

// A distinct entry for every index, so any stray write shows.
PaletteEntry pattern(int32_t index) {
    // Index 1 gives (1, 91, 254). Red and blue add up to 255 in every pattern entry, so a test
    // colour with another sum, such as (17, 34, 51), cannot be mistaken for one.
    return PaletteEntry{uint8_t(index), uint8_t(index ^ 0x5a), uint8_t(255 - index)};
}

std::vector<PaletteEntry> table() {
    std::vector<PaletteEntry> entries;
    for (int32_t k = 0; k < raster::PALETTE_SIZE; ++k) entries.push_back(palette_get(k));
    return entries;
}

std::vector<PaletteEntry> patterned_table() {
    std::vector<PaletteEntry> entries;
    for (int32_t k = 0; k < raster::PALETTE_SIZE; ++k) entries.push_back(pattern(k));
    return entries;
}

// Every test starts from a store holding a block filled with the pattern, as
// an entry is undefined until written.
class Palette : public testing::Test {
protected:
    void SetUp() override {
        // The block must exist before the fill. A failed ASSERT in the loop leaves SetUp and skips
        // the test body, but TearDown still runs and frees the block.
        raster::palette_init();
        for (int32_t k = 0; k < raster::PALETTE_SIZE; ++k) ASSERT_EQ(palette_set(k, pattern(k)), raster::RESULT_OK);
    }
    void TearDown() override { raster::palette_free(); }
};

TEST_F(Palette, SetAndGetRoundTripAtEveryIndex) {
    const PaletteEntry colour{0x11, 0x22, 0x33};
    for (int32_t index : {0, 5, 128, 255}) {
        SCOPED_TRACE(index);
        // Taken anew for each index, because the writes of earlier rounds stay in the table.
        std::vector<PaletteEntry> expected = table();
        expected[size_t(index)] = colour;
        EXPECT_EQ(palette_set(index, colour), raster::RESULT_OK);
        EXPECT_EQ(palette_get(index), colour);
        EXPECT_EQ(table(), expected);
    }
}

TEST_F(Palette, SetOutsideTheTableChangesNothing) {
    for (int32_t index : {-1, 256, 300, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(palette_set(index, PaletteEntry{1, 2, 3}), raster::RESULT_OUT_OF_RANGE);
        EXPECT_EQ(table(), patterned_table());
    }
}

TEST_F(Palette, GetOutsideTheTableAnswersEntryZero) {
    for (int32_t index : {-1, -7, 256, 300, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(index);
        // An index outside the table yields entry 0, here (0, 90, 255), rather than black or the
        // nearest entry: 256 does not give entry 255.
        EXPECT_EQ(palette_get(index), pattern(0));
    }
}

TEST_F(Palette, GreyRampFillsTheMiddleEntries) {
    palette_gradient(raster::PALETTE_GRADIENT_GREY_RAMP);
    const std::vector<PaletteEntry> entries = table();
    // Levels mostly rise by one per entry but sometimes by two: entry 21 has level 11 and entry 22
    // has 13, so 12 is skipped.
    const struct {
        int32_t index;
        uint8_t level;
    } samples[] = {{10, 0},    {11, 1},    {21, 11},   {22, 13},   {23, 14},
                   {127, 126}, {128, 127}, {200, 206}, {244, 253}, {245, 254}};
    for (const auto& s : samples) EXPECT_EQ(entries[size_t(s.index)], (PaletteEntry{s.level, s.level, s.level}));

    // Strictly rising from 0 to 254 over 236 entries and missing exactly these
    // twenty levels pins down every entry of the ramp.
    std::set<int32_t> missing;
    for (int32_t level = 0; level < 256; ++level) missing.insert(level);
    for (int32_t k = 10; k <= 245; ++k) {
        SCOPED_TRACE(k);
        const PaletteEntry e = entries[size_t(k)];
        EXPECT_TRUE(e.r == e.g && e.g == e.b);
        // Entry 10 has no predecessor in the ramp: entry 9 still holds the pattern with red 9,
        // which is above the ramp's first level, 0.
        if (k > 10) {
            EXPECT_GT(e.r, entries[size_t(k - 1)].r);
        }
        missing.erase(e.r);
    }
    EXPECT_EQ(missing,
              (std::set<int32_t>{12, 25, 38, 51, 64, 76, 89, 102, 115, 128, 140, 153, 166, 179, 192, 204, 217, 230, 243,
                                 255}));

    for (int32_t k : {0, 1, 9, 246, 254, 255}) EXPECT_EQ(entries[size_t(k)], pattern(k)) << "entry " << k;
}

TEST_F(Palette, OtherGradientKindsChangeNothing) {
    for (int32_t kind : {0, 10999, 11001, -11000}) {
        SCOPED_TRACE(kind);
        palette_gradient(kind);
        EXPECT_EQ(table(), patterned_table());
    }
}

TEST(PaletteStore, WithoutABlockEveryOperationIsInert) {
    raster::palette_init();
    raster::palette_free();
    raster::palette_free();  // a second release does nothing
    // Index 5 is within the table, so the black entry and the out-of-range result come from the
    // absent block, not from the index.
    EXPECT_EQ(palette_get(5), (PaletteEntry{0, 0, 0}));
    EXPECT_EQ(palette_set(5, PaletteEntry{1, 2, 3}), raster::RESULT_OUT_OF_RANGE);
    palette_gradient(raster::PALETTE_GRADIENT_GREY_RAMP);
    EXPECT_EQ(palette_get(10), (PaletteEntry{0, 0, 0}));
}

// The leak checker reports the first block if the second init loses it.
TEST(PaletteStore, InitAgainReplacesTheBlock) {
    raster::palette_init();
    ASSERT_EQ(palette_set(7, PaletteEntry{7, 7, 7}), raster::RESULT_OK);
    raster::palette_init();
    // Entry 7 is not read back: the new block's entries are undefined until written, so the test
    // writes entry 8 before reading it.
    ASSERT_EQ(palette_set(8, PaletteEntry{8, 9, 10}), raster::RESULT_OK);
    EXPECT_EQ(palette_get(8), (PaletteEntry{8, 9, 10}));
    raster::palette_free();
    raster::palette_init();
    EXPECT_EQ(palette_set(255, PaletteEntry{1, 1, 1}), raster::RESULT_OK);
    raster::palette_free();
}

}  // namespace
