#pragma once

// Numeric loops shared by the spectrum and the onset analyses. The loops that have a vector
// form keep a plain scalar twin: the tests hold the two against each other, bit for bit where
// both add in the same order.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace OmAnalysisKernels
{
// Window shapes, numbered as FFTHelper::WindowFunction numbers them.
enum WindowShape : int
{
    kWindowTriangular = 0,
    kWindowHamming = 1,
    kWindowHann = 2,
};

// Fills `window` with n values of the shape; any other shape gives n zeros. All arithmetic is
// single precision.
void FillWindow(int shape, uint32_t n, std::vector<float>& window);

// The rotation factors (wr, wi) the power spectrum applies to bins 1 ... n/2 - 1, produced by
// the single-precision recurrence that starts from the angle pi / n. Index i - 1 holds bin i.
void RotationTable(uint32_t n, std::vector<float>& wr, std::vector<float>& wi);

// Power spectrum of one transformed block. `bins` holds n complex values (re, im pairs), of
// which the real transform filled the first n/2 + 1. Writes power[0 ... n - 1], advancing the
// rotation as it goes. This is the reference form of the calculation.
void PowerSpectrumScalar(const float* bins, uint32_t n, float* power);

// The same power for bins 0 ... n/2 - 1 folded into a peak hold: peak[k] = max(peak[k], P[k]).
// It reads the rotation from the table of RotationTable and relies on bins n/2 + 1 ... n - 1
// being zero, as a real transform leaves them. The vector form gives the same bits as the
// scalar one.
void PeakHoldPower(const float* bins, const float* wr, const float* wi, uint32_t n, float* peak);
void PeakHoldPowerScalar(const float* bins, const float* wr, const float* wi, uint32_t n, float* peak);

// Power of `count` complex bins scaled by `gain`: power[k] = (re^2 + im^2) * gain.
void BinPower(const float* bins, uint32_t count, float gain, float* power);
void BinPowerScalar(const float* bins, uint32_t count, float gain, float* power);

// Spectral flux: the sum over `count` bins of (d + |d|) / 2 with d = current - previous, so
// only rises count. The vector form adds in four lanes, so its sum may differ from the scalar
// one in the last bits.
float PositiveFlux(const float* current, const float* previous, uint32_t count);
float PositiveFluxScalar(const float* current, const float* previous, uint32_t count);
} // namespace OmAnalysisKernels
