// Import's sources read into pages: the kind of each told by its first
// bytes, then read by the picture readers or the frame reader.
#include "tone/sources.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <utility>

#include "fileio/descriptor.h"
#include "formats/faults.h"
#include "formats/two_level.h"

namespace tone {

using formats::FRAME_HEADER_SIZE;
using formats::PAGE_BYTES;

namespace {

// The bytes a source's kind is told by: a frame file's header, or a
// picture's signature.
constexpr size_t HEAD_SIZE = std::max<size_t>(FRAME_HEADER_SIZE, pictures::SIGNATURE_SIZE);

// A source's first bytes, read to tell its kind, and the descriptor they
// were read through. A stream's are gone from it, and go to whichever
// reader takes it as read_ahead; the descriptor stays open while that
// reader opens the source again, so that a FIFO keeps a reader throughout.
struct SourceHead {
    fileio::Descriptor file;
    uint8_t bytes[HEAD_SIZE];
    size_t size = 0;
    bool stream = false;
};

// Reads the first bytes of name into *head; a file that cannot be opened
// or read leaves it empty, for the picture readers to say why.
void read_head(const char* name, SourceHead* head) {
    bool standard_input = std::strcmp(name, reader::STANDARD_INPUT) == 0;
    int error = standard_input ? fileio::duplicate_standard_input(&head->file)
                               : fileio::open_for_reading(name, &head->file);
    fileio::FileType type = fileio::FileType::OTHER;
    int64_t size = 0;
    if (error != 0 || fileio::type_of_descriptor(head->file.fd, &type, &size) != 0 ||
        type == fileio::FileType::DIRECTORY)
        return;
    if (type == fileio::FileType::REGULAR) {
        // Read where both readers begin a file, and left there.
        if (fileio::read_at(head->file.fd, head->bytes, HEAD_SIZE, 0, &head->size) != 0) head->size = 0;
        if (standard_input) fileio::seek_to_start(head->file.fd);
        return;
    }
    head->stream = true;
    for (size_t got = 1; head->size < HEAD_SIZE && got > 0;)
        if (fileio::read_some(head->file.fd, head->bytes + head->size, HEAD_SIZE - head->size, &got) != 0) got = 0;
        else head->size += got;
}

// Whether the head is a page file's header as page files are written, its
// two words that no reader uses 0.
bool written_as_page_file(std::span<const uint8_t> head) {
    static constexpr uint8_t ZERO_WORDS[formats::PAGE_COUNT_OFFSET] = {};
    return head.size() >= sizeof ZERO_WORDS && std::memcmp(head.data(), ZERO_WORDS, sizeof ZERO_WORDS) == 0;
}

// Whether a source whose first bytes are head goes to the frame reader: it
// begins no picture, and begins a frame file or a page file as page files
// are written. Anything else, a page file whose header words are not 0
// among it, goes to the picture readers: the page file's check passes
// bytes a video may hold (an FLV's), which only libavformat's probe could
// tell apart, where it can be loaded. Nothing read goes to the picture
// readers too, which say why.
bool is_animation(std::span<const uint8_t> head) {
    pictures::SourceKind kind;
    if (head.empty() || pictures::tell_picture_kind(head.data(), head.size(), &kind)) return false;
    return formats::count_leading_frame_words(head.data(), int64_t(head.size())) >=
               formats::LEADING_WORDS_OF_A_FRAME_FILE ||
           written_as_page_file(head);
}

int32_t animation_failed(const reader::ReadError& read_error, SourceError* error) {
    error->code = SourceErrorCode::ANIMATION;
    error->animation = read_error;
    return -1;
}

// Every frame of a page file or frame file, exactly, as the next pages.
int32_t read_animation(reader::Animation* animation, PageBuilder* builder, const PageHooks& hooks,
                       SourceError* error) {
    std::vector<uint8_t> frame(formats::FRAME_PIXELS);
    uint8_t page[PAGE_BYTES];
    for (int32_t i = 0; i < animation->facts.count; ++i) {
        formats::TwoLevelFrame read{};
        reader::ReadError read_error = reader::read_two_level(animation, i, frame.data(), &read);
        if (read_error.code != reader::ReadErrorCode::NONE) return animation_failed(read_error, error);
        if (!read.page && !formats::frame_to_page(read.frame, page)) {
            error->code = SourceErrorCode::NOT_TWO_LEVEL;
            error->frame = i;
            return -1;
        }
        int32_t stop = hooks.page(hooks.context, store_page(builder, read.page ? read.page : page));
        if (stop != 0) return stop;
    }
    return 0;
}

// The pages of a page file or frame file the frame reader opened, or
// failed to.
int32_t read_opened(reader::AnimationHandle animation, const reader::ReadError& read_error, PageBuilder* builder,
                    const PageHooks& hooks, SourceError* error) {
    if (!animation) return animation_failed(read_error, error);
    return read_animation(animation.get(), builder, hooks, error);
}

// A picture source being read: its pictures' rows go straight into the
// builder's scaler, a GIF's frame as the rows it changes of the screen the
// scaler keeps.
struct PictureRead {
    PageBuilder* builder;
    const PageHooks& hooks;
    const pictures::PictureSource* timed;  // a video whose length is known, or null
};

int32_t begin_picture_rows(void* context, int32_t width, int32_t height) {
    return begin_picture(static_cast<PictureRead*>(context)->builder, width, height);
}

void take_row(void* context, const float* grey) {
    scale_row(&static_cast<PictureRead*>(context)->builder->scaler, grey);
}

void take_byte_row(void* context, const uint8_t* bytes, const float* levels) {
    scale_byte_row(&static_cast<PictureRead*>(context)->builder->scaler, bytes, levels);
}

int32_t take_change(void* context, int32_t top, int32_t rows) {
    return change_rows(&static_cast<PictureRead*>(context)->builder->scaler, top, rows);
}

// A video's share done, told as it moves, also while the frames before
// its part are decoded and dropped.
void show_share(void* context) {
    auto* read = static_cast<PictureRead*>(context);
    if (read->timed && read->hooks.share) read->hooks.share(read->hooks.context, pictures::share_done(*read->timed));
}

// Every picture of a source the picture readers opened, or failed to, as
// the next pages.
int32_t read_pictures(pictures::SourceHandle source, PageBuilder* builder, const PageHooks& hooks,
                      SourceError* error) {
    if (!source) {
        error->code = SourceErrorCode::PICTURE;
        return -1;
    }
    PictureRead read{builder, hooks, pictures::share_done(*source) >= 0 ? source.get() : nullptr};
    const pictures::PictureSink sink{&read, begin_picture_rows, take_row, take_byte_row, show_share, take_change};
    show_share(&read);
    int32_t got = 0;
    while ((got = pictures::next_picture(*source, builder->settings.background, sink, &error->picture)) > 0) {
        int32_t stop = hooks.page(hooks.context, finish_page(builder));
        if (stop != 0) return stop;
        show_share(&read);
    }
    if (got < 0) {
        error->code = SourceErrorCode::PICTURE;
        return -1;
    }
    // Read to its end, the part is done, whatever its last frame's time.
    if (read.timed && hooks.share) hooks.share(hooks.context, 1);
    return 0;
}

}  // namespace

std::string describe_source_error(const SourceError& error) {
    switch (error.code) {
        case SourceErrorCode::NONE:
            return std::string();
        case SourceErrorCode::PICTURE:
            return pictures::describe_error(error.picture);
        case SourceErrorCode::ANIMATION:
            return reader::describe_error(error.animation);
        case SourceErrorCode::NOT_TWO_LEVEL:
            return formats::describe_not_a_page(error.frame);
    }
    return std::string();
}

int32_t read_source(const char* name, const pictures::VideoTiming& timing, PageBuilder* builder,
                    const PageHooks& hooks, SourceError* error) {
    *error = SourceError{};
    SourceHead head;
    read_head(name, &head);
    std::span<const uint8_t> read_ahead(head.bytes, head.stream ? head.size : 0);
    if (is_animation({head.bytes, head.size})) {
        reader::ReadError read_error{};
        reader::AnimationHandle animation = reader::open_animation(name, nullptr, &read_error, nullptr, read_ahead);
        return read_opened(std::move(animation), read_error, builder, hooks, error);
    }
    return read_pictures(pictures::open_source(name, &error->picture, timing, read_ahead), builder, hooks, error);
}

bool is_page_or_frame_file(const char* name) {
    fileio::FileType type = fileio::FileType::OTHER;
    if (std::strcmp(name, reader::STANDARD_INPUT) == 0 || fileio::type_of_name(name, &type) != 0 ||
        type != fileio::FileType::REGULAR)
        return false;
    SourceHead head;
    read_head(name, &head);
    return is_animation({head.bytes, head.size});
}

int32_t read_source(std::span<const uint8_t> bytes, PageBuilder* builder, const PageHooks& hooks,
                    SourceError* error) {
    *error = SourceError{};
    if (is_animation(bytes.first(std::min(bytes.size(), HEAD_SIZE)))) {
        reader::ReadError read_error{};
        reader::AnimationHandle animation = reader::open_animation(bytes, nullptr, &read_error);
        return read_opened(std::move(animation), read_error, builder, hooks, error);
    }
    return read_pictures(pictures::open_source(bytes, &error->picture), builder, hooks, error);
}

}  // namespace tone
