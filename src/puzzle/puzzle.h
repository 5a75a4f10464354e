// Puzzle files: a title, a quote and a WAV image in one obfuscated file.
//
// The loader and the saver work on szFileName and on the title and quote edit
// controls (hTitleEdit, hQuoteEdit), staging their text in szTitle and szQuote.
// They run under the wait cursor, put the cursor back before any box, and show
// their boxes with no owner.
//
// One thread of a process calls anything here, one call at a time (the window's
// message loop; the companion's only thread): the staging texts and the
// transfers' scratch buffers are globals, and nothing is reentrant.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/windows.h"

// The first four plain bytes of every puzzle file.
inline constexpr char PUZZLE_MAGIC[] = "ZORV";
// Every stored byte is the plain byte XOR this key, in both directions.
inline constexpr BYTE CRYPT_KEY = 0xB3;

// The box for a file whose first bytes are not the magic.
extern const char szNotPuzzleText[];

// What a file is, told by its first FILE_TYPE_BYTES bytes: a puzzle when the
// first four decode to the magic, a WAV file when the twelve are a RIFF form of
// type WAVE.  Pure: it reads only the size bytes at first.
enum class FileType { Unknown, Puzzle, Wav };
inline constexpr size_t FILE_TYPE_BYTES = 12;
FileType FileTypeOf(const char* first, size_t size);

// Staging for the edit controls' text while a puzzle is saved or loaded.
extern char szTitle[80];
extern char szQuote[4096];

// Obfuscated transfers through a 1024-byte scratch buffer; the caller's bytes are
// never modified.  Writers give the count or -1; readers give the bytes read
// (fewer at the end of the file) or -1.  Each of the four has its buffer in
// static storage, so none is reentrant: not from a second thread, a signal
// handler or a callback of another transfer.
int16_t WriteEncrypted(int hFile, const char* lpData, int16_t count);
int16_t ReadEncrypted(int hFile, char* lpDest, int16_t count);
int32_t WriteHugeEncrypted(int hFile, const char* lpData, int32_t count);
int32_t ReadHugeEncrypted(int hFile, char* lpDest, int32_t count);

// The most of a file's first bytes a caller may hand ReadPuzzleHead.
constexpr size_t PUZZLE_FIRST_BYTES = 4096;

// Where a puzzle's sound begins, and its first bytes, which came in with the
// block that held the end of the quote (or with the caller's first bytes).
struct PuzzleHead {
    int64_t soundStart;
    char sound[PUZZLE_FIRST_BYTES];  // plain bytes
    int16_t soundHave;
};

// Reads a puzzle's magic, title and quote from the start of hFile into szTitle and
// szQuote, by LoadPuzzleFile's rules, and reads no further.  Null, or the text
// LoadPuzzleFile would show.  For readers that want a puzzle's facts without its
// sound.  fileSize, where the caller knows it (an fstat of a regular file), is
// what the reads stop at, which spares the last read that would find the end.
// first, where the caller has read the file's first firstHave bytes (at most
// PUZZLE_FIRST_BYTES) already, holds them as read: they are taken first, and
// hFile is read, from just past them, only for what they do not hold.
LPCSTR ReadPuzzleHead(int hFile, PuzzleHead* head, int64_t fileSize = -1, const char* first = nullptr,
                      size_t firstHave = 0);

// How SavePuzzleFile puts its bytes: FALSE, the window's way, through the block
// routines, at most BLOCK_SIZE bytes a write; TRUE, for the companion's batches,
// where the calls a row count, the same bytes XORed into a 64 KiB buffer, so a
// small puzzle goes out in one write.
extern BOOL bWritePuzzleWhole;

// Reads both edit fields into szTitle and szQuote, cut to fit, and writes the
// magic, the two texts each ended by a zero byte and the held sound to
// szFileName through WriteSafely, with SaversTarget().  On failure "Error writing
// puzzle file!" is shown with the system's reason.  szTitle and szQuote hold the
// fields' text afterwards whether or not the save went.
void SavePuzzleFile();
// Reads szFileName: on success the held sound is the puzzle's (none if it holds
// none) and the fields show its title and quote.  A file of 4 GiB or more
// (szTooLargeText), one that cannot be opened (szNotPuzzleText) or a head that
// ReadPuzzleHead refuses (its text) leaves the held sound and the fields as they
// were, szTitle and szQuote perhaps part-filled; szNoMemoryText comes after the
// old sound is released, with no sound held and the fields unchanged.
void LoadPuzzleFile();
