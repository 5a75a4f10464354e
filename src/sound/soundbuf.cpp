// The sound buffer: holds, plays, saves and releases the one sound.
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/fileio.h"
#include "platform/mmsystem.h"
#include "sound/sound.h"
#include "state/state.h"

HGLOBAL hSoundBuffer;
char* lpSoundBuffer;
DWORD dwSoundSize;

const char szNoMemoryText[] = "Not enough memory to load this sound!";
const char szTooLargeText[] = "This file is too large to load!";

void PlaySoundSample(int)
{
    if (lpSoundBuffer == nullptr) return;
    sndPlaySound(lpSoundBuffer, SND_MEMORY | SND_ASYNC);
}

void DeleteSoundBuffer()
{
    // Playback reads the block in place, so it must stop before the block goes.
    sndPlaySound(nullptr, 0);
    if (hSoundBuffer != 0) {
        GlobalUnlock(hSoundBuffer);
        GlobalFree(hSoundBuffer);
        hSoundBuffer = 0;
        lpSoundBuffer = nullptr;
        dwSoundSize = 0;
    }
}

void HoldSound(HGLOBAL block, char* bytes, DWORD room, DWORD got)
{
    if (got == 0) {
        GlobalUnlock(block);
        GlobalFree(block);
        return;
    }
    // The block is the image: playback reads to its end, so a file that shrank
    // after it was measured leaves the block no longer than what came in.
    if (got < room) GlobalReAlloc(block, got, 0);
    hSoundBuffer = block;
    lpSoundBuffer = bytes;
    dwSoundSize = got;
}

void ShowWriteError(LPCSTR what, int err)
{
    const std::string text = std::string(what) + "\n\n" + SystemErrorText(err);
    MessageBox(0, text.c_str(), nullptr, MB_OK);
}

int WriteSafely(LPCSTR path, int64_t size, const std::function<BOOL(int hFile)>& write)
{
    const int hFile = OpenForSaving(path, size);
    if (hFile < 0) return errno;
    errno = 0;
    const int err = write(hFile) ? 0 : errno != 0 ? errno : EIO;
    // Only a complete file replaces the old one.
    const int finished = FinishSaving(hFile, err == 0);
    return err != 0 ? err : finished;
}

namespace {

BOOL WriteSoundBuffer(int hFile)
{
    DWORD offset = 0;
    while (dwSoundSize - offset > BLOCK_SIZE) {
        if (WriteAll(hFile, lpSoundBuffer + offset, BLOCK_SIZE) < 0) return FALSE;
        offset += BLOCK_SIZE;
    }
    return dwSoundSize == offset ||
           WriteAll(hFile, lpSoundBuffer + offset, static_cast<long>(dwSoundSize - offset)) >= 0;
}

}  // namespace

void SaveWavFile()
{
    const HCURSOR hOldCursor = SetCursor(LoadCursor(0, IDC_WAIT));
    const int err = WriteSafely(szFileName, dwSoundSize, WriteSoundBuffer);
    SetCursor(hOldCursor);
    if (err != 0) ShowWriteError("Error writing WAV file!", err);
}
