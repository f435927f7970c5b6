// The library's operations and pageconv's per-page work against memset,
// memcpy, memchr, straightforward per-pixel loops and Allegro 4, and
// import's scaler on a tall picture against its wide twin, all in one run;
// ends with a table of the ratios of medians and their targets.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "allegro_peers.h"
#include "bench_data.h"
#include "formats/frame_file.h"
#include "formats/page_file.h"
#include "formats/render.h"
#include "raster/raster.h"
#include "straightforward.h"
#include "tone/tone.h"

namespace {

using bench::Bytes;
using formats::FRAME_HEIGHT;
using formats::FRAME_PIXELS;
using formats::FRAME_WIDTH;
using raster::ImageView;

// Frames the encoder benchmarks cycle through: few enough to stay in the
// cache, like the one buffer memchr scans.
constexpr int32_t RING_FRAMES = 8;
constexpr int32_t FAN_LINES = 32;
// The long side of import's tall picture and of its wide twin.
constexpr int32_t LONG_SIDE = 400000;

// A ratio of medians, ours / base, and the largest it may be; a limit of 0
// shows a ratio for scale without a target.
struct Target {
    const char* what;
    const char* ours;
    const char* base;
    double limit;
    bool strictly_below;  // "faster than", not "no slower than"
};

constexpr Target TARGETS[] = {
    {"pipeline per page / memset 76800", "page/pipeline", "page/memset_76800", 16.0, false},
    {"straightforward pipeline / memset (for scale)", "page/pipeline_straightforward", "page/memset_76800", 0.0,
     false},
    {"blit_scaled_keyed 2x page / memcpy 76800", "blit/2x_keyed_page", "blit/memcpy_76800", 4.0, false},
    {"blit_scaled_keyed 2x sprite with 0s / memcpy", "blit/2x_keyed_sprite", "blit/memcpy_76800", 0.0, false},
    {"blit_scaled 2x sprite / memcpy", "blit/2x_plain_sprite", "blit/memcpy_76800", 0.0, false},
    {"keyed 3->7 clipped / per-pixel loop", "blit/3to7_keyed", "blit/3to7_keyed_straightforward", 1.0, false},
    {"plain 3->7 clipped / per-pixel loop", "blit/3to7_plain", "blit/3to7_plain_straightforward", 1.0, false},
    {"keyed 7->3 clipped / per-pixel loop", "blit/7to3_keyed", "blit/7to3_keyed_straightforward", 1.0, false},
    {"plain 7->3 clipped / per-pixel loop", "blit/7to3_plain", "blit/7to3_plain_straightforward", 1.0, false},
    {"keyed 1->5 clipped / per-pixel loop", "blit/1to5_keyed", "blit/1to5_keyed_straightforward", 1.0, false},
    {"plain 1->5 clipped / per-pixel loop", "blit/1to5_plain", "blit/1to5_plain_straightforward", 1.0, false},
    {"encode sample frames / memchr 76800", "encode/sample", "encode/memchr_76800", 4.0, false},
    {"encode sample frames / straightforward", "encode/sample", "encode/sample_straightforward", 0.0, false},
    {"encode worst frame / straightforward", "encode/worst", "encode/worst_straightforward", 1.5, false},
    {"encode noise frame / straightforward", "encode/noise", "encode/noise_straightforward", 0.0, false},
    {"2x keyed enlargement / Allegro masked_stretch_blit", "peer/2x_keyed", "peer/2x_keyed_allegro", 0.1, false},
    {"1:1 keyed blit / Allegro masked_blit", "peer/keyed_blit", "peer/keyed_blit_allegro", 1.0, true},
    {"draw_span_mask / Allegro draw_rle_sprite", "peer/span_mask", "peer/rle_sprite_allegro", 1.0, true},
    {"fill_triangle / Allegro triangle", "peer/triangle", "peer/triangle_allegro", 1.0, true},
    {"draw_line x32 / Allegro line x32", "peer/lines", "peer/lines_allegro", 1.0, true},
    {"import's scaler, 1 x 400000 / 400000 x 1 (--fit)", "scale/tall_1x400000", "scale/wide_400000x1", 10.0, false},
};

// Everything the benchmarks work on, made once before they run.
struct Inputs {
    Bytes pages;  // the sample's decoded pages
    int32_t page_count;
    Bytes work;
    Bytes frame;
    Bytes ring;        // RING_FRAMES rendered frames
    Bytes worst;       // class changes at every pixel
    Bytes noise;       // each pixel 10 or 255 at random
    Bytes page_image;  // work image of one page, 160 × 120
    Bytes sprite;      // 160 × 120 with transparent 0s
    Bytes image_3to7, image_7to3, image_1to5;
    std::vector<float> long_levels;  // LONG_SIDE grey levels: a tall picture's column or a wide one's row
    raster::SpanMask mask;
    std::deque<void*> records;  // each encoding benchmark's record slot
    Bytes codes;                // the encoder core's codes area, FRAME_CODES_CAPACITY
    peer::Image* peer_sprite;
    peer::Image* peer_frame;
    peer::RleSprite* peer_rle;
};

// medians[name]: the median CPU time of a benchmark in nanoseconds, or its
// single run's time when it ran once.
std::map<std::string, double> medians;

// Google Benchmark hands results only to a reporter object; this one notes
// the medians on their way to the console.
struct MedianReporter : benchmark::ConsoleReporter {
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            double ns = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[run.run_name.str()] = ns;
            else if (run.run_type == Run::RT_Iteration)
                medians.emplace(run.run_name.str(), ns);
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// A sprite: an ellipse of varied non-zero indices with holes, 0 around it.
Bytes make_sprite(int32_t width, int32_t height, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes pixels(size_t(width) * height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            double dx = (x - width / 2.0) / (width / 2.0), dy = (y - height / 2.0) / (height / 2.0);
            bool inside = dx * dx + dy * dy < 0.95 && (x / 7 + y / 5) % 6 != 0;
            pixels[size_t(y) * width + x] = inside ? uint8_t(1 + rng() % 255) : 0;
        }
    return pixels;
}

ImageView view_of(Bytes& pixels, int32_t width, int32_t height, int32_t x, int32_t y, int32_t draw_width,
                  int32_t draw_height) {
    return ImageView{pixels.data(), width, height, x, y, draw_width, draw_height};
}

void touch(Bytes& buffer) {
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
}

template <typename Body>
void add(const char* name, Body body) {
    benchmark::RegisterBenchmark(name, [body](benchmark::State& state) mutable {
        for (auto _ : state) body();
    });
}

void add_page_benchmarks(Inputs& in) {
    add("page/memset_76800", [&in] {
        std::memset(in.frame.data(), 255, FRAME_PIXELS);
        touch(in.frame);
    });
    add("page/pipeline", [&in, page = int32_t(0), slot = &in.records.emplace_back()]() mutable {
        formats::render_bitmap(in.pages.data() + size_t(page) * formats::PAGE_BYTES, in.work.data(), in.frame.data());
        formats::encode_frame_runs(in.frame.data(), FRAME_WIDTH, FRAME_HEIGHT, slot);
        benchmark::DoNotOptimize(*slot);
        page = page + 1 == in.page_count ? 0 : page + 1;
    });
    add("page/pipeline_straightforward", [&in, page = int32_t(0), slot = &in.records.emplace_back()]() mutable {
        straightforward::pipeline_page(in.pages.data() + size_t(page) * formats::PAGE_BYTES, in.work.data(),
                                       in.frame.data(), slot);
        benchmark::DoNotOptimize(*slot);
        page = page + 1 == in.page_count ? 0 : page + 1;
    });
}

// A scaled blit of ours and the per-pixel loop on the same job.
void add_scaled_pair(Inputs& in, const char* ours, const char* base, Bytes& image, int32_t width, int32_t height,
                     int32_t x, int32_t y, int32_t draw_width, int32_t draw_height, bool keyed) {
    ImageView view = view_of(image, width, height, x, y, draw_width, draw_height);
    add(ours, [&in, view, keyed] {
        (keyed ? raster::blit_scaled_keyed : raster::blit_scaled)(in.frame.data(), FRAME_WIDTH, FRAME_HEIGHT, view);
        touch(in.frame);
    });
    add(base, [&in, view, keyed] {
        straightforward::blit_scaled(in.frame.data(), FRAME_WIDTH, FRAME_HEIGHT, view, keyed);
        touch(in.frame);
    });
}

void add_blit_benchmarks(Inputs& in) {
    add("blit/memcpy_76800", [&in] {
        std::memcpy(in.frame.data(), in.ring.data(), FRAME_PIXELS);
        touch(in.frame);
    });
    ImageView page = view_of(in.page_image, 160, 120, 0, 0, FRAME_WIDTH, FRAME_HEIGHT);
    ImageView sprite = view_of(in.sprite, 160, 120, 0, 0, FRAME_WIDTH, FRAME_HEIGHT);
    add("blit/2x_keyed_page", [&in, page] {
        raster::blit_scaled_keyed(in.frame.data(), FRAME_WIDTH, FRAME_HEIGHT, page);
        touch(in.frame);
    });
    add("blit/2x_keyed_sprite", [&in, sprite] {
        raster::blit_scaled_keyed(in.frame.data(), FRAME_WIDTH, FRAME_HEIGHT, sprite);
        touch(in.frame);
    });
    add("blit/2x_plain_sprite", [&in, sprite] {
        raster::blit_scaled(in.frame.data(), FRAME_WIDTH, FRAME_HEIGHT, sprite);
        touch(in.frame);
    });
    // 3 -> 7 cut at the left and top, 7 -> 3 at the right and bottom,
    // 1 -> 5 on all four sides.
    for (bool keyed : {true, false}) {
        add_scaled_pair(in, keyed ? "blit/3to7_keyed" : "blit/3to7_plain",
                        keyed ? "blit/3to7_keyed_straightforward" : "blit/3to7_plain_straightforward",
                        in.image_3to7, 96, 72, -21, -13, 224, 168, keyed);
        add_scaled_pair(in, keyed ? "blit/7to3_keyed" : "blit/7to3_plain",
                        keyed ? "blit/7to3_keyed_straightforward" : "blit/7to3_plain_straightforward",
                        in.image_7to3, 560, 420, 150, 100, 240, 180, keyed);
        add_scaled_pair(in, keyed ? "blit/1to5_keyed" : "blit/1to5_plain",
                        keyed ? "blit/1to5_keyed_straightforward" : "blit/1to5_plain_straightforward",
                        in.image_1to5, 66, 50, -9, -7, 330, 250, keyed);
    }
}

template <typename Encode>
void add_encode(Inputs& in, const char* name, Encode encode, const uint8_t* frames, int32_t count) {
    add(name, [encode, frames, count, i = int32_t(0), slot = &in.records.emplace_back()]() mutable {
        encode(frames + size_t(i) * FRAME_PIXELS, FRAME_WIDTH, FRAME_HEIGHT, slot);
        benchmark::DoNotOptimize(*slot);
        i = i + 1 == count ? 0 : i + 1;
    });
}

// The encoder core into one codes area, as verify uses it: no allocation per
// frame.
void add_encode_core(Inputs& in, const char* name, const uint8_t* frames, int32_t count) {
    add(name, [frames, count, i = int32_t(0), codes = &in.codes]() mutable {
        benchmark::DoNotOptimize(
            formats::encode_frame_codes(frames + size_t(i) * FRAME_PIXELS, FRAME_WIDTH, FRAME_HEIGHT, codes->data()));
        touch(*codes);
        i = i + 1 == count ? 0 : i + 1;
    });
}

void add_encode_benchmarks(Inputs& in) {
    // The frames hold only 10 and 255: memchr for 0 reads every byte.
    add("encode/memchr_76800", [&in, i = int32_t(0)]() mutable {
        benchmark::DoNotOptimize(std::memchr(in.ring.data() + size_t(i) * FRAME_PIXELS, 0, FRAME_PIXELS));
        i = i + 1 == RING_FRAMES ? 0 : i + 1;
    });
    add_encode(in, "encode/sample", formats::encode_frame_runs, in.ring.data(), RING_FRAMES);
    add_encode(in, "encode/sample_straightforward", straightforward::encode_frame_runs, in.ring.data(), RING_FRAMES);
    add_encode_core(in, "encode/sample_core", in.ring.data(), RING_FRAMES);
    add_encode(in, "encode/worst", formats::encode_frame_runs, in.worst.data(), 1);
    add_encode(in, "encode/worst_straightforward", straightforward::encode_frame_runs, in.worst.data(), 1);
    add_encode(in, "encode/noise", formats::encode_frame_runs, in.noise.data(), 1);
    add_encode(in, "encode/noise_straightforward", straightforward::encode_frame_runs, in.noise.data(), 1);
    add_encode_core(in, "encode/noise_core", in.noise.data(), 1);
}

// The fan of lines both libraries draw: from the centre to points spread
// over the border.
void fan_end(int32_t i, int32_t* x, int32_t* y) {
    int32_t along = i * 2 * (FRAME_WIDTH + FRAME_HEIGHT - 8) / FAN_LINES;
    if (along < FRAME_WIDTH - 4) {
        *x = 2 + along, *y = 2;
    } else if ((along -= FRAME_WIDTH - 4) < FRAME_HEIGHT - 4) {
        *x = FRAME_WIDTH - 2, *y = 2 + along;
    } else if ((along -= FRAME_HEIGHT - 4) < FRAME_WIDTH - 4) {
        *x = FRAME_WIDTH - 2 - along, *y = FRAME_HEIGHT - 2;
    } else {
        *x = 2, *y = FRAME_HEIGHT - 2 - (along - (FRAME_WIDTH - 4));
    }
}

void add_peer_benchmarks(Inputs& in) {
    ImageView sprite_2x = view_of(in.sprite, 160, 120, 0, 0, FRAME_WIDTH, FRAME_HEIGHT);
    ImageView sprite_1x = view_of(in.sprite, 160, 120, 80, 60, 160, 120);
    add("peer/2x_keyed", [&in, sprite_2x] {
        raster::blit_scaled_keyed(in.frame.data(), FRAME_WIDTH, FRAME_HEIGHT, sprite_2x);
        touch(in.frame);
    });
    add("peer/2x_keyed_allegro",
        [&in] { peer::masked_stretch_blit(in.peer_sprite, in.peer_frame, 0, 0, FRAME_WIDTH, FRAME_HEIGHT); });
    add("peer/keyed_blit", [&in, sprite_1x] {
        raster::blit_keyed(in.frame.data(), FRAME_WIDTH, FRAME_HEIGHT, sprite_1x);
        touch(in.frame);
    });
    add("peer/keyed_blit_allegro", [&in] { peer::masked_blit(in.peer_sprite, in.peer_frame, 80, 60); });
    add("peer/span_mask", [&in] {
        raster::draw_span_mask(in.frame.data(), FRAME_WIDTH, FRAME_HEIGHT, in.mask);
        touch(in.frame);
    });
    add("peer/rle_sprite_allegro", [&in] { peer::draw_rle_sprite(in.peer_frame, in.peer_rle, 80, 60); });
    add("peer/triangle", [&in] {
        raster::fill_triangle(in.frame.data(), FRAME_WIDTH, FRAME_HEIGHT, 10, 12, 300, 70, 130, 230, 77);
        touch(in.frame);
    });
    add("peer/triangle_allegro", [&in] { peer::triangle(in.peer_frame, 10, 12, 300, 70, 130, 230, 77); });
    add("peer/lines", [&in] {
        for (int32_t i = 0; i < FAN_LINES; ++i) {
            int32_t x, y;
            fan_end(i, &x, &y);
            raster::draw_line(in.frame.data(), FRAME_WIDTH, FRAME_HEIGHT, FRAME_WIDTH / 2, FRAME_HEIGHT / 2, x, y, 77);
        }
        touch(in.frame);
    });
    add("peer/lines_allegro", [&in] {
        for (int32_t i = 0; i < FAN_LINES; ++i) {
            int32_t x, y;
            fan_end(i, &x, &y);
            peer::line(in.peer_frame, FRAME_WIDTH / 2, FRAME_HEIGHT / 2, x, y, 77);
        }
    });
}

// A picture through import's scaler, row by row, as import hands it over:
// the same levels as one column and as one row. A source row costs the same
// whatever the picture's height, so the tall picture pays a fixed cost per
// row where the wide one pays per pixel, a few times as much in all; a row
// that cost in proportion to the height would put it thousands of times
// behind.
void add_scale_benchmarks(Inputs& in) {
    auto add_picture = [&in](const char* name, int32_t width, int32_t height) {
        add(name, [&in, width, height, scaler = tone::PageScaler{}]() mutable {
            if (tone::begin_scaling(&scaler, width, height, tone::Fit::FIT, 0) != 0) std::abort();
            for (int32_t y = 0; y < height; ++y)
                tone::scale_row(&scaler, in.long_levels.data() + size_t(y) * size_t(width));
            benchmark::DoNotOptimize(scaler.page_grey);
        });
    };
    add_picture("scale/tall_1x400000", 1, LONG_SIDE);
    add_picture("scale/wide_400000x1", LONG_SIDE, 1);
}

// Whether the two libraries leave the same pixels on a job whose result
// both define alike; printed so that the timings compare like with like.
void compare_with_peer(Inputs& in) {
    Bytes theirs(FRAME_PIXELS);
    auto same = [&](const char* what) {
        peer::read_pixels(in.peer_frame, theirs.data());
        std::printf("same pixels as Allegro, %s: %s\n", what, theirs == in.frame ? "yes" : "no");
    };
    raster::fill_pixels(in.frame.data(), FRAME_WIDTH, FRAME_HEIGHT, 5);
    peer::fill(in.peer_frame, 5);
    raster::blit_scaled_keyed(in.frame.data(), FRAME_WIDTH, FRAME_HEIGHT,
                              view_of(in.sprite, 160, 120, 0, 0, FRAME_WIDTH, FRAME_HEIGHT));
    peer::masked_stretch_blit(in.peer_sprite, in.peer_frame, 0, 0, FRAME_WIDTH, FRAME_HEIGHT);
    same("2x keyed enlargement");
    raster::fill_pixels(in.frame.data(), FRAME_WIDTH, FRAME_HEIGHT, 5);
    peer::fill(in.peer_frame, 5);
    raster::blit_keyed(in.frame.data(), FRAME_WIDTH, FRAME_HEIGHT, view_of(in.sprite, 160, 120, 80, 60, 0, 0));
    peer::masked_blit(in.peer_sprite, in.peer_frame, 80, 60);
    same("1:1 keyed blit");
    raster::fill_pixels(in.frame.data(), FRAME_WIDTH, FRAME_HEIGHT, 5);
    peer::fill(in.peer_frame, 5);
    raster::draw_span_mask(in.frame.data(), FRAME_WIDTH, FRAME_HEIGHT, in.mask);
    peer::draw_rle_sprite(in.peer_frame, in.peer_rle, 80, 60);
    same("span mask / RLE sprite");
}

bool prepare(Inputs* in) {
    in->pages = bench::load_decoded_pages(SAMPLE_PAGE_FILE);
    if (in->pages.empty()) {
        std::fprintf(stderr, "cannot read the sample %s\n", SAMPLE_PAGE_FILE);
        return false;
    }
    in->page_count = bench::page_count_of(in->pages);
    in->work.resize(size_t(formats::PAGE_WIDTH) * formats::PAGE_HEIGHT);
    in->frame.resize(FRAME_PIXELS);
    in->ring.resize(size_t(RING_FRAMES) * FRAME_PIXELS);
    in->codes.resize(formats::FRAME_CODES_CAPACITY);
    int64_t ring_codes = 0, all_codes = 0;
    for (int32_t i = 0; i < in->page_count; ++i) {
        formats::render_bitmap(in->pages.data() + size_t(i) * formats::PAGE_BYTES, in->work.data(), in->frame.data());
        int32_t n = formats::encode_frame_codes(in->frame.data(), FRAME_WIDTH, FRAME_HEIGHT, in->codes.data());
        all_codes += n;
        if (i % (in->page_count / RING_FRAMES) == 0 && i / (in->page_count / RING_FRAMES) < RING_FRAMES) {
            std::memcpy(in->ring.data() + size_t(i / (in->page_count / RING_FRAMES)) * FRAME_PIXELS,
                        in->frame.data(), FRAME_PIXELS);
            ring_codes += n;
        }
    }
    std::printf("codes per frame: %.0f over the %d frames the encoder benchmark cycles through, %.0f over all %d\n",
                double(ring_codes) / RING_FRAMES, RING_FRAMES, double(all_codes) / in->page_count, in->page_count);

    std::mt19937 rng(2024);
    in->worst.resize(FRAME_PIXELS);
    in->noise.resize(FRAME_PIXELS);
    for (int32_t i = 0; i < FRAME_PIXELS; ++i) {
        in->worst[size_t(i)] = i % 2 ? formats::HIGH_COLOUR : formats::LOW_COLOUR;
        in->noise[size_t(i)] = rng() % 2 ? formats::HIGH_COLOUR : formats::LOW_COLOUR;
    }
    in->page_image = bench::work_image_of(in->pages.data() + size_t(in->page_count / 2) * formats::PAGE_BYTES);
    in->sprite = make_sprite(160, 120, 1);
    in->image_3to7 = make_sprite(96, 72, 2);
    in->image_7to3 = make_sprite(560, 420, 3);
    in->image_1to5 = make_sprite(66, 50, 4);
    in->long_levels.resize(LONG_SIDE);
    for (float& level : in->long_levels) level = float(rng() % 25600) / 100;
    if (raster::build_span_mask(view_of(in->sprite, 160, 120, 80, 60, 0, 0), &in->mask) != raster::RESULT_OK) {
        std::fprintf(stderr, "build_span_mask failed\n");
        return false;
    }
    if (!peer::start()) {
        std::fprintf(stderr, "Allegro did not start\n");
        return false;
    }
    in->peer_sprite = peer::make_image(in->sprite.data(), 160, 120);
    in->peer_frame = peer::make_image(in->frame.data(), FRAME_WIDTH, FRAME_HEIGHT);
    in->peer_rle = in->peer_sprite ? peer::make_rle_sprite(in->peer_sprite) : nullptr;
    if (!in->peer_sprite || !in->peer_frame || !in->peer_rle) {
        std::fprintf(stderr, "Allegro bitmaps could not be made\n");
        return false;
    }
    compare_with_peer(*in);
    return true;
}

void release(Inputs* in) {
    for (void* record : in->records) std::free(record);
    std::free(in->mask.starts);
    std::free(in->mask.ends);
    std::free(in->mask.aux_a);
    std::free(in->mask.aux_b);
    std::free(in->mask.pixels);
    if (in->peer_rle) peer::free_rle_sprite(in->peer_rle);
    if (in->peer_sprite) peer::free_image(in->peer_sprite);
    if (in->peer_frame) peer::free_image(in->peer_frame);
}

void print_targets() {
    std::printf("\n%-50s %12s %12s %9s %8s  %s\n", "ratio of medians (CPU time)", "ours ns", "base ns", "ours/base",
                "target", "");
    int32_t missed = 0;
    for (const Target& t : TARGETS) {
        auto ours = medians.find(t.ours), base = medians.find(t.base);
        if (ours == medians.end() || base == medians.end()) continue;
        double ratio = ours->second / base->second;
        bool met = t.strictly_below ? ratio < t.limit : ratio <= t.limit;
        char target[16] = "";
        if (t.limit > 0) std::snprintf(target, sizeof target, "%s%.2f", t.strictly_below ? "<" : "<=", t.limit);
        const char* verdict = t.limit <= 0 ? "" : met ? "met" : "MISSED";
        if (t.limit > 0 && !met) ++missed;
        std::printf("%-50s %12.1f %12.1f %9.3f %8s  %s\n", t.what, ours->second, base->second, ratio, target,
                    verdict);
    }
    std::printf("%d target(s) missed\n", missed);
}

}  // namespace

int main(int argc, char** argv) {
    // RASTER_CPU=portable, sse2, avx2 or avx512 measures the other paths.
    static const char* const LEVELS[] = {"portable", "sse2", "avx2", "avx512"};
    std::printf("fast paths: %s\n", LEVELS[raster::cpu_level()]);
    Inputs in{};
    if (!prepare(&in)) {
        release(&in);
        return 1;
    }
    add_page_benchmarks(in);
    add_blit_benchmarks(in);
    add_encode_benchmarks(in);
    add_peer_benchmarks(in);
    add_scale_benchmarks(in);

    // Repetitions in random order, so that a burst of load elsewhere on the
    // machine spreads over all benchmarks; given flags come later and win.
    std::vector<char*> args{argv[0]};
    char repetitions[] = "--benchmark_repetitions=9";
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    char aggregates[] = "--benchmark_report_aggregates_only=true";
    char min_time[] = "--benchmark_min_time=0.05";
    args.insert(args.end(), {repetitions, interleave, aggregates, min_time});
    args.insert(args.end(), argv + 1, argv + argc);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        release(&in);
        return 1;
    }
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    print_targets();
    release(&in);
    return 0;
}
