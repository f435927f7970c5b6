// Pictures of any size to pages: scaling grey levels to the page's 160 × 120,
// one source row at a time, and reducing them to one bit per pixel.
#ifndef TONE_TONE_H
#define TONE_TONE_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/page_file.h"

namespace tone {

constexpr int32_t PAGE_PIXELS = formats::PAGE_WIDTH * formats::PAGE_HEIGHT;

// The grey levels pictures come in as, from black to white.
constexpr int32_t GREY_BLACK = 0;
constexpr int32_t GREY_WHITE = 255;
// A byte row's bytes each stand for one of this many levels.
constexpr int32_t BYTE_LEVELS = 256;

// How a picture of another shape takes the page.
enum class Fit : int32_t {
    FIT,      // whole, aspect kept, bars of the background beside or above and below
    FILL,     // aspect kept, the overflow cropped equally from both sides
    STRETCH,  // whole, the aspect ratio ignored
};

// How grey levels become one bit.
enum class Dither : int32_t {
    ORDERED,    // BAYER_SIZE × BAYER_SIZE Bayer matrix: the same grey gives the same pattern in every frame
    DIFFUSION,  // Floyd–Steinberg, serpentine
    NONE,       // a plain threshold
};

constexpr int32_t BAYER_SIZE = 8;  // the side of Dither::ORDERED's matrix
// Dither::NONE's threshold, a grey level from GREY_BLACK to GREY_WHITE.
constexpr int32_t DEFAULT_THRESHOLD = 128;

// One picture on its way onto the page. It owns its blocks, which grow as
// pictures need and are reused from picture to picture, and frees them when
// it goes: it lives on the stack or in another record like any value.
struct PageScaler {
    // Where the page's pixels come from: the source interval on each axis (in
    // source pixels, fractions allowed) and the part of the page it lands on.
    double source_x;
    double source_y;
    double source_width;
    double source_height;
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    int32_t picture_width;
    int32_t picture_height;
    // The horizontal taps of every placed column: taps source indices and
    // their weights each, which add up to one (a last tap of weight 0 in
    // every column left out).
    int32_t taps;
    std::vector<int32_t> index;
    std::vector<double> weight;
    std::vector<float> narrowed;  // one source row resampled to the placed width
    // Every column's taps are neighbouring source pixels of one weight (a
    // whole number of pixels to a column, from a whole pixel on): a byte row
    // then sums each byte's weighted level, taken from byte_products.
    bool uniform;
    bool byte_levels_set;         // uniform: byte_products are of byte_levels
    float byte_levels[BYTE_LEVELS];
    double byte_products[BYTE_LEVELS];    // uniform: each byte's level times the one weight
    int32_t rows_in;              // source rows taken so far
    int32_t rows_out;             // placed rows finished so far
    std::vector<double> sums;     // the placed rows' weighted sums as rows come in
    // change_rows: every source row narrowed, picture height × placed width,
    // and whether this picture's are kept; the changed source rows, from
    // change_top to before change_end (0: no change under way).
    std::vector<float> kept;
    bool keeping;
    int32_t change_top;
    int32_t change_end;
    uint8_t page_grey[PAGE_PIXELS];  // the result, complete once every source row is in
};

int32_t begin_scaling(PageScaler* scaler, int32_t width, int32_t height, Fit fit, uint8_t background);
// Sets scaler up for a picture of width × height grey levels (0 black to 255
// white, fractions allowed), to be given with scale_row. FIT's bars take the
// background level. 0, or -1 when memory runs out (std::bad_alloc goes no
// further).

void scale_row(PageScaler* scaler, const float* row);
// Takes the picture's next row (width levels, read only during the call).
// Once every row is in, page_grey holds PAGE_WIDTH × PAGE_HEIGHT levels, each
// rounded to the nearest whole level. Shrinking averages the area each page
// pixel covers, so that fine detail turns grey instead of aliasing; enlarging
// interpolates bilinearly. A picture of the page's size comes through
// unchanged. Memory depends on the picture's width only; a row takes the
// same time whatever the picture's height.

void scale_byte_row(PageScaler* scaler, const uint8_t* row, const float levels[BYTE_LEVELS]);
// As scale_row, for a row of width bytes each standing for the level
// levels[byte]: the same page as scale_row given those levels, without the
// row of levels. Levels may change from row to row, but cost least when
// they do not.

int32_t change_rows(PageScaler* scaler, int32_t top, int32_t rows);
// The next picture is the one scaled last but for source rows top to top +
// rows - 1, which come next, and alone, through scale_row or
// scale_byte_row: once the last of them is in, page_grey is the page of the
// new picture, as if all of its rows had come, at the cost of those rows and
// the page rows that read them. The scaler keeps what this needs, each
// source row narrowed to the placed width, from the picture it is asked to
// keep: call change_rows right after begin_scaling, with top 0 and rows the
// picture's height, and then give its rows as usual. 0, or -1 when memory
// runs out.

void dither_page(const uint8_t* page_grey, Dither dither, int32_t threshold, bool invert,
                 uint8_t page[formats::PAGE_BYTES]);
// PAGE_WIDTH × PAGE_HEIGHT grey levels to a page: a set bit for a bright
// pixel, rows of PAGE_ROW_BYTES, the most significant bit leftmost.
// threshold (GREY_BLACK to GREY_WHITE, a level at or above it sets the bit)
// applies to Dither::NONE only. Every method keeps pure black and pure
// white. invert swaps set and clear afterwards.

// How a picture becomes a page: the fit, the background, the dither, its
// threshold and the inversion, as flipbook import and the page take them.
struct ToneSettings {
    Fit fit = Fit::FIT;
    Dither dither = Dither::ORDERED;
    std::optional<int32_t> threshold;   // Dither::NONE only (DEFAULT_THRESHOLD)
    uint8_t background = GREY_BLACK;    // of FIT's bars and behind transparency: GREY_BLACK or GREY_WHITE
    bool invert = false;                // set and clear swapped
};

// Why settings cannot be taken.
enum class ToneError : int32_t {
    NONE,
    THRESHOLD_WITHOUT_NONE,  // a threshold with a dither other than NONE
};

ToneError check_tone_settings(const ToneSettings& settings);

const char* describe_tone_error(ToneError error);
// "--threshold applies to --dither none only"; "" for NONE.

// The words that name the fits, the dithers and the backgrounds, as flipbook
// import's options and the page's fields give them: FIT_NAMES and
// DITHER_NAMES by the value of Fit and Dither, BACKGROUND_NAMES as
// BACKGROUND_LEVELS.
constexpr const char* FIT_NAMES[] = {"fit", "fill", "stretch"};
constexpr const char* DITHER_NAMES[] = {"ordered", "diffusion", "none"};
constexpr const char* BACKGROUND_NAMES[] = {"black", "white"};
constexpr uint8_t BACKGROUND_LEVELS[] = {GREY_BLACK, GREY_WHITE};

int32_t find_name(std::span<const char* const> names, const char* text);
// The index of text among names, or -1.

std::string list_names(std::span<const char* const> names);
// "{a,b,c}", as the command line lists the words an option takes.

std::string describe_name_refusal(const char* text, std::span<const char* const> names);
// "<text> not in <list_names>".

bool read_threshold(const char* text, int32_t* level);
// A threshold's grey level, GREY_BLACK to GREY_WHITE, from its text as
// formats::read_whole_number reads it. true with *level, or false.

std::string describe_threshold_refusal(const char* text);
// formats::describe_number_refusal over the threshold's bounds.

// A page file's pages made one picture at a time: each picture's rows go
// through scaler (begin_picture, then scale_row or the like), and
// finish_page dithers the page and stores it against the page before, as a
// page file holds it.
struct PageBuilder {
    PageScaler scaler;
    ToneSettings settings;
    // The page before (a blank page at first, so that page 0 is stored as
    // it is), the page being added and the same as stored.
    uint8_t previous[formats::PAGE_BYTES];
    uint8_t page[formats::PAGE_BYTES];
    uint8_t stored[formats::PAGE_BYTES];
};

void begin_pages(PageBuilder* builder, const ToneSettings& settings);
// A builder's first page is to come, made by settings.

int32_t begin_picture(PageBuilder* builder, int32_t width, int32_t height);
// begin_scaling of the next picture by the settings' fit and background.

const uint8_t* finish_page(PageBuilder* builder);
// The picture scaled as the next page, stored: PAGE_BYTES bytes, the
// builder's until the next.

const uint8_t* store_page(PageBuilder* builder, const uint8_t page[formats::PAGE_BYTES]);
// A page as it is, neither scaled nor dithered (a page file's), as the next
// page, stored as finish_page stores one.

}  // namespace tone

#endif
