/*
 * Runs the library's spectrum and onset analyses on an audio file and prints or returns their
 * results. Each analysis first calls CheckAnalysable to reject an unusable file with a specific
 * reason. It then opens a fresh reader at the first frame, because the checking reader is
 * discarded. Cancellation through the global interrupt flag is checked after the analysis, so
 * Ctrl-C is reported as a cancel rather than a failure. Optional outputs follow: an SVG plot built
 * from the spectrum or from a per-column waveform envelope, and for onsets a WAV copy with one
 * labelled cue per onset, written to a temporary path and committed only when every write
 * succeeds.
 */
#include "Analyse.h"

#include "FileKind.h"
#include "Svg.h"
#include "ToolSupport.h"

#include "FFTHelper.h"
#include "IProgress.h"
#include "OmAudioFileReader.h"
#include "OmWavFile.h"
#include "OnsetDetector.h"
#include "voPath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace omtool
{
namespace
{
// A progress bar on standard error when it is a terminal; Ctrl-C cancels through IsCancelled
// whether or not the bar is drawn.
class TerminalProgress final : public OM::Vorle::IProgress
{
public:
    // The bar is drawn only when not quiet and standard error is a terminal. Otherwise SetPosition
    // returns at once, so redirected output gets no escape codes.
    explicit TerminalProgress(bool quiet) : m_draw(!quiet && StderrIsTerminal()) {}
    ~TerminalProgress()
    {
        // Clears the bar's line (a carriage return, then erase to end of line) only if something
        // was actually drawn.
        if (m_drawn)
            std::fputs("\r\033[K", stderr);
    }
    void Reserved() override {}
    void SetRange(int32_t low, int32_t high) override
    {
        m_low = low;
        m_high = high;
    }
    void SetPosition(int32_t position) override
    {
        // An empty or inverted range would divide by zero or give negative percentages, so nothing
        // is drawn.
        if (!m_draw || m_high <= m_low)
            return;
        // For example, a range of 0 to 200 at position 50 gives 25 percent.
        const int percent = int(100.0 * (position - m_low) / double(m_high - m_low));
        // The bar is redrawn only when the whole-number percent changes, which keeps writes to
        // standard error few.
        if (percent == m_percent)
            return;
        m_percent = percent;
        // The bar is 40 characters wide, so 25 percent gives 10 '#' and 30 spaces. The clamp keeps
        // positions outside the range from producing a negative string length.
        const int filled = std::clamp(percent, 0, 100) * 40 / 100;
        std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(filled, '#').c_str(),
                     std::string(40 - filled, ' ').c_str(), std::clamp(percent, 0, 100));
        std::fflush(stderr);
        m_drawn = true;
    }
    // Cancellation reads the global flag even when the bar is not drawn.
    bool IsCancelled() override { return g_interrupted.load(); }

private:
    bool m_draw;
    bool m_drawn = false;
    int32_t m_low = 0, m_high = 0;
    // Starts at -1 so that the first in-range position always draws.
    int m_percent = -1;
};

// A reader of the audio file at its first frame, its chunks not yet read, picked by the file's
// first bytes whatever its name; null when the file cannot be opened as WAV or CAF.
std::unique_ptr<OmAudioFileReader> OpenAudio(const std::string& file)
{
    return OmAudioFileReader::CreateForContent(vo::Path(file.c_str()), nullptr);
}

// Checks that the file holds audio the analyses can read, with the reason when it does not.
void CheckAnalysable(const std::string& file)
{
    // A MIDI file is refused first, with its own message, before any audio reader is tried.
    const FileKind kind = DetectFileKind(file);
    if (kind == FileKind::Midi)
        throw Failure(file, "a MIDI file holds no audio to analyse");
    const std::unique_ptr<OmAudioFileReader> reader = OpenAudio(file);
    // For CAF the kind is already known, so any failure to open or read chunks is reported as
    // malformed. Zero channels or a zero sample rate are rejected here too.
    if (kind == FileKind::Caf)
    {
        if (!reader || !reader->ReadChunks(OmWavChunkFmt | OmWavChunkData))
            throw Failure(file, "malformed or truncated: no usable \"desc\" and \"data\" chunks");
        const WaveFormatExtensible& format = reader->GetFormat();
        if (format.nChannels == 0 || format.nSamplesPerSec == 0)
            throw Failure(file, "malformed: no channels or no sample rate");
        return;
    }
    // For other kinds, a missing reader means the file is not audio at all, while a reader without
    // usable chunks means a malformed WAV.
    if (!reader)
        throw Failure(file, "cannot be opened as audio");
    if (!reader->ReadChunks(OmWavChunkFmt | OmWavChunkData))
        throw Failure(file, "malformed: no usable \"fmt \" and \"data\" chunks");
}

// Only the exact lowercase names "hann" and "hamming" match; any other name falls back to the
// triangular window.
FFTHelper::WindowFunction WindowByName(const std::string& name)
{
    if (name == "hann")
        return FFTHelper::Hann;
    if (name == "hamming")
        return FFTHelper::Hamming;
    return FFTHelper::Triangular;
}

// Only '/' counts as a separator: "a/b/c.wav" gives "c.wav", and a path without one is returned
// whole.
std::string BaseName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
} // namespace

double AnalyseSpectrum(const SpectrumOptions& options, bool quiet)
{
    // Throws with a reason before any FFT work is done. The reader it used is dropped, so a new
    // one is opened below.
    CheckAnalysable(options.file);
    FFTHelper fft(options.fft, WindowByName(options.window));
    std::vector<float> spectrum;
    unsigned rate = 0;
    TerminalProgress progress(quiet);
    const std::unique_ptr<OmAudioFileReader> reader = OpenAudio(options.file);
    // A null reader counts as not done.
    const bool done = reader && fft.GetSpectrum(*reader, spectrum, rate, &progress);
    // Checked before the failure test, so an interrupted analysis reports a cancel rather than
    // "cannot be analysed".
    if (g_interrupted.load())
        ThrowCancelled(options.file);
    if (!done)
        throw Failure(options.file, "cannot be analysed");
    // The threshold is in dB, as the printed summary shows (default -60).
    const double highest = FFTHelper::FindMaximumFrequency(spectrum, rate, options.threshold);
    if (!options.svg.empty())
    {
        SpectrumPlot plot;
        plot.title = "Spectrum of " + BaseName(options.file) + " (FFT " + std::to_string(options.fft) + ", " +
                     options.window + ")";
        plot.levels = spectrum;
        plot.sampleRate = rate;
        plot.threshold = options.threshold;
        plot.highestFrequency = highest;
        WriteTextOutput(options.svg, SpectrumSvg(plot), {options.file});
    }
    return highest;
}

int RunSpectrum(const SpectrumOptions& options)
{
    // Not quiet, so the progress bar may draw.
    const double highest = AnalyseSpectrum(options, false);
    std::printf("highest significant frequency: %s Hz (above %s dB, FFT %u, %s window)\n",
                Fixed(highest, 1).c_str(), Fixed(options.threshold, 1).c_str(), options.fft,
                options.window.c_str());
    if (!options.svg.empty())
        std::printf("spectrum plot: %s\n", options.svg.c_str());
    return kExitOk;
}

namespace
{
// Per-column minimum and maximum of every channel, for the waveform picture.
void Envelope(const std::string& file, EnvelopePlot& plot, size_t columns)
{
    const std::unique_ptr<OmAudioFileReader> reader = OpenAudio(file);
    if (!reader || !reader->ReadChunks(OmWavChunkFmt | OmWavChunkData))
        throw Failure(file, "cannot be read as audio");
    // At least one channel is assumed, so the block size and sample indexing never divide by zero.
    const uint32_t channels = std::max<uint32_t>(1, reader->GetFormat().nChannels);
    const uint64_t frames = reader->GetNumFrames();
    plot.duration = reader->GetDuration();
    // Every column starts at zero, so each minimum stays at most 0 and each maximum at least 0.
    // Silent or unread columns are drawn flat.
    plot.minima.assign(columns, 0.0f);
    plot.maxima.assign(columns, 0.0f);
    // Empty audio leaves all-zero columns and avoids the division by frames below.
    if (frames == 0)
        return;
    reader->SeekToAudioFrame(0);
    // Sizes the buffer to about 65536 samples in all: stereo reads 32768 frames at a time, mono
    // 65536.
    const uint32_t block = std::max<uint32_t>(1, 65536 / channels);
    std::vector<float> buffer(size_t(block) * channels);
    uint64_t at = 0;
    while (at < frames)
    {
        if (g_interrupted.load())
            ThrowCancelled(file);
        const uint32_t got = reader->ReadPCMDataAsFloat32(block, buffer.data());
        // A short file ends the loop early instead of waiting for the declared frame count.
        if (got == 0)
            break;
        for (uint32_t i = 0; i < got; ++i)
        {
            // Maps each frame proportionally to a column. With 810 columns and 288000 frames,
            // frame 144000 lands in column 405.
            const size_t column = size_t((at + i) * columns / frames);
            for (uint32_t c = 0; c < channels; ++c)
            {
                const float v = buffer[size_t(i) * channels + c];
                // NaN and infinite samples are skipped so that they cannot stretch the envelope.
                if (!std::isfinite(v))
                    continue;
                plot.minima[column] = std::min(plot.minima[column], v);
                plot.maxima[column] = std::max(plot.maxima[column], v);
            }
        }
        at += got;
    }
}

// A copy of the WAV file with one labelled cue point per onset, written through the chunk model.
void WriteMarkedCopy(const std::string& file, const std::string& out, const std::vector<double>& onsets)
{
    // Only WAV is accepted, since the chunk model writes WAV.
    if (DetectFileKind(file) != FileKind::Wav)
        throw Failure(file, "markers can only be added to a WAV file");
    OmWavFile wav;
    if (!wav.Open(vo::Path(file.c_str()), false))
        throw Failure(file, "malformed: no usable \"fmt \" and \"data\" chunks");
    const WaveFormatExtensible format = wav.GetFmtChunk().GetFormat();
    // Frames are the data size divided by the block size. A zero block size gives 0 frames.
    const uint32_t frames = format.nBlockAlign ? wav.GetDataChunk().GetChunkSize() / format.nBlockAlign : 0;
    int n = 0;
    for (double t : onsets)
    {
        // Converts seconds to a rounded frame, clamped to the last frame. For example, 3.25 s at
        // 48000 Hz gives frame 156000, and with no frames every cue goes to frame 0.
        const uint32_t frame =
            std::min<uint32_t>(uint32_t(std::llround(t * format.nSamplesPerSec)), frames ? frames - 1 : 0);
        // The returned cue id ties the label "Onset n" to its cue. n counts from 1 in onset order.
        const uint32_t id = wav.GetCueChunk().AddCue(frame);
        if (wav.GetListChunk().AddLabel(id, CString(("Onset " + std::to_string(++n)).c_str())) !=
            OmFormatChunkBase::Success)
            throw Failure(out, "out of memory");
    }
    // Sorted once, after all cues are added.
    wav.SortCueChunk();
    // The copy keeps the source's byte order: a RIFX source is written big-endian.
    const bool swap = wav.GetRiffChunk().GetChunkID() == OmWavFourCC::RIFX;
    OutputFile output(out, {file});
    vo::File dest;
    if (dest.Open(vo::Path(output.TempPath().c_str()), OmOpenOverwrite) != OmResultSuccess)
        throw Failure(out, "cannot write: " + ErrnoText());
    // The && chain stops at the first chunk that fails to write.
    bool ok =
        wav.WriteRiffChunk(dest, swap) && wav.WriteFormatChunkNotExtensible(dest, swap) &&
        wav.WriteCueChunk(dest, swap) && wav.WriteListChunk(dest, swap) && wav.WriteSmplChunk(dest, swap) &&
        wav.GetDataChunk().WriteToFileConverted(dest, swap, format, nullptr) == OmFormatChunkBase::Success &&
        wav.UpdateRiffChunkSize(dest, swap);
    // Close is called even after a failed write, and its result is combined so that either failure
    // is reported.
    ok = dest.Close() == OmResultSuccess && ok;
    if (!ok)
        throw Failure(out, "cannot write: " + ErrnoText());
    // The output at the real path appears only after everything succeeded.
    output.Commit();
}
} // namespace

std::vector<double> AnalyseOnsets(const OnsetOptions& options, bool quiet)
{
    (void)quiet;
    CheckAnalysable(options.file);
    OmOnsetDetector detector;
    // A null reader skips SetSource. CheckAnalysable has already thrown for files that cannot be
    // opened.
    if (const std::unique_ptr<OmAudioFileReader> reader = OpenAudio(options.file))
        detector.SetSource(*reader);
    // Checked once the detector has had the source, so a Ctrl-C during it reports a cancel.
    if (g_interrupted.load())
        ThrowCancelled(options.file);
    std::vector<double> times;
    detector.GetMarkerTimes(times, float(options.threshold));
    if (!options.svg.empty())
    {
        EnvelopePlot plot;
        plot.title =
            "Onsets of " + BaseName(options.file) + " (threshold " + Fixed(options.threshold, 2) + ")";
        plot.onsets = times;
        // Envelope opens and reads the file again, across 810 columns.
        Envelope(options.file, plot, 810);
        WriteTextOutput(options.svg, EnvelopeSvg(plot), {options.file});
    }
    // WriteMarkedCopy throws for anything but WAV, after the plot has already been written.
    if (!options.writeMarkers.empty())
        WriteMarkedCopy(options.file, options.writeMarkers, times);
    return times;
}

int RunOnsets(const OnsetOptions& options)
{
    const std::vector<double> times = AnalyseOnsets(options, false);
    // Prints "onset" for exactly one result and "onsets" otherwise; the times follow with three
    // decimals.
    std::printf("%zu onset%s (threshold %s)\n", times.size(), times.size() == 1 ? "" : "s",
                Fixed(options.threshold, 2).c_str());
    for (double t : times)
        std::printf("%s\n", Fixed(t, 3).c_str());
    if (!options.svg.empty())
        std::printf("onset plot: %s\n", options.svg.c_str());
    if (!options.writeMarkers.empty())
        std::printf("marked copy: %s\n", options.writeMarkers.c_str());
    return kExitOk;
}
} // namespace omtool
