// The frame file check through a caller's reader: what it asks for, a chunk
// at a time, and the totals of records longer than one chunk.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "formats/frame_file.h"

using namespace formats;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes record_of(const Bytes& codes) {
    Bytes out(4);
    store_le32(out.data(), int32_t(codes.size()));
    out.insert(out.end(), codes.begin(), codes.end());
    return out;
}

Bytes file_of(const std::vector<Bytes>& records) {
    Bytes file(FRAME_HEADER_SIZE);
    store_frame_file_header(make_frame_file_header(int32_t(records.size())), file.data());
    for (const Bytes& r : records) file.insert(file.end(), r.begin(), r.end());
    return file;
}

// A reader that holds only what was last asked for, in a block of exactly
// that size (so a read past it is an overflow the sanitizers see), and
// notes every request and every record it is told of.
struct StrictReader {
    const Bytes* file;
    int64_t fail_at = -1;  // a request covering this offset gives null
    std::unique_ptr<uint8_t[]> window{};
    struct Request {
        int64_t offset, count;
    };
    std::vector<Request> requests{};
    std::vector<int64_t> records{};
};

const uint8_t* strict_read(void* context, int64_t offset, int64_t count) {
    auto* reader = static_cast<StrictReader*>(context);
    reader->requests.push_back({offset, count});
    if (offset < 0 || count < 1 || count > CHECK_CHUNK || offset + count > int64_t(reader->file->size()))
        return nullptr;
    if (reader->fail_at >= offset && reader->fail_at < offset + count) return nullptr;
    reader->window = std::make_unique<uint8_t[]>(size_t(count));
    std::memcpy(reader->window.get(), reader->file->data() + offset, size_t(count));
    return reader->window.get();
}

void strict_record(void* context, int32_t index, int64_t offset, int32_t) {
    auto* reader = static_cast<StrictReader*>(context);
    EXPECT_EQ(index, int32_t(reader->records.size()));
    reader->records.push_back(offset);
}

int32_t check_strictly(StrictReader* reader, FrameFileFault* fault) {
    return check_frame_file_by(FrameFileReader{strict_read, strict_record, reader}, int64_t(reader->file->size()),
                               fault);
}

// Every request within one chunk and the file, the records' codes read
// front to back without a gap or a byte read twice.
void expect_requests_in_order(const StrictReader& reader) {
    int64_t end = 0;
    for (const StrictReader::Request& r : reader.requests) {
        EXPECT_LE(r.count, CHECK_CHUNK) << "at " << r.offset;
        EXPECT_LE(r.offset + r.count, int64_t(reader.file->size())) << "at " << r.offset;
        EXPECT_EQ(r.offset, end) << "a request out of order";
        end = r.offset + r.count;
    }
}

// A record of `first` codes 0 (one pixel each), then `rest` codes 255 (128
// pixels each), its last code 200 (73 pixels) when `rest` is not 0.
Bytes split_record(int64_t first, int64_t rest) {
    Bytes codes(size_t(first), 0);
    codes.resize(size_t(first + rest), 255);
    if (rest > 0) codes.back() = 200;
    return record_of(codes);
}

int64_t split_total(int64_t first, int64_t rest) { return first + (rest > 0 ? (rest - 1) * 128 + 73 : 0); }

// A record can only pass with at most FRAME_PIXELS codes, so a record longer
// than a chunk is always damaged; the fault names its exact total, which
// takes every chunk read in turn: a chunk read twice or a code left out at a
// chunk's end moves it.
TEST(CheckFrameFileBy, TotalsALongRecordChunkByChunk) {
    Bytes white = record_of(Bytes(600, 255));
    struct Case {
        int64_t first, rest;
    } cases[] = {
        {CHECK_CHUNK - 1, 2},        // the chunk's last code is the first 255
        {CHECK_CHUNK, 1},            // one code after a full chunk
        {CHECK_CHUNK, 2},
        {CHECK_CHUNK + 1, 0},        // nothing differs: only the count tells
        {CHECK_CHUNK, CHECK_CHUNK},  // two full chunks
        {CHECK_CHUNK, CHECK_CHUNK + 3},
        {FRAME_PIXELS, CHECK_CHUNK},
    };
    for (const Case& c : cases) {
        Bytes file = file_of({white, split_record(c.first, c.rest)});
        StrictReader reader{&file};
        FrameFileFault fault;
        EXPECT_EQ(check_strictly(&reader, &fault), FRAME_FILE_BAD_TOTAL) << c.first << " + " << c.rest;
        EXPECT_EQ(fault.index, 1) << c.first << " + " << c.rest;
        EXPECT_EQ(fault.offset, 628) << c.first << " + " << c.rest;
        EXPECT_EQ(fault.code_count, c.first + c.rest) << c.first << " + " << c.rest;
        EXPECT_EQ(fault.amount, split_total(c.first, c.rest)) << c.first << " + " << c.rest;
        EXPECT_EQ(reader.records, std::vector<int64_t>{24}) << c.first << " + " << c.rest;
        expect_requests_in_order(reader);
        int64_t chunks = (c.first + c.rest + CHECK_CHUNK - 1) / CHECK_CHUNK;
        // header, two counts, one read of the first record's codes, the long one's chunks
        EXPECT_EQ(int64_t(reader.requests.size()), 4 + chunks) << c.first << " + " << c.rest;
    }
}

// One code changed just past the chunk boundary, or as the record's very
// last code, changes the total by exactly its own run's difference.
TEST(CheckFrameFileBy, OneCodeChangedPastTheChunkChangesTheTotal) {
    const int64_t first = CHECK_CHUNK, rest = 5;
    Bytes good = file_of({split_record(first, rest)});
    const int64_t codes_at = FRAME_HEADER_SIZE + RUN_RECORD_PREFIX_SIZE;
    struct Case {
        const char* what;
        int64_t code;    // index within the record's codes
        uint8_t value;
        int64_t change;  // on the total
    } cases[] = {
        {"first code after the chunk", first, 0, 1 - 128},
        {"last code of the chunk", first - 1, 255, 128 - 1},
        {"last code of the record", first + rest - 1, 127, 128 - 73},
    };
    for (const Case& c : cases) {
        Bytes file = good;
        file[size_t(codes_at + c.code)] = c.value;
        StrictReader reader{&file};
        FrameFileFault fault;
        EXPECT_EQ(check_strictly(&reader, &fault), FRAME_FILE_BAD_TOTAL) << c.what;
        EXPECT_EQ(fault.index, 0) << c.what;
        EXPECT_EQ(fault.amount, split_total(first, rest) + c.change) << c.what;
        expect_requests_in_order(reader);
    }
}

// Worst-case records (76800 codes, one a pixel) make a file many chunks
// long; it passes, every record told in order, and one wrong last code in
// the last record is found there.
TEST(CheckFrameFileBy, AFileOfManyChunksPassesAndItsLastCodeCounts) {
    Bytes alternating(FRAME_PIXELS);
    for (size_t i = 0; i < alternating.size(); ++i) alternating[i] = i % 2 ? 128 : 0;
    const int32_t frames = 15;  // 1.15 MB, more than one chunk
    std::vector<Bytes> records(frames, record_of(alternating));
    Bytes file = file_of(records);
    ASSERT_GT(int64_t(file.size()), CHECK_CHUNK);

    StrictReader reader{&file};
    FrameFileFault fault;
    EXPECT_EQ(check_strictly(&reader, &fault), FRAME_FILE_OK);
    ASSERT_EQ(int32_t(reader.records.size()), frames);
    for (int32_t i = 0; i < frames; ++i)
        EXPECT_EQ(reader.records[size_t(i)], FRAME_HEADER_SIZE + int64_t(i) * (4 + FRAME_PIXELS));
    expect_requests_in_order(reader);

    file.back() = 129;  // two pixels where one was
    StrictReader damaged{&file};
    EXPECT_EQ(check_strictly(&damaged, &fault), FRAME_FILE_BAD_TOTAL);
    EXPECT_EQ(fault.index, frames - 1);
    EXPECT_EQ(fault.offset, FRAME_HEADER_SIZE + int64_t(frames - 1) * (4 + FRAME_PIXELS));
    EXPECT_EQ(fault.amount, FRAME_PIXELS + 1);
    EXPECT_EQ(int32_t(damaged.records.size()), frames - 1);
}

// A read that fails ends the check there, named by the record it was for,
// in the first chunk of a record or in a later one.
TEST(CheckFrameFileBy, AFailedReadIsUnreadable) {
    Bytes white = record_of(Bytes(600, 255));
    Bytes file = file_of({white, split_record(CHECK_CHUNK, 3)});
    struct Case {
        int64_t fail_at;
        int32_t index;
        int64_t offset;
        size_t records;
    } cases[] = {
        {0, -1, 0, 0},
        {FRAME_HEADER_SIZE + 2, 0, 24, 0},                           // the first record's count
        {FRAME_HEADER_SIZE + 4 + 599, 0, 24, 0},                     // its last code
        {628 + 4 + CHECK_CHUNK - 1, 1, 628, 1},                      // the long one's first chunk
        {628 + 4 + CHECK_CHUNK, 1, 628, 1},                          // its second chunk
        {int64_t(file.size()) - 1, 1, 628, 1},
    };
    for (const Case& c : cases) {
        StrictReader reader{&file, c.fail_at};
        FrameFileFault fault;
        EXPECT_EQ(check_strictly(&reader, &fault), FRAME_FILE_UNREADABLE) << c.fail_at;
        if (c.index >= 0) {
            EXPECT_EQ(fault.index, c.index) << c.fail_at;
            EXPECT_EQ(fault.offset, c.offset) << c.fail_at;
        }
        EXPECT_EQ(reader.records.size(), c.records) << c.fail_at;
    }
}

}  // namespace
