/*
 * Describes a WAV file. It first compares the length announced in the RIFF header with the file's
 * real size, then reads the file through OmWavFileReader and collects encoding, channels, rate,
 * frame count, duration, markers, loop and impulse-response words into a Report. DescribeFile
 * picks this path, the CAF path or the MIDI path from the file's content. EncodingName and
 * ChannelsText are shared with the CAF description, so both kinds print encoding and channels the
 * same way.
 */
#include "Describe.h"

#include "FileKind.h"
#include "ToolSupport.h"

#include "OmWavFileReader.h"
#include "StringHelp.h"
#include "StringHelpChannelNames.h"
#include "voPath.h"

#include <cstdio>
#include <cstring>

namespace omtool
{
namespace
{
// Builds a 32-bit value from four bytes in the given order. For example, bytes 01 02 03 04 give
// 0x01020304 big-endian and 0x04030201 little-endian. The caller must supply at least four
// readable bytes.
uint32_t ReadU32(const unsigned char* p, bool bigEndian)
{
    return bigEndian ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]
                     : (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

// The reader is lenient with a file cut short (it reads what is there); a file whose header
// announces more bytes than it holds is reported as truncated rather than described.
void CheckRiffLength(const std::string& path, bool& bigEndian)
{
    // Only the 12-byte header is read here: the four-byte id, the size field and the form type.
    FILE* f = OpenInputFile(path);
    if (!f)
        throw Failure(path, ErrnoText());
    unsigned char head[12] = {};
    const size_t got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (got < 12)
        throw Failure(path, "truncated: the file ends inside its header");
    // Only "RIFX" selects big-endian; any other id is read little-endian.
    bigEndian = std::memcmp(head, "RIFX", 4) == 0;
    bool isDirectory = false;
    uint64_t actual = 0;
    if (!StatFile(path, isDirectory, actual))
        throw Failure(path, ErrnoText());
    // The size field leaves out the 8 bytes of id and size, so 8 is added back. The sum is taken
    // in 64 bits, so a field near 0xFFFFFFFF cannot wrap. For example, a field of 36 announces 44
    // bytes: a 43-byte file passes and a 42-byte file is rejected.
    const uint64_t announced = uint64_t(ReadU32(head + 4, bigEndian)) + 8;
    // 0 and all bits set are written by recorders that never learnt the final length; a single
    // missing pad byte at the end is common and harmless.
    const uint32_t raw = ReadU32(head + 4, bigEndian);
    if (raw != 0 && raw != 0xFFFFFFFFu && announced > actual + 1)
        throw Failure(path, "truncated: the header announces " + std::to_string(announced) +
                                " bytes, the file has " + std::to_string(actual));
}
} // namespace

// The float check comes first, so only integer samples can take the 8-bit unsigned name. For
// example, 24-bit integer gives "24-bit PCM" and 32-bit float gives "32-bit float".
std::string EncodingName(const WaveFormatExtensible& format, bool isFloat)
{
    std::string bits = std::to_string(format.wBitsPerSample) + "-bit ";
    if (isFloat)
        return bits + "float";
    if (format.wBitsPerSample == 8)
        return "8-bit unsigned PCM";
    return bits + "PCM";
}

// Returns the count, then the configuration's display name in parentheses, but only when that name
// is non-empty and not just the count again. After that comes a colon and the speaker names
// separated by spaces. Each name passes through SafeText before it is printed.
std::string ChannelsText(uint32_t packedConfig, uint32_t channels)
{
    const OmChannelConfig config(packedConfig);
    CString name;
    StringHelp::ChannelConfigDisplayName(config, name);
    std::vector<CString> speakers;
    StringHelp::ChannelConfigToDisplayNames(config, speakers);
    std::string text = std::to_string(channels);
    if (!name.empty() && name != CString(text.c_str()))
        text += " (" + SafeText(StringHelp::ToUTF8(name)) + ")";
    std::string list;
    for (const CString& speaker : speakers)
        list += (list.empty() ? "" : " ") + SafeText(StringHelp::ToUTF8(speaker));
    return list.empty() ? text : text + ": " + list;
}

// The length check runs before the reader opens the file, because the reader accepts a short file
// and would describe it.
Report DescribeWav(const std::string& path)
{
    bool bigEndian = false;
    CheckRiffLength(path, bigEndian);
    OmWavFileReader reader;
    if (!reader.Open(vo::Path(path.c_str())))
        throw Failure(path, "cannot be read as a WAV file");
    const uint32_t all =
        OmWavChunkFmt | OmWavChunkData | OmWavChunkSmpl | OmWavChunkCue | OmWavChunkList | OmWavChunkIrmd;
    // When reading fails, the chunks that were found decide the message: a missing "fmt " is
    // reported first, otherwise the "data" chunk is blamed.
    if (!reader.ReadChunks(all))
    {
        const uint32_t found = reader.ChunksRead();
        throw Failure(path, !(found & OmWavChunkFmt) ? "malformed: no usable \"fmt \" chunk"
                                                     : "malformed: no \"data\" chunk");
    }
    const WaveFormatExtensible& format = reader.GetFormat();
    // A zero sample rate would divide by zero in the marker times below.
    if (format.nSamplesPerSec == 0 || format.nBlockAlign == 0)
        throw Failure(path, "malformed: the format has no sample rate or frame size");
    const bool isFloat = reader.IsFloat();

    Report report;
    report.Add("file", SafeText(path));
    if (reader.IsLargeFile())
    {
        // The 64-bit form names itself; its sizes come from "ds64".
        const uint32_t id = reader.GetHeaderId();
        // The four header-id bytes are printed in their memory order.
        report.Add("format", "WAV (" + std::string(reinterpret_cast<const char*>(&id), 4) +
                                 ", 64-bit sizes, little-endian)");
    }
    else
        report.Add("format",
                   std::string("WAV (") + (bigEndian ? "RIFX, big-endian" : "RIFF, little-endian") + ")");
    report.Add("encoding", EncodingName(format, isFloat));
    report.Add("channels", ChannelsText(format.dwChannelConfig, format.nChannels));
    report.Add("sample rate", std::to_string(format.nSamplesPerSec) + " Hz");
    report.Add("frames", (unsigned long long)reader.GetNumFrames64());
    if (reader.IsLargeFile())
    {
        report.Add("RIFF size", (unsigned long long)reader.GetRiffSize());
        report.Add("data size", (unsigned long long)reader.GetDataSize());
    }
    report.Add("duration", FormatSeconds(reader.GetDuration()));

    // An empty marker list prints as "none" in text output.
    Report markers = Report::List();
    for (const OM_WAVE_MARKER& marker : reader.GetMarkers())
    {
        Report item;
        item.Add("id", (unsigned long long)marker.dwIdentifier);
        item.Add("frame", (unsigned long long)marker.dwPosition);
        item.Add("time", FormatSeconds(double(marker.dwPosition) / format.nSamplesPerSec));
        // strnlen bounded by dwLabelSize keeps a label without a terminator from being read past
        // its stated size.
        if (marker.pLabel && marker.dwLabelSize > 0)
            item.Add("label",
                     "\"" + SafeText(std::string(marker.pLabel, strnlen(marker.pLabel, marker.dwLabelSize))) +
                         "\"");
        markers.Append(std::move(item));
    }
    report.Add("markers", std::move(markers));
    // The loop is reported only when an "smpl" chunk was read.
    if (reader.ChunksRead() & OmWavChunkSmpl)
    {
        Report loop;
        loop.Add("start frame", (unsigned long long)reader.GetLoopStartFrame());
        loop.Add("end frame", (unsigned long long)reader.GetLoopEndFrame());
        loop.Add("start", FormatSeconds(reader.GetLoopStart()));
        loop.Add("end", FormatSeconds(reader.GetLoopEnd()));
        report.Add("loop", std::move(loop));
    }
    else
        report.Add("loop", "none");
    if (reader.ChunksRead() & OmWavChunkIrmd)
    {
        // "0x%08X 0x%08X" needs 21 characters plus the terminator, so 40 is enough.
        char words[40];
        std::snprintf(words, sizeof words, "0x%08X 0x%08X", reader.GetIRMetaData().dwWord1,
                      reader.GetIRMetaData().dwWord2);
        report.Add("impulse response", words);
    }
    return report;
}

// DetectFileKind already throws for unknown content. The throw after the switch covers only a
// value outside the three cases.
Report DescribeFile(const std::string& path)
{
    switch (DetectFileKind(path))
    {
    case FileKind::Wav:
        return DescribeWav(path);
    case FileKind::Caf:
        return DescribeCaf(path);
    case FileKind::Midi:
        return DescribeMidi(path);
    }
    throw Failure(path, "unknown file kind");
}
} // namespace omtool
