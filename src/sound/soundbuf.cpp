// The sound buffer: holds, plays, saves and releases the one sound.
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/core/fileio.h"
#include "platform/core/syserror.h"
#include "platform/mmsystem.h"
#include "state/state.h"
#include "sound/sound.h"

HGLOBAL hSoundBuffer;
char* lpSoundBuffer;
DWORD dwSoundSize;

const char szNoMemoryText[] = "Not enough memory to load this sound!";
const char szTooLargeText[] = "This file is too large to load!";

LONG GetFileSize(LPCSTR path)
{
    const int64_t size = MeasureFile(path);
    // The 32-bit size wraps for files of 2 GiB and more; callers that must refuse
    // such files measure with MeasureFile themselves.
    return size < 0 ? 0 : static_cast<LONG>(static_cast<DWORD>(size));
}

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
    // Playback is bounded by the block, not the size: a file that shrank after it
    // was measured must leave no stale byte there to be played.
    if (got < room) std::memset(bytes + got, 0, room - got);
    hSoundBuffer = block;
    lpSoundBuffer = bytes;
    dwSoundSize = got;
}

void ShowWriteError(LPCSTR what, int err)
{
    const std::string text = std::string(what) + "\n\n" + SystemErrorText(err);
    MessageBox(0, text.c_str(), nullptr, MB_OK);
}

void SaveWavFile()
{
    const HCURSOR hOldCursor = SetCursor(LoadCursor(0, IDC_WAIT));
    int err = 0;
    const int fd = OpenForSaving(szFileName, dwSoundSize);
    if (fd < 0) {
        err = errno;
    } else {
        DWORD offset = 0;
        while (err == 0 && dwSoundSize - offset > BLOCK_SIZE) {
            if (WriteAll(fd, lpSoundBuffer + offset, BLOCK_SIZE) < 0)
                err = errno;
            else
                offset += BLOCK_SIZE;
        }
        if (err == 0 && dwSoundSize > offset &&
            WriteAll(fd, lpSoundBuffer + offset, static_cast<long>(dwSoundSize - offset)) < 0)
            err = errno;
        const int finished = FinishSaving(fd, err == 0);
        if (err == 0) err = finished;
    }
    SetCursor(hOldCursor);
    if (err != 0) ShowWriteError("Error writing WAV file!", err);
}
