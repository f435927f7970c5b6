/*
 * Builds synthetic pages, frame files and images for the tests and decodes images and videos back
 * into plain grey pixels that a test can compare. A mask, one byte per pixel row by row, is the
 * common starting form: it is packed to bits for page files and raw PBM, or spread to 0 and 255
 * for comparison with decoded pictures. page_file and read_pages are inverses over the XOR chain,
 * and both depend on the bit order that mask_to_page sets. PNG and GIF go through libpng and
 * giflib, while video goes through an ffmpeg child process whose output is cut into frames.
 * Nothing is kept between calls.
 */
#include "test_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>


#include <gif_lib.h>
#include <png.h>


Mask blank_mask() { return Mask(MASK_WIDTH * MASK_HEIGHT, 0); }

Mask full_mask() { return Mask(MASK_WIDTH * MASK_HEIGHT, 1); }

std::vector<Mask> read_pages(const std::string& bytes) {
    std::vector<Mask> masks;
    if (bytes.size() < 12) return masks;
    // The count is read from the low three bytes of the third header word, least significant
    // first: bytes 2C 01 00 give 300.
    auto count = size_t(uint8_t(bytes[8]) | uint8_t(bytes[9]) << 8 | uint8_t(bytes[10]) << 16);
    // The size must match exactly, so a truncated file and one with trailing bytes both give no
    // pages. A valid file of zero pages gives the same empty result.
    if (bytes.size() != 12 + count * 2400) return masks;
    std::string previous(2400, '\0');
    for (size_t i = 0; i < count; ++i) {
        Mask mask = blank_mask();
        // previous carries the last decoded page, so XOR with the stored bytes turns it into the
        // current one. Pages therefore have to be decoded in order from the first, which is stored
        // against all zeros.
        for (size_t k = 0; k < 2400; ++k) previous[k] = char(previous[k] ^ bytes[12 + i * 2400 + k]);
        // Pixels can be numbered straight through the page because a row of 160 fills exactly 20
        // bytes. Pixel 10 is in byte 1 at bit 5; the final & 1 also discards the sign bits a
        // negative char brings into the shift.
        for (size_t p = 0; p < mask.size(); ++p) mask[p] = uint8_t(previous[p / 8] >> (7 - p % 8) & 1);
        masks.push_back(mask);
    }
    return masks;
}

bool have_ffmpeg() { return run_program("/bin/sh", {"-c", "command -v ffmpeg"}).status == 0; }

// The same seed gives the same mask with a given standard library. Draws run from 0 to 99, so
// percent_set 0 leaves every pixel clear and 100 sets them all.
Mask random_mask(uint32_t seed, int percent_set) {
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> percent(0, 99);
    Mask mask = blank_mask();
    for (uint8_t& pixel : mask) pixel = percent(generator) < percent_set ? 1 : 0;
    return mask;
}

// The top left cell is clear. With cell 8, pixel (8, 0) gives 1 + 0 and is set, while (8, 8) gives
// 1 + 1 and is clear. cell must not be 0, as it is a divisor.
Mask checker_mask(int cell) {
    Mask mask = blank_mask();
    for (int y = 0; y < MASK_HEIGHT; ++y)
        for (int x = 0; x < MASK_WIDTH; ++x) mask[y * MASK_WIDTH + x] = uint8_t((x / cell + y / cell) % 2);
    return mask;
}

std::string mask_to_page(const Mask& mask) {
    std::string page(2400, '\0');
    // Pixel x = 10 of a row goes to byte 1 of that row's 20, with mask 0x80 >> 2 = 0x20. The page
    // starts zeroed, so only set pixels need a write.
    for (int y = 0; y < MASK_HEIGHT; ++y)
        for (int x = 0; x < MASK_WIDTH; ++x)
            if (mask[y * MASK_WIDTH + x]) page[y * 20 + x / 8] = char(page[y * 20 + x / 8] | 0x80 >> (x % 8));
    return page;
}

// Each mask pixel becomes a 2 × 2 block, since halving the frame coordinates maps two columns and
// two rows to one: frame pixel (319, 239) takes mask pixel (159, 119).
Grey enlarge(const Mask& mask) {
    Grey frame(FRAME_W * FRAME_H);
    for (int y = 0; y < FRAME_H; ++y)
        for (int x = 0; x < FRAME_W; ++x) frame[y * FRAME_W + x] = mask[(y / 2) * MASK_WIDTH + x / 2] ? 255 : 0;
    return frame;
}

// The size stays that of the mask; only the values change, 0 to black and anything else to white.
Grey halve_to_grey(const Mask& mask) {
    Grey grey(mask.size());
    for (size_t i = 0; i < mask.size(); ++i) grey[i] = mask[i] ? 255 : 0;
    return grey;
}

std::string le32(int32_t value) {
    std::string bytes(4, '\0');
    put_le32(bytes, 0, value);
    return bytes;
}

// Overwrites four bytes in place, so offset + 4 must not pass the end of the string. Going through
// unsigned makes negative values well defined: 300 is written as 2C 01 00 00 and -1 as four FF
// bytes.
void put_le32(std::string& bytes, size_t offset, int32_t value) {
    auto v = uint32_t(value);
    for (int i = 0; i < 4; ++i) bytes[offset + i] = char(v >> (8 * i));
}

// bytes is taken by value, so the caller's string stays intact and one good file can serve for
// many altered ones.
std::string with_word(std::string bytes, size_t offset, int32_t value) {
    put_le32(bytes, offset, value);
    return bytes;
}

std::string page_file(const std::vector<Mask>& masks) {
    std::string file = le32(0) + le32(0) + le32(int32_t(masks.size()));
    std::string previous(2400, '\0');
    for (const Mask& mask : masks) {
        std::string page = mask_to_page(mask);
        std::string stored = page;
        for (size_t k = 0; k < stored.size(); ++k) stored[k] = char(page[k] ^ previous[k]);
        file += stored;
        // The next page is XORed with this page itself, not with its stored form; read_pages
        // relies on that. Two equal masks in a row thus store the second as 2400 zero bytes.
        previous = page;
    }
    return file;
}

// count_word is written as given and is not derived from records, so a test can make a header that
// disagrees with the records that follow.
std::string frame_file(const std::vector<std::vector<uint8_t>>& records, int32_t count_word) {
    std::string file = le32(24) + le32(320) + le32(240) + le32(count_word) + le32(5) + le32(0);
    for (const auto& codes : records) {
        file += le32(int32_t(codes.size()));
        file.append(codes.begin(), codes.end());
    }
    return file;
}

std::vector<uint8_t> uniform_record(bool set) { return std::vector<uint8_t>(600, set ? 255 : 127); }

// ---------------------------------------------------------------- PNG

void write_grey_png(const std::string& path, const Grey& grey, int width, int height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_GRAY;
    // The stride counts components from one row to the next: width for grey, and width * 3 for the
    // RGB writer below.
    png_image_write_to_file(&image, path.c_str(), 0, grey.data(), width, nullptr);
}

void write_rgb_png(const std::string& path, const std::vector<uint8_t>& rgb, int width, int height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGB;
    png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), width * 3, nullptr);
}

bool read_png_as_grey(const std::string& bytes, Grey* grey, int* width, int* height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
    // The begin call fills in the file's own format; replacing it before the finish call is what
    // makes libpng convert colour, palette or 16-bit input to 8-bit grey.
    image.format = PNG_FORMAT_GRAY;
    *width = int(image.width);
    *height = int(image.height);
    // The zeros matter for a PNG with transparency: with no background colour passed, libpng
    // composites onto what the buffer already holds, here black.
    grey->assign(size_t(*width) * size_t(*height), 0);
    return png_image_finish_read(&image, nullptr, grey->data(), *width, nullptr) != 0;
}

// ---------------------------------------------------------------- PBM

std::string raw_pbm(const Mask& mask) {
    std::string pbm = "P4\n160 120\n";
    std::string page = mask_to_page(mask);
    // A page has 1 for white and PBM has 1 for black, so every bit is flipped. No row has padding
    // bits that the flip could disturb, 160 being a multiple of 8.
    for (char& byte : page) byte = char(~byte);
    return pbm + page;
}

std::string plain_pbm(const Mask& mask) {
    std::string pbm = "P1\n# a plain PBM\n160 120\n";
    for (int y = 0; y < MASK_HEIGHT; ++y) {
        for (int x = 0; x < MASK_WIDTH; ++x) pbm += mask[y * MASK_WIDTH + x] ? "0 " : "1 ";
        pbm += "\n";
    }
    return pbm;
}

// Images are appended in stream order, and width and height end up as those of the last header
// read. Empty input is a valid stream of no images; after a failure, images still holds those read
// before it.
bool read_pbm_stream(const std::string& bytes, std::vector<Grey>* images, int* width, int* height) {
    size_t pos = 0;
    images->clear();
    while (pos < bytes.size()) {
        int consumed = 0;
        // %n is not counted in sscanf's result, so 2 means both numbers were read. For "P4\n160
        // 120\n" consumed is 10, and the step below moves 11 bytes to the first pixel byte.
        if (std::sscanf(bytes.c_str() + pos, "P4 %d %d%n", width, height, &consumed) != 2) return false;
        pos += size_t(consumed) + 1;  // one white space byte ends the header
        // Rows are padded to whole bytes: width 160 takes 20 bytes and 161 takes 21.
        size_t row_bytes = size_t(*width + 7) / 8;
        if (bytes.size() - pos < row_bytes * size_t(*height)) return false;
        Grey grey(size_t(*width) * size_t(*height));
        for (int y = 0; y < *height; ++y)
            for (int x = 0; x < *width; ++x) {
                auto byte = uint8_t(bytes[pos + size_t(y) * row_bytes + size_t(x / 8)]);
                grey[size_t(y) * size_t(*width) + size_t(x)] = (byte >> (7 - x % 8)) & 1 ? 0 : 255;
            }
        images->push_back(grey);
        pos += row_bytes * size_t(*height);
    }
    return true;
}

// ---------------------------------------------------------------- GIF

namespace {

// The loop count of a NETSCAPE2.0 block among blocks; -1 when there is none.
int loop_count_of(const ExtensionBlock* blocks, int count) {
    // giflib keeps the name and the data after it as neighbouring blocks, so each test needs a
    // successor, hence i + 1. Data bytes 1, 2C, 01 give a loop count of 300.
    for (int i = 0; i + 1 < count; ++i)
        if (blocks[i].Function == APPLICATION_EXT_FUNC_CODE && blocks[i].ByteCount == 11 &&
            std::memcmp(blocks[i].Bytes, "NETSCAPE2.0", 11) == 0 && blocks[i + 1].ByteCount == 3 &&
            blocks[i + 1].Bytes[0] == 1)
            return blocks[i + 1].Bytes[1] | blocks[i + 1].Bytes[2] << 8;
    return -1;
}

}  // namespace

DecodedGif decode_gif(const std::string& path) {
    // ok starts false and is set only after the last frame, so each early return reports failure.
    DecodedGif decoded{false, 0, 0, {}, {}, -1, 0};
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif) return decoded;
    if (DGifSlurp(gif) != GIF_OK) {
        DGifCloseFile(gif, &error);
        return decoded;
    }
    decoded.width = gif->SWidth;
    decoded.height = gif->SHeight;
    decoded.loop_count = loop_count_of(gif->ExtensionBlocks, gif->ExtensionBlockCount);
    // One screen serves all frames and is not cleared between them: pixels that a frame does not
    // cover or leaves transparent keep their earlier value in its copy.
    Grey screen(size_t(gif->SWidth) * size_t(gif->SHeight), 0);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        // giflib attaches extensions to the image that follows them, and the file's own list has
        // only those after the last image. A loop block at the usual place, before the first
        // frame, is therefore found here.
        if (decoded.loop_count < 0)
            decoded.loop_count = loop_count_of(image.ExtensionBlocks, image.ExtensionBlockCount);
        // A frame's own colour table takes precedence over the global one.
        const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        const GifImageDesc& desc = image.ImageDesc;
        GraphicsControlBlock control{};
        // Index 0 is a real colour, so a merely zeroed block would name it as transparent.
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        bool controlled = DGifSavedExtensionToGCB(gif, i, &control) == GIF_OK;
        if (control.TransparentColor != NO_TRANSPARENT_COLOR) ++decoded.transparent_frames;
        for (int y = 0; y < desc.Height; ++y)
            for (int x = 0; x < desc.Width; ++x) {
                int index = image.RasterBits[y * desc.Width + x];
                // As viewers draw it: the transparent index, and any past the
                // table, leave the screen as it was.
                if (index == control.TransparentColor || index >= map->ColorCount) continue;
                const GifColorType& colour = map->Colors[index];
                // A plain mean of the channels, not luma: greys come out exact, but pure red gives
                // 85.
                screen[size_t(desc.Top + y) * size_t(gif->SWidth) + size_t(desc.Left + x)] =
                    uint8_t((colour.Red + colour.Green + colour.Blue) / 3);
            }
        decoded.frames.push_back(screen);
        // -1 marks a frame without a graphics control block, as distinct from one whose delay is
        // 0.
        decoded.delays.push_back(controlled ? control.DelayTime : -1);
    }
    decoded.ok = true;
    DGifCloseFile(gif, &error);
    return decoded;
}

void write_gif(const std::string& path, int width, int height, const std::vector<Rgb>& colours,
               const std::vector<GifFrame>& frames) {
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (!gif) return;
    // The version goes out with the screen descriptor, so it has to be chosen before that call;
    // graphics control blocks belong to GIF89a.
    EGifSetGifVersion(gif, true);
    std::vector<GifColorType> table;
    for (const Rgb& c : colours) table.push_back(GifColorType{c.red, c.green, c.blue});
    ColorMapObject* map = GifMakeMapObject(int(table.size()), table.data());
    EGifPutScreenDesc(gif, width, height, 8, 0, map);
    // The screen descriptor call keeps its own copy of the map, so this one can be freed before
    // the frames are written.
    GifFreeMapObject(map);
    for (const GifFrame& frame : frames) {
        GraphicsControlBlock control{};
        control.DisposalMode = frame.disposal;
        control.DelayTime = 10;
        control.TransparentColor = frame.transparent;
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        // A graphics control block applies to the image that comes next, so it has to precede the
        // descriptor. The null table there makes the frame use the global colours.
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, sizeof extension, extension);
        EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, frame.interlace, nullptr);
        // The encoder takes the rows in the order they are stored: for an
        // interlaced frame, every eighth from 0, every eighth from 4, every
        // fourth from 2, every second from 1.
        static const int FIRST[4] = {0, 4, 2, 1};
        static const int STEP[4] = {8, 8, 4, 2};
        // For an interlaced frame of height 10 the order is 0, 8, then 4, then 2, 6, then 1, 3, 5,
        // 7, 9.
        std::vector<int> rows;
        if (frame.interlace) {
            for (int pass = 0; pass < 4; ++pass)
                for (int y = FIRST[pass]; y < frame.height; y += STEP[pass]) rows.push_back(y);
        } else {
            for (int y = 0; y < frame.height; ++y) rows.push_back(y);
        }
        for (int y : rows) {
            // indices stays in top-first order even when interlaced, so the row is looked up by y.
            // The copy gives giflib the writable line it asks for.
            std::vector<GifPixelType> line(frame.indices.begin() + y * frame.width,
                                           frame.indices.begin() + (y + 1) * frame.width);
            EGifPutLine(gif, line.data(), frame.width);
        }
    }
    EGifCloseFile(gif, &error);
}

// The weights sum to 1, so a grey keeps its level; pure green gives about 182.4. The channel
// values are used as they are, with no linearising and no rounding.
double luma(Rgb colour) { return 0.2126 * colour.red + 0.7152 * colour.green + 0.0722 * colour.blue; }

std::vector<Grey> ffmpeg_grey_frames(const std::string& file, int width, int height,
                                     const std::vector<std::string>& input_options, std::string* err) {
    std::vector<std::string> args = {"-loglevel", "error"};
    // ffmpeg applies options to the next file named, so these have to come before -i.
    args.insert(args.end(), input_options.begin(), input_options.end());
    args.insert(args.end(), {"-i", file, "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
    RunResult decoded = run_program("ffmpeg", args);
    // Handed over before the status check, so the caller can see why a failed run gave no frames.
    if (err) *err = decoded.err;
    std::vector<Grey> frames;
    if (decoded.status != 0) return frames;
    size_t size = size_t(width) * size_t(height);
    // Raw video has no frame headers, so width and height must be the real frame size or the cuts
    // fall in the wrong places. An incomplete frame at the end is dropped.
    for (size_t at = 0; at + size <= decoded.out.size(); at += size)
        frames.emplace_back(decoded.out.begin() + ptrdiff_t(at), decoded.out.begin() + ptrdiff_t(at + size));
    return frames;
}
