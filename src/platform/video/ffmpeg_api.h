// FFmpeg's functions as a table of pointers, filled from the shared libraries
// the first time a video is to be played or written. Nothing of FFmpeg is
// linked into the program: a race or a menu that never touches a video never
// loads the decoding stack. Internal to this folder.
#pragma once

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace nr::video::detail {

// Every FFmpeg function this folder calls.
#define NR_FFMPEG_FUNCTIONS(X)                  \
    X(avutil, av_log_set_level)                 \
    X(avutil, av_frame_alloc)                   \
    X(avutil, av_frame_free)                    \
    X(avutil, av_frame_get_buffer)              \
    X(avutil, av_frame_make_writable)           \
    X(avutil, av_opt_set)                       \
    X(avutil, av_dict_set)                      \
    X(avutil, av_dict_free)                     \
    X(avutil, av_malloc)                        \
    X(avutil, av_free)                          \
    X(avutil, av_channel_layout_default)        \
    X(avcodec, av_packet_alloc)                 \
    X(avcodec, av_packet_free)                  \
    X(avcodec, av_packet_unref)                 \
    X(avcodec, av_packet_rescale_ts)            \
    X(avcodec, avcodec_alloc_context3)          \
    X(avcodec, avcodec_free_context)            \
    X(avcodec, avcodec_parameters_to_context)   \
    X(avcodec, avcodec_parameters_from_context) \
    X(avcodec, avcodec_open2)                   \
    X(avcodec, avcodec_find_encoder)            \
    X(avcodec, avcodec_find_encoder_by_name)    \
    X(avcodec, avcodec_get_name)                \
    X(avcodec, avcodec_send_packet)             \
    X(avcodec, avcodec_receive_frame)           \
    X(avcodec, avcodec_send_frame)              \
    X(avcodec, avcodec_receive_packet)          \
    X(avformat, avformat_open_input)            \
    X(avformat, avformat_find_stream_info)      \
    X(avformat, avformat_close_input)           \
    X(avformat, av_find_best_stream)            \
    X(avformat, av_read_frame)                  \
    X(avformat, avformat_alloc_output_context2) \
    X(avformat, avformat_free_context)          \
    X(avformat, avformat_new_stream)            \
    X(avformat, avformat_write_header)          \
    X(avformat, av_interleaved_write_frame)     \
    X(avformat, av_write_trailer)               \
    X(avformat, avio_open)                      \
    X(avformat, avio_closep)                    \
    X(avformat, avio_alloc_context)             \
    X(avformat, avio_context_free)              \
    X(avformat, avio_flush)                     \
    X(swscale, sws_getCachedContext)            \
    X(swscale, sws_scale)                       \
    X(swscale, sws_freeContext)

struct Ffmpeg {
#define NR_FFMPEG_MEMBER(lib, name) decltype(&::name) name = nullptr;
    NR_FFMPEG_FUNCTIONS(NR_FFMPEG_MEMBER)
#undef NR_FFMPEG_MEMBER
};

// The table once the libraries are loaded, or null with `problem` set to why
// not (a library or one of its functions missing). Loads on the first call
// only; later calls give the same answer.
const Ffmpeg* ffmpeg(std::string* problem = nullptr);

}  // namespace nr::video::detail
