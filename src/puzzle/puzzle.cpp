// Puzzle files: the obfuscated block transfers, saving and loading a puzzle.
#include "puzzle/puzzle.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/fileio.h"
#include "sound/sound.h"
#include "state/state.h"

const char szNotPuzzleText[] = "This is not a valid Brindlox Puzzle!";

char szTitle[80];
char szQuote[4096];
BOOL bWritePuzzleWhole = FALSE;

namespace {

// Sixteen bytes at a time through a local copy: a plain byte loop is not
// vectorised, because to and from may alias.
void Crypt(char* to, const char* from, int64_t count)
{
    int64_t i = 0;
    for (; count - i >= 16; i += 16) {
        unsigned char piece[16];
        std::memcpy(piece, from + i, sizeof piece);
        for (unsigned char& c : piece) c ^= CRYPT_KEY;
        std::memcpy(to + i, piece, sizeof piece);
    }
    for (; i < count; ++i) to[i] = static_cast<char>(from[i] ^ CRYPT_KEY);
}

template <typename Count>
Count WriteBlocks(int hFile, const char* lpData, Count count, char* scratch)
{
    if (count < 0) {
        errno = EINVAL;
        return -1;
    }
    Count offset = 0;
    while (count - offset > BLOCK_SIZE) {
        Crypt(scratch, lpData + offset, BLOCK_SIZE);
        if (WriteAll(hFile, scratch, BLOCK_SIZE) < 0) return -1;
        offset += BLOCK_SIZE;
    }
    Crypt(scratch, lpData + offset, count - offset);
    if (WriteAll(hFile, scratch, count - offset) < 0) return -1;
    return count;
}

template <typename Count>
Count ReadBlocks(int hFile, char* lpDest, Count count, char* scratch)
{
    if (count < 0) {
        errno = EINVAL;
        return -1;
    }
    Count total = 0;
    for (;;) {
        // Once the count is reached the request is 0 bytes, and its 0 ends the loop.
        const long want = int64_t{total} + BLOCK_SIZE < count ? BLOCK_SIZE : count - total;
        const long got = ReadSome(hFile, scratch, want);
        if (got < 0) return -1;
        Crypt(lpDest + total, scratch, got);
        total = static_cast<Count>(total + got);
        if (got == 0) return total;
    }
}

// The huge routines take a signed 32-bit count; a sound may reach 4 GiB less one byte.
constexpr DWORD SOUND_PIECE = 0x40000000;

bool WriteSound(int hFile, const char* lpData, DWORD size)
{
    for (DWORD offset = 0;;) {
        const DWORD piece = size - offset < SOUND_PIECE ? size - offset : SOUND_PIECE;
        if (WriteHugeEncrypted(hFile, lpData + offset, static_cast<int32_t>(piece)) < 0) return false;
        offset += piece;
        if (offset == size) return true;
    }
}

DWORD ReadSound(int hFile, char* lpDest, DWORD room)
{
    DWORD total = 0;
    while (total < room) {
        const DWORD piece = room - total < SOUND_PIECE ? room - total : SOUND_PIECE;
        const int32_t got = ReadHugeEncrypted(hFile, lpDest + total, static_cast<int32_t>(piece));
        if (got <= 0) break;
        total += static_cast<DWORD>(got);
        if (static_cast<DWORD>(got) < piece) break;
    }
    return total;
}

// The title and the quote, read a block at a time rather than a byte at a time.
// What the last block brought in past the quote's terminator is the sound's start.
struct Head {
    explicit Head(int file) : hFile(file) {}
    int hFile;
    char bytes[PUZZLE_FIRST_BYTES];  // a block, or the caller's first bytes
    int16_t have = 0;                // bytes in the block
    int16_t next = 0;                // the first not yet taken
    int64_t taken = 0;               // bytes of the file taken by the texts
    int64_t left = -1;               // bytes of the file not yet read, where its size is known
    const char* first = nullptr;     // the caller's first bytes, until taken
    size_t firstHave = 0;
    bool seekPastFirst = false;  // before the file's own next read
};

// Makes sure the block has bytes not yet taken; false at the end of the file or
// on a failure.
bool Refill(Head& head)
{
    if (head.next < head.have) return true;
    if (head.first != nullptr) {
        Crypt(head.bytes, head.first, static_cast<int64_t>(head.firstHave));
        head.have = static_cast<int16_t>(head.firstHave);
        head.next = 0;
        head.first = nullptr;
        head.seekPastFirst = head.firstHave > 0;
        if (head.have > 0) return true;
    }
    if (head.left == 0) return false;  // the end, known without a read
    if (head.seekPastFirst) {
        head.seekPastFirst = false;
        if (lseek(head.hFile, static_cast<off_t>(head.firstHave), SEEK_SET) < 0) return false;
    }
    // Where the size is known, a block that reaches the end is asked for as far
    // as the end, and the read of nothing that would tell the end is spared.
    const int16_t want =
        head.left >= 0 && head.left < BLOCK_SIZE ? static_cast<int16_t>(head.left) : BLOCK_SIZE;
    const int16_t got = ReadEncrypted(head.hFile, head.bytes, want);
    if (got <= 0) return false;
    if (head.left >= 0) head.left = got < head.left ? head.left - got : 0;
    head.have = got;
    head.next = 0;
    return true;
}

// Reads a zero-terminated text, keeping what fits in size - 1 characters and
// dropping the rest.  False if the file ends or fails first.
bool ReadText(Head& head, char* text, size_t size)
{
    size_t length = 0;
    while (Refill(head)) {
        const char* from = head.bytes + head.next;
        const size_t left = static_cast<size_t>(head.have - head.next);
        const char* zero = static_cast<const char*>(std::memchr(from, '\0', left));
        const size_t run = zero != nullptr ? static_cast<size_t>(zero - from) : left;
        const size_t kept = run < size - 1 - length ? run : size - 1 - length;
        std::memcpy(text + length, from, kept);
        length += kept;
        const size_t used = zero != nullptr ? run + 1 : run;
        head.next = static_cast<int16_t>(head.next + used);
        head.taken += static_cast<int64_t>(used);
        if (zero != nullptr) {
            text[length] = '\0';
            return true;
        }
    }
    text[length] = '\0';
    return false;
}

// The magic, the title into szTitle and the quote into szQuote; null, or the text
// of the failure.
LPCSTR ReadHead(Head& head)
{
    // The magic comes in with the first block, and the texts after it: one read
    // for most puzzles' heads.
    char magic[4];
    size_t have = 0;
    while (have < sizeof magic && Refill(head)) {
        const size_t run = std::min(sizeof magic - have, static_cast<size_t>(head.have - head.next));
        std::memcpy(magic + have, head.bytes + head.next, run);
        have += run;
        head.next = static_cast<int16_t>(head.next + run);
    }
    if (have != sizeof magic || std::memcmp(magic, PUZZLE_MAGIC, 4) != 0) return szNotPuzzleText;
    if (!ReadText(head, szTitle, sizeof szTitle)) return "Error reading puzzle title!";
    if (!ReadText(head, szQuote, sizeof szQuote)) return "Error reading puzzle Quote!";
    return nullptr;
}

// XORs what it is given into one buffer, written out each time it fills: a
// small puzzle goes out in one write, a large one in few.
struct Packer {
    explicit Packer(int file) : hFile(file) {}
    int hFile;
    size_t have = 0;
    bool add(const char* data, size_t count)
    {
        while (count > 0) {
            const size_t run = std::min(count, sizeof buffer - have);
            Crypt(buffer + have, data, static_cast<int64_t>(run));
            have += run;
            data += run;
            count -= run;
            if (have == sizeof buffer && !flush()) return false;
        }
        return true;
    }
    bool flush()
    {
        const long put = WriteAll(hFile, buffer, static_cast<long>(have));
        have = 0;
        return put >= 0;
    }
    static thread_local char buffer[1 << 16];
};
thread_local char Packer::buffer[1 << 16];

BOOL WritePuzzle(int hFile)
{
    const char zero = '\0';
    if (bWritePuzzleWhole) {
        Packer out(hFile);
        return out.add(PUZZLE_MAGIC, 4) && out.add(szTitle, std::strlen(szTitle)) && out.add(&zero, 1) &&
               out.add(szQuote, std::strlen(szQuote)) && out.add(&zero, 1) &&
               out.add(lpSoundBuffer, dwSoundSize) && out.flush();
    }
    return WriteEncrypted(hFile, PUZZLE_MAGIC, 4) >= 0 &&
           WriteEncrypted(hFile, szTitle, static_cast<int16_t>(std::strlen(szTitle))) >= 0 &&
           WriteEncrypted(hFile, &zero, 1) >= 0 &&
           WriteEncrypted(hFile, szQuote, static_cast<int16_t>(std::strlen(szQuote))) >= 0 &&
           WriteEncrypted(hFile, &zero, 1) >= 0 && WriteSound(hFile, lpSoundBuffer, dwSoundSize);
}

void FailLoad(int hFile, HCURSOR hOldCursor, LPCSTR text)
{
    if (hFile >= 0) close(hFile);
    SetCursor(hOldCursor);
    MessageBox(0, text, nullptr, MB_OK);
}

}  // namespace

int16_t WriteEncrypted(int hFile, const char* lpData, int16_t count)
{
    static char scratch[BLOCK_SIZE];
    return WriteBlocks(hFile, lpData, count, scratch);
}

int16_t ReadEncrypted(int hFile, char* lpDest, int16_t count)
{
    static char scratch[BLOCK_SIZE];
    return ReadBlocks(hFile, lpDest, count, scratch);
}

int32_t WriteHugeEncrypted(int hFile, const char* lpData, int32_t count)
{
    static char scratch[BLOCK_SIZE];
    return WriteBlocks(hFile, lpData, count, scratch);
}

int32_t ReadHugeEncrypted(int hFile, char* lpDest, int32_t count)
{
    static char scratch[BLOCK_SIZE];
    return ReadBlocks(hFile, lpDest, count, scratch);
}

FileType FileTypeOf(const char* first, size_t size)
{
    if (size >= 4) {
        char magic[4];
        Crypt(magic, first, 4);
        if (std::memcmp(magic, PUZZLE_MAGIC, 4) == 0) return FileType::Puzzle;
    }
    if (size >= FILE_TYPE_BYTES && std::memcmp(first, "RIFF", 4) == 0 &&
        std::memcmp(first + 8, "WAVE", 4) == 0)
        return FileType::Wav;
    return FileType::Unknown;
}

static_assert(sizeof PuzzleHead::sound == sizeof Head::bytes, "a head's leftover is at most what it holds");
static_assert(PUZZLE_FIRST_BYTES >= BLOCK_SIZE && PUZZLE_FIRST_BYTES <= INT16_MAX, "a block fits a head");

LPCSTR ReadPuzzleHead(int hFile, PuzzleHead* puzzle, int64_t fileSize, const char* first, size_t firstHave)
{
    Head head(hFile);
    firstHave = std::min(firstHave, PUZZLE_FIRST_BYTES);
    head.first = first;
    head.firstHave = first != nullptr ? firstHave : 0;
    head.left = fileSize < 0 ? -1 : std::max<int64_t>(fileSize - static_cast<int64_t>(head.firstHave), 0);
    const LPCSTR failure = ReadHead(head);
    if (failure != nullptr) return failure;
    puzzle->soundStart = 4 + head.taken;
    puzzle->soundHave = static_cast<int16_t>(head.have - head.next);
    std::memcpy(puzzle->sound, head.bytes + head.next, static_cast<size_t>(puzzle->soundHave));
    return nullptr;
}

void SavePuzzleFile()
{
    const HCURSOR hOldCursor = SetCursor(LoadCursor(0, IDC_WAIT));
    GetWindowText(hTitleEdit, szTitle, sizeof szTitle);
    GetWindowText(hQuoteEdit, szQuote, sizeof szQuote);
    const int64_t size = 4 + static_cast<int64_t>(std::strlen(szTitle)) + 1 +
                         static_cast<int64_t>(std::strlen(szQuote)) + 1 + dwSoundSize;
    const int err = nSaveError = WriteSafely(szFileName, size, SaversTarget(), WritePuzzle);
    SetCursor(hOldCursor);
    if (err != 0) ShowWriteError("Error writing puzzle file!", err);
}

void LoadPuzzleFile()
{
    const HCURSOR hOldCursor = SetCursor(LoadCursor(0, IDC_WAIT));

    const int64_t fileSize = MeasureFile(szFileName);
    const int hFile = OpenForReading(szFileName);
    if (hFile < 0) {
        FailLoad(hFile, hOldCursor, szNotPuzzleText);
        return;
    }
    PuzzleHead head;
    if (const LPCSTR failure = ReadPuzzleHead(hFile, &head)) {
        FailLoad(hFile, hOldCursor, failure);
        return;
    }
    const int64_t consumed = head.soundStart;
    // Only the sound must fit a 32-bit size: a sound of 4 GiB less one byte makes
    // a larger file, and that file loads.
    if (fileSize - consumed > static_cast<int64_t>(UINT32_MAX)) {
        FailLoad(hFile, hOldCursor, szTooLargeText);
        return;
    }

    DeleteSoundBuffer();
    // The file may have changed since it was measured: the block is what the
    // measure left for the sound, and the sound is only what actually came in.
    const DWORD room = fileSize > consumed ? static_cast<DWORD>(fileSize - consumed) : 0;
    if (room > 0) {
        const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, room);
        if (block == 0) {
            FailLoad(hFile, hOldCursor, szNoMemoryText);
            return;
        }
        char* bytes = static_cast<char*>(GlobalLock(block));
        // The head's leftover first, then the file from where the head stopped.
        const DWORD leftover = static_cast<DWORD>(head.soundHave);
        const DWORD early = leftover < room ? leftover : room;
        std::memcpy(bytes, head.sound, early);
        DWORD got = early;
        if (got < room) got += ReadSound(hFile, bytes + got, room - got);
        HoldSound(block, bytes, room, got);
    }
    close(hFile);

    SetWindowText(hTitleEdit, szTitle);
    SetWindowText(hQuoteEdit, szQuote);
    SetCursor(hOldCursor);
}
