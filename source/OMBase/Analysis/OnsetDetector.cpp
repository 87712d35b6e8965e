#include "OnsetDetector.h"

#include "AnalysisKernels.h"
#include "OmAudioFileReader.h"
#include "voPath.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{
constexpr uint32_t kFFTSize = 2048;
constexpr uint32_t kHalfFFT = kFFTSize / 2;
constexpr uint32_t kBins = kFFTSize / 2 + 1;
// The streaming buffer: one block of up to 32768 new frames behind the 2048 frames that the
// windows still need from the block before.
constexpr uint32_t kBlockFrames = 32768;
constexpr uint32_t kBufferFrames = kBlockFrames + kFFTSize;
// Samples are read in pieces of at most this many floats, so that a file claiming many
// channels cannot make the detector allocate more than this for its read buffer.
constexpr uint32_t kMaxReadFloats = 1u << 16;
// Smoothing of the envelope that a peak must reach, and the length of the running mean.
constexpr float kEnvelopeKeep = 0.9f;
constexpr float kMeanLength = 12.0f;
constexpr float kMinimumPeak = 1.0f;

// The envelope is held in whole numbers; values past the range of uint32 saturate, and NaN,
// which a float file of NaN samples can produce, counts as 0.
uint32_t TruncateToUInt32(float v)
{
    if (!(v > 0.0f))
        return 0;
    if (v >= 4294967296.0f)
        return 0xFFFFFFFFu;
    return uint32_t(v);
}
} // namespace

struct OnsetFFTContext
{
    uint32_t n = kFFTSize;
    uint32_t bins = kBins;
    float gain = 0.0f; // 1 / sum of the window
    kiss_fftr_cfg cfg = nullptr;
    std::vector<float> window;
    std::vector<float> time;
    std::vector<kiss_fft_cpx> spectrum;
    std::vector<float> current;
    std::vector<float> previous;

    OnsetFFTContext()
        : time(kFFTSize, 0.0f), spectrum(kBins, kiss_fft_cpx{0.0f, 0.0f}), current(kBins, 0.0f),
          previous(kBins, 0.0f)
    {
        cfg = kiss_fftr_alloc(int(kFFTSize), 0, nullptr, nullptr);
        OmAnalysisKernels::FillWindow(OmAnalysisKernels::kWindowHamming, kFFTSize, window);
        float sum = 0.0f;
        for (float w : window)
            sum += w;
        gain = 1.0f / sum;
    }
    ~OnsetFFTContext() { std::free(cfg); }
    OnsetFFTContext(const OnsetFFTContext&) = delete;
    OnsetFFTContext& operator=(const OnsetFFTContext&) = delete;

    // Power of the window that starts at `mono` (2048 mixed-down frames) into `power`.
    void WindowPower(const float* mono, std::vector<float>& power)
    {
        const float* w = window.data();
        float* t = time.data();
        for (uint32_t i = 0; i < n; ++i)
            t[i] = mono[i] * w[i];
        kiss_fftr(cfg, t, spectrum.data());
        OmAnalysisKernels::BinPower(reinterpret_cast<const float*>(spectrum.data()), bins, gain,
                                    power.data());
    }
};

namespace
{
// Reads up to `frames` frames and mixes them down to mono as the average of the channels.
// Mixing each frame once, as it arrives, gives every window the same samples as mixing
// inside each window would. Returns the frames read.
uint32_t ReadMono(OmAudioFileReader& reader, uint32_t channels, uint32_t frames, float* mono,
                  std::vector<float>& scratch)
{
    const uint32_t pieceFrames = uint32_t(scratch.size() / channels);
    const float scale = 1.0f / float(channels);
    uint32_t got = 0;
    while (got < frames)
    {
        const uint32_t want = std::min(pieceFrames, frames - got);
        const uint32_t read = reader.ReadPCMDataAsFloat32(want, scratch.data());
        const float* in = scratch.data();
        float* out = mono + got;
        if (channels < 2)
        {
            std::memcpy(out, in, sizeof(float) * read);
        }
        else if (channels == 2)
        {
            for (uint32_t j = 0; j < read; ++j, in += 2)
                out[j] = (in[0] + in[1]) * scale;
        }
        else
        {
            for (uint32_t j = 0; j < read; ++j, in += channels)
            {
                float sum = in[0];
                for (uint32_t c = 1; c < channels; ++c)
                    sum += in[c];
                out[j] = sum * scale;
            }
        }
        got += read;
        if (read < want)
            break;
    }
    return got;
}
} // namespace

OmOnsetDetector::OmOnsetDetector()
    : m_NumChannels(0), m_NumFrames(0), m_SampleRate(0), m_Hop(0), m_NumFluxValues(0), m_pContext(nullptr)
{
}

OmOnsetDetector::~OmOnsetDetector() = default;

void OmOnsetDetector::SetSource(const vo::Path& path)
{
    std::unique_ptr<OmAudioFileReader> reader;
    if (!path.IsEmpty())
        reader.reset(OmAudioFileReader::Create(path, nullptr));
    if (reader)
    {
        SetSource(*reader);
        return;
    }
    m_NumChannels = m_NumFrames = m_SampleRate = m_Hop = m_NumFluxValues = 0;
    m_Prominences.clear();
}

void OmOnsetDetector::SetSource(OmAudioFileReader& reader)
{
    m_NumChannels = m_NumFrames = m_SampleRate = m_Hop = m_NumFluxValues = 0;
    m_Prominences.clear();

    std::vector<float> flux;
    if (reader.ReadChunks(OmWavChunkFmt | OmWavChunkData))
        ComputeFlux(reader, flux);
    m_NumFluxValues = uint32_t(flux.size());
    if (flux.empty())
        return;

    std::vector<PeakProminence> records = MeasureProminence(flux, PickPeaks(flux), m_SampleRate, m_Hop);
    std::stable_sort(records.begin(), records.end(),
                     [](const PeakProminence& a, const PeakProminence& b)
                     { return a.prominence < b.prominence; });
    m_Prominences = std::move(records);
}

std::vector<float> OmOnsetDetector::FluxCurve(const vo::Path& path)
{
    if (path.IsEmpty())
        return {};
    std::unique_ptr<OmAudioFileReader> reader(OmAudioFileReader::Create(path, nullptr));
    return reader ? FluxCurve(*reader) : std::vector<float>();
}

std::vector<float> OmOnsetDetector::FluxCurve(OmAudioFileReader& reader)
{
    std::vector<float> flux;
    if (reader.ReadChunks(OmWavChunkFmt | OmWavChunkData))
    {
        OmOnsetDetector detector;
        detector.ComputeFlux(reader, flux);
    }
    return flux;
}

bool OmOnsetDetector::ComputeFlux(OmAudioFileReader& reader, std::vector<float>& flux)
{
    const WaveFormatExtensible& format = reader.GetFormat();
    m_NumChannels = format.dwChannelConfig & 0xFF;
    m_NumFrames = reader.GetNumFrames();
    m_SampleRate = format.nSamplesPerSec;
    m_Hop = m_SampleRate / 100;
    const uint32_t channels = m_NumChannels;
    const uint32_t frames = m_NumFrames;
    const uint32_t hop = m_Hop;

    // The reader interleaves nChannels samples per frame; a configuration word that names
    // another count would make the mix read past its buffer. A rate below 100 Hz has no hop,
    // and a hop longer than a block cannot be streamed.
    if (channels == 0 || channels != format.nChannels || hop == 0 || hop > kBlockFrames)
        return false;
    if (frames < hop + kFFTSize)
        return false;

    std::unique_ptr<OnsetFFTContext> context(new OnsetFFTContext());
    if (!context->cfg)
        return false;
    struct ContextGuard
    {
        OnsetFFTContext*& held;
        ~ContextGuard() { held = nullptr; }
    } guard{m_pContext};
    m_pContext = context.get();

    flux.reserve(frames / hop);
    std::vector<float> mono(kBufferFrames, 0.0f);
    std::vector<float> scratch(
        size_t(std::max<uint32_t>(1, std::min(kBufferFrames, kMaxReadFloats / channels))) * channels);
    const uint32_t blockSize = hop * (kBlockFrames / hop);
    const uint32_t end = frames - kHalfFFT;

    // The first window is centred on frame 0: 1024 frames of silence, then the file's start.
    reader.SeekToAudioFrame(0);
    if (ReadMono(reader, channels, kHalfFFT, mono.data() + kHalfFFT, scratch) == 0)
        return false;
    m_pContext->WindowPower(mono.data(), m_pContext->previous);

    // The file's first hop + 1024 frames go to the end of the buffer, so that the shift below
    // brings them in front of the first block, behind 1024 - hop frames of silence.
    reader.SeekToAudioFrame(0);
    if (ReadMono(reader, channels, hop + kHalfFFT, mono.data() + kBufferFrames - hop - kHalfFFT, scratch) ==
        0)
        return false;
    uint32_t consumed = hop + kHalfFFT;
    uint32_t shift = kBlockFrames;
    while (consumed < end)
    {
        std::memmove(mono.data(), mono.data() + shift, sizeof(float) * (kBufferFrames - shift));
        const uint32_t got = ReadMono(reader, channels, blockSize, mono.data() + kFFTSize, scratch);
        if (got == 0)
            break;
        for (uint32_t i = 0; i < got; i += hop)
        {
            m_pContext->WindowPower(mono.data() + i, m_pContext->current);
            flux.push_back(OmAnalysisKernels::PositiveFlux(m_pContext->current.data(),
                                                           m_pContext->previous.data(), m_pContext->bins));
            m_pContext->current.swap(m_pContext->previous);
        }
        consumed += got;
        shift = got;
    }
    return true;
}

std::vector<uint32_t> OmOnsetDetector::PickPeaks(const std::vector<float>& f)
{
    std::vector<uint32_t> peaks;
    const uint32_t count = uint32_t(f.size());
    if (count == 0)
        return peaks;

    std::vector<uint32_t> envelope(count);
    envelope[0] = TruncateToUInt32(f[0]);
    const float keep = kEnvelopeKeep;
    const float take = 1.0f - kEnvelopeKeep;
    for (uint32_t j = 1; j < count; ++j)
        envelope[j] = TruncateToUInt32(std::max(f[j], keep * float(envelope[j - 1]) + take * f[j]));

    // The running mean over a window from 9 values before to 2 after is kept by adding the
    // value entering and taking away the one leaving. Near the end the entering index stays
    // on the last value, which is then added once per step.
    float mean = (f[0] + (count > 1 ? f[1] : 0.0f)) / kMeanLength;
    for (uint32_t j = 0; j < count; ++j)
    {
        const uint32_t lo = j >= 9 ? j - 9 : 0;
        const uint32_t hi = std::min(j + 3, count);
        if (lo >= 1)
            mean -= f[lo - 1] / kMeanLength;
        mean += f[hi - 1] / kMeanLength;

        const float v = f[j];
        if (!(v >= kMinimumPeak) || !(v >= mean))
            continue;
        if (j > 0 && !(v >= float(envelope[j - 1])))
            continue;
        float highest = 0.0f;
        for (uint32_t k = lo; k < hi; ++k)
            highest = std::max(highest, f[k]);
        if (v == highest)
            peaks.push_back(j);
    }
    return peaks;
}

std::vector<OmOnsetDetector::PeakProminence>
OmOnsetDetector::MeasureProminence(const std::vector<float>& f, const std::vector<uint32_t>& peaks,
                                   uint32_t sampleRate, uint32_t hop)
{
    std::vector<PeakProminence> records;
    const uint32_t count = uint32_t(f.size());
    if (count == 0 || hop == 0)
        return records;
    // About one second of curve on either side.
    const uint32_t reach = uint32_t(std::ceil(float(sampleRate) / float(hop)));
    records.reserve(peaks.size());
    for (uint32_t p : peaks)
    {
        if (p >= count)
            continue;
        const float v = f[p];
        float leftMin = v;
        const uint32_t leftStop = p >= reach ? p - reach : 0;
        for (uint32_t k = p;; --k)
        {
            if (f[k] > v)
                break;
            leftMin = std::min(leftMin, f[k]);
            if (k == leftStop)
                break;
        }
        float rightMin = v;
        const uint32_t rightEnd = uint32_t(std::min<uint64_t>(count, uint64_t(p) + reach));
        for (uint32_t k = p; k < rightEnd; ++k)
        {
            if (f[k] > v)
                break;
            rightMin = std::min(rightMin, f[k]);
        }
        float base;
        if (leftMin == v)
            base = rightMin;
        else if (rightMin == v)
            base = leftMin;
        else
            base = std::max(leftMin, rightMin);
        records.push_back({v - base, double(p) * double(hop) / double(sampleRate)});
    }
    return records;
}

void OmOnsetDetector::GetMarkerTimes(std::vector<double>& times, float threshold)
{
    SelectMarkerTimes(m_Prominences, threshold, times);
}

void OmOnsetDetector::SelectMarkerTimes(const std::vector<PeakProminence>& sorted, float threshold,
                                        std::vector<double>& times)
{
    times.clear();
    if (threshold == 0.0f || sorted.empty())
        return;
    const float lo = sorted.front().prominence;
    const float hi = sorted.back().prominence;
    const float limit = (hi - lo) * (1.0f - threshold);
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it)
    {
        if (limit > it->prominence - lo)
            break;
        times.push_back(it->time);
    }
    std::stable_sort(times.begin(), times.end());
}
