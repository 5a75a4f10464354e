// Opening conversion's libraries, through the layer's table of functions.
#include "conversion/codecs.h"

#include "platform/core/dynlib.h"

// Loads libsndfile, libsoxr and libebur128 at run time and fills one table of function pointers
// through which conversion calls them. OpenConversionLibraries loads them on its first call and
// answers later ones from the stored result, so it has to succeed before anything calls through
// the table.
ConversionLibraries codecs;

namespace {

// An empty result: every library opened; else the first that did not.
std::string OpenConversion()
{
    ConversionLibraries& l = codecs;
    // Loading stops at the first failure, and the entries of the libraries after it stay null.
    if (!OpenLibrary("libsndfile.so.1",
                     {Symbol("sf_open_fd", l.sf_open_fd), Symbol("sf_open_virtual", l.sf_open_virtual),
                      Symbol("sf_close", l.sf_close), Symbol("sf_readf_float", l.sf_readf_float),
                      Symbol("sf_error", l.sf_error), Symbol("sf_strerror", l.sf_strerror),
                      Symbol("sf_get_string", l.sf_get_string)}))
        return "libsndfile.so.1";
    if (!OpenLibrary("libsoxr.so.0",
                     {Symbol("soxr_create", l.soxr_create), Symbol("soxr_process", l.soxr_process),
                      Symbol("soxr_delete", l.soxr_delete), Symbol("soxr_io_spec", l.soxr_io_spec),
                      Symbol("soxr_quality_spec", l.soxr_quality_spec),
                      Symbol("soxr_runtime_spec", l.soxr_runtime_spec)}))
        return "libsoxr.so.0";
    if (!OpenLibrary("libebur128.so.1",
                     {Symbol("ebur128_init", l.ebur128_init), Symbol("ebur128_destroy", l.ebur128_destroy),
                      Symbol("ebur128_add_frames_float", l.ebur128_add_frames_float),
                      Symbol("ebur128_add_frames_short", l.ebur128_add_frames_short),
                      Symbol("ebur128_loudness_global", l.ebur128_loudness_global),
                      Symbol("ebur128_loudness_range", l.ebur128_loudness_range),
                      Symbol("ebur128_loudness_window", l.ebur128_loudness_window)}))
        return "libebur128.so.1";
    return {};
}

// Turns the stored name into the caller's answer: for "libsoxr.so.0", problem becomes "cannot be
// read without libsoxr.so.0, which cannot be loaded". On success problem is left untouched.
bool Opened(const std::string& missing, std::string& problem)
{
    if (missing.empty()) return true;
    problem = "cannot be read without " + missing + ", which cannot be loaded";
    return false;
}

}  // namespace

bool OpenConversionLibraries(std::string& problem)
{
    // Initialised once even if threads call together; a failure lasts as long as the process.
    static const std::string missing = OpenConversion();
    return Opened(missing, problem);
}
