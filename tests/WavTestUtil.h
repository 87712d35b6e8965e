#pragma once

// Helpers shared by the WAV reader and writer tests: a small builder of RIFF/RIFX byte
// images, temporary files and sample patterns.

#include "OmWavStructs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace wavtest
{
using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, uint32_t v, bool big)
{
    if (big)
    {
        b.push_back(uint8_t(v >> 8));
        b.push_back(uint8_t(v));
    }
    else
    {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    }
}

inline void Put32(Bytes& b, uint32_t v, bool big)
{
    if (big)
    {
        Put16(b, v >> 16, true);
        Put16(b, v & 0xFFFF, true);
    }
    else
    {
        Put16(b, v & 0xFFFF, false);
        Put16(b, v >> 16, false);
    }
}

inline void PutId(Bytes& b, const char* id)
{
    b.insert(b.end(), id, id + 4);
}

inline uint32_t Get32(const Bytes& b, size_t at, bool big)
{
    if (big)
        return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
    return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) |
           (uint32_t(b[at + 3]) << 24);
}

// A RIFF/RIFX image assembled chunk by chunk. Chunks get their pad byte unless asked not to.
class WavImage
{
public:
    explicit WavImage(bool big = false) : m_Big(big)
    {
        PutId(m_Bytes, big ? "RIFX" : "RIFF");
        Put32(m_Bytes, 0, big);
        PutId(m_Bytes, "WAVE");
    }
    bool Big() const { return m_Big; }

    WavImage& Chunk(const char* id, const Bytes& payload, bool pad = true)
    {
        return ChunkSized(id, uint32_t(payload.size()), payload, pad);
    }
    // A chunk whose header states `size` whatever the payload holds.
    WavImage& ChunkSized(const char* id, uint32_t size, const Bytes& payload, bool pad = true)
    {
        PutId(m_Bytes, id);
        Put32(m_Bytes, size, m_Big);
        m_Bytes.insert(m_Bytes.end(), payload.begin(), payload.end());
        if (pad && (payload.size() & 1))
            m_Bytes.push_back(0);
        return *this;
    }
    // The 16-byte PCM (tag 1) or float (tag 3) record, or the 40-byte extensible one.
    WavImage& Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint16_t blockAlign = 0)
    {
        if (!blockAlign)
            blockAlign = uint16_t(channels * ((bits + 7) / 8));
        Bytes p;
        Put16(p, tag, m_Big);
        Put16(p, channels, m_Big);
        Put32(p, rate, m_Big);
        Put32(p, rate * blockAlign, m_Big);
        Put16(p, blockAlign, m_Big);
        Put16(p, bits, m_Big);
        return Chunk("fmt ", p);
    }
    WavImage& FmtExtensible(uint16_t channels, uint32_t rate, uint16_t bits, uint32_t mask, const OmGuid& sub,
                            uint16_t blockAlign = 0)
    {
        if (!blockAlign)
            blockAlign = uint16_t(channels * ((bits + 7) / 8));
        Bytes p;
        Put16(p, 0xFFFE, m_Big);
        Put16(p, channels, m_Big);
        Put32(p, rate, m_Big);
        Put32(p, rate * blockAlign, m_Big);
        Put16(p, blockAlign, m_Big);
        Put16(p, bits, m_Big);
        Put16(p, 22, m_Big);
        Put16(p, bits, m_Big);
        Put32(p, mask, m_Big);
        const uint8_t* g = reinterpret_cast<const uint8_t*>(&sub);
        p.insert(p.end(), g, g + 16);
        return Chunk("fmt ", p);
    }
    // The library's compact 24-byte record.
    WavImage& FmtCompact(uint16_t channels, uint32_t rate, uint16_t bits, uint32_t channelConfig)
    {
        const uint16_t blockAlign = uint16_t(channels * ((bits + 7) / 8));
        Bytes p;
        Put16(p, 0xFFFE, m_Big);
        Put16(p, channels, m_Big);
        Put32(p, rate, m_Big);
        Put32(p, rate * blockAlign, m_Big);
        Put16(p, blockAlign, m_Big);
        Put16(p, bits, m_Big);
        Put16(p, 6, m_Big);
        Put16(p, bits, m_Big);
        Put32(p, channelConfig, m_Big);
        return Chunk("fmt ", p);
    }
    WavImage& Cue(const std::vector<std::pair<uint32_t, uint32_t>>& cues)
    {
        Bytes p;
        Put32(p, uint32_t(cues.size()), m_Big);
        for (auto& c : cues)
        {
            Put32(p, c.first, m_Big);
            Put32(p, c.second, m_Big);
            PutId(p, "data");
            Put32(p, 0, m_Big);
            Put32(p, 0, m_Big);
            Put32(p, 0, m_Big);
        }
        return Chunk("cue ", p);
    }
    // "LIST"/"adtl" with one "labl" per (cue identifier, text); the NUL is stored.
    WavImage& Labels(const std::vector<std::pair<uint32_t, std::string>>& labels)
    {
        Bytes p;
        PutId(p, "adtl");
        for (auto& l : labels)
        {
            const uint32_t size = uint32_t(l.second.size() + 1);
            PutId(p, "labl");
            Put32(p, size + 4, m_Big);
            Put32(p, l.first, m_Big);
            p.insert(p.end(), l.second.begin(), l.second.end());
            p.push_back(0);
            if (size & 1)
                p.push_back(0);
        }
        return Chunk("LIST", p);
    }
    WavImage& Smpl(uint32_t start, uint32_t end)
    {
        Bytes p;
        const uint32_t sampler[9] = {0, 0, 22676, 60, 0, 0, 0, 1, 0};
        for (uint32_t v : sampler)
            Put32(p, v, m_Big);
        const uint32_t loop[6] = {0, 0, start, end, 0, 0};
        for (uint32_t v : loop)
            Put32(p, v, m_Big);
        return Chunk("smpl", p);
    }
    WavImage& Irmd(uint32_t a, uint32_t b)
    {
        Bytes p;
        Put32(p, a, m_Big);
        Put32(p, b, m_Big);
        return Chunk("irmd", p);
    }
    WavImage& Data(const Bytes& samples, bool pad = true) { return Chunk("data", samples, pad); }
    WavImage& Raw(const Bytes& bytes)
    {
        m_Bytes.insert(m_Bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }

    // The finished image; the RIFF size is the length - 8 unless `riffSize` is given.
    Bytes Build(int64_t riffSize = -1) const
    {
        Bytes b = m_Bytes;
        const uint32_t size = riffSize < 0 ? uint32_t(b.size() - 8) : uint32_t(riffSize);
        Bytes s;
        Put32(s, size, m_Big);
        std::memcpy(b.data() + 4, s.data(), 4);
        return b;
    }

private:
    bool m_Big;
    Bytes m_Bytes;
};

// A directory of its own under the system's temporary directory, removed afterwards.
class TempDir
{
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "omwavtest-XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back(0);
        const char* made = mkdtemp(buf.data());
        m_Path = made ? made : "";
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_Path, ec);
    }
    std::string File(const std::string& name) const
    {
        return (std::filesystem::path(m_Path) / name).string();
    }
    const std::string& Path() const { return m_Path; }

private:
    std::string m_Path;
};

inline void WriteFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline Bytes ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A deterministic pattern of stored sample values that reaches both ends of the range.
inline int32_t PatternValue(size_t i, int bits)
{
    const int64_t max = (int64_t(1) << (bits - 1)) - 1;
    const int64_t min = -(int64_t(1) << (bits - 1));
    switch (i % 7)
    {
    case 0:
        return int32_t(max);
    case 1:
        return int32_t(min);
    case 2:
        return 0;
    case 3:
        return -1;
    default:
        return int32_t((int64_t(i) * 2654435761u) % (max + 1) - (i & 1 ? max / 2 : 0));
    }
}
} // namespace wavtest
