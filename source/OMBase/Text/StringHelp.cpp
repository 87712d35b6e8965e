// StringHelp: the user locale, type names and GUID text. The other conversions live in the
// StringHelp*.cpp files beside this one, one concern each.

#include "StringHelp.h"

#include "StringHelpInternal.h"
#include "StringHelpPlatform.h"

#include <cstdarg>
#include <cstdio>
#include <locale>
#include <stdexcept>
#include <string>
#include <vector>

namespace StringHelp
{
namespace
{
using Internal::EqualsNoCase;

struct VarTypeName
{
    const char* name;
    vo::VariantType type;
};
const VarTypeName kVarTypeNames[] = {
    {"bool", vo::VarTypeBool},     {"int16", vo::VarTypeInt16},   {"int32", vo::VarTypeInt32},
    {"int64", vo::VarTypeInt64},   {"Uint16", vo::VarTypeUInt16}, {"Uint32", vo::VarTypeUInt32},
    {"Uint64", vo::VarTypeUInt64}, {"Real32", vo::VarTypeReal32}, {"Real64", vo::VarTypeReal64},
    {"string", vo::VarTypeString},
};

// Index i holds the name of code i + 1.
const char* const kOmVariantTypeNames[] = {"Uint8", "Uint16", "Uint32",  "Uint64", "int8",
                                           "int16", "int32",  "int64",   "Real32", "Real64",
                                           "bool",  "string", "wstring", "guid"};
constexpr int kOmVariantTypeCount = int(sizeof(kOmVariantTypeNames) / sizeof(kOmVariantTypeNames[0]));

// ---------------------------------------------------------------------------------------------
// GUID text.

template <typename Ch>
int HexDigit(Ch c)
{
    if (c >= Ch('0') && c <= Ch('9'))
        return int(c - Ch('0'));
    if (c >= Ch('a') && c <= Ch('f'))
        return int(c - Ch('a')) + 10;
    if (c >= Ch('A') && c <= Ch('F'))
        return int(c - Ch('A')) + 10;
    return -1;
}

// Checks the text position by position and stores each field of guid as soon as its digits
// are read; returns false at the first position that does not fit.
template <typename Ch>
bool ParseGuidText(const Ch* text, size_t length, OmGuid& guid)
{
    constexpr size_t kLength = 38;
    size_t pos = 0;
    auto expect = [&](Ch c)
    {
        if (pos >= length || text[pos] != c)
            return false;
        ++pos;
        return true;
    };
    auto hex = [&](size_t digits, uint32_t& value)
    {
        value = 0;
        for (size_t i = 0; i < digits; ++i, ++pos)
        {
            int d = pos < length ? HexDigit(text[pos]) : -1;
            if (d < 0)
                return false;
            value = (value << 4) | uint32_t(d);
        }
        return true;
    };
    uint32_t v;
    if (!expect(Ch('{')) || !hex(8, v))
        return false;
    guid.Data1 = v;
    if (!expect(Ch('-')) || !hex(4, v))
        return false;
    guid.Data2 = uint16_t(v);
    if (!expect(Ch('-')) || !hex(4, v))
        return false;
    guid.Data3 = uint16_t(v);
    if (!expect(Ch('-')))
        return false;
    for (int i = 0; i < 8; ++i)
    {
        if (i == 2 && !expect(Ch('-')))
            return false;
        if (!hex(2, v))
            return false;
        guid.Data4[i] = uint8_t(v);
    }
    return expect(Ch('}')) && length == kLength;
}

std::string GuidText(const OmGuid& g)
{
    char buf[40];
    std::snprintf(buf, sizeof(buf), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(g.Data1),
                  unsigned(g.Data2), unsigned(g.Data3), unsigned(g.Data4[0]), unsigned(g.Data4[1]),
                  unsigned(g.Data4[2]), unsigned(g.Data4[3]), unsigned(g.Data4[4]), unsigned(g.Data4[5]),
                  unsigned(g.Data4[6]), unsigned(g.Data4[7]));
    return std::string(buf, 38);
}
} // namespace

// -------------------------------------------------------------------------------------------------
// The locale services behind the conversions. They are the same on every platform but for the
// switch of the thread's locale, which the platform file makes.

namespace Platform
{
namespace
{
// One FormatC call, made in the classic locale.
struct FormatCall
{
    const char* format;
    va_list* args;
    std::string result;
};

void FormatInClassicLocale(void* context)
{
    FormatCall& call = *static_cast<FormatCall*>(context);
    char small[128];
    va_list copy;
    va_copy(copy, *call.args);
    int n = std::vsnprintf(small, sizeof(small), call.format, copy);
    va_end(copy);
    if (n >= 0 && size_t(n) < sizeof(small))
        call.result.assign(small, size_t(n));
    else if (n >= 0)
    {
        std::vector<char> big(size_t(n) + 1);
        std::vsnprintf(big.data(), big.size(), call.format, *call.args);
        call.result.assign(big.data(), size_t(n));
    }
}
} // namespace

std::string FormatC(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    FormatCall call{format, &args, std::string()};
    CallInClassicLocale(&FormatInClassicLocale, &call);
    va_end(args);
    return std::move(call.result);
}

const std::locale& UserLocale()
{
    static const std::locale s_user = []()
    {
        try
        {
            return std::locale("");
        }
        catch (const std::runtime_error&)
        {
            // The environment names a locale this system does not have, or the C++ library
            // knows no locale but the classic one (as MinGW's).
            return std::locale::classic();
        }
    }();
    return s_user;
}
} // namespace Platform

const std::locale& GetUserLocale()
{
    return Platform::UserLocale();
}

// -------------------------------------------------------------------------------------------------
// Type names.

vo::VariantType StringToVarType(const CString& text)
{
    for (const VarTypeName& e : kVarTypeNames)
        if (EqualsNoCase(text, e.name))
            return e.type;
    return vo::VarTypeEmpty;
}

CString VarTypeToString(vo::VariantType type)
{
    for (const VarTypeName& e : kVarTypeNames)
        if (e.type == type)
            return e.name;
    return CString();
}

int StringToOmVariantType(const CString& text)
{
    for (int i = 0; i < kOmVariantTypeCount; ++i)
        if (EqualsNoCase(text, kOmVariantTypeNames[i]))
            return i + 1;
    return 0;
}

CString OmVariantTypeToString(int type)
{
    if (type < 1 || type > kOmVariantTypeCount)
        return CString();
    return kOmVariantTypeNames[type - 1];
}

int String2OmVariantType(const CString& text)
{
    return StringToOmVariantType(text);
}
CString OmVariantType2String(int type)
{
    return OmVariantTypeToString(type);
}

// -------------------------------------------------------------------------------------------------
// GUIDs.

CString ConvertOmGuidToString(const OmGuid& guid)
{
    return GuidText(guid);
}

OmGuid ConvertStringToOmGuid(const CString& text)
{
    OmGuid guid = OmGuidNull;
    if (!ParseGuidText(text.data(), text.size(), guid))
        return OmGuidNull;
    return guid;
}

#if !defined(_WIN32)
// Windows builds use the system's GUID type and converters instead.
CString ConvertGUIDToString(const OmGuid& guid)
{
    return ConvertOmGuidToString(guid);
}

OmGuid ConvertStringToGUID(const CString& text)
{
    return ConvertStringToOmGuid(text);
}
#endif
} // namespace StringHelp

// -------------------------------------------------------------------------------------------------
// GUID text on standard strings.

void OmGuidToStr(const OmGuid& guid, std::string& out)
{
    out = StringHelp::GuidText(guid);
}

void OmGuidToWStr(const OmGuid& guid, std::wstring& out)
{
    std::string narrow = StringHelp::GuidText(guid);
    out.assign(narrow.begin(), narrow.end());
}

bool WStrToOmGuid(const std::wstring& text, OmGuid& guid)
{
    size_t length = text.find(L'\0');
    if (length == std::wstring::npos)
        length = text.size();
    return StringHelp::ParseGuidText(text.data(), length, guid);
}

OmGuid OmGuidFromWStr(const std::wstring& text)
{
    OmGuid guid = OmGuidNull;
    if (!WStrToOmGuid(text, guid))
        return OmGuidNull;
    return guid;
}
