// The sound buffer: holds, plays, saves and releases the one sound.
#include <sys/stat.h>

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

const char szRefusedLinkText[] = "another user's link in a sticky folder, not followed";

BOOL bSaveReplaces = TRUE;
int nSaveError;

namespace {

const char szExistsText[] = "A file of this name already exists; it was left as it is.";
// Where the last failed save left the old content, or empty.
std::string keptCopy;

}  // namespace

LPCSTR GetKeptCopyPath() { return keptCopy.c_str(); }

void ShowWriteError(LPCSTR what, int err)
{
    std::string text = std::string(what) + "\n\n" + (err == EEXIST ? szExistsText : SystemErrorText(err));
    if (err == EACCES && !RefusedLink().empty())
        text += " (" + PathText(RefusedLink()) + ": " + szRefusedLinkText + ")";
    if (!keptCopy.empty()) text += "; the old content is kept in " + PathText(keptCopy);
    MessageBox(0, text.c_str(), nullptr, MB_OK);
}

int WriteSafely(LPCSTR path, int64_t size, SaveTarget target, const std::function<BOOL(int hFile)>& write)
{
    keptCopy.clear();
    // A name that holds nothing now (not even a link) is made new, so that
    // nothing planted there meanwhile is followed or replaced.  One that must be
    // new is made so anyway, and needs no look.
    struct stat st;
    const bool isNew = target == SaveTarget::MustBeNew || (lstat(path, &st) != 0 && errno == ENOENT);
    const int hFile = OpenForSaving(path, size, isNew ? SaveTarget::MustBeNew : target);
    if (hFile < 0) return errno;
    errno = 0;
    const int err = write(hFile) ? 0 : errno != 0 ? errno : EIO;
    // Only a complete file replaces the old one.
    const int finished = FinishSaving(hFile, err == 0, &keptCopy);
    return err != 0 ? err : finished;
}

SaveTarget SaversTarget() { return bSaveReplaces ? SaveTarget::MayReplace : SaveTarget::MustBeNew; }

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
    const int err = nSaveError = WriteSafely(szFileName, dwSoundSize, SaversTarget(), WriteSoundBuffer);
    SetCursor(hOldCursor);
    if (err != 0) ShowWriteError("Error writing WAV file!", err);
}
