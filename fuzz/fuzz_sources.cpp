// import's and info's whole road for a source of any kind. Ten option bytes
// come first: the road, the sink, and the timing that import's --start,
// --duration and --fps give. By name the bytes are a memory file, a regular
// file that libavformat may seek in; through a pipe a thread feeds them and
// the source opens the read end by the name /dev/fd/N, as a shell's <(...)
// names one, so that a video takes the road of a stream that cannot seek,
// as standard input does. The source is told as info tells it, opened as
// import opens it, and read picture by picture into the scaler while its
// share done is asked, as import's progress bar asks it, between pictures
// and as frames before the part are dropped. The seeds hold clips of many
// containers and codecs behind a few option prefixes, and timings of absurd
// sizes; make_sources_corpus.sh remakes them.
//
// Option bytes: the first holds the road (THROUGH_PIPE), the background
// (WHITE_BACKGROUND), whether the sink takes 8-bit rows as bytes
// (LEVEL_ROWS: as levels) and pictures by their changes (NO_CHANGES: whole
// only), and the fit (FIT_SHIFT); then start, duration and fps, three bytes
// each (see amount_of).
//
// An input stops after MOST_PICTURES pictures or MOST_PIXELS pixels, so that
// a timing that repeats a frame at every tick of a huge rate or across a
// huge gap still ends at once. Beyond the sanitizers: info names a source
// exactly when open_source takes it for one; every picture begins once at a
// size of at least 1 x 1, or changes rows within the one kept before, gives
// the rows it promised, each level 0 to 255, and finishes the page, a
// changed one the page of all its rows; next_picture gives 1, 0 or -1, -1
// always with an error that can be put in words, and 0 ever after the end;
// share_done is -1 or 0 to 1 and never goes back, and -1 for a GIF or
// netpbm source; a video's part of no duration holds no picture, and one
// at a rate holds no more than its ticks.
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include "fileio/descriptor.h"
#include "fileio/replace_file.h"
#include "pictures/pictures.h"
#include "tone/tone.h"

namespace {

// Enough to repeat a frame over a few seconds and to reach a long GIF's
// later frames; few enough that a source of small pictures ends at once.
constexpr int32_t MOST_PICTURES = 64;
// Two of the largest pictures held whole: a stream of huge frames stops
// behind the second.
constexpr int64_t MOST_PIXELS = 2 * pictures::PICTURE_MAX_PIXELS;
// A changed picture of at most this many pixels is checked against its
// page scaled from all of its rows.
constexpr int64_t MIRRORED_PIXELS = int64_t(1) << 16;

constexpr size_t OPTION_BYTES = 10;
constexpr uint8_t THROUGH_PIPE = 1;
constexpr uint8_t WHITE_BACKGROUND = 2;
constexpr uint8_t LEVEL_ROWS = 4;
constexpr uint8_t NO_CHANGES = 8;
constexpr int FIT_SHIFT = 4;  // the fit: the rest of the byte, modulo the fits
constexpr int32_t FITS = 3;
constexpr size_t START_AT = 1;
constexpr size_t DURATION_AT = 4;
constexpr size_t FPS_AT = 7;

// A decimal amount is a 16-bit number times ten to the power of the kind's
// high bits above this: 10^-24 to over 10^43 (a --start of
// 99999999999999999999 is 10^20).
constexpr int32_t LOWEST_EXPONENT = -24;

// What import's parsers give for texts at the ends of their range: a number
// of more than 309 digits, one of 309, a fraction of 323 zeros behind the
// point, and for a rate one such number over another.
constexpr double EXTREMES[] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::max(),
                               std::numeric_limits<double>::denorm_min(),
                               std::numeric_limits<double>::quiet_NaN()};
constexpr int32_t TIME_EXTREMES = 3;
constexpr int32_t RATE_EXTREMES = 4;

// An amount as import's options give it, from a kind byte and a 16-bit
// number n behind it (least significant byte first). The kind's low two
// bits: 0 the option not given (unset), 1 n × 10^(high bits +
// LOWEST_EXPONENT), 2 n / (high bits + 1), 3 one of the EXTREMES chosen by
// the high bits.
double amount_of(const uint8_t* bytes, double unset, int32_t extremes) {
    int32_t high = bytes[0] >> 2;
    double n = double(bytes[1] | bytes[2] << 8);
    switch (bytes[0] & 3) {
    case 0:
        return unset;
    case 1:
        return n * std::pow(10.0, high + LOWEST_EXPONENT);
    case 2:
        return n / (high + 1);
    default:
        return EXTREMES[high % extremes];
    }
}

struct Work {
    tone::PageScaler scaler;
    tone::PageScaler whole;  // a changed picture scaled from all of its rows
    tone::Fit fit;
    uint8_t background;
    const pictures::PictureSource* source;
    bool no_video;  // a GIF or netpbm source, which has no share done
    double done;    // share_done as last asked
    int32_t width;
    int32_t height;
    int32_t top;         // the first row to come: 0, or a change's
    int32_t rows_due;    // the picture's height, or a change's rows
    int32_t rows_given;
    bool fresh;          // begun, and neither a row nor a change since
    bool keeping;        // the scaler keeps the picture for a change
    bool changed;        // the picture came by a change
    int32_t started;     // pictures begun or changed
    int64_t pixels;      // in the rows given
    std::vector<float> levels;  // the picture's, when at most MIRRORED_PIXELS
};

// share_done's promise: -1 (for a GIF or netpbm source always), or 0 to 1,
// never going back.
void check_share(Work* work) {
    double done = pictures::share_done(*work->source);
    bool valid = done == -1 || (done >= 0 && done <= 1);
    if (!valid || done < work->done || (work->no_video && done != -1)) std::abort();
    work->done = done;
}

int32_t begin(void* context, int32_t width, int32_t height) {
    auto* work = static_cast<Work*>(context);
    if (width < 1 || height < 1) std::abort();
    work->width = width;
    work->height = height;
    work->top = 0;
    work->rows_due = height;
    work->rows_given = 0;
    work->fresh = true;
    work->keeping = false;
    work->changed = false;
    ++work->started;
    int64_t pixels = int64_t(width) * height;
    work->levels.assign(size_t(pixels <= MIRRORED_PIXELS ? pixels : 0), 0);
    return tone::begin_scaling(&work->scaler, width, height, work->fit, work->background);
}

// Right after begin, the whole picture, to be kept; else, in place of begin,
// the picture kept last but for the rows from top, which follow.
int32_t change(void* context, int32_t top, int32_t rows) {
    auto* work = static_cast<Work*>(context);
    if (work->fresh) {
        if (top != 0 || rows != work->height) std::abort();
        work->fresh = false;
        work->keeping = true;
    } else {
        if (!work->keeping || top < 0 || rows < 0 || int64_t(top) + rows > work->height) std::abort();
        work->top = top;
        work->rows_due = rows;
        work->rows_given = 0;
        work->changed = true;
        ++work->started;
    }
    return tone::change_rows(&work->scaler, top, rows);
}

// Counts the row coming in: where its levels go, or null.
float* take_row(Work* work) {
    if (++work->rows_given > work->rows_due) std::abort();
    work->fresh = false;
    work->pixels += work->width;
    if (work->levels.empty()) return nullptr;
    return work->levels.data() + size_t(work->top + work->rows_given - 1) * size_t(work->width);
}

void check_level(float level) {
    if (!(level >= 0 && level <= 255)) std::abort();
}

void row(void* context, const float* grey) {
    auto* work = static_cast<Work*>(context);
    float* levels = take_row(work);
    std::for_each(grey, grey + work->width, check_level);
    if (levels) std::copy_n(grey, work->width, levels);
    tone::scale_row(&work->scaler, grey);
}

void byte_row(void* context, const uint8_t* bytes, const float* levels) {
    auto* work = static_cast<Work*>(context);
    float* kept = take_row(work);
    for (int32_t x = 0; x < work->width; ++x) {
        check_level(levels[bytes[x]]);
        if (kept) kept[x] = levels[bytes[x]];
    }
    tone::scale_byte_row(&work->scaler, bytes, levels);
}

// A picture given whole: its rows all in and its page finished. One that
// came by a change, small enough to hold, makes the same page as all of its
// rows scaled afresh.
void check_picture(Work* work) {
    if (work->rows_given != work->rows_due || work->scaler.rows_out != work->scaler.height) std::abort();
    if (!work->changed || work->levels.empty() ||
        tone::begin_scaling(&work->whole, work->width, work->height, work->fit, work->background) != 0)
        return;
    for (int32_t y = 0; y < work->height; ++y)
        tone::scale_row(&work->whole, work->levels.data() + size_t(y) * size_t(work->width));
    if (std::memcmp(work->whole.page_grey, work->scaler.page_grey, sizeof work->whole.page_grey) != 0) std::abort();
}

// As frames before a video's part are dropped, the share done moves on.
void progress(void* context) { check_share(static_cast<Work*>(context)); }

// Writes the bytes into the pipe's write end, which it owns, and closes it;
// stops where the reader has gone. SIGPIPE is held back in this thread alone,
// so that the write fails instead.
void feed_pipe(int write_end, const uint8_t* data, size_t size) {
    fileio::Descriptor pipe_end(write_end);
    sigset_t broken_pipe;
    sigemptyset(&broken_pipe);
    sigaddset(&broken_pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &broken_pipe, nullptr);
    fileio::write_all(pipe_end.fd, data, size);
}

// Where the source's bytes come from, and the name that opens them. The
// source opens its own descriptor by the name, so the feed outlives it:
// going, it closes its read end, which stops the writer, and waits for it.
struct Feed {
    fileio::Descriptor file;  // the memory file, or the pipe's read end
    std::thread writer;       // the pipe's
    char name[32] = {};

    Feed() = default;
    Feed(const Feed&) = delete;
    Feed& operator=(const Feed&) = delete;
    ~Feed() {
        file.reset();
        if (writer.joinable()) writer.join();
    }
};

void open_feed(const uint8_t* data, size_t size, bool through_pipe, Feed* feed) {
    if (through_pipe) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) std::abort();
        feed->file.reset(ends[0]);
        // Room for every byte, where the system allows it, so that the
        // reader finds them all there, whatever the threads' timing.
        fileio::widen_pipe(ends[1], size);
        feed->writer = std::thread(feed_pipe, ends[1], data, size);
    } else {
        feed->file.reset(memfd_create("sources", MFD_CLOEXEC));
        if (feed->file.fd < 0 || fileio::write_all(feed->file.fd, data, size) != 0) std::abort();
    }
    std::snprintf(feed->name, sizeof feed->name, "/dev/fd/%d", feed->file.fd);
}

// next_picture's and open_source's promise: -1 exactly with an error, and
// every error in words.
void check_outcome(int32_t got, const pictures::PictureError& error) {
    if (got < -1 || got > 1 || (got < 0) != (error.code != pictures::PictureErrorCode::NONE)) std::abort();
    if (got < 0 && pictures::describe_error(error).empty()) std::abort();
}

// The most pictures a video's part can hold at its timing, or -1 for no
// such bound: none in no time, and at a rate one a tick, with a tick to
// spare at either end for the rounding of the first and last frame's.
double most_pictures(const pictures::VideoTiming& timing) {
    if (timing.duration == 0) return 0;
    bool bounded = std::isfinite(timing.duration) && timing.duration > 0 && std::isfinite(timing.fps) && timing.fps > 0;
    return bounded ? timing.duration * timing.fps + 2 : -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < OPTION_BYTES) return 0;
    const uint8_t* bytes = data + OPTION_BYTES;
    size_t length = size - OPTION_BYTES;
    uint8_t flags = data[0];
    pictures::VideoTiming timing;
    timing.start = amount_of(data + START_AT, timing.start, TIME_EXTREMES);
    timing.duration = amount_of(data + DURATION_AT, timing.duration, TIME_EXTREMES);
    timing.fps = amount_of(data + FPS_AT, timing.fps, RATE_EXTREMES);

    // As info names it.
    pictures::SourceKind kind;
    bool picture = pictures::tell_picture_kind(bytes, length, &kind);
    const char* container =
        picture ? nullptr : pictures::tell_video_container(bytes, std::min(length, pictures::VIDEO_PROBE_SIZE));
    if (container && *container == '\0') std::abort();
    bool named = picture || container;

    Feed feed;
    open_feed(bytes, length, flags & THROUGH_PIPE, &feed);
    pictures::PictureError error;
    pictures::SourceHandle source = pictures::open_source(feed.name, &error, timing);
    check_outcome(source ? 0 : -1, error);
    bool refused = error.code == pictures::PictureErrorCode::NOT_A_PICTURE;
    if (refused != (!named && length > 0)) std::abort();
    if (!source) return 0;

    std::unique_ptr<Work> work(new Work());
    work->fit = tone::Fit((flags >> FIT_SHIFT) % FITS);
    work->background = flags & WHITE_BACKGROUND ? 255 : 0;
    work->source = source.get();
    work->no_video = picture && kind != pictures::SourceKind::PNG;
    work->done = -1;
    check_share(work.get());
    // An animated PNG may be read as a video, and is one when its length
    // is known; any other source that begins no picture is one.
    bool video = !picture || work->done >= 0;
    const pictures::PictureSink sink{work.get(), begin, row, flags & LEVEL_ROWS ? nullptr : byte_row, progress,
                                     flags & NO_CHANGES ? nullptr : change};
    int32_t taken = 0;
    int32_t got = 1;
    while (taken < MOST_PICTURES && work->pixels < MOST_PIXELS) {
        int32_t started = work->started;
        got = pictures::next_picture(*source, work->background, sink, &error);
        check_outcome(got, error);
        check_share(work.get());
        if (got <= 0) break;
        ++taken;
        if (work->started != started + 1) std::abort();
        check_picture(work.get());
    }
    if (got <= 0) {
        int32_t started = work->started;
        got = pictures::next_picture(*source, work->background, sink, &error);
        if (got != 0 || error.code != pictures::PictureErrorCode::NONE || work->started != started) std::abort();
    }
    double most = most_pictures(timing);
    if (video && most >= 0 && taken > most) std::abort();
    return 0;
}
