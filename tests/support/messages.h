// The texts of the boxes the program shows, as the tests expect them: written out
// here rather than taken from the program, so a changed text is caught.
#pragma once

#include <string>

inline const std::string kNotPuzzle = "This is not a valid Brindlox Puzzle!";
inline const std::string kTitleError = "Error reading puzzle title!";
inline const std::string kQuoteError = "Error reading puzzle Quote!";
inline const std::string kTagError = "Error reading waveformat tag in GetSamplesPerSec()";
inline const std::string kNoMemory = "Not enough memory to load this sound!";
inline const std::string kTooLarge = "This file is too large to load!";
inline const std::string kAboutFailed = "Couldn't create About Box dialog box!!!";
inline const std::string kAboutFailedCaption = "HandleAboutMenu";
// Followed by the system's reason, after an empty line.
inline const std::string kWavWriteError = "Error writing WAV file!";
inline const std::string kPuzzleWriteError = "Error writing puzzle file!";
// Followed by the path, a colon and the reason.
inline const std::string kHelpUnreadable = "Cannot open the help file";
// The file dialogs' box for a path the caller's buffer cannot hold: the path,
// then on a line of its own this, with the most the buffer takes.
inline std::string PathTooLong(int most)
{
    return "This path is too long: at most " + std::to_string(most) + " bytes can be used.";
}

// The rate box: its first line, then an empty line, then the rate between these two.
inline const std::string kRateFirstLine =
    "This WAV file does not have a standard WAV sampling rate of 11025Hz, 22050Hz or 44100Hz!";
inline const std::string kRateBefore = "This WAV file has a sampling rate of ";
inline const std::string kRateAfter =
    "Hz and must be converted to one of the three standard sampling rates before it can be loaded.";

inline std::string RateMessage(const std::string& rate)
{
    return kRateFirstLine + "\n\n" + kRateBefore + rate + kRateAfter;
}

// A failed save's box, with the system's reason.
inline std::string WavWriteError(const std::string& reason) { return kWavWriteError + "\n\n" + reason; }
inline std::string PuzzleWriteError(const std::string& reason) { return kPuzzleWriteError + "\n\n" + reason; }
