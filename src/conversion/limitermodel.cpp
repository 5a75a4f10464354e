// The limiter's own rules (conversion/limiter.cpp) a cell at a time: a cell needs
// the gain that brings its true peak to the ceiling, takes the least needed
// over its look-ahead, and recovers towards 1 with the release.  Its energy
// after the limiter is its energy times that gain squared.  Loudness then gates
// 400 ms blocks every 100 ms: those over -70 LUFS, then those within 10 LU of
// their mean.
#include "conversion/limitermodel.h"

#include <algorithm>
#include <cmath>

namespace {

// As the limiter has them.
constexpr double LOOKAHEAD_SECONDS = 0.003;
constexpr double RELEASE_SECONDS = 0.05;

double Lufs(double energy) { return energy > 0 ? -0.691 + 10 * std::log10(energy) : -HUGE_VAL; }

// Pairs of cells as one: the larger peak, the mean energy (a last one alone
// stands for its pair).
void Halve(std::vector<float>& cells, bool peaks)
{
    const size_t pairs = cells.size() / 2;
    for (size_t i = 0; i < pairs; ++i)
        cells[i] = peaks ? std::max(cells[2 * i], cells[2 * i + 1]) : (cells[2 * i] + cells[2 * i + 1]) / 2;
    if (cells.size() % 2 != 0) cells[pairs] = cells.back();
    cells.resize((cells.size() + 1) / 2);
}

}  // namespace

LimiterModel::LimiterModel(int rate)
    : rate_(rate),
      cellFrames_(std::max<size_t>(static_cast<size_t>(rate) * CELL_MS / 1000, 1)),
      blockStep_(static_cast<size_t>(rate + 5) / 10)
{
    energy_.reserve(MOST_CELLS);
    peak_.reserve(MOST_CELLS);
}

void LimiterModel::addEnergy(double energy)
{
    const size_t cell = energyTaken_++ / energyCells_;
    if (cell == energy_.size()) {
        if (cell == MOST_CELLS) {
            Halve(energy_, false);
            energyCells_ *= 2;
        }
        energy_.push_back(0.0f);
    }
    energy_.back() += static_cast<float>(energy / static_cast<double>(energyCells_));
}

void LimiterModel::addPeaks(int64_t at, const float* peaks, size_t count)
{
    while (count > 0) {
        const size_t frames = cellFrames_ * peakCells_;
        const size_t cell = static_cast<size_t>(at) / frames;
        if (cell >= MOST_CELLS) {
            Halve(peak_, true);
            peakCells_ *= 2;
            continue;
        }
        if (cell >= peak_.size()) peak_.resize(cell + 1, 0.0f);
        const size_t n = std::min(count, frames - static_cast<size_t>(at) % frames);
        float most = peak_[cell];
        for (size_t f = 0; f < n; ++f) most = std::max(most, peaks[f]);
        peak_[cell] = most;
        peaks += n;
        count -= n;
        at += static_cast<int64_t>(n);
    }
}

void LimiterModel::settle()
{
    while (energyCells_ < peakCells_) Halve(energy_, false), energyCells_ *= 2;
    while (peakCells_ < energyCells_) Halve(peak_, true), peakCells_ *= 2;
}

double LimiterModel::loudness(double gainDb, double ceiling) const
{
    const double gain = std::pow(10.0, gainDb / 20);
    const size_t cells = std::min(energy_.size(), peak_.size());
    const size_t frames = cellFrames_ * peakCells_;
    const size_t ahead = static_cast<size_t>(
        std::ceil(std::max(std::ceil(rate_ * LOOKAHEAD_SECONDS), 1.0) / static_cast<double>(frames)));
    const double recovery = std::exp(-static_cast<double>(frames) / (rate_ * RELEASE_SECONDS));
    // The energy of each 100 ms after the limiter.
    const size_t steps = cells * frames / blockStep_;
    std::vector<double> step(steps + 1, 0.0);
    double held = 1;
    for (size_t i = 0; i < cells; ++i) {
        double least = 1;
        for (size_t j = i; j < std::min(cells, i + ahead + 1); ++j) {
            const double peak = peak_[j] * gain;
            if (peak > ceiling) least = std::min(least, ceiling / peak);
        }
        held = std::min(least, 1 - (1 - held) * recovery);
        step[i * frames / blockStep_] += held * held * energy_[i];
    }
    // Blocks of four steps; the mean energy of a frame in each.
    const double perFrame =
        gain * gain * static_cast<double>(cellFrames_) / (4.0 * static_cast<double>(blockStep_));
    std::vector<double> blocks;
    for (size_t b = 0; b + 4 <= steps; ++b)
        blocks.push_back((step[b] + step[b + 1] + step[b + 2] + step[b + 3]) * perFrame);
    const double absolute = std::pow(10.0, (-70 + 0.691) / 10);
    double sum = 0;
    size_t count = 0;
    for (const double e : blocks)
        if (e >= absolute) sum += e, ++count;
    if (count == 0) return -HUGE_VAL;
    const double relative = sum / static_cast<double>(count) * 0.1;
    sum = 0;
    count = 0;
    for (const double e : blocks)
        if (e >= absolute && e >= relative) sum += e, ++count;
    return count > 0 ? Lufs(sum / static_cast<double>(count)) : -HUGE_VAL;
}
