// libavutil, libavcodec and libavformat, loaded only when a video is read or
// written: by the sonames the build was made against (libav_sonames.h,
// found at configure time), so that no other command pays for them at
// start-up and a machine without them still reads and writes everything
// else. The functions the video reader and the video writer call, found in
// them, make one table.
#ifndef LIBAV_LIBAV_H
#define LIBAV_LIBAV_H

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
}

namespace libav {

// Each function of the table has its own name and type.
struct Table {
    // libavutil
    decltype(&::av_d2q) av_d2q;
    decltype(&::av_dict_free) av_dict_free;
    decltype(&::av_dict_get) av_dict_get;
    decltype(&::av_dict_set) av_dict_set;
    decltype(&::av_display_rotation_get) av_display_rotation_get;
    decltype(&::av_frame_alloc) av_frame_alloc;
    decltype(&::av_frame_free) av_frame_free;
    decltype(&::av_frame_get_buffer) av_frame_get_buffer;
    decltype(&::av_frame_get_side_data) av_frame_get_side_data;
    decltype(&::av_frame_make_writable) av_frame_make_writable;
    decltype(&::av_free) av_free;
    decltype(&::av_freep) av_freep;
    decltype(&::av_get_pix_fmt_name) av_get_pix_fmt_name;
    decltype(&::av_image_get_linesize) av_image_get_linesize;
    decltype(&::av_log_set_level) av_log_set_level;
    decltype(&::av_malloc) av_malloc;
    decltype(&::av_parse_time) av_parse_time;
    decltype(&::av_pix_fmt_desc_get) av_pix_fmt_desc_get;
    decltype(&::av_rescale_q) av_rescale_q;
    decltype(&::av_strerror) av_strerror;
    // libavcodec
    decltype(&::av_packet_alloc) av_packet_alloc;
    decltype(&::av_packet_free) av_packet_free;
    decltype(&::av_packet_rescale_ts) av_packet_rescale_ts;
    decltype(&::av_packet_unref) av_packet_unref;
    decltype(&::avcodec_alloc_context3) avcodec_alloc_context3;
    decltype(&::avcodec_find_decoder) avcodec_find_decoder;
    decltype(&::avcodec_find_encoder_by_name) avcodec_find_encoder_by_name;
    decltype(&::avcodec_flush_buffers) avcodec_flush_buffers;
    decltype(&::avcodec_free_context) avcodec_free_context;
    decltype(&::avcodec_get_name) avcodec_get_name;
    decltype(&::avcodec_open2) avcodec_open2;
    decltype(&::avcodec_parameters_from_context) avcodec_parameters_from_context;
    decltype(&::avcodec_parameters_to_context) avcodec_parameters_to_context;
    decltype(&::avcodec_receive_frame) avcodec_receive_frame;
    decltype(&::avcodec_receive_packet) avcodec_receive_packet;
    decltype(&::avcodec_send_frame) avcodec_send_frame;
    decltype(&::avcodec_send_packet) avcodec_send_packet;
    // libavformat
    decltype(&::av_interleaved_write_frame) av_interleaved_write_frame;
    decltype(&::av_probe_input_format2) av_probe_input_format2;
    decltype(&::av_read_frame) av_read_frame;
    decltype(&::av_seek_frame) av_seek_frame;
    decltype(&::av_stream_get_side_data) av_stream_get_side_data;
    decltype(&::av_write_trailer) av_write_trailer;
    decltype(&::avformat_alloc_context) avformat_alloc_context;
    decltype(&::avformat_alloc_output_context2) avformat_alloc_output_context2;
    decltype(&::avformat_close_input) avformat_close_input;
    decltype(&::avformat_find_stream_info) avformat_find_stream_info;
    decltype(&::avformat_free_context) avformat_free_context;
    decltype(&::avformat_new_stream) avformat_new_stream;
    decltype(&::avformat_open_input) avformat_open_input;
    decltype(&::avformat_write_header) avformat_write_header;
    decltype(&::avio_alloc_context) avio_alloc_context;
    decltype(&::avio_context_free) avio_context_free;
    decltype(&::avio_seek) avio_seek;
};

const Table* load(std::string* failure);
// The libraries loaded and the table filled, once for the process: later
// calls give the same table, or the same failure, without looking again.
// Null when a library cannot be loaded or lacks a function, with *failure
// (when not null) the dynamic loader's words, which name the library.

const Table& table();
// The table, for code that runs only on what the libraries made (an open
// video, its frames, a video being written), so that they load: loaded
// already by load, or found in the process (the video frames fuzzer links
// them itself).

// What the libraries made, freed by them, for the handles of the reader and
// the writer.
struct CodecCloser {
    void operator()(AVCodecContext* codec) const noexcept { table().avcodec_free_context(&codec); }
};
struct FrameCloser {
    void operator()(AVFrame* frame) const noexcept { table().av_frame_free(&frame); }
};
// A context of one's own callbacks, its buffer from av_malloc.
struct IoCloser {
    void operator()(AVIOContext* io) const noexcept {
        table().av_freep(&io->buffer);
        table().avio_context_free(&io);
    }
};
struct PacketCloser {
    void operator()(AVPacket* packet) const noexcept { table().av_packet_free(&packet); }
};

}  // namespace libav

#endif
