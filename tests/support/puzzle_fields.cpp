#include "support/puzzle_fields.h"

#include <sys/resource.h>

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>

#include "puzzle/puzzle.h"
#include "sound/sound.h"
#include "state/state.h"

namespace {

LRESULT FieldsWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProc(hwnd, message, wParam, lParam);
}

}  // namespace

PuzzleFields::PuzzleFields()
{
    static const BOOL registered = [] {
        WNDCLASS wc{};
        wc.lpfnWndProc = FieldsWindowProc;
        wc.lpszClassName = "PuzzleFieldsWindow";
        return RegisterClass(&wc);
    }();
    EXPECT_TRUE(registered);
    parent_ = CreateWindow("PuzzleFieldsWindow", "", WS_OVERLAPPED | WS_CAPTION, 0, 0, 420, 320, 0, 0, 0, nullptr);
    EXPECT_NE(parent_, 0);
    const HMENU noId = static_cast<HMENU>(-1);
    hTitleEdit = CreateWindow("edit", "", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_LEFT, 10, 10, 400, 25, parent_,
                              noId, 0, nullptr);
    hQuoteEdit = CreateWindow("edit", "", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_MULTILINE | ES_UPPERCASE, 10,
                              40, 400, 200, parent_, noId, 0, nullptr);
    EXPECT_NE(hTitleEdit, 0);
    EXPECT_NE(hQuoteEdit, 0);
    ShowWindow(parent_, SW_SHOW);
}

PuzzleFields::~PuzzleFields()
{
    DestroyWindow(parent_);  // and the edits with it
    hTitleEdit = hQuoteEdit = 0;
}

std::string Shown(HWND hwnd)
{
    std::string text(1 << 16, '\0');
    text.resize(static_cast<size_t>(GetWindowText(hwnd, text.data(), static_cast<int>(text.size()))));
    return text;
}

void UseFileName(const std::string& path)
{
    ASSERT_LT(path.size(), sizeof szFileName);
    std::strncpy(szFileName, path.c_str(), sizeof szFileName);
}

void UseSound(const Bytes& sound)
{
    DeleteSoundBuffer();
    hSoundBuffer = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(sound.size()));
    ASSERT_NE(hSoundBuffer, 0);
    lpSoundBuffer = static_cast<char*>(GlobalLock(hSoundBuffer));
    std::memcpy(lpSoundBuffer, sound.data(), sound.size());
    dwSoundSize = static_cast<DWORD>(sound.size());
}

Bytes PuzzleBytes(const std::string& title, const std::string& quote, const Bytes& sound)
{
    Bytes b(PUZZLE_MAGIC, PUZZLE_MAGIC + 4);
    b.insert(b.end(), title.begin(), title.end());
    b.push_back(0);
    b.insert(b.end(), quote.begin(), quote.end());
    b.push_back(0);
    b.insert(b.end(), sound.begin(), sound.end());
    for (auto& c : b) c ^= CRYPT_KEY;
    return b;
}

void CapAddressSpace(size_t headroom)
{
    long vmKb = 0;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0) vmKb = std::stol(line.substr(7));
    const rlim_t cap = static_cast<rlim_t>(vmKb) * 1024 + headroom;
    const struct rlimit limit = {cap, cap};
    EXPECT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
}
