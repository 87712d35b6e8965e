// Feeds arbitrary bytes to OmCAFFileReader as a file: the chunk parse, then sample reads in
// blocks, after seeks, and a second parse of the same file.

#include "FuzzScratchFile.h"
#include "OmCAFFileReader.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
void ReadEverything(OmCAFFileReader& r)
{
    const uint32_t channels = r.GetFormat().nChannels;
    const uint32_t frames = r.GetNumFrames();
    // The reader promises whole frames of nChannels floats and never more than it has.
    if (r.GetFrameSize() == 0 || uint64_t(frames) * r.GetFrameSize() > r.GetDataSize())
        __builtin_trap();
    std::vector<float> out(size_t(61) * (channels ? channels : 1));
    r.SeekToAudioFrame(0);
    uint64_t total = 0;
    while (uint32_t n = r.ReadPCMDataAsFloat32(61, out.data()))
    {
        if (n > 61)
            __builtin_trap();
        total += n;
    }
    if (total > frames)
        __builtin_trap();
    r.SeekToAudioFrame(frames / 2);
    r.ReadPCMDataAsFloat32(3, out.data());
    r.SeekToAudioFrame(frames + 5);
    if (r.ReadPCMDataAsFloat32(3, out.data()) != 0)
        __builtin_trap();
    r.GetDuration();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fuzzscratch::ScratchFile s_input("omcaffuzz", ".caf");
    if (!s_input.Write(data, size))
        return 0;
    const std::string& path = s_input.Path();

    OmCAFFileReader r;
    if (!r.Open(path.c_str()))
        return 0;
    if (r.ReadChunks(0))
        ReadEverything(r);
    // A second parse of the same file gives the same outcome.
    const OMRESULT first = r.GetLastResult();
    r.Open(path.c_str());
    r.ReadChunks(0);
    if (r.GetLastResult() != first)
        __builtin_trap();
    return 0;
}
