// LoadPuzzleFile on arbitrary file bytes.  Each run starts from a held sound and
// text, so a failed load can be seen to leave them as they were; a successful
// one must give exactly the title, quote and sound the de-obfuscated bytes hold.
#include <cstring>
#include <string>

#include "headless.h"
#include "puzzle/puzzle.h"
#include "sound/sound.h"
#include "state/state.h"

namespace {

// Eleven bytes without the terminator, which the sizeof - 1 in the helpers leaves out.
const char kPriorSound[] = "RIFF-before";
const char kPriorTitle[] = "TITLE BEFORE";
const char kPriorQuote[] = "QUOTE BEFORE";
// Made-up handles: the harness stores them in hTitleEdit and hQuoteEdit, so the loader writes to
// the same windows the checks read.
constexpr HWND TITLE_EDIT = 0x0101;
constexpr HWND QUOTE_EDIT = 0x0102;

void HoldPriorPuzzle(FuzzBackend&)
{
    DeleteSoundBuffer();
    const DWORD size = sizeof kPriorSound - 1;
    hSoundBuffer = GlobalAlloc(GMEM_MOVEABLE, size);
    FUZZ_CHECK(hSoundBuffer != 0);
    lpSoundBuffer = static_cast<char*>(GlobalLock(hSoundBuffer));
    std::memcpy(lpSoundBuffer, kPriorSound, size);
    dwSoundSize = size;
    SetWindowText(TITLE_EDIT, kPriorTitle);
    SetWindowText(QUOTE_EDIT, kPriorQuote);
}

// Compares the handle as well as the bytes, so equal content moved to a block with another handle
// fails too.
void ExpectPriorPuzzle(FuzzBackend& ui, HGLOBAL prior)
{
    FUZZ_CHECK(hSoundBuffer == prior);
    FUZZ_CHECK(dwSoundSize == sizeof kPriorSound - 1);
    FUZZ_CHECK(lpSoundBuffer != nullptr && std::memcmp(lpSoundBuffer, kPriorSound, dwSoundSize) == 0);
    FUZZ_CHECK(ui.text(TITLE_EDIT) == kPriorTitle);
    FUZZ_CHECK(ui.text(QUOTE_EDIT) == kPriorQuote);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzBackend& ui = Headless();
    hTitleEdit = TITLE_EDIT;
    hQuoteEdit = QUOTE_EDIT;
    WriteScratch(data, size);
    std::strcpy(szFileName, ScratchFile().c_str());
    HoldPriorPuzzle(ui);
    const HGLOBAL prior = hSoundBuffer;
    // Gives the cursor a known shape, so that one changed during the load and not put back shows
    // up afterwards.
    SetCursor(LoadCursor(0, IDC_ARROW));
    const HCURSOR cursorBefore = ui.shownCursor();
    ui.boxes.clear();

    LoadPuzzleFile();

    FUZZ_CHECK(ui.shownCursor() == cursorBefore);
    // Handle, pointer and size must be empty together or set together; a puzzle with no sound
    // bytes leaves 0, null and 0.
    FUZZ_CHECK((lpSoundBuffer == nullptr) == (dwSoundSize == 0));
    FUZZ_CHECK((hSoundBuffer == 0) == (lpSoundBuffer == nullptr));
    if (hSoundBuffer != 0) FUZZ_CHECK(GlobalSize(hSoundBuffer) == dwSoundSize);

    // What the bytes hold, de-obfuscated.
    std::string plain(reinterpret_cast<const char*>(data), size);
    for (char& c : plain) c = static_cast<char>(c ^ CRYPT_KEY);
    // With "AB" as title, "C" as quote and "RIFF" as sound, titleEnd is 6, quoteEnd is 8 and the
    // sound starts at 9.
    const size_t titleEnd = size >= 4 ? plain.find('\0', 4) : std::string::npos;
    const size_t quoteEnd =
        titleEnd == std::string::npos ? std::string::npos : plain.find('\0', titleEnd + 1);

    // The tests run in file order, so only the first missing part names the expected message.
    const char* failure = nullptr;
    if (size < 4 || plain.compare(0, 4, PUZZLE_MAGIC) != 0)
        failure = "This is not a valid Brindlox Puzzle!";
    else if (titleEnd == std::string::npos)
        failure = "Error reading puzzle title!";
    else if (quoteEnd == std::string::npos)
        failure = "Error reading puzzle Quote!";

    if (failure) {
        FUZZ_CHECK(ui.boxes.size() == 1 && ui.boxes[0].text == failure);
        FUZZ_CHECK(ui.boxes[0].owner == 0 && !ui.boxes[0].hasCaption);
        ExpectPriorPuzzle(ui, prior);
    } else {
        FUZZ_CHECK(ui.boxes.empty());
        // A text too long for its buffer is cut to leave room for the terminator, but the next
        // field still starts after the full text's NUL.
        const std::string title = plain.substr(4, std::min<size_t>(titleEnd - 4, sizeof szTitle - 1));
        const std::string quote =
            plain.substr(titleEnd + 1, std::min<size_t>(quoteEnd - titleEnd - 1, sizeof szQuote - 1));
        FUZZ_CHECK(ui.text(TITLE_EDIT) == title);
        FUZZ_CHECK(ui.text(QUOTE_EDIT) == quote);
        // The sound may hold NULs and runs to the end; when the quote's NUL is the last byte,
        // substr gives an empty string.
        const std::string sound = plain.substr(quoteEnd + 1);
        FUZZ_CHECK(dwSoundSize == sound.size());
        if (!sound.empty()) FUZZ_CHECK(std::memcmp(lpSoundBuffer, sound.data(), sound.size()) == 0);
    }

    DeleteSoundBuffer();
    return 0;
}
