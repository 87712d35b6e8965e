#pragma once

// What the JSONHelpers sources share: GUID text, the two ways between member names and
// interned keys, and the conversion of a tree into a RapidJSON value.

#include "OmGuid.h"
#include "OmJsonHelpers.h"

// Declarations only: the sources include JSONHelpers.h first, which brings in RapidJSON's code.
#include <rapidjson/fwd.h>

#include <cstddef>
#include <string>
#include <vector>
#include <string_view>

namespace JSONHelpers
{
namespace Internal
{
// ---------------------------------------------------------------------------------------------
// GUID text: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".

constexpr rapidjson::SizeType kGuidTextLength = 38;

// True for "{" 8 hex "-" 4 hex "-" 4 hex "-" 4 hex "-" 12 hex "}", digits in either case.
bool IsGuidText(const char* s, size_t n);
// Writes the GUID with upper-case digits into out (kGuidTextLength characters, no terminator).
void FormatGuid(const OmGuid& g, char* out);
// Reads text that IsGuidText accepted.
OmGuid ParseGuidText(const char* s);

// ---------------------------------------------------------------------------------------------
// Member names. Every key made from a RapidJSON member name comes from InternMemberName, and
// every key given to RapidJSON or printed goes through MemberNameUtf8.

// The interned key of the member name of length bytes at name (UTF-8, no U+0000).
ROString InternMemberName(const char* name, size_t length);
// The text of key as UTF-8: a view of the interned characters, or of scratch when the text has
// to be converted first. The null key gives the empty text.
std::string_view MemberNameUtf8(const ROString& key, std::string& scratch);

// The keys of the member names met so far in one conversion: a repeated name costs a hash and a
// comparison instead of the process-wide lock and a search of the interning set.
class MemberNameCache
{
public:
    // InternMemberName of the name, from the cache when the name was met before.
    ROString Key(const char* name, size_t length);

private:
    struct Slot
    {
        std::string text;
        ROString key;
    };
    static constexpr size_t kSlots = 1024;
    std::vector<Slot> m_slots = std::vector<Slot>(kSlots);
};

// ---------------------------------------------------------------------------------------------
// ToRapidJson's conversion; false at a value whose type code is unknown, leaving what was
// converted before it.
bool ConvertToRapidJson(const OmJson& json, rapidjson::Value& out,
                        rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator>& allocator);
} // namespace Internal
} // namespace JSONHelpers
