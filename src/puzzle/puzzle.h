// Puzzle files: a title, a quote and a WAV image in one obfuscated file.
#pragma once

#include <cstdint>

#include "platform/windows.h"

// The first four plain bytes of every puzzle file.
inline constexpr char PUZZLE_MAGIC[] = "ZORV";
// Every stored byte is the plain byte XOR this key, in both directions.
inline constexpr BYTE CRYPT_KEY = 0xB3;

// The box for a file whose first bytes are not the magic.
extern const char szNotPuzzleText[];

// Staging for the edit controls' text while a puzzle is saved or loaded.
extern char szTitle[80];
extern char szQuote[4096];

// Obfuscated transfers through a 1024-byte scratch buffer; the caller's bytes are
// never modified.  Writers give the count or -1; readers give the bytes read
// (fewer at the end of the file) or -1.
int16_t WriteEncrypted(int hFile, const char* lpData, int16_t count);
int16_t ReadEncrypted(int hFile, char* lpDest, int16_t count);
int32_t WriteHugeEncrypted(int hFile, const char* lpData, int32_t count);
int32_t ReadHugeEncrypted(int hFile, char* lpDest, int32_t count);

// Where a puzzle's sound begins, and its first bytes, which came in with the
// block that held the end of the quote.
struct PuzzleHead {
    int64_t soundStart;
    char sound[1024];  // plain bytes
    int16_t soundHave;
};

// Reads a puzzle's magic, title and quote from the start of hFile into szTitle and
// szQuote, by LoadPuzzleFile's rules, and reads no further.  Null, or the text
// LoadPuzzleFile would show.  For readers that want a puzzle's facts without its
// sound.
LPCSTR ReadPuzzleHead(int hFile, PuzzleHead* head);

void SavePuzzleFile();
void LoadPuzzleFile();
