// Opening FFmpeg's libraries, through the layer's table of functions.
#include "conversion/avlibs.h"

#include <cstdarg>

#include "platform/core/dynlib.h"

// Loads FFmpeg's three libraries at run time and fills one table of function pointers that callers
// go through. The first call to OpenFfmpegLibraries does the loading, and later calls repeat its
// result. Once all three are open, FFmpeg's log goes to KeepLog, which stores the last error line
// per thread, so a caller has to read it on the thread that logged it.
FfmpegLibraries av;

namespace {

// One per thread, so that files read side by side do not mix up their messages.
thread_local std::string lastLog;

// FFmpeg writes its warnings to standard error by itself; the companion's errors
// are its own lines.  The last error is kept for the message that says why a
// file failed.
void KeepLog(void* object, int level, const char* format, va_list args)
{
    // FFmpeg's levels grow as messages matter less: a warning (24) is dropped here, while an error
    // (16) or a fatal one (8) is kept.
    if (level > AV_LOG_ERROR) return;
    char line[512];
    int prefix = 0;
    // A message too long for the buffer is cut to 511 characters and its terminator.
    av.av_log_format_line2(object, level, format, args, line, sizeof line, &prefix);
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // The prefix names FFmpeg's own object ("[mov,mp4,m4a,3gp,3g2,mj2 @ 0x...]").
    const size_t close = text.find("] ");
    if (!text.empty() && text[0] == '[' && close != std::string::npos) text.erase(0, close + 2);
    // A line with nothing left in it does not wipe out the error kept before it.
    if (!text.empty()) lastLog = text;
}

// Gives the name of the first library that fails to open, or an empty string when all three did.
// The numbers in the names have to match the headers built against, since callers share FFmpeg's
// structs with the libraries.
std::string OpenFfmpeg()
{
    FfmpegLibraries& l = av;
    if (!OpenLibrary(
            "libavutil.so.57",
            {Symbol("av_frame_alloc", l.av_frame_alloc), Symbol("av_frame_free", l.av_frame_free),
             Symbol("av_frame_unref", l.av_frame_unref), Symbol("av_malloc", l.av_malloc),
             Symbol("av_sample_fmt_is_planar", l.av_sample_fmt_is_planar),
             Symbol("av_get_packed_sample_fmt", l.av_get_packed_sample_fmt), Symbol("av_free", l.av_free),
             Symbol("av_strerror", l.av_strerror), Symbol("av_dict_get", l.av_dict_get),
             Symbol("av_log_set_callback", l.av_log_set_callback),
             Symbol("av_log_format_line2", l.av_log_format_line2)}))
        return "libavutil.so.57";
    if (!OpenLibrary(
            "libavcodec.so.59",
            {Symbol("avcodec_find_decoder", l.avcodec_find_decoder),
             Symbol("avcodec_alloc_context3", l.avcodec_alloc_context3),
             Symbol("avcodec_parameters_to_context", l.avcodec_parameters_to_context),
             Symbol("avcodec_open2", l.avcodec_open2), Symbol("avcodec_send_packet", l.avcodec_send_packet),
             Symbol("avcodec_receive_frame", l.avcodec_receive_frame),
             Symbol("avcodec_free_context", l.avcodec_free_context),
             Symbol("avcodec_get_name", l.avcodec_get_name), Symbol("av_packet_alloc", l.av_packet_alloc),
             Symbol("av_packet_free", l.av_packet_free), Symbol("av_packet_unref", l.av_packet_unref)}))
        return "libavcodec.so.59";
    if (!OpenLibrary("libavformat.so.59", {Symbol("avformat_alloc_context", l.avformat_alloc_context),
                                           Symbol("av_probe_input_buffer2", l.av_probe_input_buffer2),
                                           Symbol("avformat_open_input", l.avformat_open_input),
                                           Symbol("avformat_find_stream_info", l.avformat_find_stream_info),
                                           Symbol("av_find_best_stream", l.av_find_best_stream),
                                           Symbol("av_read_frame", l.av_read_frame),
                                           Symbol("avformat_close_input", l.avformat_close_input),
                                           Symbol("avio_alloc_context", l.avio_alloc_context),
                                           Symbol("avio_context_free", l.avio_context_free)}))
        return "libavformat.so.59";
    // Comes last because KeepLog itself calls through the table, which is filled by now.
    l.av_log_set_callback(KeepLog);
    return {};
}

}  // namespace

bool OpenFfmpegLibraries(std::string& problem)
{
    // Initialised once even when several threads arrive together, the others waiting for it; a
    // failure is kept as well and not tried again.
    static const std::string missing = OpenFfmpeg();
    if (missing.empty()) return true;
    problem = "cannot be read without " + missing + ", which cannot be loaded";
    return false;
}

const std::string& LastFfmpegLog() { return lastLog; }

void ClearFfmpegLog() { lastLog.clear(); }

std::string FfmpegError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    // A negative result means FFmpeg has no description for the code, so the bare number is told.
    if (av.av_strerror(code, text, sizeof text) < 0) return "error " + std::to_string(code);
    return text;
}
