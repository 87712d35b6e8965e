#include "FFTHelper.h"

#include "AnalysisKernels.h"
#include "IProgress.h"
#include "OmAudioFileReader.h"
#include "voPath.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace
{
// Samples are read in pieces of at most this many floats, so that a file claiming a great
// many channels cannot make the helper allocate more than this for its read buffer.
constexpr uint32_t kMaxReadFloats = 1u << 16;

// The level the decibel spectrum is normalised around: -96.3 dB stays where it is.
constexpr float kFloorDb = 96.3f;

int32_t ProgressValue(uint64_t v)
{
    return v > uint64_t(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                             : int32_t(v);
}

// Reads the next block of up to `n` frames, mixes each frame down to mono and windows it into
// `time`. The mono mix adds every channel scaled by 1/sqrt(K), so that K identical channels mix
// to sqrt(K) times one of them. Returns the frames read; `time` past them is left as it was.
uint32_t ReadWindowedBlock(OmAudioFileReader& reader, uint32_t channels, const float* window, uint32_t n,
                           std::vector<float>& scratch, float* time)
{
    const uint32_t pieceFrames = uint32_t(scratch.size() / channels);
    const float scale = 1.0f / std::sqrt(float(channels));
    uint32_t got = 0;
    while (got < n)
    {
        const uint32_t want = std::min(pieceFrames, n - got);
        const uint32_t read = reader.ReadPCMDataAsFloat32(want, scratch.data());
        const float* in = scratch.data();
        float* out = time + got;
        if (channels == 1)
        {
            for (uint32_t j = 0; j < read; ++j)
                out[j] = window[got + j] * in[j];
        }
        else
        {
            for (uint32_t j = 0; j < read; ++j, in += channels)
            {
                float sum = in[0] * scale;
                for (uint32_t c = 1; c < channels; ++c)
                    sum += in[c] * scale;
                out[j] = window[got + j] * sum;
            }
        }
        got += read;
        if (read < want)
            break;
    }
    return got;
}

// Turns the peak-hold powers of blocks of `n` frames into decibels, the loudest bin at 0 dB.
void ToNormalisedDecibels(std::vector<float>& spectrum, uint32_t n)
{
    const float fn = float(n);
    float loudest = -kFloorDb;
    for (float& v : spectrum)
    {
        v = 10.0f * std::log10(v / fn);
        loudest = std::max(loudest, v);
    }
    // Normalising divides by the loudest level's distance above -96.3 dB. When no bin rises
    // above that level the distance is zero, so the levels are kept as they are: a very quiet
    // file keeps its true low levels and silence stays at -infinity.
    if (loudest > -kFloorDb)
    {
        const float gain = kFloorDb / (loudest + kFloorDb);
        for (float& v : spectrum)
            v = (v + kFloorDb) * gain - kFloorDb;
    }
}
} // namespace

struct FFTHelper::Transform
{
    kiss_fftr_cfg cfg = nullptr;
    std::vector<float> time;
    // N complex values; the real transform fills the first N/2 + 1 and the rest stay zero,
    // which the power calculation relies on.
    std::vector<kiss_fft_cpx> freq;
    std::vector<float> wr, wi; // the rotation for bins 1 ... N/2 - 1

    ~Transform() { std::free(cfg); }

    // Transforms the block whose first `got` of N values are in `time` (the rest become zeros,
    // not windowed) and folds its power into the N/2 bins of `spectrum` as maxima.
    void HoldBlockPower(uint32_t got, float* spectrum)
    {
        const uint32_t n = uint32_t(time.size());
        std::fill(time.begin() + got, time.end(), 0.0f);
        kiss_fftr(cfg, time.data(), freq.data());
        OmAnalysisKernels::PeakHoldPower(reinterpret_cast<const float*>(freq.data()), wr.data(), wi.data(), n,
                                         spectrum);
    }
};

FFTHelper::FFTHelper(unsigned N, WindowFunction window) : m_N(N)
{
    OmAnalysisKernels::FillWindow(int(window), N, m_Window);
    if (N < 2 || (N & 1))
        return;
    std::unique_ptr<Transform> t(new Transform());
    t->cfg = kiss_fftr_alloc(int(N), 0, nullptr, nullptr);
    if (!t->cfg)
        return;
    t->time.assign(N, 0.0f);
    t->freq.assign(N, kiss_fft_cpx{0.0f, 0.0f});
    OmAnalysisKernels::RotationTable(N, t->wr, t->wi);
    m_pTransform = std::move(t);
}

FFTHelper::~FFTHelper() = default;

bool FFTHelper::GetSpectrum(const CString& path, std::vector<float>& spectrum, unsigned& sampleRate,
                            OM::Vorle::IProgress* progress)
{
    if (!m_pTransform)
        return false;
    std::unique_ptr<OmAudioFileReader> reader(OmAudioFileReader::Create(vo::Path(path), nullptr));
    return reader && GetSpectrum(*reader, spectrum, sampleRate, progress);
}

bool FFTHelper::GetSpectrum(OmAudioFileReader& reader, std::vector<float>& spectrum, unsigned& sampleRate,
                            OM::Vorle::IProgress* progress)
{
    if (!m_pTransform || !reader.ReadChunks(OmWavChunkFmt | OmWavChunkData))
        return false;
    reader.SeekToAudioFrame(0);
    const uint32_t frames = reader.GetNumFrames();
    const WaveFormatExtensible& format = reader.GetFormat();
    const uint32_t channels = format.nChannels;
    sampleRate = format.nSamplesPerSec;
    if (channels == 0)
        return false;

    Transform& t = *m_pTransform;
    const uint32_t n = m_N;
    const uint32_t half = n / 2;
    spectrum.resize(half, 0.0f);
    const uint32_t pieceFrames = std::max<uint32_t>(1, std::min<uint32_t>(n, kMaxReadFloats / channels));
    std::vector<float> scratch(size_t(pieceFrames) * channels);

    if (progress)
        progress->SetRange(0, ProgressValue(frames));

    // The block counter advances by half a block while each block consumes a whole one, so
    // the loop goes on past the end of the data. Those blocks are all zeros: their power is 0
    // in every bin, so the first one is folded in as max(bin, 0) and the rest change nothing.
    uint64_t counter = 0;
    bool dataEnded = false;
    bool zeroBlockHeld = false;
    do
    {
        const uint32_t got =
            dataEnded ? 0 : ReadWindowedBlock(reader, channels, m_Window.data(), n, scratch, t.time.data());
        if (got == 0)
            dataEnded = true;
        if (!dataEnded)
        {
            t.HoldBlockPower(got, spectrum.data());
        }
        else if (!zeroBlockHeld)
        {
            for (float& v : spectrum)
                v = v < 0.0f ? 0.0f : v;
            zeroBlockHeld = true;
        }

        counter += half;
        if (progress)
        {
            progress->SetPosition(ProgressValue(counter));
            if (progress->IsCancelled())
                return false;
        }
    } while (counter <= frames);

    ToNormalisedDecibels(spectrum, n);
    return true;
}

float FFTHelper::FindMaximumFrequency(const std::vector<float>& spectrum, unsigned sampleRate,
                                      double threshold)
{
    for (size_t k = spectrum.size(); k-- > 0;)
    {
        if (double(spectrum[k]) > threshold)
            return float(uint32_t(k) * uint32_t(sampleRate)) / float(2 * spectrum.size());
    }
    return 0.0f;
}
