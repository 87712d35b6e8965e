#pragma once

// A recording cut short: a child process records a known signal into OmWavFileWriter in small
// blocks, as an application records, and is killed (SIGKILL) while it still holds the file and
// its last samples are still queued in the writer. POSIX builds only.

#if !defined(_WIN32)

#include "ChildRun.h"
#include "OmWavFileWriter.h"
#include "voPath.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace cutrecording
{
struct Format
{
    uint16_t bits;
    bool isFloat;
};

constexpr uint16_t kChannels = 2;
constexpr uint32_t kRate = 48000;
constexpr uint32_t kBlockFrames = 4096;
// Several of the writer's large blocks in every width, and not a whole number of them.
constexpr uint32_t kFrames = 200000;

inline float Sample(size_t i)
{
    return float(int(i * 7919 % 2001) - 1000) / 1024.0f;
}

// The value sample `i` has once stored in `f` and read back as a float.
inline float Stored(size_t i, const Format& f)
{
    const float x = Sample(i);
    if (f.isFloat)
        return x;
    if (f.bits == 16)
        return float(int32_t(x * 32767.0f)) / 32768.0f;
    return float(int32_t(x * 8388607.0f)) / 8388608.0f;
}

inline WAVEFORMATEXTENSIBLE Extensible(const Format& f)
{
    WAVEFORMATEXTENSIBLE w;
    std::memset(&w, 0, sizeof w);
    w.Format.wFormatTag = 0xFFFE;
    w.Format.nChannels = kChannels;
    w.Format.nSamplesPerSec = kRate;
    w.Format.nBlockAlign = uint16_t(kChannels * f.bits / 8);
    w.Format.nAvgBytesPerSec = kRate * w.Format.nBlockAlign;
    w.Format.wBitsPerSample = f.bits;
    w.Format.cbSize = 22;
    w.Samples.wValidBitsPerSample = f.bits;
    w.dwChannelMask = 0x3;
    w.SubFormat = f.isFloat ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
    return w;
}

// Records kFrames frames into `path` in a child that is killed once every block has been handed
// to the writer. False when the recording could not be made.
inline bool RecordAndKill(const std::string& path, bool big, const Format& f)
{
    return childrun::UntilKilled(
        [&]
        {
            // The writer must still hold the file when the child is killed: it is never deleted.
            OmWavFileWriter* w = new OmWavFileWriter();
            w->SetFormat(Extensible(f));
            if (!w->Open(vo::Path(path.c_str()), big) || !w->WriteChunks(0x3))
                return false;
            std::vector<float> block(size_t(kBlockFrames) * kChannels);
            for (uint32_t frame = 0; frame < kFrames; frame += kBlockFrames)
            {
                const uint32_t n = std::min(kBlockFrames, kFrames - frame);
                for (size_t i = 0; i < size_t(n) * kChannels; ++i)
                    block[i] = Sample(size_t(frame) * kChannels + i);
                if (!w->WriteReal32AsPCMData(n, block.data()))
                    return false;
            }
            return true;
        });
}
} // namespace cutrecording

#endif
