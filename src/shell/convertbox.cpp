// The Convert Recording box: a recording Load WAV would refuse, named from
// outside the dialogs, made the held sound as the companion's convert writes it.
// The conversion runs on a worker thread; the box hears its progress and its end
// as messages, so the window stays responsive and Cancel can stop it.
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "conversion/conversion.h"
#include "platform/commctrl.h"
#include "platform/workitem.h"
#include "shell/shell.h"
#include "sound/sound.h"
#include "state/state.h"

namespace {

// The loudness field's range, as convert's --loudness takes it.
constexpr double LOUDNESS_LOWEST = -70.0;
constexpr double LOUDNESS_HIGHEST = 0.0;

// One conversion: what the box asked for, and what the worker leaves for the
// loop.  The worker alone writes block, bytes, size and problem until its end
// message; the loop reads them only after it.
struct ConvertJob {
    std::string path;
    ConvertSettings settings;
    HWND hDlg = 0;
    std::atomic<bool> stop{false};
    HGLOBAL block = 0;
    char* bytes = nullptr;
    DWORD size = 0;
    std::string problem;
    bool sentence = false;  // problem is a whole sentence of the sound code's, not the conversion's reason
    int shown = -1;         // the last progress posted (the worker's own)
};

// The recording the box shows, and the conversion under way (null when none).
FileFacts convertFacts;
ConvertJob* pConvertJob = nullptr;

// Posts the progress when it has moved on by a whole step: the pass in wParam,
// per mille in lParam.
bool ReportProgress(ConvertJob& job, Conversion::Pass pass, double done)
{
    const int step = static_cast<int>(pass) * 1001 + static_cast<int>(done * 1000);
    if (step != job.shown) {
        job.shown = step;
        PostMessage(job.hDlg, WM_CONVERTPROGRESS, static_cast<WPARAM>(pass),
                    static_cast<LPARAM>(done * 1000));
    }
    return !job.stop.load();
}

// The worker: the whole conversion, into a block of its own.  TRUE when the
// block holds the WAV image.
DWORD ConvertWork(LPVOID lpParameter)
{
    ConvertJob& job = *static_cast<ConvertJob*>(lpParameter);
    Conversion conversion;
    conversion.setProgress(
        [&job](Conversion::Pass pass, double done) { return ReportProgress(job, pass, done); });
    if (!conversion.open(job.path, job.settings, job.problem)) return FALSE;
    if (conversion.outputSize() > UINT32_MAX) {
        job.problem = szTooLargeText;
        job.sentence = true;
        return FALSE;
    }
    job.size = static_cast<DWORD>(conversion.outputSize());
    job.block = GlobalAlloc(GMEM_MOVEABLE, job.size);
    if (job.block == 0) {
        job.problem = szNoMemoryText;
        job.sentence = true;
        return FALSE;
    }
    job.bytes = static_cast<char*>(GlobalLock(job.block));
    DWORD have = 0;
    const bool ok = conversion.write(
        [&](const char* data, size_t count) {
            if (count > job.size - have) {
                errno = EFBIG;
                return false;
            }
            std::memcpy(job.bytes + have, data, count);
            have += static_cast<DWORD>(count);
            return true;
        },
        job.problem);
    if (ok && have == job.size) return TRUE;
    if (ok) job.problem = "came out shorter than planned";
    GlobalUnlock(job.block);
    GlobalFree(job.block);
    job.block = 0;
    job.bytes = nullptr;
    return FALSE;
}

std::string Describe(int channels)
{
    if (channels == 1) return "1 (mono)";
    if (channels == 2) return "2 (stereo)";
    return std::to_string(channels);
}

std::string DescribeDuration(const std::optional<double>& seconds)
{
    if (!seconds) return "not told by the file";
    char text[40];
    const double s = *seconds < 0 ? 0 : *seconds;
    const long minutes = static_cast<long>(s / 60);
    std::snprintf(text, sizeof text, "%ld:%04.1f", minutes, s - 60.0 * static_cast<double>(minutes));
    return text;
}

// The format line: a recording's own words, or a WAV file's encoding.
std::string DescribeFormat(const FileFacts& facts)
{
    if (facts.format) return *facts.format;
    if (facts.encoding && !facts.encoding->empty()) return "wav (" + *facts.encoding + ")";
    return "wav";
}

// What the recording becomes with the box's choices.
void ShowOutcome(HWND hDlg)
{
    const int rate = AutoRate(convertFacts.sampleRate.value_or(0));
    const bool mono = IsDlgButtonChecked(hDlg, IDC_CONVERT_MONO) == BST_CHECKED;
    const int channels = mono ? 1 : convertFacts.channels.value_or(1);
    const std::string layout = channels == 1   ? std::string("mono")
                               : channels == 2 ? std::string("stereo")
                                               : std::to_string(channels) + " channels";
    const std::string text = "WAV, " + std::to_string(rate) + " Hz, 16-bit, " + layout;
    SetDlgItemText(hDlg, IDC_CONVERT_OUTCOME, text.c_str());
}

// A reason from the conversion, made a sentence about the recording.
std::string Sentence(const std::string& problem)
{
    if (problem.empty()) return "This recording cannot be converted.";
    // The conversion's own reasons go on from the file's name ("has no loudness ...");
    // the system's begin a sentence of their own.
    const unsigned char first = static_cast<unsigned char>(problem[0]);
    if (first >= 'a' && first <= 'z') return "This recording " + problem + ".";
    return "This recording cannot be converted: " + problem;
}

// The choices, and the buttons that start a conversion, while one runs.
void EnableChoices(HWND hDlg, BOOL enable)
{
    // One channel already: Mono would change nothing.
    EnableWindow(GetDlgItem(hDlg, IDC_CONVERT_MONO), enable && convertFacts.channels.value_or(0) != 1);
    EnableWindow(GetDlgItem(hDlg, IDC_CONVERT_LOUDNESS), enable);
    EnableWindow(GetDlgItem(hDlg, IDC_CONVERT_LEVEL),
                 enable && IsDlgButtonChecked(hDlg, IDC_CONVERT_LOUDNESS) == BST_CHECKED);
    EnableWindow(GetDlgItem(hDlg, IDOK), enable);
}

// The level typed into the field, with a point or a comma; false if it is no
// number convert takes.
bool ReadLevel(HWND hDlg, double& level)
{
    char text[32];
    GetDlgItemText(hDlg, IDC_CONVERT_LEVEL, text, sizeof text);
    std::string s = text;
    while (!s.empty() && s.front() == ' ') s.erase(s.begin());
    while (!s.empty() && s.back() == ' ') s.pop_back();
    for (char& c : s)
        if (c == ',') c = '.';
    const char* end = s.data() + s.size();
    const auto [at, err] = std::from_chars(s.data(), end, level);
    return err == std::errc() && at == end && std::isfinite(level) && level >= LOUDNESS_LOWEST &&
           level <= LOUDNESS_HIGHEST;
}

void StartConversion(HWND hDlg)
{
    ConvertSettings settings;
    settings.mono = IsDlgButtonChecked(hDlg, IDC_CONVERT_MONO) == BST_CHECKED;
    if (IsDlgButtonChecked(hDlg, IDC_CONVERT_LOUDNESS) == BST_CHECKED) {
        double level = 0;
        if (!ReadLevel(hDlg, level)) {
            SetDlgItemText(hDlg, IDC_CONVERT_STATUS, "The loudness must be a number from -70 to 0 LUFS.");
            MessageBeep(0);
            SetFocus(GetDlgItem(hDlg, IDC_CONVERT_LEVEL));
            return;
        }
        settings.loudness = level;
    }
    auto* job = new ConvertJob;
    job->path = szFileName;
    job->settings = settings;
    job->hDlg = hDlg;
    SendDlgItemMessage(hDlg, IDC_CONVERT_PROGRESS, PBM_SETRANGE, 0, MAKELPARAM(0, 1000));
    SendDlgItemMessage(hDlg, IDC_CONVERT_PROGRESS, PBM_SETPOS, 0, 0);
    SetDlgItemText(hDlg, IDC_CONVERT_STATUS, "Converting...");
    if (!QueueWorkItem(ConvertWork, job, hDlg, WM_CONVERTDONE)) {
        delete job;
        SetDlgItemText(hDlg, IDC_CONVERT_STATUS, "The conversion could not be started.");
        return;
    }
    pConvertJob = job;
    // Cancel keeps the focus while the choices are out of reach.
    SetFocus(GetDlgItem(hDlg, IDCANCEL));
    EnableChoices(hDlg, FALSE);
}

void ShowProgress(HWND hDlg, WPARAM pass, LPARAM perMille)
{
    if (!pConvertJob || pConvertJob->stop) return;
    const char* what = pass == static_cast<WPARAM>(Conversion::Pass::Measure)    ? "Measuring the loudness..."
                       : pass == static_cast<WPARAM>(Conversion::Pass::Rehearse) ? "Matching the loudness..."
                                                                                 : "Converting...";
    SetDlgItemText(hDlg, IDC_CONVERT_STATUS, what);
    SendDlgItemMessage(hDlg, IDC_CONVERT_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(perMille), 0);
}

// The worker's end: the converted sound held in place of the one before, or
// nothing changed.
void FinishConversion(HWND hDlg, BOOL converted)
{
    ConvertJob* job = pConvertJob;
    pConvertJob = nullptr;
    if (!job) return;
    const bool stopped = job->stop;
    if (converted && !stopped) {
        DeleteSoundBuffer();
        HoldSound(job->block, job->bytes, job->size, job->size);
        delete job;
        EndDialog(hDlg, IDOK);
        return;
    }
    if (converted) {
        GlobalUnlock(job->block);
        GlobalFree(job->block);
    }
    const std::string problem = job->sentence ? job->problem : Sentence(job->problem);
    delete job;
    if (stopped) {
        EndDialog(hDlg, IDCANCEL);
        return;
    }
    SendDlgItemMessage(hDlg, IDC_CONVERT_PROGRESS, PBM_SETPOS, 0, 0);
    SetDlgItemText(hDlg, IDC_CONVERT_STATUS, problem.c_str());
    MessageBeep(0);
    EnableChoices(hDlg, TRUE);
    SetFocus(GetDlgItem(hDlg, IDCANCEL));
}

void InitConvertBox(HWND hDlg)
{
    SetDlgItemText(hDlg, IDC_CONVERT_FORMAT, DescribeFormat(convertFacts).c_str());
    SetDlgItemText(hDlg, IDC_CONVERT_RATE,
                   (std::to_string(convertFacts.sampleRate.value_or(0)) + " Hz").c_str());
    SetDlgItemText(hDlg, IDC_CONVERT_CHANNELS, Describe(convertFacts.channels.value_or(0)).c_str());
    SetDlgItemText(hDlg, IDC_CONVERT_DURATION, DescribeDuration(convertFacts.duration).c_str());
    EnableChoices(hDlg, TRUE);
    ShowOutcome(hDlg);
    SetFocus(GetDlgItem(hDlg, IDOK));
}

}  // namespace

BOOL CONVERTBOXPROC(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: InitConvertBox(hDlg); return FALSE;  // the focus is on Convert
    case WM_CONVERTPROGRESS: ShowProgress(hDlg, wParam, lParam); return TRUE;
    case WM_CONVERTDONE: FinishConversion(hDlg, static_cast<BOOL>(lParam)); return TRUE;
    case WM_COMMAND:
        switch (wParam) {
        case IDOK:
            if (!pConvertJob) StartConversion(hDlg);
            return TRUE;
        case IDCANCEL:
            // A conversion under way ends the box once the worker has stopped.
            if (!pConvertJob) {
                EndDialog(hDlg, IDCANCEL);
            } else if (!pConvertJob->stop) {
                pConvertJob->stop = true;
                SetDlgItemText(hDlg, IDC_CONVERT_STATUS, "Stopping...");
            }
            return TRUE;
        // A click still on its way when a conversion starts changes nothing.
        case IDC_CONVERT_MONO:
            if (!pConvertJob) ShowOutcome(hDlg);
            return TRUE;
        case IDC_CONVERT_LOUDNESS: {
            if (pConvertJob) return TRUE;
            const bool on = IsDlgButtonChecked(hDlg, IDC_CONVERT_LOUDNESS) == BST_CHECKED;
            EnableWindow(GetDlgItem(hDlg, IDC_CONVERT_LEVEL), on);
            if (on) SetFocus(GetDlgItem(hDlg, IDC_CONVERT_LEVEL));
            return TRUE;
        }
        default: return FALSE;
        }
    default: return FALSE;
    }
}

BOOL HandleConvertBox(HWND hwnd, const FileFacts& facts)
{
    (void)hwnd;
    convertFacts = facts;
    FARPROC proc = MakeProcInstance(CONVERTBOXPROC, hInst);
    const int result = DialogBox(hInst, "ConvertBox", hWndMain, proc);
    FreeProcInstance(proc);
    if (result == -1) MessageBox(0, "Couldn't create the Convert Recording dialog box!", nullptr, MB_OK);
    return result == IDOK ? TRUE : FALSE;
}
