/*
 * Sends each request to the WAV or the puzzle routine, taking any kind other than Wav as a puzzle.
 * The load and save routines take no path, so UseFileName has to run before them.
 */
#include "support/file_kind.h"

#include "puzzle/puzzle.h"
#include "sound/sound.h"
#include "support/messages.h"
#include "support/puzzle_fields.h"

const char* NameOf(FileKind kind) { return kind == FileKind::Wav ? "WAV" : "puzzle"; }

void LoadFile(FileKind kind, const std::string& path)
{
    UseFileName(path);
    kind == FileKind::Wav ? LoadWavFile() : LoadPuzzleFile();
}

void SaveFile(FileKind kind, const std::string& path)
{
    UseFileName(path);
    kind == FileKind::Wav ? SaveWavFile() : SavePuzzleFile();
}

std::string SaveError(FileKind kind, const std::string& reason)
{
    return kind == FileKind::Wav ? WavWriteError(reason) : PuzzleWriteError(reason);
}
