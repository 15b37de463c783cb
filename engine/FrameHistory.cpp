/*
 * Turns the energy sums gathered by add into frame levels in dB; close divides by the whole hop,
 * so call it only once full() holds.
 */
#include "engine/FrameHistory.h"

#include <cmath>

namespace tamsel
{

void FrameHistory::reset() noexcept
{
    hf.fill (Tuning::startDb);
    all.fill (Tuning::startDb);
    wide.fill (Tuning::startDb);
    accHf = accAll = accWide = 0.0;
    fill = 0;
    frameCount = 0;
}

long long FrameHistory::close (const Timing& timing) noexcept
{
    const long long frame = frameCount;
    hf[frame] = levelDb (accHf, timing.hop);
    all[frame] = levelDb (accAll, timing.hop);
    wide[frame] = levelDb (accWide, timing.hop);
    accHf = accAll = accWide = 0.0;
    fill = 0;
    frameCount = frame + 1;
    return frame;
}

float FrameHistory::levelDb (double sum, int hop) noexcept
{
    // Without the floor, a silent frame would give log10(0), minus infinity, and be stored as -200
    // dB instead of -140.
    const float db = 10.0f * std::log10 (static_cast<float> (sum / hop) + Tuning::energyFloor);
    return std::isfinite (db) ? db : Tuning::unmeasuredDb;
}

} // namespace tamsel
