/*
 * Drives a picture source to its end through a sink that copies each row into a Read, so that
 * tests can compare whole results. A call to begin opens a new picture at the back of the vectors,
 * and the rows that follow are appended to that one. The same bytes can be read from a file,
 * through a pipe and from memory, with the three results expected to agree. Failed expectations
 * are reported to gtest without stopping the read.
 */
#include "picture_reading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <thread>

#include <unistd.h>

#include "test_support.h"

namespace {

// Collects each picture's rows, counting them against begin's promise.
struct Collector {
    Read* read;
    size_t rows;
};

int32_t collect_begin(void* context, int32_t width, int32_t height) {
    auto* c = static_cast<Collector*>(context);
    c->read->widths.push_back(width);
    c->read->heights.push_back(height);
    c->read->pictures.emplace_back();
    c->rows = 0;
    return 0;
}

void collect_row(void* context, const float* grey) {
    auto* c = static_cast<Collector*>(context);
    int32_t width = c->read->widths.back();
    // The row carries no length of its own: the width pushed by the last begin says how many
    // levels to copy, so begin must come first.
    c->read->pictures.back().insert(c->read->pictures.back().end(), grey, grey + width);
    ++c->rows;
}

}  // namespace

int32_t read_next(pictures::PictureSource& source, uint8_t background, Read* read, pictures::PictureError* error) {
    Collector collector{read, 0};
    const pictures::PictureSink sink{&collector, collect_begin, collect_row};
    int32_t got = pictures::next_picture(source, background, sink, error);
    if (got > 0) {
        // Checked only for a picture that was given, as after an end or a failure the last height
        // may belong to an earlier picture.
        EXPECT_EQ(collector.rows, size_t(read->heights.back()));
    }
    return got;
}

void read_all(pictures::PictureSource& source, uint8_t background, Read* read) {
    pictures::PictureError error;
    while ((read->last = read_next(source, background, read, &error)) > 0) {
    }
    if (read->last < 0) {
        read->reason = pictures::describe_error(error);
        size_t whole = read->pictures.empty() ? 0 : size_t(read->widths.back()) * size_t(read->heights.back());
        // A failure before begin leaves an earlier, whole picture at the back, which must stay.
        // Only a short one goes: a 5 x 3 picture that got two rows holds 10 levels, not 15.
        if (!read->pictures.empty() && read->pictures.back().size() != whole) {
            read->pictures.pop_back();
            read->widths.pop_back();
            read->heights.pop_back();
        }
    }
}

Read read_path(const std::string& path, uint8_t background, const pictures::VideoTiming& timing) {
    Read read;
    pictures::PictureError error;
    pictures::SourceHandle source = pictures::open_source(path.c_str(), &error, timing);
    if (!source) {
        read.last = -1;
        read.reason = pictures::describe_error(error);
        return read;
    }
    read_all(*source, background, &read);
    return read;
}

Read read_piped(const std::string& bytes, uint8_t background, const pictures::VideoTiming& timing) {
    static constexpr size_t PIECE = 7;
    int ends[2];
    if (pipe(ends) != 0) return Read{{}, {}, {}, -2, "no pipe"};
    // The writer needs its own thread: a pipe holds a limited amount, so writing everything before
    // reading could block for ever. Closing its end gives the reader the end of file.
    std::thread writer([&bytes, in = ends[1]] {
        for (size_t at = 0; at < bytes.size(); at += PIECE)
            if (write(in, bytes.data() + at, std::min(PIECE, bytes.size() - at)) < 0) break;
        close(in);
    });
    Read read = read_path("/proc/self/fd/" + std::to_string(ends[0]), background, timing);
    // Must come before the join: if the reader stopped early, the writer may be blocked on a full
    // pipe, and only with no read end left does its write fail. SIGPIPE has to be ignored for
    // that.
    close(ends[0]);
    writer.join();
    return read;
}

Read read_file_and_pipe(const std::string& path, const std::string& bytes, uint8_t background) {
    write_file(path, bytes);
    Read from_file = read_path(path, background);
    Read from_pipe = read_piped(bytes, background);
    EXPECT_EQ(from_pipe.last, from_file.last);
    EXPECT_EQ(from_pipe.reason, from_file.reason);
    EXPECT_EQ(from_pipe.widths, from_file.widths);
    EXPECT_EQ(from_pipe.pictures, from_file.pictures);
    Read from_memory;
    pictures::PictureError error;
    pictures::SourceHandle source = pictures::open_source(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), &error);
    if (source)
        read_all(*source, background, &from_memory);
    else
        from_memory = Read{{}, {}, {}, -1, pictures::describe_error(error)};
    EXPECT_EQ(from_memory.last, from_file.last);
    EXPECT_EQ(from_memory.reason, from_file.reason);
    EXPECT_EQ(from_memory.widths, from_file.widths);
    EXPECT_EQ(from_memory.pictures, from_file.pictures);
    return from_file;
}

// Pictures or levels that only one read has are passed over, and two empty reads give 0, so
// callers compare the counts themselves.
float greatest_difference(const Read& a, const Read& b) {
    float greatest = 0;
    for (size_t i = 0; i < std::min(a.pictures.size(), b.pictures.size()); ++i)
        for (size_t p = 0; p < std::min(a.pictures[i].size(), b.pictures[i].size()); ++p)
            greatest = std::max(greatest, std::abs(a.pictures[i][p] - b.pictures[i][p]));
    return greatest;
}

bool have_encoder(const std::string& name) {
    // The status is that of grep, the pipeline's last command, so a system without ffmpeg counts
    // as lacking the encoder.
    return run_program("/bin/sh", {"-c", "ffmpeg -hide_banner -encoders 2>/dev/null | grep -qw " + name}).status == 0;
}
