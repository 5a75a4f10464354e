// Filling in --name templates, and the plan that keeps two inputs from writing
// one name without holding the names.
#include "cli/names.h"

#include <algorithm>
#include <bit>
#include <map>

namespace {

const char kStemKey[] = "{stem}";
const char kTitleKey[] = "{title}";
const char kNumberKey[] = "{n}";
const char kDirKey[] = "{dir}";
const char* const kKeys[] = {kStemKey, kTitleKey, kNumberKey, kDirKey};

// The key that starts at name[at], or null.
const char* KeyAt(const std::string& name, size_t at)
{
    for (const char* key : kKeys)
        if (name.compare(at, std::char_traits<char>::length(key), key) == 0) return key;
    return nullptr;
}

// Where the template's extension begins, or npos.
size_t ExtensionAt(const std::string& name)
{
    const size_t slash = name.rfind('/');
    const size_t tail = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot <= tail || dot + 1 == name.size()) return std::string::npos;
    if (name.find_first_of("{}", dot) != std::string::npos) return std::string::npos;
    return dot;
}

}  // namespace

std::string CheckNameTemplate(const std::string& name)
{
    if (name.empty()) return "the name template is empty";
    for (size_t at = 0; at < name.size(); ++at) {
        if (name[at] != '{' && name[at] != '}') continue;
        const char* key = KeyAt(name, at);
        if (key == nullptr)
            return "the name template may hold only {stem}, {title}, {n} and {dir} in braces: " + name;
        at += std::char_traits<char>::length(key) - 1;
    }
    return {};
}

bool NameNeedsTitle(const std::string& name) { return name.find(kTitleKey) != std::string::npos; }

std::string TemplateExtension(const std::string& name)
{
    const size_t dot = ExtensionAt(name);
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

size_t NumberWidth(size_t count)
{
    size_t width = 1;
    for (; count >= 10; count /= 10) ++width;
    return width;
}

std::string ExpandName(const std::string& name, const NameFields& fields)
{
    const size_t end = std::min(ExtensionAt(name), name.size());
    std::string out;
    for (size_t at = 0; at < end;) {
        const char* key = KeyAt(name, at);
        if (key == nullptr) {
            out += name[at++];
            continue;
        }
        at += std::char_traits<char>::length(key);
        if (key == kStemKey) {
            out += fields.stem;
        } else if (key == kTitleKey) {
            out += fields.title;
        } else if (key == kNumberKey) {
            const std::string digits = std::to_string(fields.number);
            if (digits.size() < fields.width) out.append(fields.width - digits.size(), '0');
            out += digits;
        } else {
            out += fields.dir;
            // A file at the top of its folder, or given directly: "{dir}/x" is "x".
            if (fields.dir.empty() && at < end && name[at] == '/') ++at;
        }
    }
    return out;
}

std::vector<uint64_t> PlanNames(size_t count, const std::function<bool(size_t, std::string&)>& nameOf)
{
    // Each entry holds a name's hash in its high bits and its input's place in
    // the low ones: sorted, equal hashes meet in place of a table of names.
    const int placeBits = std::max(1, static_cast<int>(std::bit_width(count)));
    const uint64_t placeMask = (uint64_t{1} << placeBits) - 1;
    std::vector<uint64_t> plan(count);
    std::string name;
    for (size_t i = 0; i < count; ++i) {
        const uint64_t hash = nameOf(i, name) ? std::hash<std::string>{}(name) : 0;
        plan[i] = (hash & ~placeMask) | i;
    }
    std::sort(plan.begin(), plan.end());

    // Each entry becomes its place in the high bits and what was found for it in
    // the low ones (0, or the first writer + 1), sorted back into input order.
    const int resultBits = 64 - placeBits;
    const auto result = [&](uint64_t place, uint64_t found) { return place << resultBits | found; };
    for (size_t start = 0; start < count;) {
        size_t end = start + 1;
        while (end < count && (plan[end] & ~placeMask) == (plan[start] & ~placeMask)) ++end;
        if (end - start == 1) {
            plan[start] = result(plan[start] & placeMask, 0);
        } else {
            // Equal hashes: the names themselves decide, earliest input first.
            std::map<std::string, uint64_t> first;
            for (size_t k = start; k < end; ++k) {
                const uint64_t place = plan[k] & placeMask;
                uint64_t found = 0;
                if (nameOf(place, name)) {
                    const auto [it, fresh] = first.emplace(name, place);
                    if (!fresh) found = it->second + 1;
                }
                plan[k] = result(place, found);
            }
        }
        start = end;
    }
    std::sort(plan.begin(), plan.end());
    const uint64_t foundMask = (uint64_t{1} << resultBits) - 1;
    for (uint64_t& entry : plan) entry &= foundMask;
    return plan;
}
