#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <span>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "formats/frame_file.h"
#include "formats/page_file.h"
#include "formats/render.h"
#include "conversion/conversion.h"

using namespace conversion;
using formats::FRAME_HEIGHT;
using formats::FRAME_PIXELS;
using formats::FRAME_WIDTH;
using formats::PAGE_BYTES;
using formats::PAGE_HEIGHT;
using formats::PAGE_WIDTH;

namespace {

using Bytes = std::vector<uint8_t>;

// unpack_page and render_page reach the page and the work image through the
// module state, as the conversion sets it for each file; they must give
// what the stateless rendering gives.
TEST(PipelineState, UnpackAndRenderThroughThePageTable) {
    Bytes bitmaps(size_t(2) * PAGE_BYTES);
    for (size_t i = 0; i < bitmaps.size(); ++i) bitmaps[i] = uint8_t(i * 29 + i / 7);
    void* slots[2] = {bitmaps.data(), bitmaps.data() + PAGE_BYTES};
    Bytes work(PAGE_WIDTH * PAGE_HEIGHT);
    page_table = slots;
    work_image = work.data();
    work_image_width = PAGE_WIDTH;
    work_image_height = PAGE_HEIGHT;

    Bytes expected_work(work.size());
    Bytes expected_frame(FRAME_PIXELS);
    Bytes frame(FRAME_PIXELS);
    for (int32_t i = 0; i < 2; ++i) {
        const uint8_t* bitmap = bitmaps.data() + size_t(i) * PAGE_BYTES;
        formats::render_bitmap(bitmap, expected_work.data(), expected_frame.data());
        std::memset(work.data(), 0, work.size());
        unpack_page(i);
        EXPECT_EQ(work, expected_work) << "page " << i;
        render_page(i, frame.data());
        EXPECT_EQ(frame, expected_frame) << "page " << i;
    }
    page_table = nullptr;
    work_image = nullptr;
}

// The size of the record pageconv writes for a decoded page.
int64_t record_size(const Bytes& bitmap) {
    Bytes work(PAGE_WIDTH * PAGE_HEIGHT), frame(FRAME_PIXELS);
    formats::render_bitmap(bitmap.data(), work.data(), frame.data());
    void* slot = nullptr;
    int32_t n = formats::encode_frame_runs(frame.data(), FRAME_WIDTH, FRAME_HEIGHT, &slot);
    std::free(slot);
    return n + int64_t(sizeof(formats::RunRecord));
}

std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Converted {
    int32_t result;
    std::string out;  // what went to standard output
    std::string err;  // and to standard error
};

// convert(), run in this process with standard output and error into files
// in dir and, when limit is not negative, files limited to limit bytes
// (SIGXFSZ ignored), as a full disk would stop the frame file's writes.
template <typename Convert>
Converted converted_with_limit(const std::string& dir, long limit, const Convert& convert) {
    std::fflush(stdout);
    std::fflush(stderr);
    int saved_out = dup(1), saved_err = dup(2);
    int out = open((dir + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open((dir + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(err, 2);
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    if (limit >= 0) {
        rlimit limited{rlim_t(limit), before.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    int32_t result = convert();
    std::fflush(stdout);
    std::fflush(stderr);
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, old_handler);
    dup2(saved_out, 1);
    dup2(saved_err, 2);
    for (int fd : {saved_out, saved_err, out, err}) close(fd);
    return Converted{result, read_whole(dir + "/stdout"), read_whole(dir + "/stderr")};
}

Converted convert_with_limit(const std::string& dir, const std::string& path, long limit) {
    return converted_with_limit(dir, limit, [&]() { return convert_file(path.c_str()); });
}

// The parts convert_bytes hands on, and the errno to refuse the part
// numbered refuse_at with (none when it is negative).
struct Parts {
    std::vector<std::string> parts;
    int32_t refuse_at = -1;
    int refusal = 0;
};

int take_part(void* context, const uint8_t* bytes, size_t size) {
    auto* parts = static_cast<Parts*>(context);
    if (int32_t(parts->parts.size()) == parts->refuse_at) return parts->refusal;
    parts->parts.emplace_back(reinterpret_cast<const char*>(bytes), size);
    return 0;
}

Converted convert_in_memory(const std::string& dir, const std::string& bytes, const std::string& name,
                            Parts* parts) {
    return converted_with_limit(dir, -1, [&]() {
        std::span<const uint8_t> file(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        return convert_bytes(file, name.c_str(), FrameSink{parts, take_part});
    });
}

std::string joined(const std::vector<std::string>& parts) {
    std::string whole;
    for (const std::string& part : parts) whole += part;
    return whole;
}

// A page file held in memory is converted as pageconv converts a file of
// its bytes under its name: the same console bytes, the same result, and
// for a whole file the same frame file, in parts of at most
// OUTPUT_BUFFER_SIZE, all but the last full. The sample is ten parts and
// more; a file cut inside a page, inside its header or to nothing, and a
// name too short to name a frame file, fail with pageconv's words.
TEST(PipelineMemory, TheBytesOfAFileConvertAsTheFile) {
    std::string dir = std::filesystem::temp_directory_path() / "pipeline-memory-XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    const std::string sample = read_whole(SAMPLE_PAGE_FILE);
    ASSERT_GT(sample.size(), size_t(50000));
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"life.pag", sample},
        {"cut.pag", sample.substr(0, 50000)},
        {"header.pag", sample.substr(0, 7)},
        {"empty.pag", std::string()},
        {"ab", sample},
    };
    for (const auto& c : cases) {
        // A name too short is refused before it is looked for.
        std::string path = std::strlen(c.name) < 3 ? std::string(c.name) : dir + "/" + c.name;
        if (path != c.name) std::ofstream(path, std::ios::binary) << c.bytes;
        Converted from_file = convert_with_limit(dir, path, -1);
        Parts parts;
        Converted from_memory = convert_in_memory(dir, c.bytes, path, &parts);
        EXPECT_EQ(from_memory.result, from_file.result) << c.name;
        EXPECT_EQ(from_memory.out, from_file.out) << c.name;
        EXPECT_EQ(from_memory.err, from_file.err) << c.name;
        if (from_file.result != 0) {
            EXPECT_TRUE(parts.parts.empty()) << c.name;
            EXPECT_NE(from_file.err, "") << c.name;
            continue;
        }
        std::string frame_file = read_whole(std::string(path).replace(path.size() - 3, 3, "kdk"));
        EXPECT_TRUE(joined(parts.parts) == frame_file) << c.name;
        ASSERT_GT(parts.parts.size(), size_t(10)) << c.name;
        for (size_t i = 0; i + 1 < parts.parts.size(); ++i)
            EXPECT_GT(parts.parts[i].size() + parts.parts[i + 1].size(), size_t(OUTPUT_BUFFER_SIZE)) << i;
        for (const std::string& part : parts.parts) EXPECT_LE(part.size(), size_t(OUTPUT_BUFFER_SIZE));
    }
    std::filesystem::remove_all(dir);
}

// A part refused stops the conversion there, as a failed write stops
// pageconv's: the dots of the records handed over before it, "error", and
// the reason under the frame file's name. Refused first and refused third.
TEST(PipelineMemory, ARefusedPartStopsTheConversionInPageconvsWords) {
    std::string dir = std::filesystem::temp_directory_path() / "pipeline-refused-XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    const std::string sample = read_whole(SAMPLE_PAGE_FILE);
    Parts all;
    ASSERT_EQ(convert_in_memory(dir, sample, "life.pag", &all).result, 0);
    for (int32_t refused : {0, 2}) {
        Parts parts{{}, refused, ENOSPC};
        Converted stopped = convert_in_memory(dir, sample, "life.pag", &parts);
        EXPECT_EQ(stopped.result, -1);
        EXPECT_EQ(stopped.err, "pageconv: life.pag: cannot write life.kdk: " + std::string(std::strerror(ENOSPC)) + "\n");
        ASSERT_EQ(parts.parts.size(), size_t(refused));
        // Dotted: the records of the parts taken and of the part refused,
        // which went into the buffer before it went out.
        const std::string whole = joined(all.parts);
        size_t handed = 0;
        for (int32_t i = 0; i <= refused; ++i) handed += all.parts[size_t(i)].size();
        size_t at = formats::FRAME_HEADER_SIZE;
        int32_t records = 0;
        for (; at < whole.size(); ++records) {
            size_t size = size_t(formats::RUN_RECORD_PREFIX_SIZE) +
                          size_t(formats::load_le32(reinterpret_cast<const uint8_t*>(&whole[at])));
            if (at + size > handed) break;
            at += size;
        }
        size_t pass_2 = stopped.out.find(MSG_PASS_2);
        ASSERT_NE(pass_2, std::string::npos);
        EXPECT_EQ(stopped.out.substr(pass_2 + std::strlen(MSG_PASS_2)), std::string(size_t(records), '.') + MSG_ERROR)
            << "refused part " << refused;
    }
    std::filesystem::remove_all(dir);
}

// Pass 2 hands the records to an OUTPUT_BUFFER_SIZE buffer and writes it
// out when the next record would not fit. Records are chosen so that the
// last one fills the buffer exactly or would overrun it by one byte. With
// every write refused, the dots of pass 2 tell when the buffer went out:
// at the end when it filled exactly, before the last record when it would
// have overrun (a record let in would also write past the buffer, which the
// sanitizers see). Without the limit the file is the records exactly.
// What a conversion of a page file of count pages prints up to pass 2, and
// pass 2's dots for frames of its own.
std::string console_of(int32_t count, int32_t frames) {
    char page_count[64];
    std::snprintf(page_count, sizeof page_count, MSG_PAGE_COUNT, count);
    return page_count + std::string(MSG_PASS_1) + std::string(size_t(count - 1), '.') + MSG_PASS_2 +
           std::string(size_t(frames), '.');
}

// The sample converted in parts, each on its own, from frame first to
// end - 1: from the whole file, and from the page file of its own that
// page_file_part makes of the part. Joined in order, the parts are
// convert_file's frame file: one part for the whole, a first or a last page
// alone, parts of one frame between others, and parts one frame apart.
TEST(PipelineParts, PartsConvertedApartJoinIntoTheFrameFile) {
    std::string dir = std::filesystem::temp_directory_path() / "pipeline-parts-XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    const std::string sample = read_whole(SAMPLE_PAGE_FILE);
    std::span<const uint8_t> page_file(reinterpret_cast<const uint8_t*>(sample.data()), sample.size());
    const int32_t count = formats::load_page_file_header(page_file.data()).page_count;
    ASSERT_GT(count, 4);
    std::string path = dir + "/life.pag";
    std::ofstream(path, std::ios::binary) << sample;
    ASSERT_EQ(convert_with_limit(dir, path, -1).result, 0);
    const std::string frame_file = read_whole(dir + "/life.kdk");
    // Where each frame's record begins in the frame file, and where the last ends.
    std::vector<size_t> record_at{size_t(formats::FRAME_HEADER_SIZE)};
    for (int32_t i = 0; i < count; ++i) {
        const auto* record = reinterpret_cast<const formats::RunRecord*>(frame_file.data() + record_at.back());
        record_at.push_back(record_at.back() + sizeof(formats::RunRecord) +
                            size_t(formats::run_record_code_count(record)));
    }
    ASSERT_EQ(record_at.back(), frame_file.size());
    const std::vector<int32_t> splits[] = {{}, {1}, {count - 1}, {count / 2 - 1, count / 2, count / 2 + 1},
                                           {1, 2, count - 2, count - 1}};
    for (const std::vector<int32_t>& split : splits) {
        std::vector<int32_t> bounds{0};
        bounds.insert(bounds.end(), split.begin(), split.end());
        bounds.push_back(count);
        std::string joined_parts;
        for (size_t k = 0; k + 1 < bounds.size(); ++k) {
            const int32_t first = bounds[k], end = bounds[k + 1];
            const size_t from = first == 0 ? 0 : record_at[size_t(first)];
            const std::string expected = frame_file.substr(from, record_at[size_t(end)] - from);
            Parts of_whole;
            Converted whole = converted_with_limit(dir, -1, [&]() {
                return convert_bytes_range(page_file, "life.pag", first, end, FrameSink{&of_whole, take_part});
            });
            EXPECT_EQ(whole.result, 0) << first << " to " << end;
            EXPECT_TRUE(joined(of_whole.parts) == expected) << first << " to " << end;
            EXPECT_EQ(whole.out, console_of(count, end - first)) << first << " to " << end;
            EXPECT_EQ(whole.err, "") << first << " to " << end;
            joined_parts += joined(of_whole.parts);
            if (first == 0) continue;
            std::vector<uint8_t> part(size_t(page_file_part_size(first, end)));
            page_file_part(page_file, first, end, part.data());
            Parts of_part;
            Converted alone = converted_with_limit(dir, -1, [&]() {
                return convert_bytes_range(part, "life.pag", 1, 0, FrameSink{&of_part, take_part});
            });
            EXPECT_EQ(alone.result, 0) << first << " to " << end;
            EXPECT_TRUE(joined(of_part.parts) == expected) << first << " to " << end;
            EXPECT_EQ(alone.out, console_of(end - first + 1, end - first)) << first << " to " << end;
        }
        EXPECT_TRUE(joined_parts == frame_file) << split.size() << " splits";
    }
    std::filesystem::remove_all(dir);
}

TEST(PipelineOutput, ARecordReachingTheBufferEndGoesOutAtItsTurn) {
    // Pages whose first j bytes are one pattern, their records' sizes.
    std::vector<Bytes> pages;
    std::vector<int64_t> sizes;
    for (uint8_t pattern : {uint8_t(0x55), uint8_t(0x57), uint8_t(0x0F)})
        for (int32_t j = 0; j < 120; ++j) {
            Bytes page(PAGE_BYTES, 0);
            std::memset(page.data(), pattern, size_t(j));
            sizes.push_back(record_size(page));
            pages.push_back(page);
        }
    const int64_t blank = sizes[0];
    ASSERT_EQ(blank, 604);
    std::string dir = std::filesystem::temp_directory_path() / "pipeline-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    for (int64_t over : {0, 1}) {
        // blank pages, then pages a and b: the header and all records end
        // `over` bytes past the buffer.
        const int64_t target = OUTPUT_BUFFER_SIZE + over - formats::FRAME_HEADER_SIZE;
        size_t a = 0, b = 0;
        bool found = false;
        for (a = 0; a < pages.size() && !found; ++a)
            for (b = 0; b < pages.size() && !found; ++b)
                found = (target - sizes[a] - sizes[b]) % blank == 0 && target >= sizes[a] + sizes[b];
        ASSERT_TRUE(found) << "no pages fill the buffer to " << over;
        --a, --b;
        const int32_t blanks = int32_t((target - sizes[a] - sizes[b]) / blank);
        const int32_t count = blanks + 2;

        Bytes decoded;
        for (int32_t i = 0; i < blanks; ++i) decoded.insert(decoded.end(), pages[0].begin(), pages[0].end());
        decoded.insert(decoded.end(), pages[a].begin(), pages[a].end());
        decoded.insert(decoded.end(), pages[b].begin(), pages[b].end());
        Bytes expected(formats::FRAME_HEADER_SIZE);
        formats::store_frame_file_header(formats::make_frame_file_header(count), expected.data());
        Bytes work(PAGE_WIDTH * PAGE_HEIGHT), frame(FRAME_PIXELS);
        for (int32_t i = 0; i < count; ++i) {
            formats::render_bitmap(decoded.data() + size_t(i) * PAGE_BYTES, work.data(), frame.data());
            void* slot = nullptr;
            int32_t n = formats::encode_frame_runs(frame.data(), FRAME_WIDTH, FRAME_HEIGHT, &slot);
            const auto* bytes = static_cast<const uint8_t*>(slot);
            expected.insert(expected.end(), bytes, bytes + n + 4);
            std::free(slot);
        }
        ASSERT_EQ(int64_t(expected.size()), OUTPUT_BUFFER_SIZE + over);

        Bytes file(formats::PAGE_FILE_HEADER_SIZE);
        formats::store_page_file_header(file.data(), count);
        formats::encode_pages(decoded.data(), count);
        file.insert(file.end(), decoded.begin(), decoded.end());
        std::string path = dir + "/pages.pag";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));

        Converted whole = convert_with_limit(dir, path, -1);
        EXPECT_EQ(whole.result, 0) << "over " << over;
        std::string written = read_whole(dir + "/pages.kdk");
        EXPECT_TRUE(written == std::string(expected.begin(), expected.end())) << "over " << over;

        Converted refused = convert_with_limit(dir, path, 4096);
        EXPECT_EQ(refused.result, -1) << "over " << over;
        size_t pass_2 = refused.out.find(MSG_PASS_2);
        ASSERT_NE(pass_2, std::string::npos) << "over " << over;
        std::string dots = refused.out.substr(pass_2 + std::strlen(MSG_PASS_2));
        EXPECT_EQ(dots, std::string(size_t(over == 0 ? count : count - 1), '.') + MSG_ERROR) << "over " << over;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
