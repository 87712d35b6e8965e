#pragma once

#include "OMBaseExport.h"

#include <cstdint>
#include <vector>

namespace vo
{
class Path;
}

class OmAudioFileReader;
struct OnsetFFTContext;

// Finds the onsets (attacks) of an audio file. SetSource computes a spectral-flux curve with a
// hop of 10 ms over 2048-frame Hamming windows, picks the local peaks of that curve and
// measures how far each peak stands out; GetMarkerTimes then returns the times of the more
// prominent peaks, as often as the caller likes with different thresholds.
class OMBASE_EXPORT OmOnsetDetector
{
public:
    // A peak of the flux curve: how far it rises above its surroundings, and when it occurs.
    struct PeakProminence
    {
        float prominence; // the rise above the surrounding flux
        double time;      // seconds
    };

    OmOnsetDetector();
    virtual ~OmOnsetDetector();

    OmOnsetDetector(const OmOnsetDetector&) = delete;
    OmOnsetDetector& operator=(const OmOnsetDetector&) = delete;

    // Analyses the file, replacing the previous analysis. A file that cannot be read, lacks
    // "fmt " or "data", or is not longer than one hop plus 2048 frames gives an empty analysis.
    void SetSource(const vo::Path& path);
    // The same analysis of a reader opened by one of the OmAudioFileReader factories, whose
    // chunks have not been read yet: it reads the "fmt " and "data" chunks and then streams the
    // audio from the first frame. The reader stays the caller's; the path overload is this one
    // on the reader that OmAudioFileReader::Create opens.
    void SetSource(OmAudioFileReader& reader);

    // Clears `times`, then fills it, in ascending order, with the times of the peaks whose
    // prominence lies in the top `threshold` fraction of the range between the least and the
    // most prominent peak: 1 returns every peak, 0.25 the top quarter, 0 nothing.
    void GetMarkerTimes(std::vector<double>& times, float threshold);

    uint32_t GetNumChannels() const { return m_NumChannels; }     // of the analysed file
    uint32_t GetNumFrames() const { return m_NumFrames; }         // of the analysed file
    uint32_t GetSampleRate() const { return m_SampleRate; }       // of the analysed file, in hertz
    uint32_t GetHop() const { return m_Hop; }                     // frames between flux values
    uint32_t GetNumFluxValues() const { return m_NumFluxValues; } // length of the flux curve
    // The peaks of the last analysis, by ascending prominence.
    const std::vector<PeakProminence>& GetProminences() const { return m_Prominences; }

    // The steps of the analysis, open to the tests: the peaks of a flux curve, and the
    // prominence records of those peaks (unsorted) for a given sample rate and hop.
    static std::vector<uint32_t> PickPeaks(const std::vector<float>& flux);
    // The prominence and time of each of `peaks` (indexes into `flux`), unsorted.
    static std::vector<PeakProminence> MeasureProminence(const std::vector<float>& flux,
                                                         const std::vector<uint32_t>& peaks,
                                                         uint32_t sampleRate, uint32_t hop);
    // The flux curve SetSource computes for a file (empty when it gives none).
    static std::vector<float> FluxCurve(const vo::Path& path);
    // The flux curve of a reader as SetSource takes it.
    static std::vector<float> FluxCurve(OmAudioFileReader& reader);
    // The selection GetMarkerTimes makes from records sorted by ascending prominence.
    static void SelectMarkerTimes(const std::vector<PeakProminence>& sorted, float threshold,
                                  std::vector<double>& times);

private:
    bool ComputeFlux(OmAudioFileReader& reader, std::vector<float>& flux);

    uint32_t m_NumChannels;
    uint32_t m_NumFrames;
    uint32_t m_SampleRate;
    uint32_t m_Hop;
    uint32_t m_NumFluxValues;
    OnsetFFTContext* m_pContext; // present only while SetSource runs
    std::vector<PeakProminence> m_Prominences;
};
