// What the picture readers' tests share: every picture a source gives,
// collected as levels, and the measures that compare two such reads.
#ifndef PICTURES_TESTS_PICTURE_READING_H
#define PICTURES_TESTS_PICTURE_READING_H

#include <cstdint>
#include <string>
#include <vector>

#include "pictures/pictures.h"

// What a source gave: its pictures, then how it ended (0 the end, -1 a
// failure with reason).
struct Read {
    std::vector<int32_t> widths;
    std::vector<int32_t> heights;
    std::vector<std::vector<float>> pictures;
    int32_t last = 0;
    std::string reason;
};

int32_t read_next(pictures::PictureSource& source, uint8_t background, Read* read, pictures::PictureError* error);
// The source's next picture added to read, checked to come with the rows
// its begin promised: next_picture's result.

void read_all(pictures::PictureSource& source, uint8_t background, Read* read);
// Every picture of an open source, each checked to come with the rows its
// begin promised. A picture that failed part way is dropped, so that
// pictures holds the whole ones.

Read read_path(const std::string& path, uint8_t background = 0, const pictures::VideoTiming& timing = {});
// Every picture of the file at path, opened with the timing.

Read read_piped(const std::string& bytes, uint8_t background, const pictures::VideoTiming& timing = {});
// Every picture of bytes written to a pipe a few bytes at a time, so that
// the reader meets them in pieces that cut through signatures, headers and
// rows.

Read read_file_and_pipe(const std::string& path, const std::string& bytes, uint8_t background);
// Every picture of bytes written to the file at path and read from it, as
// read_piped reads them and as open_source reads them held in memory,
// checked to agree: the file's.

float greatest_difference(const Read& a, const Read& b);
// The greatest difference of levels between two reads of the same pictures.

bool have_encoder(const std::string& name);
// Whether the system's ffmpeg has the encoder.

#endif
