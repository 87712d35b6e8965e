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
    using HashType = std::uint32_t;                       // The type of the state and of the result.
    static constexpr HashType kOffsetBasis = 2166136261u; // The state before any byte is fed.
    static constexpr HashType kPrime = 16777619u;         // The 32-bit FNV prime.
    // Folds the state to 30 bits: the top two bits exclusive-or the low 30.
    static constexpr HashType Result(HashType state) { return (state >> 30) ^ (state & 0x3FFFFFFFu); }
};

// 32-bit state and result.
struct OMBASE_EXPORT Hash32
{
    using HashType = std::uint32_t;                       // The type of the state and of the result.
    static constexpr HashType kOffsetBasis = 2166136261u; // The state before any byte is fed.
    static constexpr HashType kPrime = 16777619u;         // The 32-bit FNV prime.
    static constexpr HashType Result(HashType state) { return state; } // The state itself.
};

// 64-bit state and result.
struct OMBASE_EXPORT Hash64
{
    using HashType = std::uint64_t; // The type of the state and of the result.
    static constexpr HashType kOffsetBasis = 14695981039346656037ull;  // The state before any byte is fed.
    static constexpr HashType kPrime = 1099511628211ull;               // The 64-bit FNV prime.
    static constexpr HashType Result(HashType state) { return state; } // The state itself.
};

// A running FNV-1 hash with the width and result of P (Hash30, Hash32 or Hash64). Not
// synchronised: one thread at a time.
template <typename P>
class FNVHash
{
public:
    using HashType = typename P::HashType; // The type of the result.

    // Starts at P's offset basis.
    FNVHash() = default;

    // Feeds size bytes and returns the result for everything fed so far. A null data feeds
    // nothing.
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

    HashType Value() const { return P::Result(m_hash); } // The result so far, without feeding.

private:
    HashType m_hash = P::kOffsetBasis;
};

} // namespace OM
