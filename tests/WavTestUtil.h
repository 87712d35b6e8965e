#pragma once

// The one RIFF/RIFX image builder of the WAV tests, with a temporary file on top of TempTree
// and sample patterns. Integers go in the chosen byte order; four-character codes as they are.

#include "OmRiffChunkWalker.h"
#include "OmWavStructs.h"
#include "TempTree.h"
#include "voPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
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
inline uint32_t Le32(const Bytes& b, size_t at)
{
    return Get32(b, at, false);
}
inline uint32_t Be32(const Bytes& b, size_t at)
{
    return Get32(b, at, true);
}
inline std::string FourCCAt(const Bytes& b, size_t at)
{
    return std::string(reinterpret_cast<const char*>(b.data()) + at, 4);
}

// Appends integers in the chosen byte order, four-character codes and whole chunks.
class ByteWriter
{
public:
    explicit ByteWriter(bool bigEndian = false) : m_Big(bigEndian) {}
    ByteWriter& U8(uint8_t v)
    {
        m_Bytes.push_back(v);
        return *this;
    }
    ByteWriter& U16(uint16_t v)
    {
        Put16(m_Bytes, v, m_Big);
        return *this;
    }
    ByteWriter& U32(uint32_t v)
    {
        Put32(m_Bytes, v, m_Big);
        return *this;
    }
    ByteWriter& FourCC(const char* s)
    {
        PutId(m_Bytes, s);
        return *this;
    }
    ByteWriter& Raw(const Bytes& b)
    {
        m_Bytes.insert(m_Bytes.end(), b.begin(), b.end());
        return *this;
    }
    ByteWriter& Text(const char* s, size_t n)
    {
        m_Bytes.insert(m_Bytes.end(), s, s + n);
        return *this;
    }
    // A chunk: header with `declaredSize` (payload size when ~0u), payload, and
    // the pad byte after an odd payload unless `pad` is false.
    ByteWriter& Chunk(const char* id, const Bytes& payload, bool pad = true, uint32_t declaredSize = ~0u)
    {
        FourCC(id).U32(declaredSize == ~0u ? uint32_t(payload.size()) : declaredSize).Raw(payload);
        if (pad && (payload.size() & 1))
            U8(0);
        return *this;
    }
    const Bytes& Get() const { return m_Bytes; }
    bool Big() const { return m_Big; }

private:
    bool m_Big;
    Bytes m_Bytes;
};

// Payload of a 16-byte PCM (tag 1) or float (tag 3) "fmt " chunk.
inline Bytes PcmFmt(bool big, uint16_t channels, uint32_t rate, uint16_t bits, uint16_t tag = 1,
                    uint16_t blockAlign = 0)
{
    const uint16_t align = blockAlign ? blockAlign : uint16_t(channels * ((bits + 7) / 8));
    return ByteWriter(big).U16(tag).U16(channels).U32(rate).U32(rate * align).U16(align).U16(bits).Get();
}

// Payload of a 40-byte extensible "fmt " chunk.
inline Bytes ExtensibleFmt(bool big, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t mask,
                           const OmGuid& sub = KSDATAFORMAT_SUBTYPE_PCM, uint16_t blockAlign = 0)
{
    const uint16_t align = blockAlign ? blockAlign : uint16_t(channels * ((bits + 7) / 8));
    ByteWriter w(big);
    w.U16(0xFFFE).U16(channels).U32(rate).U32(rate * align).U16(align).U16(bits).U16(22).U16(bits).U32(mask);
    // The GUID keeps its little-endian layout; only the integers above follow the file order.
    Bytes b = w.Get();
    const uint8_t* g = reinterpret_cast<const uint8_t*>(&sub);
    b.insert(b.end(), g, g + 16);
    return b;
}

// A whole file: RIFF/RIFX header (size = length - 8 unless given) and the chunks.
inline Bytes RiffFile(const ByteWriter& chunks, uint32_t riffSize = ~0u)
{
    ByteWriter w(chunks.Big());
    w.FourCC(chunks.Big() ? "RIFX" : "RIFF")
        .U32(riffSize == ~0u ? uint32_t(chunks.Get().size() + 4) : riffSize);
    w.FourCC("WAVE").Raw(chunks.Get());
    return w.Get();
}

// A RIFF/RIFX image assembled chunk by chunk, with a method for each chunk kind the library
// knows. Chunks get their pad byte unless asked not to.
class WavImage
{
public:
    explicit WavImage(bool big = false) : m_Chunks(big) {}
    bool Big() const { return m_Chunks.Big(); }

    WavImage& Chunk(const char* id, const Bytes& payload, bool pad = true)
    {
        m_Chunks.Chunk(id, payload, pad);
        return *this;
    }
    // A chunk whose header states `size` whatever the payload holds.
    WavImage& ChunkSized(const char* id, uint32_t size, const Bytes& payload, bool pad = true)
    {
        m_Chunks.Chunk(id, payload, pad, size);
        return *this;
    }
    // A chunk whose header states 0xFFFFFFFF (which ChunkSized cannot state), as the 64-bit forms
    // do for a size kept in "ds64"; the payload gets its pad byte.
    WavImage& ChunkSizeAllOnes(const char* id, const Bytes& payload)
    {
        m_Chunks.FourCC(id).U32(0xFFFFFFFFu).Raw(payload);
        if (payload.size() & 1)
            m_Chunks.U8(0);
        return *this;
    }
    // The 16-byte PCM (tag 1) or float (tag 3) record, or the 40-byte extensible one.
    WavImage& Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint16_t blockAlign = 0)
    {
        return Chunk("fmt ", PcmFmt(Big(), channels, rate, bits, tag, blockAlign));
    }
    WavImage& FmtExtensible(uint16_t channels, uint32_t rate, uint16_t bits, uint32_t mask, const OmGuid& sub,
                            uint16_t blockAlign = 0)
    {
        return Chunk("fmt ", ExtensibleFmt(Big(), channels, rate, bits, mask, sub, blockAlign));
    }
    // The library's compact 24-byte record.
    WavImage& FmtCompact(uint16_t channels, uint32_t rate, uint16_t bits, uint32_t channelConfig)
    {
        const uint16_t blockAlign = uint16_t(channels * ((bits + 7) / 8));
        ByteWriter p(Big());
        p.U16(0xFFFE).U16(channels).U32(rate).U32(rate * blockAlign).U16(blockAlign).U16(bits);
        p.U16(6).U16(bits).U32(channelConfig);
        return Chunk("fmt ", p.Get());
    }
    WavImage& Cue(const std::vector<std::pair<uint32_t, uint32_t>>& cues)
    {
        ByteWriter p(Big());
        p.U32(uint32_t(cues.size()));
        for (auto& c : cues)
            p.U32(c.first).U32(c.second).FourCC("data").U32(0).U32(0).U32(0);
        return Chunk("cue ", p.Get());
    }
    // "LIST"/"adtl" with one "labl" per (cue identifier, text); the NUL is stored.
    WavImage& Labels(const std::vector<std::pair<uint32_t, std::string>>& labels)
    {
        ByteWriter p(Big());
        p.FourCC("adtl");
        for (auto& l : labels)
        {
            const uint32_t size = uint32_t(l.second.size() + 1);
            p.FourCC("labl").U32(size + 4).U32(l.first).Text(l.second.c_str(), size);
            if (size & 1)
                p.U8(0);
        }
        return Chunk("LIST", p.Get());
    }
    WavImage& Smpl(uint32_t start, uint32_t end)
    {
        ByteWriter p(Big());
        for (uint32_t v : {0u, 0u, 22676u, 60u, 0u, 0u, 0u, 1u, 0u})
            p.U32(v);
        for (uint32_t v : {0u, 0u, start, end, 0u, 0u})
            p.U32(v);
        return Chunk("smpl", p.Get());
    }
    WavImage& Irmd(uint32_t a, uint32_t b) { return Chunk("irmd", ByteWriter(Big()).U32(a).U32(b).Get()); }
    WavImage& Data(const Bytes& samples, bool pad = true) { return Chunk("data", samples, pad); }
    WavImage& Raw(const Bytes& bytes)
    {
        m_Chunks.Raw(bytes);
        return *this;
    }

    // The finished image; the RIFF size is the length - 8 unless `riffSize` is given.
    Bytes Build(int64_t riffSize = -1) const
    {
        return RiffFile(m_Chunks, riffSize < 0 ? ~0u : uint32_t(riffSize));
    }

private:
    ByteWriter m_Chunks;
};

// A 64-bit file image ("RF64" or "BW64"): the header with RIFF size 0xFFFFFFFF (or `riffSize`),
// a "ds64" chunk with `ds64` as its payload, then `chunks`. Build the payload with Ds64.
inline Bytes LargeFile(const char* id, const Bytes& ds64, const WavImage& chunks,
                       uint32_t riffSize = 0xFFFFFFFFu)
{
    const Bytes body = chunks.Build();
    ByteWriter w;
    w.FourCC(id).U32(riffSize).FourCC("WAVE").Chunk("ds64", ds64);
    w.Raw(Bytes(body.begin() + 12, body.end()));
    return w.Get();
}

// A "ds64" payload: the three 64-bit sizes, the table length and the table entries given
// (identifier, 64-bit size); `tableLength` ~0u means the number of entries.
inline Bytes Ds64(uint64_t riffSize, uint64_t dataSize, uint64_t sampleCount,
                  const std::vector<std::pair<const char*, uint64_t>>& table = {}, uint32_t tableLength = ~0u)
{
    ByteWriter w;
    for (uint64_t v : {riffSize, dataSize, sampleCount})
        w.U32(uint32_t(v)).U32(uint32_t(v >> 32));
    w.U32(tableLength == ~0u ? uint32_t(table.size()) : tableLength);
    for (auto& entry : table)
        w.FourCC(entry.first).U32(uint32_t(entry.second)).U32(uint32_t(entry.second >> 32));
    return w.Get();
}

// Finds the first chunk `id` walking a RIFF byte image from offset 12; returns
// the payload offset or 0.
inline size_t FindChunk(const Bytes& b, const char* id, bool big)
{
    size_t p = 12;
    while (p + 8 <= b.size())
    {
        const uint32_t size = Get32(b, p + 4, big);
        if (std::memcmp(b.data() + p, id, 4) == 0)
            return p + 8;
        p += 8 + size + (size & 1);
    }
    return 0;
}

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

// One file in a temporary folder of its own, removed with the folder.
class TempFile
{
public:
    TempFile() : m_Path(m_Tree.File("file.wav")) {}
    explicit TempFile(const Bytes& content) : TempFile() { Write(content); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    void Write(const Bytes& content) const { WriteFile(m_Path, content); }
    Bytes Read() const { return ReadFile(m_Path); }
    const std::string& Name() const { return m_Path; }
    vo::Path Path() const { return vo::Path(CString(m_Path)); }

private:
    TempTree m_Tree;
    std::string m_Path;
};

// sox, the command-line peer of the WAV tests, can be run here.
inline bool SoxAvailable()
{
    return std::system("sox --version >/dev/null 2>&1") == 0;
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
// A chunk walker's reader over an in-memory image; reads past its end return what is there.
inline OmRiffChunkWalker::ReadFunction MemoryReader(const Bytes& image)
{
    return [&image](uint64_t position, void* buffer, uint32_t size, uint32_t& done)
    {
        done = 0;
        if (position < image.size())
        {
            done = uint32_t(std::min<uint64_t>(size, image.size() - position));
            std::memcpy(buffer, image.data() + position, done);
        }
        return true;
    };
}
} // namespace wavtest
