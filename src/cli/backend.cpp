// The companion's backend and the handles of its two text fields.
#include "cli/backend.h"

#include "platform/core/localetext.h"
#include "state/state.h"

namespace {

// Any two distinct handles do: no window is behind them.
constexpr HWND TITLE_FIELD = 1;
constexpr HWND QUOTE_FIELD = 2;

}  // namespace

int CliBackend::messageBox(HWND, LPCSTR text, LPCSTR, UINT)
{
    messages_.emplace_back(text ? text : "");
    return IDOK;
}

std::vector<std::string> CliBackend::takeMessages()
{
    std::vector<std::string> taken;
    taken.swap(messages_);
    return taken;
}

CliBackend& InstallCliBackend()
{
    static CliBackend* const backend = [] {
        auto* b = new CliBackend;
        UseBackend(b);
        hTitleEdit = TITLE_FIELD;
        hQuoteEdit = QUOTE_FIELD;
        return b;
    }();
    return *backend;
}

std::string JoinedMessages(const std::vector<std::string>& messages)
{
    std::string out;
    for (const std::string& m : messages) {
        if (!out.empty()) out += "; ";
        out += LocaleFromCp1252(HeadlessBackend::OneLine(m.c_str()));
    }
    return out;
}
