// The one sound held in memory: the complete image of a WAV file in one block.
//
// Nothing here takes a path or an owner window: the loaders and savers work on
// szFileName, as the command handlers fill it, and report to the user themselves
// through message boxes with no owner unless said otherwise, then return.  None
// of them runs a box while the wait cursor shows.
//
// One thread of a process calls these, one at a time (the window's message loop;
// the companion's only thread): they work on globals (the held sound,
// szFileName, the kept copy's path) and none is reentrant.  The one thing that
// runs beside them is playback, inside the platform, reading the held block;
// whatever releases or replaces the block stops playback first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/fileio.h"
#include "platform/windows.h"

// Largest piece of every transfer between a file and memory.
constexpr int BLOCK_SIZE = 1024;

// Whenever lpSoundBuffer is not null the block holds exactly dwSoundSize bytes
// there; with no sound held, hSoundBuffer is 0, lpSoundBuffer null, dwSoundSize 0.
extern HGLOBAL hSoundBuffer;
extern char* lpSoundBuffer;
extern DWORD dwSoundSize;

// Texts shared by every loader and saver.
extern const char szNoMemoryText[];  // "Not enough memory to load this sound!"
extern const char szTooLargeText[];  // "This file is too large to load!"

// Starts the held sound playing from its start, stopping what played; with no
// sound held, does nothing.  Whether it started is not told.
void PlaySoundSample(int unused);
// Stops playback, then releases the held sound; afterwards none is held.
void DeleteSoundBuffer();
// Writes the held sound to szFileName byte for byte through WriteSafely, with
// SaversTarget(), under the wait cursor.  On failure "Error writing WAV file!" is shown with the
// system's reason.  The held sound is kept either way.
void SaveWavFile();

// Shows "what", an empty line and the reason for error number err (EEXIST: the
// name was taken), the link the save refused to follow if it refused one, and
// where the old content is kept if a failed save left it.
void ShowWriteError(LPCSTR what, int err);
// What a link a save refused is: "another user's link in a sticky folder, ...".
extern const char szRefusedLinkText[];
// Where the last failed save left the file's old content (a copy it could not
// put back), or "" when it left none.
LPCSTR GetKeptCopyPath();

// How both savers treat a file already at the path they save: TRUE, the
// window's way, saves with SaveTarget::MayReplace (the user chose to replace);
// FALSE, the companion's without --force, with SaveTarget::MustBeNew.
extern BOOL bSaveReplaces;
// The target the two savers save with, as bSaveReplaces says.
SaveTarget SaversTarget();
// The errno value the last of the two savers failed with, 0 if it did not; its
// box is shown.
extern int nSaveError;

// How every save writes a file: OpenForSaving path for size bytes, write puts
// them (FALSE with errno set when one does not go), and FinishSaving makes them
// the file's content only if all went.  With MayReplace a file at path is
// replaced, while a name that holds nothing is made new and never takes the
// place of one that appears meanwhile; with MustBeNew nothing is ever replaced
// (EEXIST).  0, or the errno value of what failed, for the caller to show (the
// savers, with ShowWriteError).  Shows nothing and sets no global but the kept
// copy's path.
int WriteSafely(LPCSTR path, int64_t size, SaveTarget target, const std::function<BOOL(int hFile)>& write);

// With no sound held, makes the first got bytes of block (locked at bytes, room
// bytes long) the sound, the block cut to exactly those bytes, since playback
// reads the image to the end of its block; with got 0 the block is released and
// no sound is held.
void HoldSound(HGLOBAL block, char* bytes, DWORD room, DWORD got);

// wavload.cpp

// Reads all of szFileName into a new held sound, the one held before released
// first, and keeps it only if GetSamplesPerSec finds an accepted rate in it.
// Boxes: szTooLargeText for a file of 4 GiB or more and szNoMemoryText when no
// block can be had (both with no sound held afterwards); for a sound without a
// whole "fmt " tag, GetSamplesPerSec's box; then, for any rate it does not
// accept, the rate box.  A file that cannot be opened loads as an empty sound,
// and so ends at GetSamplesPerSec's box.  No wait cursor.
void LoadWavFile();
// The same for the file open at hFile (-1: one that could not be opened),
// measured at size bytes: what a caller that opened the file already loads
// through the one descriptor.  Reads from the descriptor's offset; leaves it open.
void LoadWavFrom(int hFile, int64_t size);

// The sample rate in the first "fmt " tag of the size bytes at bytes: the 32-bit
// little-endian field 12 bytes after the tag, the tag and field lying whole in the
// bytes.  Without one, found is false, rate 0 and problem the text
// GetSamplesPerSec shows for it.  Pure: reads the bytes and nothing else.
struct RateFound {
    bool found;
    LONG rate;
    LPCSTR problem;  // null when found
};
RateFound FindSamplesPerSec(const char* bytes, size_t size);

// FindSamplesPerSec on the held sound.  When there is no rate to find it shows
// "Error reading waveformat tag in GetSamplesPerSec()", owned by hWndMain, and
// gives 0.
LONG GetSamplesPerSec();
// Whether LoadWavFile keeps a sound of this sample rate: 11025, 22050 or 44100 Hz.
bool IsAcceptedRate(LONG rate);
