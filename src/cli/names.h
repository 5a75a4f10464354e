// Output names from a --name template, as extract and convert fill them in.
#pragma once

#include <string>

// Only {stem} and {title} may stand in braces.  Empty, or what is wrong.
std::string CheckNameTemplate(const std::string& name);

// The name with {stem} and {title} filled in (no title: an empty one).
std::string Expand(const std::string& name, const std::string& stem, const std::string* title);

// A name inside the folder dir; outputs in the current folder are named as they
// are, without "./".
std::string InDir(const std::string& dir, const std::string& name);
