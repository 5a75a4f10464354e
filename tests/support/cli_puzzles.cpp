#include "support/cli_puzzles.h"

#include <sndfile.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/windows.h"
#include "puzzle/puzzle.h"
#include "sound/sound.h"
#include "state/state.h"
#include "support/puzzle_fields.h"
#include "support/recorder.h"

void SaveWithWindow(const std::string& path, const std::string& title, const std::string& quote,
                    const Bytes& wav)
{
    PuzzleFields fields;
    BoxRecorder boxes;
    const std::string wavPath = path + ".source.wav";
    WriteBytes(wavPath, wav);
    UseFileName(wavPath);
    LoadWavFile();
    unlink(wavPath.c_str());
    ASSERT_TRUE(boxes.boxes.empty()) << boxes.boxes[0].text;
    SetWindowText(hTitleEdit, title.c_str());
    SetWindowText(hQuoteEdit, quote.c_str());
    UseFileName(path);
    SavePuzzleFile();
    DeleteSoundBuffer();
    ASSERT_TRUE(boxes.boxes.empty()) << boxes.boxes[0].text;
}

Bytes EncodedWav(int subformat, int rate, int channels, int frames)
{
    FILE* f = std::tmpfile();
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | subformat;
    SNDFILE* out = sf_open_fd(fileno(f), SFM_WRITE, &info, 0);
    EXPECT_NE(out, nullptr) << sf_strerror(nullptr);
    if (out == nullptr) return {};
    std::vector<short> samples(static_cast<size_t>(frames * channels));
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<short>(std::sin(i * 0.05) * 12000);
    sf_writef_short(out, samples.data(), frames);
    sf_close(out);
    Bytes bytes(static_cast<size_t>(lseek(fileno(f), 0, SEEK_END)));
    EXPECT_EQ(pread(fileno(f), bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    std::fclose(f);
    return bytes;
}
