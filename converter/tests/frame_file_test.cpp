/*
 * Checks run-length encoding, drawing and the header's byte layout against bytes worked out by
 * hand. encode runs encode_frame_runs from an empty slot and hands back the whole record as a byte
 * vector, from which codes_of strips the count; record_of builds a record from codes alone. The
 * drawing tests prefill their target with 0xEE, a value none of them draws with, so that untouched
 * pixels stand out.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame_file.h"

using namespace pageconv;

namespace {

using Bytes = std::vector<uint8_t>;

// Encodes and returns the whole record block (count + codes) as bytes.
Bytes encode(const Bytes& pixels, int32_t width, int32_t height) {
    void* slot = nullptr;
    int32_t n = encode_frame_runs(pixels.data(), width, height, &slot);
    EXPECT_GE(n, 1);
    // EXPECT_GE does not end the function, so a refused frame has to leave here: its slot is null
    // and holds no record to read.
    if (n < 1) return {};
    const auto* record = static_cast<const RunRecord*>(slot);
    EXPECT_EQ(run_record_code_count(record), n);
    Bytes out(static_cast<const uint8_t*>(slot), static_cast<const uint8_t*>(slot) + n + 4);
    std::free(slot);
    return out;
}

Bytes codes_of(const Bytes& record) { return Bytes(record.begin() + 4, record.end()); }

Bytes record_of(const Bytes& codes) {
    Bytes out(4);
    store_le32(out.data(), int32_t(codes.size()));
    out.insert(out.end(), codes.begin(), codes.end());
    return out;
}

Bytes repeat(uint8_t value, size_t count) { return Bytes(count, value); }

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// 130 high pixels show the split: the first 128 give code 128 + 127 = 255, the remaining 2 give 2
// + 127 = 129.
TEST(EncodeFrameRuns, RunLengthsAtTheLimitOf128) {
    struct Case {
        const char* what;
        Bytes pixels;
        Bytes codes;
    } cases[] = {
        {"128 low", repeat(10, 128), {127}},
        {"129 low", repeat(10, 129), {127, 0}},
        {"256 low", repeat(10, 256), {127, 127}},
        {"128 high", repeat(255, 128), {255}},
        {"129 high", repeat(255, 129), {255, 128}},
        {"256 high", repeat(255, 256), {255, 255}},
        {"1 low", {10}, {0}},
        {"1 other value", {37}, {128}},
        {"1 zero", {0}, {128}},
        {"127 low then 1 high", concat({repeat(10, 127), {255}}), {126, 128}},
        {"130 high then 2 low", concat({repeat(200, 130), repeat(10, 2)}), {255, 129, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(codes_of(encode(c.pixels, int32_t(c.pixels.size()), 1)), c.codes) << c.what;
}

// 76800 pixels at 128 a run are 600 codes with no shorter run left over; comparing whole records
// checks the stored count too.
TEST(EncodeFrameRuns, UniformFramesGive600FullRuns) {
    EXPECT_EQ(encode(repeat(10, FRAME_PIXELS), FRAME_WIDTH, FRAME_HEIGHT), record_of(repeat(127, 600)));
    EXPECT_EQ(encode(repeat(255, FRAME_PIXELS), FRAME_WIDTH, FRAME_HEIGHT), record_of(repeat(255, 600)));
}

// No two neighbours share a class, so every run is one pixel long: 76800 codes and 4 count bytes,
// which fills CODE_SCRATCH_SIZE exactly.
TEST(EncodeFrameRuns, AlternatingFrameGivesOneCodePerPixel) {
    Bytes frame(FRAME_PIXELS);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = i % 2 ? 255 : 10;
    Bytes record = encode(frame, FRAME_WIDTH, FRAME_HEIGHT);
    ASSERT_EQ(record.size(), 76804u);
    for (size_t i = 0; i < FRAME_PIXELS; ++i) ASSERT_EQ(record[4 + i], i % 2 ? 128 : 0) << i;
}

TEST(EncodeFrameRuns, RunsCrossRowEnds) {
    // 400 low pixels reach 80 into the second row and still count as one run: 3 × 128 + 16, the
    // last code being 16 - 1 = 15.
    Bytes frame = concat({repeat(10, 400), repeat(255, FRAME_PIXELS - 400)});
    Bytes codes = codes_of(encode(frame, FRAME_WIDTH, FRAME_HEIGHT));
    ASSERT_GE(codes.size(), 5u);
    EXPECT_EQ(Bytes(codes.begin(), codes.begin() + 5), (Bytes{127, 127, 127, 15, 255}));
}

TEST(EncodeFrameRuns, SmallFrameRecordBytesAndRoundTrip) {
    // The 37 joins the two 255s in one run of 3, coded 3 + 127 = 0x82, so drawing gives 255 in its
    // place: the class survives, not the value.
    Bytes frame{10, 10, 10, 255, 255, 37, 10, 10};
    Bytes record = encode(frame, 4, 2);
    EXPECT_EQ(record, (Bytes{0x03, 0x00, 0x00, 0x00, 0x02, 0x82, 0x01}));
    Bytes drawn(8, 0xEE);
    draw_frame_runs(drawn.data(), 4, 2, reinterpret_cast<const RunRecord*>(record.data()), 10, 255);
    EXPECT_EQ(drawn, (Bytes{10, 10, 10, 255, 255, 255, 10, 10}));
}

TEST(EncodeFrameRuns, FreesTheBlockInTheSlot) {
    void* slot = std::malloc(2400);  // LeakSanitizer reports it if not freed
    Bytes frame = repeat(10, 12);
    EXPECT_EQ(encode_frame_runs(frame.data(), 4, 3, &slot), 1);
    EXPECT_EQ(load_le32(static_cast<uint8_t*>(slot)), 1);
    std::free(slot);
}

TEST(EncodeFrameRuns, RefusesFramesWithNoPixelsOrTooManyForTheScratchArea) {
    Bytes frame(FRAME_PIXELS + 1, 10);
    // 65536 × 65536 is 2^32, which wraps to 0 in 32 bits, and 320 × 241 is more than frame holds,
    // so the size has to be refused before pixels are read.
    struct Case {
        int32_t width, height;
    } cases[] = {{0, 10}, {10, 0}, {-5, 3}, {FRAME_PIXELS + 1, 1}, {FRAME_WIDTH, FRAME_HEIGHT + 1}, {65536, 65536}};
    for (const Case& c : cases) {
        void* slot = std::malloc(16);
        EXPECT_EQ(encode_frame_runs(frame.data(), c.width, c.height, &slot), -1) << c.width << "x" << c.height;
        EXPECT_EQ(slot, nullptr);
    }
}

TEST(DrawFrameRuns, ColourZeroSkipsItsRunsButAdvances) {
    Bytes record = record_of({1, 129, 0});  // 2 low, 2 high, 1 low
    const auto* r = reinterpret_cast<const RunRecord*>(record.data());
    struct Case {
        uint8_t low, high;
        Bytes expected;
    } cases[] = {
        {10, 255, {10, 10, 255, 255, 10, 0xEE}},
        {0, 255, {0xEE, 0xEE, 255, 255, 0xEE, 0xEE}},
        {7, 0, {7, 7, 0xEE, 0xEE, 7, 0xEE}},
        {0, 0, Bytes(6, 0xEE)},
    };
    for (const Case& c : cases) {
        // The runs cover 5 of the 6 bytes, so the last one keeps 0xEE; sizes of 0 switch the
        // length limit off.
        Bytes dst(6, 0xEE);
        draw_frame_runs(dst.data(), 0, 0, r, c.low, c.high);
        EXPECT_EQ(dst, c.expected) << int(c.low) << "/" << int(c.high);
    }
}

TEST(DrawFrameRuns, NonPositiveCountDrawsNothing) {
    for (int32_t count : {0, -1, INT32_MIN}) {
        // Four codes of 127 stay behind the count, so a draw that ignored the count would show up
        // in dst.
        Bytes record(8, 127);
        store_le32(record.data(), count);
        Bytes dst(4, 0xEE);
        draw_frame_runs(dst.data(), 2, 2, reinterpret_cast<const RunRecord*>(record.data()), 10, 255);
        EXPECT_EQ(dst, Bytes(4, 0xEE)) << count;
    }
}

TEST(DrawFrameRuns, StopsAtTheBufferWhenItsSizeIsGiven) {
    Bytes record = record_of({127, 127, 255});  // 384 pixels
    Bytes dst(5 * 4, 0xEE);  // exact size: ASan catches a write past it
    draw_frame_runs(dst.data(), 5, 4, reinterpret_cast<const RunRecord*>(record.data()), 10, 255);
    EXPECT_EQ(dst, Bytes(20, 10));
}

TEST(FrameFileHeader, ThreeFrameHeaderBytes) {
    uint8_t bytes[FRAME_HEADER_SIZE];
    store_frame_file_header(make_frame_file_header(3), bytes);
    EXPECT_EQ(Bytes(bytes, bytes + 24), (Bytes{0x18, 0, 0, 0, 0x40, 1, 0, 0, 0xF0, 0, 0, 0,
                                               3,    0, 0, 0, 5,    0, 0, 0, 0,    0, 0, 0}));
    FrameFileHeader back = load_frame_file_header(bytes);
    EXPECT_EQ(back.header_size, 24);
    EXPECT_EQ(back.frame_width, 320);
    EXPECT_EQ(back.frame_height, 240);
    EXPECT_EQ(back.frame_count, 3);
    EXPECT_EQ(back.format_tag, 5);
    EXPECT_EQ(back.reserved, 0);
}

TEST(LittleEndian, NegativeAndLargeValuesRoundTrip) {
    for (int32_t v : {0, 1, -1, 600, INT32_MAX, INT32_MIN, 0x01020304}) {
        uint8_t b[4];
        store_le32(b, v);
        EXPECT_EQ(load_le32(b), v);
    }
    uint8_t b[4];
    // A round trip alone would also pass if both functions shared another byte order; the bytes
    // themselves settle it.
    store_le32(b, 0x01020304);
    EXPECT_EQ(Bytes(b, b + 4), (Bytes{4, 3, 2, 1}));
}

}  // namespace
