// Inputs the benchmarks share: the sample's decoded pages, page files made
// from them and the frames pageconv renders from them.
#ifndef BENCH_BENCH_DATA_H
#define BENCH_BENCH_DATA_H

#include <cstdint>
#include <vector>

namespace bench {

using Bytes = std::vector<uint8_t>;

// The decoded pages of a page file, PAGE_BYTES each, back to back; empty
// when the file cannot be read or is not a complete page file.
Bytes load_decoded_pages(const char* path);

int32_t page_count_of(const Bytes& decoded);

// A page file holding the decoded pages: header, then the XOR chain.
Bytes page_file_bytes(const Bytes& decoded);

// Writes a page file of count pages: the decoded pages played forward, then
// backward, then forward again …, so that the motion never jumps; a page at
// a time, so that a file of any length needs no more memory than the sample.
bool write_ping_pong_page_file(const char* path, const Bytes& decoded, int32_t count);

// The work image of one decoded page: 255 for a set bit, 10 for a clear one.
Bytes work_image_of(const uint8_t* page);

bool write_file(const char* path, const Bytes& bytes);

}  // namespace bench

#endif
