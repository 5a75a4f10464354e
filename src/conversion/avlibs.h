// FFmpeg's libraries, the decoder of last resort for what libsndfile cannot read
// (M4A, video soundtracks, WMA), opened at their first use as the other
// libraries of conversion are: info on a puzzle or a WAV file never loads them.
// Their headers give the types only.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

#include <string>

struct FfmpegLibraries {
    decltype(&::avformat_alloc_context) avformat_alloc_context;
    decltype(&::av_probe_input_buffer2) av_probe_input_buffer2;
    decltype(&::avformat_open_input) avformat_open_input;
    decltype(&::avformat_find_stream_info) avformat_find_stream_info;
    decltype(&::av_find_best_stream) av_find_best_stream;
    decltype(&::av_read_frame) av_read_frame;
    decltype(&::avformat_close_input) avformat_close_input;
    decltype(&::avio_alloc_context) avio_alloc_context;
    decltype(&::avio_context_free) avio_context_free;
    decltype(&::avcodec_find_decoder) avcodec_find_decoder;
    decltype(&::avcodec_alloc_context3) avcodec_alloc_context3;
    decltype(&::avcodec_parameters_to_context) avcodec_parameters_to_context;
    decltype(&::avcodec_open2) avcodec_open2;
    decltype(&::avcodec_send_packet) avcodec_send_packet;
    decltype(&::avcodec_receive_frame) avcodec_receive_frame;
    decltype(&::avcodec_free_context) avcodec_free_context;
    decltype(&::avcodec_get_name) avcodec_get_name;
    decltype(&::av_packet_alloc) av_packet_alloc;
    decltype(&::av_packet_free) av_packet_free;
    decltype(&::av_packet_unref) av_packet_unref;
    decltype(&::av_frame_alloc) av_frame_alloc;
    decltype(&::av_frame_free) av_frame_free;
    decltype(&::av_frame_unref) av_frame_unref;
    decltype(&::av_sample_fmt_is_planar) av_sample_fmt_is_planar;
    decltype(&::av_get_packed_sample_fmt) av_get_packed_sample_fmt;
    decltype(&::av_malloc) av_malloc;
    decltype(&::av_free) av_free;
    decltype(&::av_strerror) av_strerror;
    decltype(&::av_dict_get) av_dict_get;
    decltype(&::av_log_set_callback) av_log_set_callback;
    decltype(&::av_log_format_line2) av_log_format_line2;
};

// The calls, once OpenFfmpegLibraries has succeeded.
extern FfmpegLibraries av;

// Opens libavutil, libavcodec and libavformat (once; later calls only say how it
// went), with their log kept from the terminal: the last error it gave is
// LastFfmpegLog's.  False, with problem naming the one missing, when one cannot
// be had.
bool OpenFfmpegLibraries(std::string& problem);

// The last error-level line FFmpeg logged on this thread, without its line end
// ("moov atom not found"); empty when there was none since ClearFfmpegLog.
const std::string& LastFfmpegLog();
void ClearFfmpegLog();

// FFmpeg's text for an error code.
std::string FfmpegError(int code);
