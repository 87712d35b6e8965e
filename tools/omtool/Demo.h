#pragma once

#include <string>
#include <vector>

namespace omtool
{
// Writes the demo WAV: a sweep, then clicks, with two labelled markers and a loop region.
void WriteDemoWav(const std::string& path);
// Writes a short two-track Standard MIDI File: tempo track and an arpeggio with sustain.
void WriteDemoMidi(const std::string& path);
// The onset times the demo WAV was made with, in seconds.
std::vector<double> DemoClickTimes();
} // namespace omtool
