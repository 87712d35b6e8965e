#pragma once

// The facts `omtool info` prints for each kind of file.

#include "Report.h"

#include <cstdint>
#include <string>

struct WaveFormatExtensible;

namespace omtool
{
Report DescribeFile(const std::string& path);
Report DescribeWav(const std::string& path);

// "16-bit PCM", "32-bit float", ...
std::string EncodingName(const WaveFormatExtensible& format, bool isFloat);
// The channel configuration by name, e.g. "2 (Stereo)" or "4 (Ambisonics)".
std::string ChannelsText(uint32_t packedConfig, uint32_t channels);
} // namespace omtool
