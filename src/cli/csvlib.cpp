// Opening libcsv, through the layer's table of functions.
#include "cli/csvlib.h"

#include "platform/core/dynlib.h"

// Loads libcsv.so.3 when first asked and fills this table with its functions, which may be called
// only after OpenCsvLibrary has returned true.
CsvLibrary csvlib;

bool OpenCsvLibrary(std::string& problem)
{
    // A local static is initialized once, so a failed load is remembered and not tried again.
    static const bool opened = [] {
        CsvLibrary& l = csvlib;
        return OpenLibrary("libcsv.so.3", {Symbol("csv_init", l.csv_init), Symbol("csv_parse", l.csv_parse),
                                           Symbol("csv_fini", l.csv_fini), Symbol("csv_free", l.csv_free),
                                           Symbol("csv_error", l.csv_error),
                                           Symbol("csv_set_space_func", l.csv_set_space_func)});
    }();
    if (!opened) problem = "cannot be read without libcsv.so.3, which cannot be loaded";
    return opened;
}
