/*
 * Converts between page files on disk, a flat buffer of decoded pages and one-byte-per-pixel work
 * images. A stored page depends on the page before it, so encoding and decoding go through the
 * pages in order. Loading yields the decoded buffer that the page file writers then take as input.
 */
#include "bench_data.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "formats/frame_file.h"
#include "formats/page_file.h"
#include "formats/render.h"

namespace bench {

using formats::PAGE_BYTES;
using formats::PAGE_FILE_HEADER_SIZE;

Bytes load_decoded_pages(const char* path) {
    FILE* file = std::fopen(path, "rb");
    if (!file) return {};
    Bytes bytes;
    uint8_t chunk[1 << 16];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(file);
    formats::PageFileLayout layout;
    // The layout is used only after this check passes; a rejected file gives the same empty result
    // as an unreadable one.
    if (formats::check_page_file(bytes.data(), int64_t(bytes.size()), &layout) != formats::PAGE_FILE_OK) return {};
    int32_t count = layout.page_count;
    Bytes decoded(bytes.begin() + PAGE_FILE_HEADER_SIZE, bytes.begin() + PAGE_FILE_HEADER_SIZE + count * PAGE_BYTES);
    formats::decode_pages(decoded.data(), count);
    return decoded;
}

int32_t page_count_of(const Bytes& decoded) { return int32_t(decoded.size() / PAGE_BYTES); }

Bytes page_file_bytes(const Bytes& decoded) {
    Bytes out(PAGE_FILE_HEADER_SIZE + decoded.size(), 0);
    formats::store_page_file_header(out.data(), page_count_of(decoded));
    std::memcpy(out.data() + PAGE_FILE_HEADER_SIZE, decoded.data(), decoded.size());
    // Encoding works in place on the copy, so the caller's decoded pages stay intact.
    formats::encode_pages(out.data() + PAGE_FILE_HEADER_SIZE, page_count_of(decoded));
    return out;
}

Bytes work_image_of(const uint8_t* page) {
    Bytes work(size_t(formats::PAGE_WIDTH) * formats::PAGE_HEIGHT);
    formats::unpack_bitmap(page, work.data());
    return work;
}

bool write_ping_pong_page_file(const char* path, const Bytes& decoded, int32_t count) {
    FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    uint8_t header[PAGE_FILE_HEADER_SIZE];
    formats::store_page_file_header(header, count);
    bool ok = std::fwrite(header, sizeof header, 1, file) == 1;
    // The first page has no predecessor and is encoded against zeros.
    Bytes previous(PAGE_BYTES, 0);
    Bytes stored(PAGE_BYTES);
    int32_t pages = page_count_of(decoded);
    for (int32_t i = 0, page = 0, step = 1; i < count && ok; ++i) {
        const uint8_t* current = decoded.data() + size_t(page) * PAGE_BYTES;
        formats::encode_page(current, previous.data(), stored.data());
        ok = std::fwrite(stored.data(), PAGE_BYTES, 1, file) == 1;
        // Keeps the decoded page, not the stored bytes, because the next page is encoded against
        // it.
        std::memcpy(previous.data(), current, PAGE_BYTES);
        // Turning before the step keeps end pages from playing twice: 3 pages give 0, 1, 2, 1, 0,
        // 1. A single page just repeats.
        if (pages > 1 && (page + step < 0 || page + step >= pages)) step = -step;
        page = pages > 1 ? page + step : 0;
    }
    // fclose runs first so the file is closed even after a failed write, and its result counts
    // because buffered bytes may fail only then.
    return std::fclose(file) == 0 && ok;
}

bool write_file(const char* path, const Bytes& bytes) {
    FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

}  // namespace bench
