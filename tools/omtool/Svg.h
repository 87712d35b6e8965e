#pragma once

// The pictures omtool draws: a spectrum on a log-frequency axis with a dB grid, and a waveform
// envelope with onset lines. Written as SVG with the library's XML writer.

#include <string>
#include <vector>

namespace omtool
{
struct SpectrumPlot
{
    std::string title;
    std::vector<float> levels; // dB per bin, bin i at i * sampleRate / (2 * (bins - 1)) Hz
    unsigned sampleRate = 0;
    double threshold = -60.0;    // dB line drawn across the plot
    double highestFrequency = 0; // Hz, marked when positive
};

struct EnvelopePlot
{
    std::string title;
    std::vector<float> minima; // one column per entry, full scale = 1
    std::vector<float> maxima;
    double duration = 0;        // seconds covered by the columns
    std::vector<double> onsets; // seconds
};

// Both return the SVG document as text.
std::string SpectrumSvg(const SpectrumPlot& plot);
std::string EnvelopeSvg(const EnvelopePlot& plot);

// Writes text to path through a temporary file renamed into place; refuses an input's path.
void WriteTextOutput(const std::string& path, const std::string& text,
                     const std::vector<std::string>& inputs);
} // namespace omtool
