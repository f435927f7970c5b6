// Span masks: images compiled into per-row runs of non-zero pixels.
#include "raster/raster.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace raster {

namespace {

// Counts the entry just written. False once the count reaches the capacity:
// the next write would fall outside the lists.
inline bool count_entry(int32_t* count) {
    return ++*count < SPAN_LIST_CAPACITY;
}

// Appends the spans of one row and its row terminator.
inline bool scan_row(const uint8_t* row, int32_t width, int32_t* starts, int32_t* ends, int32_t* count) {
    bool in_span = false;
    for (int32_t c = 0; c < width; ++c) {
        const bool opaque = row[c] != TRANSPARENT_INDEX;
        if (opaque == in_span) continue;
        in_span = opaque;
        // A span's start is written when it opens; the entry counts once it closes.
        if (opaque) {
            starts[*count] = c;
        } else {
            ends[*count] = c;
            if (!count_entry(count)) return false;
        }
    }
    if (in_span) {
        ends[*count] = width;
        if (!count_entry(count)) return false;
    }
    starts[*count] = SPAN_ROW_END;
    ends[*count] = SPAN_ROW_END;
    return count_entry(count);
}

// Trims a list to its entries; when the heap cannot, the full-size list
// serves just as well.
inline int32_t* shrink_list(int32_t* list, int32_t count) {
    int32_t* shrunk = static_cast<int32_t*>(std::realloc(list, size_t(count) * sizeof(int32_t)));
    return shrunk != nullptr ? shrunk : list;
}

}  // namespace

int32_t build_span_mask(ImageView image, SpanMask* mask) {
    mask->starts = static_cast<int32_t*>(std::calloc(SPAN_LIST_CAPACITY, sizeof(int32_t)));
    if (mask->starts == nullptr) return RESULT_NO_MEMORY;
    mask->ends = static_cast<int32_t*>(std::calloc(SPAN_LIST_CAPACITY, sizeof(int32_t)));
    if (mask->ends == nullptr) return RESULT_NO_MEMORY;
    mask->width = image.width;
    mask->height = image.height;
    mask->x = image.x;
    mask->y = image.y;

    // A negative size is an image without pixels: no rows, or rows without
    // columns.
    const int32_t width = std::max(image.width, 0);
    const int32_t height = std::max(image.height, 0);
    int32_t count = 0;
    const uint8_t* row = image.pixels;
    for (int32_t r = 0; r < height; ++r, row += width)
        if (!scan_row(row, width, mask->starts, mask->ends, &count)) return RESULT_SPAN_CAPACITY;
    mask->starts[count] = SPAN_MASK_END;
    mask->ends[count] = SPAN_MASK_END;
    if (!count_entry(&count)) return RESULT_SPAN_CAPACITY;

    mask->starts = shrink_list(mask->starts, count);
    mask->ends = shrink_list(mask->ends, count);
    const size_t list_bytes = size_t(count) * sizeof(int32_t);
    mask->aux_a = static_cast<int32_t*>(std::malloc(list_bytes));
    if (mask->aux_a == nullptr) return RESULT_NO_MEMORY;
    mask->aux_b = static_cast<int32_t*>(std::malloc(list_bytes));
    if (mask->aux_b == nullptr) return RESULT_NO_MEMORY;
    // At least one byte, so that an image without pixels still gets a block
    // and a null result always means failure.
    const size_t pixel_bytes = size_t(width) * size_t(height);
    mask->pixels = static_cast<uint8_t*>(std::malloc(std::max<size_t>(pixel_bytes, 1)));
    if (mask->pixels == nullptr) return RESULT_NO_MEMORY;
    if (pixel_bytes > 0) std::memcpy(mask->pixels, image.pixels, pixel_bytes);
    return RESULT_OK;
}

void draw_span_mask(uint8_t* dst, int32_t dst_width, int32_t dst_height, SpanMask mask) {
    // A mask without pixels has no spans, so leaving early changes nothing.
    if (dst_width <= 0 || dst_height <= 0 || mask.width <= 0 || mask.height <= 0) return;
    if (mask.x > dst_width || mask.y > dst_height || int64_t(mask.x) + mask.width < 0 ||
        int64_t(mask.y) + mask.height < 0 || mask.starts[0] == SPAN_MASK_END)
        return;
    const int64_t row_limit = std::min<int64_t>(mask.height, int64_t(dst_height) - mask.y);
    const int64_t first_row = mask.y < 0 ? -int64_t(mask.y) : 0;

    // Rows above the destination: their entries are passed over.
    const int32_t* starts = mask.starts;
    int64_t i = 0;
    for (; i < first_row && i < row_limit && *starts != SPAN_MASK_END; ++i) {
        while (*starts != SPAN_ROW_END) ++starts;
        ++starts;
    }
    if (i < first_row) return;
    const int32_t* ends = mask.ends + (starts - mask.starts);

    const uint8_t* src_row = mask.pixels + i * mask.width;
    uint8_t* dst_row = dst + (mask.y + i) * dst_width;
    for (; i < row_limit && *starts != SPAN_MASK_END; ++i) {
        for (; *starts != SPAN_ROW_END; ++starts, ++ends) {
            const int64_t lo = std::max<int64_t>(int64_t(*starts) + mask.x, 0);
            const int64_t hi = std::min<int64_t>(int64_t(*ends) + mask.x, dst_width);
            if (lo < hi) std::memcpy(dst_row + lo, src_row + (lo - mask.x), size_t(hi - lo));
        }
        ++starts;
        ++ends;
        src_row += mask.width;
        dst_row += dst_width;
    }
}

}  // namespace raster
