#include "OmBase64.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace OmBase64
{

const char szDigits[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

namespace
{

constexpr unsigned char kInvalid = 0xFE;
constexpr unsigned char kPad = 0xFF;
// Only in the decoder's own table: a white-space character that is skipped.
constexpr unsigned char kSkip = 0xFD;

constexpr const char* kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// A character is looked up by its low seven bits, so each letter also appears 128 places higher.
constexpr std::array<unsigned char, 256> MakeReverseTable()
{
    std::array<unsigned char, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[size_t(i)] = kInvalid;
    for (int v = 0; v < 64; ++v)
    {
        unsigned char c = static_cast<unsigned char>(kDigits[v]);
        t[c] = static_cast<unsigned char>(v);
        t[size_t(c) + 128] = static_cast<unsigned char>(v);
    }
    t[61] = kPad;
    t[61 + 128] = kPad;
    return t;
}

// The same with the skipped white space marked. Those characters are recognised by their full
// value, so their high-bit twins stay invalid.
constexpr std::array<unsigned char, 256> MakeDecodeTable()
{
    std::array<unsigned char, 256> t = MakeReverseTable();
    t[9] = kSkip;
    t[10] = kSkip;
    t[13] = kSkip;
    t[32] = kSkip;
    return t;
}

constexpr std::array<unsigned char, 256> kReverse = MakeReverseTable();
constexpr std::array<unsigned char, 256> kDecode = MakeDecodeTable();

// The decoder's fast path: for each character position in a group, the character's value already
// shifted to where its bits land in the three output bytes (first byte in the low byte), so that
// a group is four lookups and three ORs. Anything but an alphabet letter sets kQuadBad.
constexpr std::uint32_t kQuadBad = 0x01000000u;

struct QuadTables
{
    std::uint32_t d0[256];
    std::uint32_t d1[256];
    std::uint32_t d2[256];
    std::uint32_t d3[256];
};

constexpr QuadTables MakeQuadTables()
{
    QuadTables q{};
    for (int c = 0; c < 256; ++c)
    {
        std::uint32_t v = kDecode[size_t(c)];
        if (v >= 64)
        {
            q.d0[c] = q.d1[c] = q.d2[c] = q.d3[c] = kQuadBad;
            continue;
        }
        // Output bytes b0 = s0 << 2 | s1 >> 4, b1 = s1 << 4 | s2 >> 2, b2 = s2 << 6 | s3.
        q.d0[c] = v << 2;
        q.d1[c] = (v >> 4) | ((v & 0x0Fu) << 12);
        q.d2[c] = ((v >> 2) << 8) | ((v & 0x03u) << 22);
        q.d3[c] = v << 16;
    }
    return q;
}

constexpr QuadTables kQuad = MakeQuadTables();

// Stores the three bytes of a decoded group; the output always has a spare byte after them.
inline void StoreGroup(unsigned char* dst, std::uint32_t v)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(dst, &v, 4);
#else
    dst[0] = static_cast<unsigned char>(v);
    dst[1] = static_cast<unsigned char>(v >> 8);
    dst[2] = static_cast<unsigned char>(v >> 16);
#endif
}

// Two output characters for every 12-bit value, so that three input bytes take two lookups.
struct PairTable
{
    char pairs[4096][2];
};

constexpr PairTable MakePairTable()
{
    PairTable t{};
    for (int i = 0; i < 4096; ++i)
    {
        t.pairs[i][0] = kDigits[i >> 6];
        t.pairs[i][1] = kDigits[i & 63];
    }
    return t;
}

constexpr PairTable kPairs = MakePairTable();

template <typename Byte>
void DecodeInto(const char* text, size_t length, std::vector<Byte>& out)
{
    out.clear();
    if (text == nullptr || length == 0)
        return;
    out.resize(3 * ((length + 3) / 4) + 4);
    unsigned char* dst = reinterpret_cast<unsigned char*>(out.data());
    unsigned char* const start = dst;
    const unsigned char* src = reinterpret_cast<const unsigned char*>(text);

    // The last group is the one after which only skipped characters remain.
    size_t end = length;
    while (end > 0 && kDecode[src[end - 1]] == kSkip)
        --end;

    unsigned char group[4];
    int n = 0;
    size_t i = 0;
    while (i < end)
    {
        // Four alphabet characters in a row form a group that needs no further thought, final
        // or not: padding and skipped characters never take this path.
        if (n == 0)
        {
            while (end - i >= 4)
            {
                std::uint32_t v =
                    kQuad.d0[src[i]] | kQuad.d1[src[i + 1]] | kQuad.d2[src[i + 2]] | kQuad.d3[src[i + 3]];
                if (v & kQuadBad)
                    break;
                StoreGroup(dst, v);
                dst += 3;
                i += 4;
            }
            if (i >= end)
                break;
        }
        unsigned char e = kDecode[src[i]];
        ++i;
        if (e == kSkip)
            continue;
        if (e == kInvalid)
        {
            out.clear();
            return;
        }
        group[n++] = e;
        if (n == 4)
        {
            bool final = (i == end);
            int removed = 0;
            if (final && group[3] == kPad)
            {
                group[3] = 0;
                removed = 1;
                if (group[2] == kPad)
                {
                    group[2] = 0;
                    removed = 2;
                }
            }
            unsigned s0 = group[0] & 63, s1 = group[1] & 63, s2 = group[2] & 63, s3 = group[3] & 63;
            dst[0] = static_cast<unsigned char>((s0 << 2) | (s1 >> 4));
            dst[1] = static_cast<unsigned char>((s1 << 4) | (s2 >> 2));
            dst[2] = static_cast<unsigned char>((s2 << 6) | s3);
            dst += 3 - removed;
            n = 0;
        }
    }
    if (n > 0)
    {
        // A short last group: the missing entries count as zero, so no padding can be found in
        // the two last positions, and a "=" it holds counts as "/".
        for (int k = n; k < 4; ++k)
            group[k] = 0;
        unsigned s0 = group[0] & 63, s1 = group[1] & 63, s2 = group[2] & 63, s3 = group[3] & 63;
        dst[0] = static_cast<unsigned char>((s0 << 2) | (s1 >> 4));
        dst[1] = static_cast<unsigned char>((s1 << 4) | (s2 >> 2));
        dst[2] = static_cast<unsigned char>((s2 << 6) | s3);
        dst += 3;
    }
    *dst = 0;
    out.resize(size_t(dst - start));
}

} // namespace

const unsigned char szTable[256] = {
#define OM_B64_ROW(r)                                                                                        \
    kReverse[r + 0], kReverse[r + 1], kReverse[r + 2], kReverse[r + 3], kReverse[r + 4], kReverse[r + 5],    \
        kReverse[r + 6], kReverse[r + 7], kReverse[r + 8], kReverse[r + 9], kReverse[r + 10],                \
        kReverse[r + 11], kReverse[r + 12], kReverse[r + 13], kReverse[r + 14], kReverse[r + 15]
    OM_B64_ROW(0),   OM_B64_ROW(16),  OM_B64_ROW(32),  OM_B64_ROW(48),  OM_B64_ROW(64),  OM_B64_ROW(80),
    OM_B64_ROW(96),  OM_B64_ROW(112), OM_B64_ROW(128), OM_B64_ROW(144), OM_B64_ROW(160), OM_B64_ROW(176),
    OM_B64_ROW(192), OM_B64_ROW(208), OM_B64_ROW(224), OM_B64_ROW(240),
#undef OM_B64_ROW
};

void Encode(const unsigned char* data, size_t size, std::vector<char>& out)
{
    out.clear();
    if (data == nullptr || size == 0)
        return;
    const size_t groups = (size + 2) / 3;
    out.resize(4 * groups + 4);
    char* dst = out.data();
    size_t i = 0;
    for (; i + 3 <= size; i += 3)
    {
        std::uint32_t v = (std::uint32_t(data[i]) << 16) | (std::uint32_t(data[i + 1]) << 8) | data[i + 2];
        std::memcpy(dst, kPairs.pairs[v >> 12], 2);
        std::memcpy(dst + 2, kPairs.pairs[v & 0xFFF], 2);
        dst += 4;
    }
    size_t rest = size - i;
    if (rest > 0)
    {
        unsigned b0 = data[i];
        unsigned b1 = rest > 1 ? data[i + 1] : 0;
        dst[0] = kDigits[b0 >> 2];
        dst[1] = kDigits[((b0 & 3) << 4) | (b1 >> 4)];
        dst[2] = rest > 1 ? kDigits[(b1 & 15) << 2] : '=';
        dst[3] = '=';
        dst += 4;
    }
    *dst = 0;
    out.resize(4 * groups);
}

void Decode(const char* text, size_t length, std::vector<unsigned char>& out)
{
    DecodeInto(text, length, out);
}

void Decode(const char* text, size_t length, std::vector<char>& out)
{
    DecodeInto(text, length, out);
}

} // namespace OmBase64
