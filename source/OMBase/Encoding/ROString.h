#pragma once

#include "OMBaseExport.h"

// ROString: an interned, immutable string, the key type of JSON objects. Every distinct text
// exists once per process, so two ROStrings made from equal text hold the same pointer and
// compare equal by pointer. Copies are free and nothing is released when an ROString goes
// away: interned texts live until the library unloads.
//
// The characters are UTF-8 on this platform. Wide text is converted to UTF-8 before it is
// interned; narrow text is taken as it stands. The text ends at its first NUL.

#include "CStdStr.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "voCriticalSection.h"

namespace ROStringInternal
{
// The use counter that precedes the characters of every interned block.
using ROCounter = std::uint64_t;

// An interned block: the counter, immediately followed by the zero-terminated characters.
struct ROData
{
    ROCounter count;
    // The characters start here; the block is allocated long enough for the whole text.
    char text[1];
};

inline const char* RODataToLPCTSTR(const ROData* data)
{
    return data ? data->text : nullptr;
}

inline ROData* LPCTSTRToROData(const char* text)
{
    return text ? reinterpret_cast<ROData*>(const_cast<char*>(text) - offsetof(ROData, text)) : nullptr;
}

// Orders blocks by their text, byte by byte as unsigned values (the order of strcmp). It also
// compares a block with a bare text, so a lookup needs no block of its own.
struct RODataLess
{
    using is_transparent = void;
    bool operator()(const ROData* a, const ROData* b) const;
    bool operator()(const ROData* a, const char* b) const;
    bool operator()(const char* a, const ROData* b) const;
};

// The process-wide set of interned blocks. Every lookup and insertion holds one recursive
// lock; blocks never move and are freed only when the set is destroyed at unload.
class RODataSet
{
public:
    RODataSet() = default;
    ~RODataSet();
    RODataSet(const RODataSet&) = delete;
    RODataSet& operator=(const RODataSet&) = delete;

    // Returns the interned characters equal to text (null for a null text), interning the
    // text on its first use.
    const char* Get(const char* text);

    // The number of distinct texts interned so far.
    size_t Count();

private:
    vo::CriticalSection m_lock;
    std::set<ROData*, RODataLess> m_blocks;
};

extern RODataSet strings;
} // namespace ROStringInternal

class OMBASE_EXPORT ROString
{
public:
    // The null ROString.
    ROString() = default;
    // Interns text (wide text as UTF-8); a null pointer gives the null ROString. Thread-safe;
    // throws std::bad_alloc when a new text cannot be stored.
    ROString(const char* text);
    ROString(const wchar_t* text);
    ROString(const CString& text);
    ROString(const std::string& text);
    ROString(const std::wstring& text);

    // Interns text and returns the interned pointer (null for a null text).
    const char* operator=(const char* text);

    // The interned characters, valid until the library unloads; null for the null ROString.
    operator const char*() const { return m_psz; }
    const char* c_str() const { return m_psz; }      // The interned characters, as operator const char*.
    bool IsNull() const { return m_psz == nullptr; } // True for the null ROString.

    // True when both hold the same text (the same interned pointer), or both are null.
    bool operator==(const ROString& other) const { return m_psz == other.m_psz; }
    // True when the texts differ.
    bool operator!=(const ROString& other) const { return m_psz != other.m_psz; }

private:
    const char* m_psz = nullptr;
};

// The order of keys in JSON maps: the interned pointers compared as unsigned addresses. The
// iteration order of a map is therefore neither alphabetical nor the order of insertion.
struct ROStringLess
{
    // True when a's interned pointer is below b's.
    bool operator()(const ROString& a, const ROString& b) const
    {
        return std::less<const char*>()(a.c_str(), b.c_str());
    }
};
