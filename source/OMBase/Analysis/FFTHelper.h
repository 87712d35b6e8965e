#pragma once

#include "OMBaseExport.h"

#include "CStdStr.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace OM
{
namespace Vorle
{
class IProgress;
}
} // namespace OM

class OmAudioFileReader;

// Peak-hold magnitude spectrum of a whole audio file. The file is cut into blocks of N frames;
// each block is mixed down to mono, windowed and transformed, and every frequency bin keeps the
// largest power seen in any block. The result is in decibels with the loudest bin at 0 dB.
class OMBASE_EXPORT FFTHelper
{
public:
    // A fixed underlying type makes every int a valid value: the ones outside the list give
    // an all-zero window.
    enum WindowFunction : int
    {
        Triangular = 0,
        Hamming = 1,
        Hann = 2,
    };

    // N is the block size in frames; the transform needs it even and at least 2. A helper
    // built with another size keeps its window but analyses nothing (GetSpectrum gives false).
    // A window value outside the enumeration gives an all-zero window.
    FFTHelper(unsigned N, WindowFunction window);
    ~FFTHelper();

    FFTHelper(const FFTHelper&) = delete;
    FFTHelper& operator=(const FFTHelper&) = delete;

    // Analyses the file at `path` (read through OmAudioFileReader). `spectrum` is resized to
    // N/2 bins; values already in it take part in the maxima. On success each bin holds
    // 10 log10(power / N) shifted and scaled so that the loudest bin is 0 dB while -96.3 dB
    // stays in place; when no bin rises above -96.3 dB (a silent or very quiet file) the levels
    // are left as they are, and silence gives -infinity in every bin. `sampleRate` receives
    // the file's rate as soon as the format is known.
    // False when the file cannot be opened as audio, lacks its "fmt " or "data" chunk, or
    // `progress` reports a cancellation; a cancelled run leaves the maxima gathered so far in
    // `spectrum`, in linear power (not yet in decibels).
    bool GetSpectrum(const CString& path, std::vector<float>& spectrum, unsigned& sampleRate,
                     OM::Vorle::IProgress* progress);
    // The same analysis of a reader opened by one of the OmAudioFileReader factories, whose
    // chunks have not been read yet: it reads the "fmt " and "data" chunks and then streams the
    // audio from the first frame. The reader stays the caller's; the path overload is this one
    // on the reader that OmAudioFileReader::Create opens.
    bool GetSpectrum(OmAudioFileReader& reader, std::vector<float>& spectrum, unsigned& sampleRate,
                     OM::Vorle::IProgress* progress);

    // Frequency in hertz of the highest bin whose level is above `threshold`:
    // (k * sampleRate) / (2 * spectrum size), the product taken as an unsigned 32-bit integer.
    // 0 when no bin is above the threshold.
    static float FindMaximumFrequency(const std::vector<float>& spectrum, unsigned sampleRate,
                                      double threshold);

    unsigned GetSize() const { return m_N; } // the transform size in samples
    // The window's coefficients, one per sample of a transform block.
    const std::vector<float>& GetWindow() const { return m_Window; }

private:
    struct Transform;

    unsigned m_N;
    std::vector<float> m_Window;
    std::unique_ptr<Transform> m_pTransform; // null when N cannot be transformed
};
