/*
 * Opens the three libav libraries at run time and resolves by name the functions the table holds,
 * so that they need not be linked in. The work runs once, on the first call of the public load,
 * and its result, a full table or the loader's words, is kept in a static object that every later
 * call reads. Callers that want to report a failure call load with a string; table is the short
 * way for code that already knows the libraries are there. A partly filled table is never handed
 * out, since load gives null unless every lookup succeeded.
 */
#include "libav/libav.h"

#include <dlfcn.h>

#include "libav_sonames.h"

namespace libav {

namespace {

// The table, or why there is none.
struct Loaded {
    // Value-initialised, so that a pointer no lookup has reached is null and not garbage.
    Table table{};
    bool found = false;
    std::string failure;
};

// Loads the library by its soname: its handle, or null with the loader's
// words. Its functions are bound now, so that a broken library fails here
// and not in the middle of a video; its symbols stay its own.
void* open_library(const char* soname, std::string* failure) {
    void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    // dlerror describes the latest failure and forgets it once read, so it is read at once, and
    // the text is copied because a later call may overwrite the loader's buffer.
    if (!library) *failure = dlerror();
    return library;
}

// The function name of library into *function: false, with the loader's
// words, when the library has none of that name.
template <typename Function>
bool find(void* library, const char* name, Function* function, std::string* failure) {
    // A function has no null address, so null here can only mean that the lookup failed.
    void* found = dlsym(library, name);
    if (!found) {
        *failure = dlerror();
        return false;
    }
    *function = reinterpret_cast<Function>(found);
    return true;
}

// The libraries are never closed: the table serves the whole process, and
// what they made may still be freed as the process ends.
Loaded load() {
    Loaded loaded;
    std::string* failure = &loaded.failure;
    void* util = open_library(LIBAVUTIL_SONAME, failure);
    // Each library is tried only when the one before it opened, so failure keeps the words of the
    // first that did not. libavutil comes first because the other two depend on it.
    void* codec = util ? open_library(LIBAVCODEC_SONAME, failure) : nullptr;
    void* format = codec ? open_library(LIBAVFORMAT_SONAME, failure) : nullptr;
    // A null format stands for a failure of any of the three: if libavcodec does not open, format
    // is null too, found stays false and failure speaks of libavcodec.
    if (!format) return loaded;
    Table& av = loaded.table;
    // The && chain stops at the first missing function, whose message stays in failure. A function
    // added to Table needs its line here too: without one its pointer stays null though found is
    // true. The name and the member must agree, because the cast in find takes its type from the
    // member and nothing checks it against the library.
    loaded.found =
        find(util, "av_dict_get", &av.av_dict_get, failure) &&
        find(util, "av_dict_set", &av.av_dict_set, failure) &&
        find(util, "av_dict_free", &av.av_dict_free, failure) && find(util, "av_d2q", &av.av_d2q, failure) &&
        find(util, "av_display_rotation_get", &av.av_display_rotation_get, failure) &&
        find(util, "av_frame_alloc", &av.av_frame_alloc, failure) &&
        find(util, "av_frame_free", &av.av_frame_free, failure) &&
        find(util, "av_frame_get_buffer", &av.av_frame_get_buffer, failure) &&
        find(util, "av_frame_make_writable", &av.av_frame_make_writable, failure) &&
        find(util, "av_frame_get_side_data", &av.av_frame_get_side_data, failure) &&
        find(util, "av_free", &av.av_free, failure) && find(util, "av_freep", &av.av_freep, failure) &&
        find(util, "av_get_pix_fmt_name", &av.av_get_pix_fmt_name, failure) &&
        find(util, "av_image_get_linesize", &av.av_image_get_linesize, failure) &&
        find(util, "av_log_set_level", &av.av_log_set_level, failure) &&
        find(util, "av_malloc", &av.av_malloc, failure) &&
        find(util, "av_parse_time", &av.av_parse_time, failure) &&
        find(util, "av_pix_fmt_desc_get", &av.av_pix_fmt_desc_get, failure) &&
        find(util, "av_rescale_q", &av.av_rescale_q, failure) &&
        find(util, "av_strerror", &av.av_strerror, failure) &&
        find(codec, "av_packet_alloc", &av.av_packet_alloc, failure) &&
        find(codec, "av_packet_free", &av.av_packet_free, failure) &&
        find(codec, "av_packet_rescale_ts", &av.av_packet_rescale_ts, failure) &&
        find(codec, "av_packet_unref", &av.av_packet_unref, failure) &&
        find(codec, "avcodec_alloc_context3", &av.avcodec_alloc_context3, failure) &&
        find(codec, "avcodec_find_decoder", &av.avcodec_find_decoder, failure) &&
        find(codec, "avcodec_find_encoder_by_name", &av.avcodec_find_encoder_by_name, failure) &&
        find(codec, "avcodec_flush_buffers", &av.avcodec_flush_buffers, failure) &&
        find(codec, "avcodec_free_context", &av.avcodec_free_context, failure) &&
        find(codec, "avcodec_get_name", &av.avcodec_get_name, failure) &&
        find(codec, "avcodec_open2", &av.avcodec_open2, failure) &&
        find(codec, "avcodec_parameters_from_context", &av.avcodec_parameters_from_context, failure) &&
        find(codec, "avcodec_parameters_to_context", &av.avcodec_parameters_to_context, failure) &&
        find(codec, "avcodec_receive_frame", &av.avcodec_receive_frame, failure) &&
        find(codec, "avcodec_receive_packet", &av.avcodec_receive_packet, failure) &&
        find(codec, "avcodec_send_frame", &av.avcodec_send_frame, failure) &&
        find(codec, "avcodec_send_packet", &av.avcodec_send_packet, failure) &&
        find(format, "av_probe_input_format2", &av.av_probe_input_format2, failure) &&
        find(format, "av_read_frame", &av.av_read_frame, failure) &&
        find(format, "av_interleaved_write_frame", &av.av_interleaved_write_frame, failure) &&
        find(format, "av_write_trailer", &av.av_write_trailer, failure) &&
        find(format, "av_seek_frame", &av.av_seek_frame, failure) &&
        find(format, "av_stream_get_side_data", &av.av_stream_get_side_data, failure) &&
        find(format, "avformat_alloc_context", &av.avformat_alloc_context, failure) &&
        find(format, "avformat_alloc_output_context2", &av.avformat_alloc_output_context2, failure) &&
        find(format, "avformat_close_input", &av.avformat_close_input, failure) &&
        find(format, "avformat_find_stream_info", &av.avformat_find_stream_info, failure) &&
        find(format, "avformat_free_context", &av.avformat_free_context, failure) &&
        find(format, "avformat_new_stream", &av.avformat_new_stream, failure) &&
        find(format, "avformat_open_input", &av.avformat_open_input, failure) &&
        find(format, "avformat_write_header", &av.avformat_write_header, failure) &&
        find(format, "avio_alloc_context", &av.avio_alloc_context, failure) &&
        find(format, "avio_context_free", &av.avio_context_free, failure) &&
        find(format, "avio_seek", &av.avio_seek, failure);
    return loaded;
}

}  // namespace

const Table* load(std::string* failure) {
    // The call without arguments picks the overload above, in the unnamed namespace. The language
    // runs this initialiser once, even when several threads arrive together, and a failure is kept
    // like a success.
    static const Loaded loaded = load();
    // On success the caller's string is left untouched, so the returned pointer, not the string,
    // tells the outcome.
    if (!loaded.found && failure) *failure = loaded.failure;
    return loaded.found ? &loaded.table : nullptr;
}

// The null of a failed load is not tested for here, so callers must already know that the
// libraries load.
const Table& table() { return *load(nullptr); }

}  // namespace libav
