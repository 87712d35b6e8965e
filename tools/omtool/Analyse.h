#pragma once

// omtool spectrum and onsets: the library's analyses, with progress, Ctrl-C and pictures.

#include <string>
#include <vector>

namespace omtool
{
struct SpectrumOptions
{
    std::string file;
    unsigned fft = 2048;
    std::string window = "hann";
    double threshold = -60.0;
    std::string svg;
};
int RunSpectrum(const SpectrumOptions& options);

struct OnsetOptions
{
    std::string file;
    double threshold = 0.5;
    std::string svg;
    std::string writeMarkers;
};
int RunOnsets(const OnsetOptions& options);

// The highest significant frequency, in Hz; writes the SVG when svg is not empty.
double AnalyseSpectrum(const SpectrumOptions& options, bool quiet);
// The onset times, in seconds; writes the SVG and the marked copy when asked.
std::vector<double> AnalyseOnsets(const OnsetOptions& options, bool quiet);
} // namespace omtool
