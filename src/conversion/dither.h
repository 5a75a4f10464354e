// TPDF dither to 16 bits, shared by the write and the limiter's rehearsals: a
// rehearsal that reaches its loudness is measured on the very samples written.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

// Fixed-seed generator for the dither: the same input always gives the same bytes.
class Dither {
public:
    // Triangular noise of one step's width either side, in steps.
    float next()
    {
        const uint64_t r = step();
        const float a = static_cast<float>(r >> 40) * (1.0f / 16777216.0f);
        const float b = static_cast<float>((r >> 16) & 0xFFFFFF) * (1.0f / 16777216.0f);
        return a - b;
    }

    // count samples dithered to 16 bits; false where one is not a number (its
    // samples overflowed on the way).
    bool quantize(const float* in, size_t count, int16_t* out)
    {
        for (size_t i = 0; i < count; ++i) {
            const float v = std::nearbyint(in[i] * 32768.0f + next());
            if (std::isnan(v)) return false;
            out[i] = static_cast<int16_t>(v > 32767.0f ? 32767.0f : v < -32768.0f ? -32768.0f : v);
        }
        return true;
    }

private:
    uint64_t step()
    {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545F4914F6CDD1DULL;
    }
    uint64_t state_ = 0x9E3779B97F4A7C15ULL;
};
