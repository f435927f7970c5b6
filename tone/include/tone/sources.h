// Import's sources, each read into pages: a picture, a stream of them or a
// video through the picture readers, each picture scaled and dithered by a
// PageBuilder; a page file or a frame file through the frame reader, its
// pages taken exactly as they are. flipbook import and the page's glue both
// read every source through read_source, so that the same source gives the
// same pages and the same words in both.
#ifndef TONE_SOURCES_H
#define TONE_SOURCES_H

#include <cstdint>
#include <span>
#include <string>

#include "pictures/pictures.h"
#include "reader/animation.h"
#include "tone/tone.h"

namespace tone {

// Why a source gave no more pages.
enum class SourceErrorCode : int32_t {
    NONE,
    PICTURE,        // the picture readers' error: picture
    ANIMATION,      // a page file's or frame file's, found by the frame reader: animation
    NOT_TWO_LEVEL,  // frame file: frame `frame` is not made of 2 × 2 blocks of one level each, so is no page
};

// The error and what says more of it; the fields its code does not name
// stay as they are made.
struct SourceError {
    SourceErrorCode code = SourceErrorCode::NONE;
    pictures::PictureError picture;
    reader::ReadError animation{};
    int32_t frame = -1;
};

std::string describe_source_error(const SourceError& error);
// The error as one line, as flipbook import gives it after the source's
// name: pictures::describe_error's words, reader::describe_error's, or
// "frame 3 is not made of 2 × 2 blocks ...". Empty for NONE. May throw
// std::bad_alloc.

// Where a source's pages go, and how far it has got. page takes each page
// as a page file stores it (PAGE_BYTES, readable during the call): 0 to go
// on, or a value above 0 (a failed write's errno) that stops the source.
// share, when not null, is told a video's share done (pictures::share_done)
// as it moves: first once it is open, before its first page, then after
// each page and while frames ahead of its part are decoded and dropped, and
// 1 once it is read to its end. It is never told of a source whose length
// is not known: the count of pages is the caller's.
struct PageHooks {
    void* context;
    int32_t (*page)(void* context, const uint8_t* stored);
    void (*share)(void* context, double done) = nullptr;
};

int32_t read_source(const char* name, const pictures::VideoTiming& timing, PageBuilder* builder,
                    const PageHooks& hooks, SourceError* error);
// Reads the source name (reader::STANDARD_INPUT for standard input) to its
// end, each of its pages to hooks.page, stored against the page before
// through builder (begin_pages first). Its kind is told by its first bytes:
// a picture's signature makes it pictures (pictures::open_source, with
// timing); a frame file's leading words, or a page file's header words of 0
// as page files are written, make it a page file or a frame file
// (reader::open_animation); anything else goes to the picture readers,
// which may take it for a video. A frame file's frame gives a page
// when its pixels are 2 × 2 blocks of one level each, as pageconv draws a
// page. 0 once the source is read to its end; hooks.page's value above 0
// when it stopped the source; or -1 with *error, after the pages read
// before the fault.

bool is_page_or_frame_file(const char* name);
// Whether read_source reads the regular file name as a page file or a
// frame file, told by its first bytes as read_source tells them; false for
// standard input, a stream, and a file that cannot be read.

int32_t read_source(std::span<const uint8_t> bytes, PageBuilder* builder, const PageHooks& hooks,
                    SourceError* error);
// read_source of a source held in memory, told apart the same way: a
// picture's bytes (pictures::open_source over them) or a page file's or
// frame file's (reader::open_animation over them). They must outlive the
// call.

}  // namespace tone

#endif
