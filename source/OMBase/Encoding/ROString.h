#pragma once

#include "OMBaseExport.h"

// ROString: an interned, immutable string, the key type of JSON objects. Every distinct text
// exists once per process, so two ROStrings made from equal text hold the same pointer and
// compare equal by pointer. Copies are free and nothing is released when an ROString goes
// away: interned texts live until the library unloads.
//
// The characters are those of the platform's text type (CString): UTF-16 on Windows builds,
// UTF-8 on POSIX builds. On POSIX builds wide text is converted to UTF-8 and narrow text is
// taken as it stands. On Windows builds wide text is taken as it stands, a narrow standard
// string is UTF-8 and converted to UTF-16 (invalid UTF-8 raises std::range_error, as the
// standard converter does), and a narrow character pointer is converted with mbstowcs in the
// current locale. The text ends at its first NUL.

#include "CStdStr.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "voCriticalSection.h"

namespace ROStringInternal
{
// The character of interned text: the character of the platform's CString.
using ROChar = CString::value_type;

// The use counter that precedes the characters of every interned block: 32-bit on Windows
// builds, 64-bit on POSIX builds. It counts every interning of the text (the first one
// included) and is only changed under the set's lock.
#if defined(_WIN32)
using ROCounter = std::uint32_t;
#else
using ROCounter = std::uint64_t;
#endif

// An interned block: the counter, immediately followed by the zero-terminated characters.
struct ROData
{
    ROCounter count;
    // The characters start here; the block is allocated long enough for the whole text.
    ROChar text[1];
};

inline const ROChar* RODataToLPCTSTR(const ROData* data)
{
    return data ? data->text : nullptr;
}

inline ROData* LPCTSTRToROData(const ROChar* text)
{
    return text ? reinterpret_cast<ROData*>(reinterpret_cast<char*>(const_cast<ROChar*>(text)) -
                                            offsetof(ROData, text))
                : nullptr;
}

// Orders blocks by their text, code unit by code unit as unsigned values (the order of strcmp,
// or of wcscmp over UTF-16). It also compares a block with a bare text, so a lookup needs no
// block of its own.
struct RODataLess
{
    using is_transparent = void;
    bool operator()(const ROData* a, const ROData* b) const;
    bool operator()(const ROData* a, const ROChar* b) const;
    bool operator()(const ROChar* a, const ROData* b) const;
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
    const ROChar* Get(const ROChar* text);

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

    // Interns text of the platform's character type and returns the interned pointer (null for
    // a null text).
    const ROStringInternal::ROChar* operator=(const ROStringInternal::ROChar* text);

    // The interned characters, valid until the library unloads; null for the null ROString.
    operator const ROStringInternal::ROChar*() const { return m_psz; }
    const ROStringInternal::ROChar* c_str() const { return m_psz; } // the interned characters, as above
    bool IsNull() const { return m_psz == nullptr; }                // true for the null ROString

    // True when both hold the same text (the same interned pointer), or both are null.
    bool operator==(const ROString& other) const { return m_psz == other.m_psz; }
    // True when the texts differ.
    bool operator!=(const ROString& other) const { return m_psz != other.m_psz; }

private:
    const ROStringInternal::ROChar* m_psz = nullptr;
};

// The order of keys in JSON maps: the interned pointers compared as unsigned addresses. The
// iteration order of a map is therefore neither alphabetical nor the order of insertion.
struct ROStringLess
{
    // True when a's interned pointer is below b's.
    bool operator()(const ROString& a, const ROString& b) const
    {
        return std::less<const ROStringInternal::ROChar*>()(a.c_str(), b.c_str());
    }
};
