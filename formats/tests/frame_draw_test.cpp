// draw_frame_runs where a frame is large enough for its whole-block path:
// every run length of both classes, against the runs written out pixel by
// pixel.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "formats/frame_file.h"

using namespace formats;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes record_of(const Bytes& codes) {
    Bytes out(4 + codes.size());
    store_le32(out.data(), int32_t(codes.size()));
    for (size_t i = 0; i < codes.size(); ++i) out[4 + i] = codes[i];
    return out;
}

// The codes' runs one pixel at a time, over a copy of before.
Bytes drawn_by_hand(const Bytes& codes, Bytes before, uint8_t low, uint8_t high) {
    size_t at = 0;
    for (uint8_t c : codes) {
        uint8_t colour = c >= FIRST_HIGH_CODE ? high : low;
        for (int32_t k = 0; k < run_length(c) && at < before.size(); ++k, ++at)
            if (colour != 0) before[at] = colour;
    }
    return before;
}

// Each length 1 … 128 of each class, the two classes taking turns so that
// every run is followed by one of the other colour that would show a pixel
// the run left out; then the same with a run of each length between runs of
// its own class, where a stale pixel from a block written past the run must
// be overwritten. Drawn into a whole frame, so that all but the last runs go
// the whole-block way, and into a buffer ending with the runs.
TEST(DrawFrameRuns, EveryRunLengthInTheWholeBlockPath) {
    Bytes alternating, same_class;
    for (int32_t length = 1; length <= MAX_RUN; ++length) {
        alternating.push_back(run_code(false, length));
        alternating.push_back(run_code(true, length));
        same_class.push_back(run_code(length % 2 == 1, length));
        same_class.push_back(run_code(length % 2 == 1, MAX_RUN));
    }
    for (const Bytes* codes : {&alternating, &same_class}) {
        int64_t pixels = run_total(codes->data(), int32_t(codes->size()));
        ASSERT_LE(pixels, FRAME_PIXELS);
        Bytes record = record_of(*codes);
        for (int64_t size : {int64_t(FRAME_PIXELS), pixels}) {
            Bytes before(size_t(size), 0xEE);
            for (size_t i = 0; i < before.size(); ++i) before[i] = uint8_t(i * 7);  // no 10 or 255 runs
            for (auto [low, high] : {std::pair<uint8_t, uint8_t>{10, 255}, {3, 4}, {0, 255}, {10, 0}}) {
                Bytes dst = before;
                draw_frame_runs(dst.data(), int32_t(size), 1, reinterpret_cast<const RunRecord*>(record.data()), low,
                                high);
                EXPECT_EQ(dst, drawn_by_hand(*codes, before, low, high))
                    << (codes == &alternating ? "alternating" : "same class") << ", buffer of " << size
                    << ", colours " << int(low) << "/" << int(high);
            }
        }
    }
}

}  // namespace
