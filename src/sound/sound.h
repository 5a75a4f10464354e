// The one sound held in memory: the complete image of a WAV file in one block.
#pragma once

#include <cstdint>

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

LONG GetFileSize(LPCSTR path);
void PlaySoundSample(int unused);
void DeleteSoundBuffer();
void SaveWavFile();

// Shows "what", an empty line and the reason for error number err (EEXIST: the
// name was taken), and where the old content is kept if a failed save left it.
void ShowWriteError(LPCSTR what, int err);

// How both savers treat a file already at szFileName.  TRUE, the window's way: a
// file there is replaced (the user chose to), while a name that holds nothing is
// made new and never takes the place of one that appears meanwhile.  FALSE, the
// companion's without --force: nothing is ever replaced (EEXIST).
extern BOOL bSaveReplaces;
// The errno value the last save failed with, 0 if it did not; its box is shown.
extern int nSaveError;

// How both savers write szFileName: OpenForSaving for size bytes, write puts them
// (FALSE with errno set when one does not go), and FinishSaving makes them the
// file's content only if all went.  0, or the errno value of what failed (also
// in nSaveError); the caller shows it with ShowWriteError.
int WriteSafely(int64_t size, BOOL (*write)(int hFile));

// With no sound held, makes the first got bytes of block (locked at bytes, room
// bytes long) the sound, the block cut to exactly those bytes, since playback
// reads the image to the end of its block; with got 0 the block is released and
// no sound is held.
void HoldSound(HGLOBAL block, char* bytes, DWORD room, DWORD got);

// wavload.cpp
void LoadWavFile();
LONG GetSamplesPerSec();
// Whether LoadWavFile keeps a sound of this sample rate: 11025, 22050 or 44100 Hz.
bool IsAcceptedRate(LONG rate);
