// libcsv, which manifests are read with, opened at its first use as conversion's
// libraries are: the commands that read no manifest start without it.
#pragma once

#include <csv.h>

#include <string>

struct CsvLibrary {
    decltype(&::csv_init) csv_init;
    decltype(&::csv_parse) csv_parse;
    decltype(&::csv_fini) csv_fini;
    decltype(&::csv_free) csv_free;
    decltype(&::csv_error) csv_error;
    decltype(&::csv_set_space_func) csv_set_space_func;
};

// The calls, once OpenCsvLibrary has succeeded.
extern CsvLibrary csvlib;

// Opens libcsv (once; later calls only say how it went).  False, with problem
// saying so, when it cannot be had.
bool OpenCsvLibrary(std::string& problem);
