#pragma once

#include "OMBaseExport.h"

// The FNV-1 hash family shared with the application: multiply by the prime, then exclusive-or
// each byte. The parameter type fixes the width of the state and how the result is formed.

#include <cstddef>
#include <cstdint>

namespace OM
{

// The parameter types are exported: the library's hash functions instantiated for them can
// only be exported when their template arguments are.

// 32-bit state whose result is folded to 30 bits; later updates continue from the full state.
struct OMBASE_EXPORT Hash30
{
    using HashType = std::uint32_t;
    static constexpr HashType kOffsetBasis = 2166136261u;
    static constexpr HashType kPrime = 16777619u;
    static constexpr HashType Result(HashType state) { return (state >> 30) ^ (state & 0x3FFFFFFFu); }
};

// 32-bit state and result.
struct OMBASE_EXPORT Hash32
{
    using HashType = std::uint32_t;
    static constexpr HashType kOffsetBasis = 2166136261u;
    static constexpr HashType kPrime = 16777619u;
    static constexpr HashType Result(HashType state) { return state; }
};

// 64-bit state and result.
struct OMBASE_EXPORT Hash64
{
    using HashType = std::uint64_t;
    static constexpr HashType kOffsetBasis = 14695981039346656037ull;
    static constexpr HashType kPrime = 1099511628211ull;
    static constexpr HashType Result(HashType state) { return state; }
};

template <typename P>
class FNVHash
{
public:
    using HashType = typename P::HashType;

    FNVHash() = default;

    // Feeds size bytes and returns the result for everything fed so far.
    HashType Update(const void* data, size_t size)
    {
        if (data == nullptr)
            return Value();
        const unsigned char* p = static_cast<const unsigned char*>(data);
        HashType h = m_hash;
        for (size_t i = 0; i < size; ++i)
        {
            h *= P::kPrime;
            h ^= p[i];
        }
        m_hash = h;
        return P::Result(h);
    }

    HashType Value() const { return P::Result(m_hash); }

private:
    HashType m_hash = P::kOffsetBasis;
};

} // namespace OM
