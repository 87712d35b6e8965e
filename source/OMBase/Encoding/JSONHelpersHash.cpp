/*
 * Feeds a tree depth first into the caller's FNV hash. TreeHasher only holds a reference to that
 * hash: Node recurses through maps and arrays, and Value turns each leaf into bytes. Word writes
 * 8-byte little-endian words, and WideText re-encodes wide text as UTF-16 in a stack buffer. A
 * None value or an unknown kind feeds nothing, so such nodes leave no trace. GenerateHash is
 * instantiated here for three hash widths.
 */
#include "JSONHelpersInternal.h"

#include <cstdint>
#include <cstring>

using namespace OM::VorleAuthoringAPI;

namespace JSONHelpers
{

using namespace Internal;

namespace
{

// ---------------------------------------------------------------------------------------------
// Hashing.

template <typename P>
class TreeHasher
{
public:
    explicit TreeHasher(OM::FNVHash<P>& hash) : m_hash(hash) {}

    void Node(const OmJson& json)
    {
        switch (json.GetKind())
        {
        case kOmJsonMap:
            for (const auto& entry : *json.GetMap())
            {
                // The key enters as the address of its interned characters, not as its text.
                Word(uint64_t(reinterpret_cast<uintptr_t>(entry.first.c_str())));
                Node(entry.second);
            }
            break;
        case kOmJsonArray:
            for (const OmJson& element : *json.GetArray())
                Node(element);
            break;
        case kOmJsonValue:
            Value(*json.GetValue());
            break;
        default:
            break;
        }
    }

private:
    void Word(uint64_t w)
    {
        unsigned char bytes[8];
        // Shifting fixes the byte order regardless of the host: 0x0102 feeds 02 01 00 00 00 00 00
        // 00.
        for (int i = 0; i < 8; ++i)
            bytes[i] = static_cast<unsigned char>(w >> (8 * i));
        m_hash.Update(bytes, sizeof(bytes));
    }

    // Wide text as UTF-16 code units, two bytes each, little-endian.
    void WideText(const std::wstring& text)
    {
        unsigned char buffer[512];
        size_t n = 0;
        auto unit = [&](uint32_t u)
        {
            buffer[n++] = static_cast<unsigned char>(u);
            buffer[n++] = static_cast<unsigned char>(u >> 8);
        };
        for (wchar_t c : text)
        {
            uint32_t u = uint32_t(c);
            // Values above U+10FFFF, possible where wchar_t is 32 bits, hash as U+FFFD.
            if (u > 0x10FFFF)
                u = 0xFFFD;
            if (u >= 0x10000)
            {
                // U+1F600 gives 0xF600, then units 0xD800+0x3D = 0xD83D and 0xDC00+0x200 = 0xDE00.
                u -= 0x10000;
                unit(0xD800 + (u >> 10));
                unit(0xDC00 + (u & 0x3FF));
            }
            else
                unit(u);
            // One character writes at most 4 bytes, so flushing before fewer than 4 remain keeps
            // the next write in bounds.
            if (n + 4 > sizeof(buffer))
            {
                m_hash.Update(buffer, n);
                n = 0;
            }
        }
        if (n > 0)
            m_hash.Update(buffer, n);
    }

    void Value(const OmVariant& v)
    {
        switch (v.GetType())
        {
        case kOmVariantUint8:
            Word(v.GetUint8());
            break;
        case kOmVariantUint16:
            Word(v.GetUint16());
            break;
        case kOmVariantUint32:
            Word(v.GetUint32());
            break;
        case kOmVariantUint64:
            Word(v.GetUint64());
            break;
        case kOmVariantInt8:
            // Sign extension comes first, so -1 of any signed width feeds eight 0xFF bytes, and
            // Int8 5 hashes like Uint32 5.
            Word(uint64_t(int64_t(v.GetInt8())));
            break;
        case kOmVariantInt16:
            Word(uint64_t(int64_t(v.GetInt16())));
            break;
        case kOmVariantInt32:
            Word(uint64_t(int64_t(v.GetInt32())));
            break;
        case kOmVariantInt64:
            Word(uint64_t(v.GetInt64()));
            break;
        case kOmVariantReal32:
        case kOmVariantReal64:
        {
            // A Real32 is widened to double, so 0.5f and 0.5 feed the same bits.
            const double d = v.GetType() == kOmVariantReal32 ? double(v.GetReal32()) : v.GetReal64();
            uint64_t bits;
            std::memcpy(&bits, &d, sizeof(bits));
            Word(bits);
            break;
        }
        case kOmVariantBool:
        {
            const unsigned char b = v.GetBool() ? 1 : 0;
            m_hash.Update(&b, 1);
            break;
        }
        case kOmVariantString:
            m_hash.Update(v.GetString().data(), v.GetString().size());
            break;
        case kOmVariantWString:
            WideText(v.GetWString());
            break;
        case kOmVariantGuid:
        {
            // The GUID's fields in memory order, as the record is stored.
            const OmGuid& g = v.GetGuid();
            m_hash.Update(&g, sizeof(OmGuid));
            break;
        }
        default:
            break;
        }
    }

    OM::FNVHash<P>& m_hash;
};

} // namespace

template <typename P>
void GenerateHash(const OmJson& json, OM::FNVHash<P>& hash)
{
    // The hash is not reset, so several trees fed in turn accumulate into one result.
    TreeHasher<P>(hash).Node(json);
}

// These are the instances that the header's extern declarations name.
template void GenerateHash<OM::Hash30>(const OmJson&, OM::FNVHash<OM::Hash30>&);
template void GenerateHash<OM::Hash32>(const OmJson&, OM::FNVHash<OM::Hash32>&);
template void GenerateHash<OM::Hash64>(const OmJson&, OM::FNVHash<OM::Hash64>&);

} // namespace JSONHelpers
