#pragma once

// A builder of CAF byte images for the CAF reader tests: the file header, then chunks in the
// order they are added. Every number is written big-endian, as CAF stores it.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace caftest
{
inline void PutBE(std::string& s, uint64_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        s.push_back(char((v >> (8 * i)) & 0xFF));
}

inline std::string BE16(uint32_t v)
{
    std::string s;
    PutBE(s, v, 2);
    return s;
}
inline std::string BE32(uint32_t v)
{
    std::string s;
    PutBE(s, v, 4);
    return s;
}
inline std::string BEFloat(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return BE32(bits);
}

// Format flags of the "desc" chunk.
constexpr uint32_t kFloat = 0x1;
constexpr uint32_t kLittleEndian = 0x2;

// The AmbiX identifier as it lies in the file.
const std::string kAmbiXId("\x1A\xD3\x18\xC3\x00\xE5\x55\x76\xBE\x2D\x0D\xCA\x24\x60\xBC\x89", 16);

class CafImage
{
public:
    explicit CafImage(uint16_t version = 1, const char* magic = "caff")
    {
        m_bytes.assign(magic, 4);
        PutBE(m_bytes, version, 2);
        PutBE(m_bytes, 0, 2);
    }

    // A chunk with its real size, or with the size given.
    CafImage& Chunk(const char* type, const std::string& body)
    {
        return Chunk(type, body, int64_t(body.size()));
    }
    CafImage& Chunk(const char* type, const std::string& body, int64_t size)
    {
        m_bytes.append(type, 4);
        PutBE(m_bytes, uint64_t(size), 8);
        m_bytes += body;
        return *this;
    }

    CafImage& Desc(double rate, uint32_t flags, uint32_t bytesPerFrame, uint32_t channels, uint32_t bits,
                   const char* formatId = "lpcm")
    {
        std::string b;
        uint64_t rateBits;
        std::memcpy(&rateBits, &rate, 8);
        PutBE(b, rateBits, 8);
        b.append(formatId, 4);
        PutBE(b, flags, 4);
        PutBE(b, bytesPerFrame, 4); // bytes per packet
        PutBE(b, 1, 4);             // frames per packet
        PutBE(b, channels, 4);
        PutBE(b, bits, 4);
        return Chunk("desc", b);
    }

    CafImage& Chan(uint32_t bitmap, uint32_t layoutTag = 0x10000 /* use bitmap */)
    {
        return Chunk("chan", BE32(layoutTag) + BE32(bitmap) + BE32(0));
    }

    // An AmbiX matrix: `values` in file order (one group of `rows` weights per file channel).
    CafImage& AmbiX(uint32_t rows, uint32_t columns, const std::vector<float>& values)
    {
        std::string b = kAmbiXId + BE32(rows) + BE32(columns);
        for (float v : values)
            b += BEFloat(v);
        return Chunk("uuid", b);
    }

    // The data chunk: edit count then the sample bytes. `size` -2 writes the real size.
    CafImage& Data(const std::string& samples, int64_t size = -2)
    {
        const std::string body = BE32(0) + samples;
        return Chunk("data", body, size == -2 ? int64_t(body.size()) : size);
    }

    CafImage& Raw(const std::string& bytes)
    {
        m_bytes += bytes;
        return *this;
    }

    const std::string& Bytes() const { return m_bytes; }

private:
    std::string m_bytes;
};
} // namespace caftest
