#include "bench_data.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame_file.h"
#include "pageconv.h"

namespace bench {

using pageconv::PAGE_BYTES;
using pageconv::PAGE_FILE_HEADER_SIZE;

Bytes load_decoded_pages(const char* path) {
    FILE* file = std::fopen(path, "rb");
    if (!file) return {};
    Bytes bytes;
    uint8_t chunk[1 << 16];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(file);
    if (bytes.size() < size_t(PAGE_FILE_HEADER_SIZE)) return {};
    int32_t count = pageconv::load_le32(bytes.data() + 8);
    if (count < 1 || bytes.size() < PAGE_FILE_HEADER_SIZE + size_t(count) * PAGE_BYTES) return {};
    Bytes decoded(bytes.begin() + PAGE_FILE_HEADER_SIZE, bytes.begin() + PAGE_FILE_HEADER_SIZE + count * PAGE_BYTES);
    for (size_t i = PAGE_BYTES; i < decoded.size(); ++i) decoded[i] ^= decoded[i - PAGE_BYTES];
    return decoded;
}

int32_t page_count_of(const Bytes& decoded) { return int32_t(decoded.size() / PAGE_BYTES); }

Bytes ping_pong_pages(const Bytes& decoded, int32_t count) {
    int32_t pages = page_count_of(decoded);
    Bytes out;
    out.reserve(size_t(count) * PAGE_BYTES);
    for (int32_t i = 0, page = 0, step = 1; i < count; ++i) {
        const uint8_t* p = decoded.data() + size_t(page) * PAGE_BYTES;
        out.insert(out.end(), p, p + PAGE_BYTES);
        if (pages > 1 && (page + step < 0 || page + step >= pages)) step = -step;
        page = pages > 1 ? page + step : 0;
    }
    return out;
}

Bytes page_file_bytes(const Bytes& decoded) {
    Bytes out(PAGE_FILE_HEADER_SIZE + decoded.size(), 0);
    pageconv::store_le32(out.data() + 8, page_count_of(decoded));
    std::memcpy(out.data() + PAGE_FILE_HEADER_SIZE, decoded.data(), decoded.size());
    for (size_t i = out.size(); i-- > PAGE_FILE_HEADER_SIZE + size_t(PAGE_BYTES);) out[i] ^= out[i - PAGE_BYTES];
    return out;
}

void render_frame(const uint8_t* page, uint8_t* frame) {
    // render_page reaches the page and the work image through pageconv's
    // module state; a one-slot table is enough here.
    Bytes work(size_t(pageconv::PAGE_WIDTH) * pageconv::PAGE_HEIGHT);
    void* slot = const_cast<uint8_t*>(page);
    pageconv::page_table = &slot;
    pageconv::work_image = work.data();
    pageconv::work_image_width = pageconv::PAGE_WIDTH;
    pageconv::work_image_height = pageconv::PAGE_HEIGHT;
    pageconv::render_page(0, frame);
    pageconv::page_table = nullptr;
    pageconv::work_image = nullptr;
}

Bytes work_image_of(const uint8_t* page) {
    Bytes work(size_t(pageconv::PAGE_WIDTH) * pageconv::PAGE_HEIGHT);
    for (size_t i = 0; i < work.size(); ++i)
        work[i] = page[i / 8] >> (7 - i % 8) & 1 ? pageconv::HIGH_COLOUR : pageconv::LOW_COLOUR;
    return work;
}

bool write_file(const char* path, const Bytes& bytes) {
    FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

}  // namespace bench
