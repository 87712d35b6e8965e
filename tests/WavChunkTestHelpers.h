#pragma once

// Byte-level builders for WAV fixtures and a temporary-file helper shared by the
// chunk and container tests.

#include "OmFormatChunkBase.h"
#include "OmWavStructs.h"
#include "voFile.h"
#include "voPath.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace wavtest
{
using Bytes = std::vector<uint8_t>;

// Appends integers in the chosen byte order and four-character codes as they are.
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
        if (m_Big)
            return U8(uint8_t(v >> 8)).U8(uint8_t(v));
        return U8(uint8_t(v)).U8(uint8_t(v >> 8));
    }
    ByteWriter& U32(uint32_t v)
    {
        if (m_Big)
            return U16(uint16_t(v >> 16)).U16(uint16_t(v));
        return U16(uint16_t(v)).U16(uint16_t(v >> 16));
    }
    ByteWriter& FourCC(const char* s)
    {
        m_Bytes.insert(m_Bytes.end(), s, s + 4);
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

// Payload of a 16-byte PCM "fmt " chunk.
inline Bytes PcmFmt(bool big, uint16_t channels, uint32_t rate, uint16_t bits, uint16_t tag = 1,
                    uint16_t blockAlign = 0)
{
    const uint16_t align = blockAlign ? blockAlign : uint16_t(channels * ((bits + 7) / 8));
    return ByteWriter(big).U16(tag).U16(channels).U32(rate).U32(rate * align).U16(align).U16(bits).Get();
}

// Payload of a 40-byte extensible "fmt " chunk.
inline Bytes ExtensibleFmt(bool big, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t mask,
                           const OmGuid& sub = KSDATAFORMAT_SUBTYPE_PCM)
{
    const uint16_t align = uint16_t(channels * ((bits + 7) / 8));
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

// A uniquely named file in /tmp, removed on destruction.
class TempFile
{
public:
    TempFile()
    {
        char name[] = "/tmp/omwavchunksXXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0)
            close(fd);
        m_Path = name;
    }
    explicit TempFile(const Bytes& content) : TempFile() { Write(content); }
    ~TempFile() { std::remove(m_Path.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    void Write(const Bytes& content) const
    {
        FILE* f = std::fopen(m_Path.c_str(), "wb");
        if (!content.empty())
            std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
    }
    Bytes Read() const
    {
        Bytes b;
        FILE* f = std::fopen(m_Path.c_str(), "rb");
        if (f == nullptr)
            return b;
        uint8_t buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
            b.insert(b.end(), buf, buf + n);
        std::fclose(f);
        return b;
    }
    const std::string& Name() const { return m_Path; }
    vo::Path Path() const { return vo::Path(CString(m_Path)); }

private:
    std::string m_Path;
};

inline uint32_t Le32(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
inline uint32_t Be32(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | uint32_t(b[at + 3]);
}
inline std::string FourCCAt(const Bytes& b, size_t at)
{
    return std::string(reinterpret_cast<const char*>(b.data()) + at, 4);
}

// Finds the first chunk `id` walking a RIFF byte image from offset 12; returns
// the payload offset or 0.
inline size_t FindChunk(const Bytes& b, const char* id, bool big)
{
    size_t p = 12;
    while (p + 8 <= b.size())
    {
        const uint32_t size = big ? Be32(b, p + 4) : Le32(b, p + 4);
        if (std::memcmp(b.data() + p, id, 4) == 0)
            return p + 8;
        p += 8 + size + (size & 1);
    }
    return 0;
}
// A temporary WAV file opened for the chunk classes, with its RIFF chunk read. Without a mode
// the library opens it read-only; with one, it is wrapped around a stream fopen'd with that
// mode (to test files that only append, for instance).
struct OpenedWav
{
    explicit OpenedWav(const Bytes& content, const char* mode = nullptr)
        : temp(content), stream(mode ? std::fopen(temp.Name().c_str(), mode) : nullptr), view(stream)
    {
        if (stream == nullptr)
        {
            EXPECT_EQ(own.Open(temp.Path(), OmOpenRead, 0), OmResultSuccess);
        }
        EXPECT_TRUE(riff.Init(File(), nullptr));
    }
    ~OpenedWav()
    {
        if (stream)
            std::fclose(stream);
    }
    OpenedWav(const OpenedWav&) = delete;
    OpenedWav& operator=(const OpenedWav&) = delete;
    const vo::File& File() const { return stream ? view : own; }
    TempFile temp;
    FILE* stream;
    vo::File view;
    vo::File own;
    OmRiffChunk riff;
};
} // namespace wavtest
