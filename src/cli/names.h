// Output names from a --name template: {stem}, {title}, {n} and {dir} filled in
// for each input; and a batch's plan of them, in 8 bytes an input, that finds a
// name two inputs would write.  (A batch stays under 2^31 inputs: 16 bytes an
// input would fill any machine well before.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Empty when the template can be used, else what is wrong with it.
std::string CheckNameTemplate(const std::string& name);

bool NameNeedsTitle(const std::string& name);

// The extension the template's last component ends in with literal text (such
// as ".wav" in "{stem}.wav"), or empty when it gives none.
std::string TemplateExtension(const std::string& name);

struct NameFields {
    std::string stem;
    std::string dir;    // "" for a file given directly
    std::string title;  // as TitleForFileName made it
    size_t number = 0;  // 1-based
    size_t width = 1;   // digits {n} is padded to
};

// The template filled in, less the extension it gives: a sound's name is this
// and TemplateExtension (".wav" when that is empty), --text's file this and
// ".txt".  An empty {dir} takes the '/' after it along.
std::string ExpandName(const std::string& name, const NameFields& fields);

// The digits of count: the width of {n} in a batch of count inputs.
size_t NumberWidth(size_t count);

// For each input i of count, the name it writes (or false when it has none,
// such as a title that cannot be read), called in order and again for the few
// inputs whose names' hashes meet.  Gives, for each input, 0 when it may write its
// name, or j + 1 when input j, earlier, writes the same one.
std::vector<uint64_t> PlanNames(size_t count, const std::function<bool(size_t, std::string&)>& nameOf);
