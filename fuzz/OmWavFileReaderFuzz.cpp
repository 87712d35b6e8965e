// Feeds arbitrary bytes to OmWavFileReader as a file: the chunk walk, then sample reads as
// float and as 16-bit integers, in blocks and after seeks. The same bytes then go through
// the chunk container OmWavFile, which copies every chunk into a second file.

#include "FuzzScratchFile.h"
#include "OmWavFile.h"
#include "OmWavFileReader.h"
#include "voPath.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <unistd.h>
#include <vector>

namespace
{
void ReadEverything(OmWavFileReader& r)
{
    const uint32_t channels = r.GetNumChannels() ? r.GetNumChannels() : 1;
    std::vector<float> f(size_t(97) * channels);
    std::vector<int16_t> s(size_t(97) * channels);
    r.SeekToAudioFrame(0);
    // Every call either reads frames or returns 0; the data is finite, so this ends.
    while (r.ReadPCMDataAsFloat32(97, f.data()) != 0)
    {
    }
    r.SeekToAudioFrame(0);
    while (r.ReadPCMDataAsInt16(97, s.data()) != 0)
    {
    }
    r.SeekToAudioFrame(r.GetNumFrames() / 3);
    r.ReadPCMDataAsFloat32(3, f.data());
    uint8_t* bytes = nullptr;
    uint32_t n = 0;
    r.ReadDataFromFile(1, 31, bytes, n);
}
void CopyWithContainer(const std::string& path)
{
    OmWavFile wav;
    if (!wav.Open(vo::Path(path.c_str()), false))
        return;
    WaveFormatExtensible format;
    wav.GetFormat(&format);
    wav.GetFileDuration();
    const std::string outPath = path + ".out";
    vo::File out;
    if (out.Open(vo::Path(outPath.c_str()), OmOpenOverwrite, 0) == OmResultSuccess)
    {
        wav.WriteRiffChunk(out, true);
        wav.WriteFormatChunk(out, true);
        wav.WriteSmplChunk(out, true);
        wav.WriteCueChunk(out, true);
        wav.WriteListChunk(out, true);
        wav.WriteDataChunkConverted(out, true);
        wav.UpdateRiffChunkSize(out, true);
        out.Close();
    }
    wav.Close();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fuzzscratch::ScratchFile s_input("omwavfuzz", ".wav");
    if (!s_input.Write(data, size))
        return 0;
    const std::string& path = s_input.Path();

    OmWavFileReader r;
    if (r.Open(vo::Path(path.c_str())))
    {
        r.ReadChunks(0x3);
        // Labels handed out by the first walk must stay readable after the second one
        // continues it (the sanitizer build catches a block freed early).
        std::vector<std::pair<const char*, uint32_t>> early;
        for (const OM_WAVE_MARKER& m : r.GetMarkers())
            if (m.pLabel)
                early.emplace_back(m.pLabel, m.dwLabelSize);
        r.ReadChunks(0x3F);
        for (const OM_WAVE_MARKER& m : r.GetMarkers())
            if (m.pLabel && m.pLabel[m.dwLabelSize] != 0)
                __builtin_trap();
        for (const auto& label : early)
            if (label.first[label.second] != 0)
                __builtin_trap();
        ReadEverything(r);
        r.Close();
    }
    CopyWithContainer(path);
    return 0;
}
