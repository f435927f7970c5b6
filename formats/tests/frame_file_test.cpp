/*
 * Checks the run codec and the frame file check against codes, bytes and offsets worked out by
 * hand, and against a plain pixel-by-pixel encoder. Most encoding tests go through encode, which
 * runs both encoder entry points on one frame and holds their codes against each other before the
 * test compares the result with its own expectation. Drawing tests build a record with record_of,
 * draw it into a buffer filled with a marker value and compare every byte, so that pixels written
 * wrongly and pixels left out both show. File checks read a frame file held in memory through
 * callbacks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "formats/frame_file.h"

using namespace formats;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t CODES_GUARD = 0xa5;
// An overrun of the caller's area shows only where it lands in these bytes, that is, up to 64 past
// FRAME_CODES_CAPACITY.
constexpr size_t CODES_GUARD_BYTES = 64;

// Encodes and returns the whole record block (count + codes) as bytes, after
// checking that the encoder core gives the same codes in a caller's area and
// writes nothing beyond FRAME_CODES_CAPACITY. The suite runs once under each
// RASTER_CPU level, so every scan the processor offers is held against the
// same expectations.
Bytes encode(const Bytes& pixels, int32_t width, int32_t height) {
    // The encoder frees whatever block the slot holds on entry, so it must start as null or as a
    // block from malloc.
    void* slot = nullptr;
    int32_t n = encode_frame_runs(pixels.data(), width, height, &slot);
    EXPECT_GE(n, 1);
    if (n < 1) return {};
    const auto* record = static_cast<const RunRecord*>(slot);
    EXPECT_EQ(run_record_code_count(record), n);
    // A record is its four-byte count followed by one byte for each code, hence n + 4 bytes. They
    // are copied out so that the block can be freed here and tests hold plain vectors.
    Bytes out(static_cast<const uint8_t*>(slot), static_cast<const uint8_t*>(slot) + n + 4);
    std::free(slot);
    Bytes codes(FRAME_CODES_CAPACITY + CODES_GUARD_BYTES, CODES_GUARD);
    EXPECT_EQ(encode_frame_codes(pixels.data(), width, height, codes.data()), n);
    EXPECT_TRUE(std::equal(out.begin() + 4, out.end(), codes.begin()));
    // Only the bytes past the capacity must keep the guard value. Between the n codes and the
    // capacity nothing is checked, so an encoder may leave scratch writes there.
    EXPECT_EQ(Bytes(codes.end() - CODES_GUARD_BYTES, codes.end()), Bytes(CODES_GUARD_BYTES, CODES_GUARD));
    return out;
}

Bytes codes_of(const Bytes& record) { return Bytes(record.begin() + 4, record.end()); }

// Lays out codes as encode returns them, so that a whole record can be compared at once, count
// included.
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

// A low run of n pixels is coded n - 1 and a high one n + 127, so 128 pixels give 127 or 255 and a
// 129th needs a second code, 0 or 128. Only the value 10 is low; 37 and 0 both count as high.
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

// 320 × 240 is 76800 pixels, exactly 600 runs of 128, so no shorter code may follow the last full
// one.
TEST(EncodeFrameRuns, UniformFramesGive600FullRuns) {
    EXPECT_EQ(encode(repeat(10, FRAME_PIXELS), FRAME_WIDTH, FRAME_HEIGHT), record_of(repeat(127, 600)));
    EXPECT_EQ(encode(repeat(255, FRAME_PIXELS), FRAME_WIDTH, FRAME_HEIGHT), record_of(repeat(255, 600)));
}

TEST(EncodeFrameRuns, AlternatingFrameGivesOneCodePerPixel) {
    Bytes frame(FRAME_PIXELS);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = i % 2 ? 255 : 10;
    Bytes record = encode(frame, FRAME_WIDTH, FRAME_HEIGHT);
    // Four count bytes and one code for each of the 76800 pixels. It is an ASSERT because the loop
    // below indexes the record up to that size.
    ASSERT_EQ(record.size(), 76804u);
    for (size_t i = 0; i < FRAME_PIXELS; ++i) ASSERT_EQ(record[4 + i], i % 2 ? 128 : 0) << i;
}

// The 400 low pixels fill one row of 320 and 80 pixels of the next. They are coded as 3 × 128 +
// 16, giving 127, 127, 127, 15, with no break at the row end.
TEST(EncodeFrameRuns, RunsCrossRowEnds) {
    Bytes frame = concat({repeat(10, 400), repeat(255, FRAME_PIXELS - 400)});
    Bytes codes = codes_of(encode(frame, FRAME_WIDTH, FRAME_HEIGHT));
    ASSERT_GE(codes.size(), 5u);
    EXPECT_EQ(Bytes(codes.begin(), codes.begin() + 5), (Bytes{127, 127, 127, 15, 255}));
}

TEST(EncodeFrameRuns, SmallFrameRecordBytesAndRoundTrip) {
    // Three low, three high and two low pixels give the codes 2, 130 (0x82) and 1. The high run
    // crosses from the first row into the second and takes in the 37, whose own value is lost: it
    // is drawn back as 255.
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
    // Twelve equal pixels make one run, so the count is 1 both in the return value and in the new
    // block that has replaced the old one in the slot.
    EXPECT_EQ(encode_frame_runs(frame.data(), 4, 3, &slot), 1);
    EXPECT_EQ(load_le32(static_cast<uint8_t*>(slot)), 1);
    std::free(slot);
}

TEST(EncodeFrameRuns, RefusesFramesWithNoPixelsOrTooManyForTheScratchArea) {
    Bytes frame(FRAME_PIXELS + 1, 10);
    struct Case {
        // Two cases are over the limit by one pixel and by one row. 65536 × 65536 is 2^32, which
        // comes out as 0 in 32 bits, so the size must be judged in wider arithmetic or side by
        // side.
        int32_t width, height;
    } cases[] = {{0, 10}, {10, 0}, {-5, 3}, {FRAME_PIXELS + 1, 1}, {FRAME_WIDTH, FRAME_HEIGHT + 1}, {65536, 65536}};
    for (const Case& c : cases) {
        void* slot = std::malloc(16);
        EXPECT_EQ(encode_frame_runs(frame.data(), c.width, c.height, &slot), -1) << c.width << "x" << c.height;
        // A refusal still clears the slot, so a caller never finds the old block there and has
        // nothing left to free.
        EXPECT_EQ(slot, nullptr);
        Bytes codes(FRAME_CODES_CAPACITY, CODES_GUARD);
        EXPECT_EQ(encode_frame_codes(frame.data(), c.width, c.height, codes.data()), -1) << c.width << "x" << c.height;
        // The sizes must be refused before the first code is written, so the caller's area stays
        // as it was.
        EXPECT_EQ(codes, Bytes(FRAME_CODES_CAPACITY, CODES_GUARD));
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
        Bytes dst(6, 0xEE);
        // A width and height of 0 mean that no buffer size is given: the record alone ends the
        // drawing. Its runs cover five pixels, so the sixth byte must stay 0xEE in every case.
        draw_frame_runs(dst.data(), 0, 0, r, c.low, c.high);
        EXPECT_EQ(dst, c.expected) << int(c.low) << "/" << int(c.high);
    }
}

TEST(DrawFrameRuns, NonPositiveCountDrawsNothing) {
    for (int32_t count : {0, -1, INT32_MIN}) {
        // The four bytes behind the count are codes for 128 low pixels each, so a count taken as
        // unsigned, or a loop that tests its end too late, would show in dst.
        Bytes record(8, 127);
        store_le32(record.data(), count);
        Bytes dst(4, 0xEE);
        draw_frame_runs(dst.data(), 2, 2, reinterpret_cast<const RunRecord*>(record.data()), 10, 255);
        EXPECT_EQ(dst, Bytes(4, 0xEE)) << count;
    }
}

// Guard bytes on both sides of a drawing area, so that a plain build sees a
// write outside it as well as AddressSanitizer does.
constexpr size_t GUARD = 64;
// It differs from both colours drawn, 10 and 255, so a stray pixel of either class changes a
// guard.
constexpr uint8_t GUARD_BYTE = 0xA5;

TEST(DrawFrameRuns, StopsAtTheBufferWhenItsSizeIsGiven) {
    Bytes record = record_of({127, 127, 255});  // 384 pixels
    Bytes guarded(GUARD + 5 * 4 + GUARD, GUARD_BYTE);
    // The 20 pixels end inside the first run of 128, so that run must be cut short and the two
    // after it must draw nothing.
    draw_frame_runs(guarded.data() + GUARD, 5, 4, reinterpret_cast<const RunRecord*>(record.data()), 10, 255);
    Bytes dst(guarded.begin() + GUARD, guarded.end() - GUARD);
    EXPECT_EQ(dst, Bytes(20, 10));
    EXPECT_EQ(Bytes(guarded.begin(), guarded.begin() + GUARD), Bytes(GUARD, GUARD_BYTE)) << "before the buffer";
    EXPECT_EQ(Bytes(guarded.end() - GUARD, guarded.end()), Bytes(GUARD, GUARD_BYTE)) << "after the buffer";
}

// Every code's class and length, with the codes at the ends of both classes
// alone and odd runs pageconv never writes (it codes 2 × 2 blocks), against
// pixels written out by hand.
TEST(DrawFrameRuns, SingleCodesAndOddRunsGiveTheirPixels) {
    struct Case {
        const char* what;
        Bytes codes;
        Bytes pixels;
    } cases[] = {
        {"0: one low", {0}, {10}},
        {"127: 128 low", {127}, repeat(10, 128)},
        {"128: one high", {128}, {255}},
        {"255: 128 high", {255}, repeat(255, 128)},
        {"1 low, 1 high, 1 low", {0, 128, 0}, {10, 255, 10}},
        {"1 high, 1 low, 1 high", {128, 0, 128}, {255, 10, 255}},
        {"3 low, 3 high, 5 low", {2, 130, 4}, {10, 10, 10, 255, 255, 255, 10, 10, 10, 10, 10}},
        {"127 low, 1 high", {126, 128}, concat({repeat(10, 127), {255}})},
        {"1 high, 127 low, 129 high", {128, 126, 255, 128}, concat({{255}, repeat(10, 127), repeat(255, 129)})},
        {"three of 127 high", {254, 254, 254}, repeat(255, 381)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes record = record_of(c.codes);
        size_t size = c.pixels.size();
        // Both ways must give the same pixels, and as the area is exactly as long as the runs, a
        // block written past the last run lands in the guard.
        for (int32_t width : {0, int32_t(size)}) {  // unbounded, then bounded to the pixels
            Bytes guarded(GUARD + size + GUARD, GUARD_BYTE);
            draw_frame_runs(guarded.data() + GUARD, width, width == 0 ? 0 : 1,
                            reinterpret_cast<const RunRecord*>(record.data()), 10, 255);
            EXPECT_EQ(Bytes(guarded.begin() + GUARD, guarded.end() - GUARD), c.pixels) << "width " << width;
            EXPECT_EQ(Bytes(guarded.begin(), guarded.begin() + GUARD), Bytes(GUARD, GUARD_BYTE));
            EXPECT_EQ(Bytes(guarded.end() - GUARD, guarded.end()), Bytes(GUARD, GUARD_BYTE));
        }
    }
}

TEST(FrameFileHeader, ThreeFrameHeaderBytes) {
    uint8_t bytes[FRAME_HEADER_SIZE];
    store_frame_file_header(make_frame_file_header(3), bytes);
    // Six 32-bit words, low byte first: 24 is 0x18, 320 is 0x40 and 1, 240 is 0xF0. Fixing the
    // bytes matters because storing and loading with the same wrong order would still agree with
    // each other.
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

// A frame file of the given records behind a header that declares count.
Bytes frame_file_of(const std::vector<Bytes>& records, int32_t count) {
    // The count goes into the header as given and is not compared with the number of records,
    // which lets a case declare more frames than it holds.
    Bytes file(FRAME_HEADER_SIZE);
    store_frame_file_header(make_frame_file_header(count), file.data());
    for (const Bytes& r : records) file.insert(file.end(), r.begin(), r.end());
    return file;
}

// The file with the word at offset set to value.
Bytes with_word(Bytes file, int32_t offset, int32_t value) {
    // Works on its own copy, so calls can be nested to change several words and the good file
    // stays intact for the next case.
    store_le32(file.data() + offset, value);
    return file;
}

// A frame file held whole in memory, read where the check asks; where each
// record that passed starts is noted.
struct HeldFile {
    // Borrowed, not owned: the bytes must outlive the check, since the reader hands out pointers
    // straight into them.
    const Bytes* bytes;
    std::vector<int64_t> records{};
};

int32_t check_held(HeldFile* file, FrameFileFault* fault) {
    // The first callback gives the address of the bytes at an offset and ignores the length asked
    // for, so the check itself has to stay within the file size it is passed. The second is called
    // for a record that passed and notes its offset.
    FrameFileReader reader{
        [](void* context, int64_t offset, int64_t) { return static_cast<HeldFile*>(context)->bytes->data() + offset; },
        [](void* context, int32_t, int64_t offset, int32_t) {
            static_cast<HeldFile*>(context)->records.push_back(offset);
        },
        file};
    return check_frame_file_by(reader, int64_t(file->bytes->size()), fault);
}

TEST(CheckFrameFile, FindsEachFaultWhereItStarts) {
    // This record is 4 + 600 bytes long. In a file of two, the first starts at 24, behind the
    // header, the second at 628, and the file ends at 1232; the offsets in the cases follow from
    // these.
    Bytes white = record_of(repeat(255, 600));
    Bytes short_runs = record_of(repeat(255, 599));
    // More codes than the check reads at once: summed a chunk at a time.
    Bytes long_runs = record_of(repeat(0, size_t(CHECK_CHUNK) + 10));
    Bytes good = frame_file_of({white, white}, 2);
    Bytes zero_count(4, 0);
    Bytes cut_codes = record_of(repeat(255, 600));
    // The count still says 600 while 590 codes are left, so the fault's amount is the 10 that are
    // lacking.
    cut_codes.resize(cut_codes.size() - 10);
    struct Case {
        const char* what;
        Bytes file;
        int32_t result;
        // It is -1 where the fault lies in the header or behind the last record rather than in one
        // frame.
        int32_t index;
        int64_t offset;
        // What it measures depends on the fault: bytes lacking or left over, the pixels a record's
        // runs add up to, such as 599 × 128, or the value found in a header word.
        int64_t amount;
    } cases[] = {
        {"valid", good, FRAME_FILE_OK, -1, 0, 0},
        {"short header", Bytes(good.begin(), good.begin() + 23), FRAME_FILE_SHORT_HEADER, -1, 0, 0},
        {"no frames", frame_file_of({}, 0), FRAME_FILE_BAD_COUNT, -1, FRAME_COUNT_OFFSET, 0},
        {"missing record", frame_file_of({white}, 2), FRAME_FILE_MISSING_RECORD, 1, 628, 0},
        {"cut count", concat({frame_file_of({white}, 2), Bytes(3)}), FRAME_FILE_CUT_COUNT, 1, 628, 0},
        {"zero codes", frame_file_of({white, zero_count}, 2), FRAME_FILE_BAD_CODE_COUNT, 1, 628, 0},
        {"cut codes", frame_file_of({cut_codes}, 1), FRAME_FILE_CUT_CODES, 0, 24, 10},
        {"short runs", frame_file_of({white, short_runs}, 2), FRAME_FILE_BAD_TOTAL, 1, 628, 599 * 128},
        {"codes past a chunk", frame_file_of({white, long_runs}, 2), FRAME_FILE_BAD_TOTAL, 1, 628, CHECK_CHUNK + 10},
        {"trailing", concat({good, Bytes(5)}), FRAME_FILE_TRAILING, -1, 1232, 5},
        {"header size 25", with_word(good, 0, 25), FRAME_FILE_BAD_HEADER_SIZE, -1, 0, 25},
        {"width 321", with_word(good, 4, 321), FRAME_FILE_BAD_WIDTH, -1, 4, 321},
        {"height -240", with_word(good, 8, -240), FRAME_FILE_BAD_HEIGHT, -1, 8, -240},
        {"format tag 7", with_word(good, 16, 7), FRAME_FILE_BAD_FORMAT_TAG, -1, 16, 7},
        {"reserved 99", with_word(good, 20, 99), FRAME_FILE_BAD_RESERVED, -1, 20, 99},
        {"reserved -1", with_word(good, 20, -1), FRAME_FILE_BAD_RESERVED, -1, 20, -1},
        // The fixed words are checked before the count, the first of them first.
        {"tag 0 and no frames", with_word(frame_file_of({}, 0), 16, 0), FRAME_FILE_BAD_FORMAT_TAG, -1, 16, 0},
        {"width and tag", with_word(with_word(good, 16, 6), 4, 640), FRAME_FILE_BAD_WIDTH, -1, 4, 640},
    };
    for (const Case& c : cases) {
        FrameFileFault fault;
        // Made anew for each case, so that the record starts noted belong to this file alone.
        HeldFile held{&c.file};
        EXPECT_EQ(check_held(&held, &fault), c.result) << c.what;
        if (c.result == FRAME_FILE_OK) {
            EXPECT_EQ(held.records, (std::vector<int64_t>{24, 628}));
            EXPECT_EQ(fault.frame_count, 2);
            continue;
        }
        EXPECT_EQ(fault.index, c.index) << c.what;
        EXPECT_EQ(fault.offset, c.offset) << c.what;
        EXPECT_EQ(fault.amount, c.amount) << c.what;
    }
}

TEST(CheckFrameFile, RecognisesTheHeaderWords) {
    Bytes file = frame_file_of({}, 1);
    EXPECT_EQ(count_leading_frame_words(file.data(), 12), 3);
    EXPECT_LT(count_leading_frame_words(file.data(), 11), 3);
    // Byte 8 is the low byte of the height word, so this turns 240 into 241 and leaves the two
    // words before it right.
    file[8] = 241;
    EXPECT_LT(count_leading_frame_words(file.data(), int64_t(file.size())), 3);
}

TEST(CheckFrameFile, CountsTheLeadingWordsInPlace) {
    Bytes file = frame_file_of({}, 1);
    struct Case {
        const char* what;
        Bytes head;
        // Passed apart from head, whose vector stays full length, so the short cases show that a
        // word counts only if all four of its bytes lie within the size.
        int64_t size;
        int32_t count;
    } cases[] = {
        {"all three", file, 12, 3},
        {"last cut short", file, 11, 2},
        {"only the first", file, 4, 1},
        {"empty", file, 0, 0},
        {"header size 25", with_word(file, 0, 25), 24, 2},
        {"width 321", with_word(file, 4, 321), 24, 2},
        {"height 241", with_word(file, 8, 241), 24, 2},
        {"the words of another place", with_word(with_word(with_word(file, 0, 320), 4, 240), 8, 24), 24, 0},
        {"a page file's zeros and 240 pages", with_word(with_word(file, 0, 0), 4, 0), 24, 1},
    };
    // Each word counts on its own and a wrong one does not end the count: with a header size of 25
    // the width and height still give 2. A right value in another word's place counts for nothing.
    for (const Case& c : cases) EXPECT_EQ(count_leading_frame_words(c.head.data(), c.size), c.count) << c.what;
}

TEST(LittleEndian, NegativeAndLargeValuesRoundTrip) {
    for (int32_t v : {0, 1, -1, 600, INT32_MAX, INT32_MIN, 0x01020304}) {
        uint8_t b[4];
        store_le32(b, v);
        EXPECT_EQ(load_le32(b), v);
    }
    // The round trip above would pass with any order used both ways, so the stored bytes are also
    // compared with the order itself, lowest first.
    uint8_t b[4];
    store_le32(b, 0x01020304);
    EXPECT_EQ(Bytes(b, b + 4), (Bytes{4, 3, 2, 1}));
}


// The codec's definition followed pixel by pixel: a counter that restarts
// after 128 pixels of one class and at every change of class.
Bytes reference_codes(const Bytes& pixels) {
    auto high = [](uint8_t p) { return p != 10; };
    auto code = [](bool h, int length) { return uint8_t(h ? length + 127 : length - 1); };
    Bytes codes;
    // Needs at least one pixel, since the first one sets the class the counter starts with.
    bool current = high(pixels[0]);
    int counter = 1;
    for (size_t i = 1; i < pixels.size(); ++i) {
        bool c = high(pixels[i]);
        if (c == current) {
            // A full code is written only when the 129th pixel arrives, and that pixel starts the
            // next count at 1. So 129 low pixels give 127 and then 0, while exactly 128 give 127
            // alone, with no empty run behind it.
            if (++counter == 129) {
                codes.push_back(code(current, 128));
                counter = 1;
            }
        } else {
            codes.push_back(code(current, counter));
            counter = 1;
        }
        current = c;
    }
    // The last run is still open when the pixels end, whatever its length, so one code is always
    // due here.
    codes.push_back(code(current, counter));
    return codes;
}

// Frames made of stretches of random length, some of them alternating
// pixel by pixel, in 10, 255 and other values, so that runs begin and end
// at every position of a 64-pixel block and straddle block ends.
TEST(EncodeFrameRuns, MatchesThePixelByPixelDefinition) {
    // The seed is fixed, so a trial number reported by a failure leads back to the same frame when
    // run again with the same library.
    std::mt19937 rng(1955);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // One value in five is 10 by two entries of ten; the others are high. 9 and 11 lie on either
    // side of 10, so a comparison that is off by one would sort them wrongly.
    const uint8_t values[] = {10, 255, 10, 255, 0, 9, 11, 37, 128, 254};
    auto value = [&] { return values[pick(0, 9)]; };
    for (int trial = 0; trial < 600; ++trial) {
        int32_t width = pick(1, trial % 5 == 0 ? FRAME_WIDTH : 200);
        // Every fifth trial may reach the full frame size, the others stay small to be quick.
        // Width times height never passes FRAME_PIXELS, which the encoder would refuse.
        int32_t height = pick(1, std::min(FRAME_PIXELS / width, trial % 5 == 0 ? FRAME_HEIGHT : 40));
        int longest = std::array{2, 70, 140, 300, 1000}[size_t(pick(0, 4))];
        Bytes frame;
        while (frame.size() < size_t(width) * height) {
            int length = pick(1, longest);
            if (pick(0, 5) == 0) {
                uint8_t a = value(), b = value();
                for (int i = 0; i < length; ++i) frame.push_back(i % 2 ? a : b);
            } else {
                frame.insert(frame.end(), size_t(length), value());
            }
        }
        // The last stretch usually runs over the end, so the frame is cut to the size the encoder
        // is told.
        frame.resize(size_t(width) * height);
        Bytes expected = record_of(reference_codes(frame));
        ASSERT_EQ(encode(frame, width, height), expected) << "trial " << trial << " " << width << "x" << height;
    }
}

// Alternating stretches that begin at every offset within a block, between
// long runs, and frames that alternate from their first pixel to the last.
TEST(EncodeFrameRuns, AlternatingStretchesAtEveryOffset) {
    for (int offset = 0; offset < 130; ++offset)
        for (int length : {1, 63, 64, 65, 127, 128, 129, 200}) {
            Bytes frame = concat({repeat(255, size_t(offset)), Bytes(size_t(length)), repeat(10, 300)});
            // The stretch begins with a high 77, which joins the 255s before it. With offset 2 and
            // length 3 the frame is three high, one low and one high pixel, then 300 low: codes
            // 130, 0, 128, 127, 127, 43.
            for (int i = 0; i < length; ++i) frame[size_t(offset + i)] = i % 2 ? 10 : 77;
            ASSERT_EQ(encode(frame, int32_t(frame.size()), 1), record_of(reference_codes(frame)))
                << "offset " << offset << " length " << length;
        }
    // Sizes at and next to multiples of 64, so that the alternation ends at a block's end, one
    // pixel short of it or one pixel into a new one.
    for (int32_t size : {64, 65, 127, 128, 129, 191, 192, 193, FRAME_PIXELS}) {
        Bytes frame(static_cast<size_t>(size));
        for (int32_t i = 0; i < size; ++i) frame[size_t(i)] = i % 2 ? 10 : 3;
        ASSERT_EQ(encode(frame, size, 1), record_of(reference_codes(frame)))
            << "size " << size;
    }
}

// Runs of one class that end exactly at, just before and just after 128 and
// its multiples, from every offset in a block, and frames of one class or
// one pixel: where a code of 128 pixels closes must not depend on the scan.
TEST(EncodeFrameRuns, FullRunsAtEveryOffset) {
    for (int offset = 0; offset < 66; ++offset)
        for (int length : {127, 128, 129, 255, 256, 257, 383, 384, 385, 1000})
            for (uint8_t run : {uint8_t(10), uint8_t(200)}) {
                // Always of the opposite class, so the run under test joins neither neighbour and
                // its length is exactly the one given: 385 low pixels must give 127, 127, 127, 0.
                uint8_t other = run == 10 ? 255 : 10;
                Bytes frame =
                    concat({repeat(other, size_t(offset)), repeat(run, size_t(length)), repeat(other, 70)});
                ASSERT_EQ(encode(frame, int32_t(frame.size()), 1), record_of(reference_codes(frame)))
                    << "offset " << offset << " length " << length << " run " << int(run);
            }
    for (uint8_t value : {uint8_t(10), uint8_t(255), uint8_t(0)}) {
        EXPECT_EQ(encode(repeat(value, FRAME_PIXELS), FRAME_WIDTH, FRAME_HEIGHT),
                  record_of(repeat(value == 10 ? 127 : 255, 600)))
            << "value " << int(value);
        // Short frames of one class, where the last run closes because the pixels end and not
        // because the class changes.
        for (int32_t size : {1, 2, 63, 64, 65, 128, 129})
            EXPECT_EQ(encode(repeat(value, size_t(size)), size, 1),
                      record_of(reference_codes(repeat(value, size_t(size)))))
                << "value " << int(value) << " size " << size;
    }
}

}  // namespace
