/*
 * Judges one page or frame file by opening it, or sets a page file against a frame file, and turns
 * the outcome into text. A check keeps the facts, code statistics and error that open_animation
 * yields in a FileCheck, which is then told in plain words or as JSON. A verification opens the
 * page file, then the frame file, and compares frames in index order through one shared set of
 * buffers; the first failure ends it and fills the Verdict. The describing functions open nothing:
 * they work from those results, putting findings in out and faults or warnings in err.
 */
#include "reader/checks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "fileio/printable.h"
#include "formats/render.h"

namespace reader {

using formats::FRAME_HEIGHT;
using formats::FRAME_PIXELS;
using formats::FRAME_WIDTH;
using formats::PAGE_BYTES;
using formats::PAGE_HEIGHT;
using formats::PAGE_WIDTH;
using formats::plural_ending;
using formats::RunRecord;

namespace {

// The name as every message shows it: its control characters escaped.
std::string escaped(const char* name) {
    // The first call has no buffer and just gives the length to allocate; the second writes the
    // text. Its capacity is one more than the size because the terminating null lands on the one
    // std::string already keeps behind its characters.
    std::string text(fileio::escape_controls(name, nullptr, 0), '\0');
    fileio::escape_controls(name, text.data(), text.size() + 1);
    return text;
}

std::string heading(const char* path, FileKind kind, const char* verdict) {
    return escaped(path) + fileio::format_text(": %s, %s\n", formats::file_kind_name(kind), verdict);
}

std::string frame_file_facts(const FileFacts& facts, const CodeStats& stats) {
    int32_t n = facts.count;
    // Widened before the multiplication, so that a large frame count cannot overflow 32 bits.
    int64_t raw = int64_t(n) * FRAME_PIXELS;
    return fileio::format_text("  frames   %d of %d x %d, 8-bit palette indices, run-length coded\n", n, FRAME_WIDTH,
                     FRAME_HEIGHT) +
           fileio::format_text("  size     %lld bytes: %d-byte header, %d record%s\n", static_cast<long long>(facts.file_size),
                     formats::FRAME_HEADER_SIZE, n, plural_ending(n)) +
           fileio::format_text("  codes    per frame: minimum %d, median %g, maximum %d\n", stats.min, stats.median, stats.max) +
           fileio::format_text("  raw      %lld bytes as raw 8-bit frames; this file is %.1f%% of that\n",
                     static_cast<long long>(raw), 100.0 * double(facts.file_size) / double(raw));
}

std::string page_file_facts(const FileFacts& facts) {
    std::string text =
        fileio::format_text("  pages    %d of %d x %d, 1 bit per pixel, XOR-chained\n", facts.count, PAGE_WIDTH, PAGE_HEIGHT) +
        fileio::format_text("  size     %lld bytes: %d-byte header, %d page%s of %d\n", static_cast<long long>(facts.file_size),
                  formats::PAGE_FILE_HEADER_SIZE, facts.count, plural_ending(facts.count), PAGE_BYTES);
    // Trailing bytes do not make the file invalid, so they are listed here among its facts;
    // describe_check adds a warning on err once they exceed a page.
    if (facts.trailing_bytes > 0)
        text += fileio::format_text("  ignored  %lld byte%s behind the last page\n", static_cast<long long>(facts.trailing_bytes),
                          plural_ending(facts.trailing_bytes));
    return text + fileio::format_text("  frames   %d of %d x %d once converted\n", facts.count, FRAME_WIDTH, FRAME_HEIGHT);
}

// What info shows of a file that did not open, before the fault: a picture
// named, or a damaged file's kind and, once its header is whole, the count
// it declares.
std::string failure_facts(const char* path, const ReadError& error) {
    const FileFacts& facts = error.facts;
    // A picture gets neither a verdict heading nor a count, just its path and what facts.picture
    // says of it.
    if (error.code == ReadErrorCode::PICTURE) return escaped(path) + ": " + facts.picture + "\n";
    // Any other error leaves out empty, and the message describe_check puts on err says it all.
    if (error.code != ReadErrorCode::PAGE_FILE_FAULT && error.code != ReadErrorCode::FRAME_FILE_FAULT)
        return std::string();
    std::string text = heading(path, facts.kind, "invalid");
    bool page_file = facts.kind == FileKind::PAGE_FILE;
    int32_t header_size = page_file ? formats::PAGE_FILE_HEADER_SIZE : formats::FRAME_HEADER_SIZE;
    // A file shorter than its header has no count to show. The name is padded to eight characters
    // so that the number lines up with the one in a valid file's listing.
    if (facts.file_size >= header_size)
        text += fileio::format_text("  %-8s %d declared\n", page_file ? "pages" : "frames", facts.count);
    return text;
}

// Why a valid page file with more than a page behind its last is said to be
// so: valid, since no reader looks behind the last page, but not in silence.
std::string trailing_warning(const FileFacts& facts) {
    return fileio::format_text("%lld bytes behind the last page, more than a page of %d: its page count may be wrong, "
                               "or it is no page file",
                               static_cast<long long>(facts.trailing_bytes), PAGE_BYTES);
}

// The length of the well-formed UTF-8 sequence text starts with (Unicode's
// table of them: no overlong form, no surrogate, nothing past U+10FFFF), or
// 0 when it starts none.
size_t utf8_sequence(std::string_view text) {
    // A position past the end reads as 0, which lies in no continuation range, so a sequence cut
    // off by the end of the text fails without a bounds check of its own.
    auto byte = [&](size_t i) { return i < text.size() ? uint8_t(text[i]) : uint8_t(0); };
    auto follows = [&](size_t i, uint8_t low, uint8_t high) { return byte(i) >= low && byte(i) <= high; };
    uint8_t lead = byte(0);
    // ASCII stands alone. Callers must pass at least one byte, since empty text reads as a zero
    // lead and also yields 1.
    if (lead < 0x80) return 1;
    // Leads C0 and C1 are left out because they could only begin overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) return follows(1, 0x80, 0xBF) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        // The second byte carries the exceptions: after E0 anything below A0 would be overlong,
        // and after ED anything above 9F would be a surrogate. ED A0 80, which would spell U+D800,
        // therefore yields 0.
        uint8_t low = lead == 0xE0 ? 0xA0 : 0x80;
        uint8_t high = lead == 0xED ? 0x9F : 0xBF;
        return follows(1, low, high) && follows(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // The same for four bytes: after F0 a second byte below 90 would be overlong, and after F4
        // one above 8F would pass the last code point. F4 90 80 80, which would be U+110000,
        // yields 0.
        uint8_t low = lead == 0xF0 ? 0x90 : 0x80;
        uint8_t high = lead == 0xF4 ? 0x8F : 0xBF;
        return follows(1, low, high) && follows(2, 0x80, 0xBF) && follows(3, 0x80, 0xBF) ? 4 : 0;
    }
    // What is left is a stray continuation byte, C0, C1 or a lead from F5 up.
    return 0;
}

// text as a JSON string: quote and backslash escaped, the C0 controls as
// \u00XX, a byte that begins no well-formed UTF-8 sequence written as U+FFFD.
std::string json_string(std::string_view text) {
    std::string json = "\"";
    for (size_t at = 0; at < text.size();) {
        size_t length = utf8_sequence(text.substr(at));
        char c = text[at];
        // The ill-formed case must come first, as the last branch appends length bytes. The tests
        // on c concern ASCII alone, since a longer sequence starts at C2 or above; the cast to
        // unsigned keeps such a byte from counting as negative, and so as a control, where char is
        // signed.
        if (length == 0)
            json += "\xEF\xBF\xBD";
        else if (c == '"' || c == '\\')
            json += std::string("\\") + c;
        else if (uint8_t(c) < 0x20)
            json += fileio::format_text("\\u%04x", unsigned(c));
        else
            json.append(text.substr(at, length));
        // A bad byte is skipped alone, so that good text right behind it survives. E2 82 41 gives
        // U+FFFD for E2, another for 82, and then the letter A.
        at += length == 0 ? 1 : length;
    }
    return json + "\"";
}

const char* colour_name(uint8_t index) { return formats::is_high_pixel(index) ? "white (255)" : "black (10)"; }

// Starts from a fresh Verdict, so whatever an earlier one held is gone; callers set the further
// fields afterwards. file tells describe_verdict which of the two paths to name.
Verdict verdict_of(VerdictCode code, FileKind file) {
    Verdict verdict{};
    verdict.code = code;
    verdict.file = file;
    return verdict;
}

// The file in the place that takes kind, named or held in memory, or null
// with *verdict saying why.
template <typename File>
AnimationHandle open_of_kind(File file, FileKind kind, NameKind name_kind, Verdict* verdict) {
    // No statistics are asked for here, unlike in checked, because a comparison has no use for
    // them.
    ReadError error{};
    AnimationHandle animation = open_animation(file, nullptr, &error, name_kind);
    if (!animation) {
        *verdict = verdict_of(VerdictCode::UNREADABLE, kind);
        verdict->error = error;
    } else if (animation->facts.kind != kind) {
        *verdict = verdict_of(VerdictCode::WRONG_KIND, kind);
        // Copied before the reset below, which gives up the animation that holds the facts. The
        // null handle is then the caller's one sign of failure, for a wrong kind as for an
        // unreadable file.
        verdict->found = animation->facts.kind;
        animation.reset();
    }
    return animation;
}

// The buffers of a comparison, taken once for every frame.
struct Comparison {
    std::vector<uint8_t> expected = std::vector<uint8_t>(FRAME_PIXELS);  // the page as pageconv renders it
    std::vector<uint8_t> actual = std::vector<uint8_t>(FRAME_PIXELS);    // the record drawn
    std::vector<uint8_t> codes = std::vector<uint8_t>(formats::FRAME_CODES_CAPACITY);  // the page's own coding
};

// Whether the record holds exactly the codes that coding frame gives.
bool same_codes(Comparison* c, const RunRecord* record) {
    // Codes the page's pixels, so c->expected must already hold the rendered page.
    int32_t n = formats::encode_frame_codes(c->expected.data(), FRAME_WIDTH, FRAME_HEIGHT, c->codes.data());
    // The counts are compared first, so memcmp never reads past the end of a shorter record.
    return n == formats::run_record_code_count(record) &&
           std::memcmp(c->codes.data(), formats::run_record_codes(record), size_t(n)) == 0;
}

// Whether frame index of both files is the same picture; a failed read in
// *verdict.
bool same_frame(Comparison* c, Animation* pages, Animation* frames, int32_t index, Verdict* verdict) {
    const RunRecord* record = nullptr;
    ReadError error = render_frame(pages, index, c->expected.data());
    // Names the file to blame if a read fails: the page file until its page has been rendered, the
    // frame file from then on.
    FileKind unreadable = FileKind::PAGE_FILE;
    if (error.code == ReadErrorCode::NONE) {
        error = read_record(frames, index, &record);
        unreadable = FileKind::FRAME_FILE;
    }
    if (error.code != ReadErrorCode::NONE) {
        *verdict = verdict_of(VerdictCode::UNREADABLE, unreadable);
        verdict->error = error;
        return false;
    }
    // The coding is canonical: a record that equals the page's own coding
    // holds its pixels. Any other is drawn and compared pixel by pixel.
    if (same_codes(c, record)) return true;
    formats::draw_frame_runs(c->actual.data(), FRAME_WIDTH, FRAME_HEIGHT, record, formats::LOW_COLOUR,
                             formats::HIGH_COLOUR);
    if (c->expected == c->actual) return true;
    // The search needs no end test, because the buffers are known to differ here. It finds the
    // first difference in row order, left to right and top to bottom.
    int32_t pixel = 0;
    while (c->expected[size_t(pixel)] == c->actual[size_t(pixel)]) ++pixel;
    *verdict = verdict_of(VerdictCode::DIFFERENT_FRAME, FileKind::FRAME_FILE);
    verdict->frame = index;
    // Taken while this frame's record is still the last one read from frames.
    verdict->record_offset = frames->cursor.last_offset;
    // The buffer holds whole rows one after another, so pixel FRAME_WIDTH + 3 is at x 3, y 1.
    verdict->x = pixel % FRAME_WIDTH;
    verdict->y = pixel / FRAME_WIDTH;
    verdict->actual = c->actual[size_t(pixel)];
    verdict->expected = c->expected[size_t(pixel)];
    return false;
}

// Compares the frames both files have and looks at the counts last, so a differing frame is
// reported in preference to a differing count. Both animations must be open and of the right kind,
// which verified sees to.
Verdict compare_frames(Animation* pages, Animation* frames, const VerifyProgress& progress) {
    int32_t page_count = pages->facts.count;
    int32_t frame_count = frames->facts.count;
    int32_t common = std::min(page_count, frame_count);
    // Stands as the result unless same_frame overwrites it, which it does just when it returns
    // false.
    Verdict verdict = verdict_of(VerdictCode::MATCH, FileKind::FRAME_FILE);
    Comparison c;
    progress(0, common);
    for (int32_t i = 0; i < common; ++i) {
        bool same = same_frame(&c, pages, frames, i, &verdict);
        // A failed read ends the comparison at once: no progress is reported for that frame, and
        // the two counts are not filled in.
        if (verdict.code == VerdictCode::UNREADABLE) return verdict;
        // Reported before the break, so a frame that differs still counts as compared.
        progress(i + 1, common);
        if (!same) break;
    }
    // With 5 pages and 3 frames, common is 3; once frames 0 to 2 match, verdict.frame becomes 3,
    // the first index that just one of the files has.
    if (verdict.code == VerdictCode::MATCH && frame_count != page_count) {
        verdict.code = VerdictCode::DIFFERENT_COUNT;
        verdict.frame = common;
    }
    // Set after the loop, because same_frame replaces the whole verdict when a frame differs and
    // would wipe counts stored earlier.
    verdict.page_count = page_count;
    verdict.frame_count = frame_count;
    return verdict;
}

// check_file's work, of a file named or held in memory.
template <typename File>
FileCheck checked(File file, NameKind name_kind) {
    FileCheck check{};
    AnimationHandle animation = open_animation(file, &check.stats, &check.error, name_kind);
    // When opening fails there is no animation to ask, and the facts gathered up to the fault come
    // with the error instead.
    check.facts = animation ? animation->facts : check.error.facts;
    return check;
}

// verify_files' work: the page file opened, then the frame file, compared.
template <typename File>
Verdict verified(File page_file, File frame_file, NameKind name_kind, const VerifyProgress& progress) {
    Verdict verdict{};
    // The page file goes first, so if both files are bad, its fault is the one reported.
    AnimationHandle pages = open_of_kind(page_file, FileKind::PAGE_FILE, name_kind, &verdict);
    if (!pages) return verdict;
    AnimationHandle frames = open_of_kind(frame_file, FileKind::FRAME_FILE, name_kind, &verdict);
    if (!frames) return verdict;
    return compare_frames(pages.get(), frames.get(), progress);
}

}  // namespace

// A null file leaves out the name and its colon, for a message that concerns no particular file.
// The name is escaped here, so callers pass it raw; the reason is added as it is.
std::string message_line(const char* file, const std::string& reason) {
    return "flipbook: " + (file ? escaped(file) + ": " : std::string()) + reason + "\n";
}

FileCheck check_file(const char* path, NameKind name_kind) { return checked(path, name_kind); }

FileCheck check_file(std::span<const uint8_t> file, NameKind name_kind) { return checked(file, name_kind); }

// A failed check puts what is known of the file in out and the fault in err. A valid one fills out
// and leaves err empty, unless more than a page trails behind the last page.
Words describe_check(const char* path, const FileCheck& check) {
    if (check.error.code != ReadErrorCode::NONE)
        return Words{failure_facts(path, check.error), message_line(path, describe_error(check.error))};
    const FileFacts& facts = check.facts;
    Words words{heading(path, facts.kind, "valid"), std::string()};
    words.out += facts.kind == FileKind::PAGE_FILE ? page_file_facts(facts) : frame_file_facts(facts, check.stats);
    if (trails_past_a_page(facts)) words.err = message_line(path, trailing_warning(facts));
    return words;
}

// Every key is written whatever the outcome, with null for what is unknown or does not apply, so
// readers can rely on a fixed set. path must not be null, since it is turned into a string_view.
std::string describe_check_json(const char* path, const FileCheck& check) {
    const ReadError& error = check.error;
    const FileFacts& facts = check.facts;
    bool valid = error.code == ReadErrorCode::NONE;
    // An error of another code leaves the kind unsettled, so kind and file_size become null, and
    // the count with them.
    bool kind_known = valid || error.code == ReadErrorCode::PAGE_FILE_FAULT ||
                      error.code == ReadErrorCode::FRAME_FILE_FAULT || error.code == ReadErrorCode::CANNOT_READ;
    bool page_file = facts.kind == FileKind::PAGE_FILE;
    int32_t header_size = page_file ? formats::PAGE_FILE_HEADER_SIZE : formats::FRAME_HEADER_SIZE;
    // As in failure_facts, a damaged file's declared count is given once the file is long enough
    // to hold its header.
    bool count_known = valid || (kind_known && facts.file_size >= header_size);
    std::string codes = "null";
    // Seventeen significant digits let a reader recover exactly the same double, where the plain
    // listing rounds the median with %g.
    if (valid && !page_file)
        codes = fileio::format_text("{\"minimum\":%d,\"median\":%.17g,\"maximum\":%d}", check.stats.min,
                                    check.stats.median, check.stats.max);
    // The path goes in unescaped by escaped(), as json_string does its own escaping and a second
    // one would change the name.
    return "{\"file\":" + json_string(path) +
           ",\"kind\":" + (kind_known ? json_string(formats::file_kind_name(facts.kind)) : "null") +
           ",\"valid\":" + (valid ? "true" : "false") +
           ",\"count\":" + (count_known ? std::to_string(facts.count) : "null") +
           ",\"file_size\":" + (kind_known ? std::to_string(facts.file_size) : "null") +
           ",\"trailing_bytes\":" + (valid && page_file ? std::to_string(facts.trailing_bytes) : "null") +
           ",\"codes\":" + codes +
           ",\"picture\":" + (facts.picture.empty() ? "null" : json_string(facts.picture)) +
           ",\"fault\":" + (valid ? "null" : json_string(describe_error(error))) +
           ",\"fault_code\":" + (valid ? "null" : json_string(READ_ERROR_CODE_NAMES[int32_t(error.code)])) +
           ",\"warning\":" + (valid && trails_past_a_page(facts) ? json_string(trailing_warning(facts)) : "null") +
           "}";
}

Verdict verify_files(const char* page_path, const char* frame_path, NameKind name_kind,
                     const VerifyProgress& progress) {
    return verified(page_path, frame_path, name_kind, progress);
}

Verdict verify_files(std::span<const uint8_t> page_file, std::span<const uint8_t> frame_file, NameKind name_kind,
                     const VerifyProgress& progress) {
    return verified(page_file, frame_file, name_kind, progress);
}

// Only a match writes to out; the other verdicts go to err as a message about the file that
// verdict.file names.
Words describe_verdict(const char* page_path, const char* frame_path, const Verdict& verdict) {
    const char* path = verdict.file == FileKind::PAGE_FILE ? page_path : frame_path;
    int32_t frames = verdict.frame_count;
    int32_t pages = verdict.page_count;
    switch (verdict.code) {
        case VerdictCode::MATCH:
            return Words{escaped(frame_path) +
                             (frames == 1 ? std::string(": its one frame matches ")
                                          : fileio::format_text(": all %d frames match ", frames)) +
                             escaped(page_path) + "\n",
                         std::string()};
        case VerdictCode::UNREADABLE:
            return Words{std::string(), message_line(path, describe_error(verdict.error))};
        case VerdictCode::WRONG_KIND:
            return Words{std::string(), message_line(path, fileio::format_text("is a %s, not a %s",
                                                                     formats::file_kind_name(verdict.found),
                                                                     formats::file_kind_name(verdict.file)))};
        // A page pixel covers two by two frame pixels, so halving gives its place: frame pixel
        // (101, 7) comes from page pixel (50, 3).
        case VerdictCode::DIFFERENT_FRAME:
            return Words{std::string(),
                         message_line(path, fileio::format_text("frame %d (record at byte %lld) differs at pixel (%d, %d), page "
                                                      "pixel (%d, %d): %s where the page gives %s",
                                                      verdict.frame, static_cast<long long>(verdict.record_offset),
                                                      verdict.x, verdict.y, verdict.x / 2, verdict.y / 2,
                                                      colour_name(verdict.actual), colour_name(verdict.expected)))};
        // verdict.frame is the shorter file's count. With 3 frames and 5 pages, frame 3 is the
        // first missing; with 5 frames and 3 pages, it is the first without a page.
        case VerdictCode::DIFFERENT_COUNT:
            return Words{std::string(),
                         message_line(path, fileio::format_text("has %d frame%s where the page file has %d page%s; frame %d is "
                                                      "the first %s",
                                                      frames, plural_ending(frames), pages, plural_ending(pages),
                                                      verdict.frame, frames < pages ? "missing" : "without a page"))};
    }
    // Reached by a code that none of the cases above handles, which yields no words at all.
    return Words{};
}

}  // namespace reader
