#include "StringHelp.h"

#include "StringHelpPlatform.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cwctype>

static_assert(sizeof(wchar_t) == 4, "wide text is UTF-32 on this platform");

namespace StringHelp
{
namespace
{
constexpr char32_t kReplacement = 0xFFFD;

// ---------------------------------------------------------------------------------------------
// UTF codecs. Malformed input never stops a conversion: each maximal ill-formed subsequence of
// UTF-8, each lone surrogate and each value past U+10FFFF becomes one U+FFFD.

bool IsScalarValue(uint32_t c)
{
    return c < 0xD800 || (c >= 0xE000 && c <= 0x10FFFF);
}

// Decodes one character at p (n > 0 bytes available) and sets `used` to the bytes it took.
char32_t DecodeUTF8(const unsigned char* p, size_t n, size_t& used)
{
    const unsigned lead = p[0];
    if (lead < 0x80)
    {
        used = 1;
        return lead;
    }
    size_t need;
    char32_t cp;
    unsigned lo = 0x80, hi = 0xBF; // the allowed range of the first continuation byte
    if (lead >= 0xC2 && lead <= 0xDF)
    {
        need = 1;
        cp = lead & 0x1F;
    }
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        need = 2;
        cp = lead & 0x0F;
        if (lead == 0xE0)
            lo = 0xA0; // no overlong forms
        else if (lead == 0xED)
            hi = 0x9F; // no surrogates
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        need = 3;
        cp = lead & 0x07;
        if (lead == 0xF0)
            lo = 0x90; // no overlong forms
        else if (lead == 0xF4)
            hi = 0x8F; // nothing past U+10FFFF
    }
    else
    {
        used = 1;
        return kReplacement;
    }
    for (size_t i = 1; i <= need; ++i)
    {
        if (i >= n || p[i] < lo || p[i] > hi)
        {
            used = i;
            return kReplacement;
        }
        lo = 0x80;
        hi = 0xBF;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    used = need + 1;
    return cp;
}

// Writes the UTF-8 form of a scalar value (U+FFFD for anything else); returns its length.
size_t EncodeUTF8(uint32_t c, char* out)
{
    if (!IsScalarValue(c))
        c = kReplacement;
    if (c < 0x80)
    {
        out[0] = char(c);
        return 1;
    }
    if (c < 0x800)
    {
        out[0] = char(0xC0 | (c >> 6));
        out[1] = char(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000)
    {
        out[0] = char(0xE0 | (c >> 12));
        out[1] = char(0x80 | ((c >> 6) & 0x3F));
        out[2] = char(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (c >> 18));
    out[1] = char(0x80 | ((c >> 12) & 0x3F));
    out[2] = char(0x80 | ((c >> 6) & 0x3F));
    out[3] = char(0x80 | (c & 0x3F));
    return 4;
}

void AppendUTF8(std::string& out, uint32_t c)
{
    char buf[4];
    out.append(buf, EncodeUTF8(c, buf));
}

void AppendUTF16(std::u16string& out, uint32_t c)
{
    if (!IsScalarValue(c))
        c = kReplacement;
    if (c < 0x10000)
        out.push_back(char16_t(c));
    else
    {
        c -= 0x10000;
        out.push_back(char16_t(0xD800 + (c >> 10)));
        out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
    }
}

template <typename Sink>
void ForEachUTF8CodePoint(const char* text, size_t length, Sink sink)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    for (size_t i = 0; i < length;)
    {
        size_t used = 1;
        char32_t c = DecodeUTF8(p + i, length - i, used);
        sink(c);
        i += used;
    }
}

template <typename Sink>
void ForEachUTF16CodePoint(const char16_t* text, size_t length, Sink sink)
{
    for (size_t i = 0; i < length; ++i)
    {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
        {
            c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00);
            ++i;
        }
        else if (c >= 0xD800 && c <= 0xDFFF)
            c = kReplacement;
        sink(c);
    }
}

// The length of the longest prefix of at most maxBytes bytes that ends between two characters
// (a malformed byte counts as a character of its own).
size_t UTF8PrefixAtBoundary(const std::string& text, size_t maxBytes)
{
    if (maxBytes >= text.size())
        return text.size();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    size_t i = 0;
    while (i < maxBytes)
    {
        size_t used = 1;
        DecodeUTF8(p + i, text.size() - i, used);
        if (i + used > maxBytes)
            break;
        i += used;
    }
    return i;
}

// ---------------------------------------------------------------------------------------------
// Integer scanning in the manner of strtoul and its relatives: optional white space, an
// optional sign, an optional "0x" for base 16, then digits. All digits are consumed even past
// an overflow, which is only flagged.

bool IsCSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

int DigitValue(char c, int base)
{
    int v;
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (c >= 'a' && c <= 'z')
        v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'Z')
        v = c - 'A' + 10;
    else
        return -1;
    return v < base ? v : -1;
}

struct IntScan
{
    bool negative = false;
    bool digits = false;
    bool overflow = false;
    uint64_t magnitude = 0;
    size_t end = 0; // index past the last character consumed
};

// limitPositive and limitNegative bound the magnitude for either sign.
IntScan ScanInteger(const std::string& s, int base, uint64_t limitPositive, uint64_t limitNegative)
{
    IntScan r;
    size_t i = 0;
    const size_t n = s.size();
    while (i < n && IsCSpace(s[i]))
        ++i;
    if (i < n && (s[i] == '+' || s[i] == '-'))
    {
        r.negative = s[i] == '-';
        ++i;
    }
    if (base == 16 && i + 2 < n && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') &&
        DigitValue(s[i + 2], 16) >= 0)
        i += 2;
    const uint64_t limit = r.negative ? limitNegative : limitPositive;
    for (; i < n; ++i)
    {
        int d = DigitValue(s[i], base);
        if (d < 0)
            break;
        r.digits = true;
        if (r.overflow)
            continue;
        if (r.magnitude > (limit - uint64_t(d)) / uint64_t(base))
            r.overflow = true;
        else
            r.magnitude = r.magnitude * uint64_t(base) + uint64_t(d);
    }
    r.end = i;
    return r;
}

// The whole text must be one number within the limits.
bool ScanWhole(const CString& text, int base, uint64_t limitPositive, uint64_t limitNegative, IntScan& r)
{
    if (text.empty())
        return false;
    r = ScanInteger(text, base, limitPositive, limitNegative);
    return r.digits && !r.overflow && r.end == text.size();
}

// The unsigned parsers: 32 or 64 bits, a negative text negates modulo 2^bits.
bool ParseUnsignedWhole(const CString& text, int base, uint64_t max, uint64_t& value)
{
    if (text.empty() || text[0] == '-')
        return false;
    IntScan r;
    if (!ScanWhole(text, base, max, max, r))
        return false;
    value = r.negative ? (uint64_t(0) - r.magnitude) & max : r.magnitude;
    return true;
}

bool ParseSignedWhole(const CString& text, uint64_t maxPositive, int64_t& value)
{
    IntScan r;
    if (!ScanWhole(text, 10, maxPositive, maxPositive + 1, r))
        return false;
    // Negation in unsigned arithmetic, so that the most negative value needs no special case.
    value = int64_t(r.negative ? uint64_t(0) - r.magnitude : r.magnitude);
    return true;
}

template <typename T>
bool ParseFloating(const CString& text, T& out, T (*convert)(const char*, char**), T largest)
{
    if (text.empty())
        return false;
    const int savedErrno = errno;
    errno = 0;
    char* end = nullptr;
    T value = convert(text.c_str(), &end);
    const bool range = errno == ERANGE;
    errno = savedErrno;
    if (range || end != text.c_str() + text.size() || end == text.c_str())
        return false;
    if (std::fabs(value) > largest) // infinities; a NaN compares false and is accepted
        return false;
    out = value;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Case-insensitive ASCII comparison for the type-name tables.
bool EqualsNoCase(const CString& a, const char* b)
{
    size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
    {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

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

// ---------------------------------------------------------------------------------------------
// Decimal digit strings for FormatNumberString.

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Adds one to a run of decimal digits; returns true when the run overflowed (all nines),
// leaving it all zeros.
bool IncrementDigits(std::string& digits)
{
    for (size_t i = digits.size(); i-- > 0;)
    {
        if (digits[i] != '9')
        {
            ++digits[i];
            return false;
        }
        digits[i] = '0';
    }
    return true;
}

bool AllZeros(const std::string& digits)
{
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c == '0'; });
}

CString Format(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
CString Format(const char* format, ...)
{
    CString s;
    va_list args;
    va_start(args, format);
    s.FormatV(format, args);
    va_end(args);
    return s;
}
} // namespace

const std::locale& GetUserLocale()
{
    return Platform::UserLocale();
}

// -------------------------------------------------------------------------------------------------
// Numbers and booleans to text.

void IntToString(int value, CString& out)
{
    out = Format("%d", value);
}
void Int32ToString(int32_t value, CString& out)
{
    out = Format("%d", int(value));
}
void UIntToString(unsigned value, CString& out, bool pad)
{
    out = Format(pad && value < 10 ? "0%u" : "%u", value);
}
void UInt32ToString(uint32_t value, CString& out)
{
    out = Format("%lu", static_cast<unsigned long>(value));
}
void Int64ToString(int64_t value, CString& out)
{
    out = Format("%lld", static_cast<long long>(value));
}
void UInt64ToString(uint64_t value, CString& out)
{
    out = Format("%llu", static_cast<unsigned long long>(value));
}
void FloatToString(float value, CString& out)
{
    out = Platform::FormatC("%.7G", double(value));
}
void DoubleToString(double value, CString& out)
{
    out = Platform::FormatC("%.15G", value);
}

CString IntToString(int value)
{
    CString s;
    IntToString(value, s);
    return s;
}
CString Int32ToString(int32_t value)
{
    CString s;
    Int32ToString(value, s);
    return s;
}
CString UIntToString(unsigned value, bool pad)
{
    CString s;
    UIntToString(value, s, pad);
    return s;
}
CString UInt32ToString(uint32_t value)
{
    CString s;
    UInt32ToString(value, s);
    return s;
}
CString Int64ToString(int64_t value)
{
    CString s;
    Int64ToString(value, s);
    return s;
}
CString UInt64ToString(uint64_t value)
{
    CString s;
    UInt64ToString(value, s);
    return s;
}
CString FloatToString(float value)
{
    CString s;
    FloatToString(value, s);
    return s;
}
CString DoubleToString(double value)
{
    CString s;
    DoubleToString(value, s);
    return s;
}

CString BoolToString(bool value)
{
    return value ? "true" : "false";
}
CString Bool2String(bool value)
{
    return BoolToString(value);
}
CString Bool2String(int value)
{
    return BoolToString(value != 0);
}
CString BoolToCapitalizedString(bool value)
{
    return value ? "True" : "False";
}

// -------------------------------------------------------------------------------------------------
// Strict text to numbers.

bool StringToUInt8(const CString& text, uint8_t& out)
{
    uint64_t v;
    if (!ParseUnsignedWhole(text, 10, UINT32_MAX, v) || v > UINT8_MAX)
        return false;
    out = uint8_t(v);
    return true;
}

bool StringToUInt16(const CString& text, uint16_t& out)
{
    uint64_t v;
    if (!ParseUnsignedWhole(text, 10, UINT32_MAX, v) || v > UINT16_MAX)
        return false;
    out = uint16_t(v);
    return true;
}

bool StringToUInt32(const CString& text, uint32_t& out)
{
    uint64_t v;
    if (!ParseUnsignedWhole(text, 10, UINT32_MAX, v))
        return false;
    out = uint32_t(v);
    return true;
}

bool StringToUInt64(const CString& text, uint64_t& out)
{
    uint64_t v;
    if (!ParseUnsignedWhole(text, 10, UINT64_MAX, v))
        return false;
    out = v;
    return true;
}

bool StringToInt8(const CString& text, int8_t& out)
{
    int64_t v;
    if (!ParseSignedWhole(text, INT32_MAX, v) || v < INT8_MIN || v > INT8_MAX)
        return false;
    out = int8_t(v);
    return true;
}

bool StringToInt16(const CString& text, int16_t& out)
{
    int64_t v;
    if (!ParseSignedWhole(text, INT32_MAX, v) || v < INT16_MIN || v > INT16_MAX)
        return false;
    out = int16_t(v);
    return true;
}

bool StringToInt32(const CString& text, int32_t& out)
{
    int64_t v;
    if (!ParseSignedWhole(text, INT32_MAX, v))
        return false;
    out = int32_t(v);
    return true;
}

bool StringToInt64(const CString& text, int64_t& out)
{
    int64_t v;
    if (!ParseSignedWhole(text, INT64_MAX, v))
        return false;
    out = v;
    return true;
}

bool HexStringToUInt32(const CString& text, uint32_t& out)
{
    uint64_t v;
    if (!ParseUnsignedWhole(text, 16, UINT32_MAX, v))
        return false;
    out = uint32_t(v);
    return true;
}

bool StringToFloat(const CString& text, float& out)
{
    return ParseFloating<float>(text, out, &Platform::StrToFloatC, FLT_MAX);
}

bool StringToDouble(const CString& text, double& out)
{
    return ParseFloating<double>(text, out, &Platform::StrToDoubleC, DBL_MAX);
}

bool StringToLONG(const CString& text, int32_t& out)
{
    // A value that does not fit 32 bits is refused rather than stored wrapped or clamped.
    IntScan r = ScanInteger(text, 10, uint64_t(INT32_MAX), uint64_t(INT32_MAX) + 1);
    if (!r.digits || r.overflow)
        return false;
    out = int32_t(int64_t(r.negative ? uint64_t(0) - r.magnitude : r.magnitude));
    return true;
}

bool StringToBool(const CString& text, bool& out)
{
    if (text == "1" || EqualsNoCase(text, "true"))
    {
        out = true;
        return true;
    }
    if (text == "0" || EqualsNoCase(text, "false"))
    {
        out = false;
        return true;
    }
    return false;
}

// -------------------------------------------------------------------------------------------------
// Lenient value-returning parsers.

int64_t StringToInt64(const CString& text)
{
    IntScan r = ScanInteger(text, 10, uint64_t(INT64_MAX), uint64_t(INT64_MAX) + 1);
    if (!r.digits || r.overflow)
        return 0;
    return int64_t(r.negative ? uint64_t(0) - r.magnitude : r.magnitude);
}

uint64_t StringToUInt64(const CString& text)
{
    IntScan r = ScanInteger(text, 10, UINT64_MAX, UINT64_MAX);
    if (!r.digits || r.overflow)
        return 0;
    return r.negative ? uint64_t(0) - r.magnitude : r.magnitude;
}

uint32_t HexStringToUInt32(const CString& text)
{
    IntScan r = ScanInteger(text, 16, UINT32_MAX, UINT32_MAX);
    if (!r.digits || r.overflow)
        return 0xFFFFFFFFu;
    return uint32_t(r.negative ? uint64_t(0) - r.magnitude : r.magnitude);
}

bool String2Bool(const CString& text)
{
    return text == "1" || EqualsNoCase(text, "true");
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

CString ConvertGUIDToString(const OmGuid& guid)
{
    return ConvertOmGuidToString(guid);
}

OmGuid ConvertStringToGUID(const CString& text)
{
    return ConvertStringToOmGuid(text);
}

// -------------------------------------------------------------------------------------------------
// Encoding conversions.

int WCharToUTF8(const wchar_t* src, int srcLen, char* dst, int dstSize)
{
    if (!src || !dst || dstSize < 1)
        return 0;
    const size_t n = srcLen < 0 ? std::wcslen(src) : size_t(srcLen);
    const size_t room = size_t(dstSize) - 1;
    size_t written = 0;
    for (size_t i = 0; i < n; ++i)
    {
        char buf[4];
        size_t k = EncodeUTF8(uint32_t(src[i]), buf);
        if (k > room - written)
            break;
        std::memcpy(dst + written, buf, k);
        written += k;
    }
    dst[written] = '\0';
    return int(written);
}

int UTF8ToWChar(const char* src, int srcLen, wchar_t* dst, int dstSize)
{
    if (!src || !dst || dstSize < 1)
        return 0;
    const size_t n = srcLen < 0 ? std::strlen(src) : size_t(srcLen);
    const size_t room = size_t(dstSize) - 1;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(src);
    size_t written = 0;
    for (size_t i = 0; i < n && written < room;)
    {
        size_t used = 1;
        dst[written++] = wchar_t(DecodeUTF8(p + i, n - i, used));
        i += used;
    }
    dst[written] = L'\0';
    return int(written);
}

int CopyAsUTF8(const CString& text, char* dst, int dstSize)
{
    if (!dst || dstSize < 1 || text.size() >= size_t(dstSize))
        return 0;
    std::memcpy(dst, text.data(), text.size());
    dst[text.size()] = '\0';
    return int(text.size());
}

int CopyAsUTF8(const std::wstring& text, char* dst, int dstSize)
{
    return CopyAsUTF8(CString(WideToUTF8(text)), dst, dstSize);
}

int GetBufferSizeForUTF8(const CString& text)
{
    return int(text.size() + 1);
}

int GetBufferSizeForUTF8(const std::wstring& text)
{
    size_t bytes = 1;
    char buf[4];
    for (wchar_t c : text)
        bytes += EncodeUTF8(uint32_t(c), buf);
    return int(bytes);
}

uint64_t CountUTF8Glyphs(const char* text)
{
    if (!text)
        return 0;
    uint64_t count = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        if (*p < 0x80 || *p > 0xBF)
            ++count;
    return count;
}

void TruncateForUTF8(CString& text, unsigned maxBytes)
{
    if (maxBytes == 0)
    {
        text.clear();
        return;
    }
    text.resize(UTF8PrefixAtBoundary(text, size_t(maxBytes) - 1));
}

char* CStringToUTF8(const CString& text, char* dst, unsigned dstSize)
{
    if (!dst || dstSize == 0)
        return nullptr;
    if (text.empty() || text.size() > size_t(dstSize) - 1)
    {
        dst[0] = '\0';
        return nullptr;
    }
    std::memcpy(dst, text.data(), text.size());
    dst[text.size()] = '\0';
    return dst;
}

CString UTF8ToCString(const char* text, unsigned length)
{
    if (!text)
        return CString();
    std::string out;
    out.reserve(length);
    ForEachUTF8CodePoint(text, length, [&](char32_t c) { AppendUTF8(out, c); });
    return CString(std::move(out));
}

CString StringFromBuffer(const char* text)
{
    return CString(text);
}

CString StringFromBuffer(const wchar_t* text)
{
    if (!text)
        return CString();
    return CString(WideToUTF8(text, std::wcslen(text)));
}

std::string WideToUTF8(const wchar_t* text, size_t length)
{
    std::string out;
    if (!text || length == 0)
        return out;
    // Sized for the longest form (four bytes a character) and trimmed once at the end.
    out.resize(length * 4);
    size_t n = 0;
    char* dst = &out[0];
    for (size_t i = 0; i < length; ++i)
    {
        const uint32_t c = uint32_t(text[i]);
        if (c < 0x80)
            dst[n++] = char(c);
        else
            n += EncodeUTF8(c, dst + n);
    }
    out.resize(n);
    return out;
}

std::string WideToUTF8(const std::wstring& text)
{
    return WideToUTF8(text.data(), text.size());
}

std::wstring UTF8ToWide(const char* text, size_t length)
{
    std::wstring out;
    if (!text)
        return out;
    out.reserve(length);
    ForEachUTF8CodePoint(text, length, [&](char32_t c) { out.push_back(wchar_t(c)); });
    return out;
}

std::wstring UTF8ToWide(const std::string& text)
{
    return UTF8ToWide(text.data(), text.size());
}

std::string UTF16ToUTF8(const char16_t* text, size_t length)
{
    std::string out;
    if (!text || length == 0)
        return out;
    // A UTF-16 unit never takes more than three bytes of UTF-8 (a pair takes four for two).
    out.resize(length * 3);
    size_t n = 0;
    ForEachUTF16CodePoint(text, length, [&](uint32_t c) { n += EncodeUTF8(c, &out[n]); });
    out.resize(n);
    return out;
}

std::string UTF16ToUTF8(const std::u16string& text)
{
    return UTF16ToUTF8(text.data(), text.size());
}

std::u16string UTF8ToUTF16(const char* text, size_t length)
{
    std::u16string out;
    if (!text)
        return out;
    out.reserve(length);
    ForEachUTF8CodePoint(text, length, [&](char32_t c) { AppendUTF16(out, c); });
    return out;
}

std::u16string UTF8ToUTF16(const std::string& text)
{
    return UTF8ToUTF16(text.data(), text.size());
}

std::u16string WideToUTF16(const std::wstring& text)
{
    std::u16string out;
    out.reserve(text.size());
    for (wchar_t c : text)
        AppendUTF16(out, uint32_t(c));
    return out;
}

std::wstring UTF16ToWide(const std::u16string& text)
{
    std::wstring out;
    out.reserve(text.size());
    ForEachUTF16CodePoint(text.data(), text.size(), [&](uint32_t c) { out.push_back(wchar_t(c)); });
    return out;
}

bool IsValidUTF8(const char* text, size_t length)
{
    if (!text)
        return length == 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    for (size_t i = 0; i < length;)
    {
        size_t used = 1;
        char32_t c = DecodeUTF8(p + i, length - i, used);
        // A decoded U+FFFD is an error unless the text really holds its three bytes.
        if (c == kReplacement && !(used == 3 && p[i] == 0xEF && p[i + 1] == 0xBF && p[i + 2] == 0xBD))
            return false;
        i += used;
    }
    return true;
}

bool IsValidUTF8(const std::string& text)
{
    return IsValidUTF8(text.data(), text.size());
}

// -------------------------------------------------------------------------------------------------
// Display.

CString FormatNumberString(const CString& text, unsigned decimals)
{
    if (text.empty())
        return decimals == 0 ? CString("0") : CString("." + std::string(decimals, '0'));

    // Split "-", integer digits, "." and fraction digits; anything else is not a plain number.
    size_t i = 0;
    const bool negative = text[0] == '-';
    if (negative)
        ++i;
    const size_t intStart = i;
    while (i < text.size() && IsDigit(text[i]))
        ++i;
    std::string integer = text.substr(intStart, i - intStart);
    bool hasInteger = !integer.empty();
    std::string fraction;
    if (i < text.size() && text[i] == kNumberDecimalSep)
    {
        const size_t fracStart = ++i;
        while (i < text.size() && IsDigit(text[i]))
            ++i;
        fraction = text.substr(fracStart, i - fracStart);
    }
    if (i != text.size())
        return CString();

    // Round by the first dropped digit alone.
    bool carry = false;
    if (fraction.size() > decimals)
    {
        const bool roundUp = fraction[decimals] >= '5';
        fraction.resize(decimals);
        if (roundUp)
            carry = decimals == 0 || IncrementDigits(fraction);
    }
    else
        fraction.append(decimals - fraction.size(), '0');
    if (carry)
    {
        if (integer.empty())
            integer = "0";
        if (IncrementDigits(integer))
            integer.insert(integer.begin(), '1');
        hasInteger = true;
    }

    // A present integer part keeps at least one digit; an absent one stays absent.
    if (hasInteger)
    {
        size_t firstNonZero = integer.find_first_not_of('0');
        integer = firstNonZero == std::string::npos ? "0" : integer.substr(firstNonZero);
    }
    else if (decimals == 0)
    {
        // Nothing would be written at all.
        integer = "0";
        hasInteger = true;
    }

    std::string out;
    // A value that displays as zero carries no sign ("-0.001" with two decimals is "0.00").
    if (negative && !(AllZeros(integer) && AllZeros(fraction)))
        out.push_back('-');
    for (size_t k = 0; k < integer.size(); ++k)
    {
        if (k > 0 && (integer.size() - k) % 3 == 0)
            out.push_back(kNumberThousandSep);
        out.push_back(integer[k]);
    }
    if (decimals > 0)
    {
        out.push_back(kNumberDecimalSep);
        out += fraction;
    }
    return CString(std::move(out));
}

CString& CompactNumberString(CString& text)
{
    if (text.find('.') != std::string::npos && text.size() >= 2)
    {
        size_t end = text.find_last_not_of('0');
        text.erase(end == std::string::npos ? 0 : end + 1);
        if (!text.empty() && text.back() == '.')
            text.pop_back();
        // ".0" and "-.0" would otherwise end up empty or as a bare sign.
        if (text.empty() || text == "-")
            text = "0";
    }
    if (text == "-0")
        text = "0";
    return text;
}

CString GetSizeString(int64_t size, bool perSecond, int decimals)
{
    struct Unit
    {
        int64_t below; // the first size that no longer uses this unit
        const char* name;
        int64_t divisor;
    };
    static const Unit kUnits[] = {
        {1000, "Bytes", 1},
        {1024000, "KB", 1024},
        {1048576000, "MB", 1048576},
        {INT64_C(1073741824000), "GB", INT64_C(1073741824)},
        {INT64_MAX, "TB", INT64_C(1099511627776)},
    };
    const Unit* unit = &kUnits[4];
    for (const Unit& u : kUnits)
        if (size < u.below)
        {
            unit = &u;
            break;
        }
    CString unitText = Localize(unit->name);
    if (perSecond)
        unitText = LocalizeFmt("%s/s", unitText.c_str());
    const float value = float(size) / float(unit->divisor);
    // A negative count of decimals would make the format malformed; it means none.
    const int precision = unit == &kUnits[0] ? 0 : std::max(decimals, 0);
    return CString(Platform::FormatC("%.*f %s", precision, double(value), unitText.c_str()));
}

CString RemoveUnderscoreDigitAtTheEnd(const CString& text)
{
    const size_t underscore = text.rfind('_');
    if (underscore == std::string::npos)
        return text;
    for (size_t i = underscore + 1; i < text.size(); ++i)
        if (!IsDigit(text[i]))
            return text;
    return CString(text.substr(0, underscore));
}

CString XmlEscape(CString text)
{
    text.Replace("&", "&amp;");
    text.Replace("<", "&lt;");
    text.Replace(">", "&gt;");
    text.Replace("'", "&apos;");
    text.Replace("\"", "&quot;");
    return text;
}

CString& RemoveControlCharacters(CString& text)
{
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c >= 1 && c <= 31; }),
               text.end());
    return text;
}

wchar_t GetSpecialCharacter(SpecialChar which)
{
    switch (which)
    {
    case kRegistered:
        return wchar_t(0x00AE);
    case kTradeMark:
        return wchar_t(0x2122);
    case kDegree:
        return wchar_t(0x00B0);
    }
    return wchar_t(0);
}

CString GetDateTime(DateTime form)
{
    switch (form)
    {
    case kTimeOnly:
        return CString(Platform::FormatLocalTime("%r"));
    case kDateOnly:
        return CString(Platform::FormatLocalTime("%F"));
    case kDateAndTime:
        return CString(Platform::FormatLocalTime("%F %r"));
    }
    return CString();
}

bool VKeyToString(uint16_t key, CString& out)
{
    if (key >= 112 && key <= 135)
        out = Format("F%u", unsigned(key - 111));
    return !out.empty();
}

// -------------------------------------------------------------------------------------------------
// Localisation hooks.

CString Localize(const CString& text)
{
    return text;
}

CString LocalizeFmt(const char* format, ...)
{
    CString s;
    va_list args;
    va_start(args, format);
    s.FormatV(format, args);
    va_end(args);
    return s;
}

namespace
{
// The parts of an insert's printf specification ("-5", ".2", "lld", "x" in "%1!-5.2lldx!").
struct InsertSpec
{
    std::string flags; // flags, width and precision: digits, "-+ #0" and "." only
    char conversion = 's';
};

// Parses "flags width .precision length conversion" as found between the exclamation marks.
// The length modifier is checked and dropped: the argument's own type decides how it is read.
bool ParseInsertSpec(const std::string& spec, InsertSpec& out)
{
    size_t i = 0;
    while (i < spec.size() && std::strchr("-+ #0", spec[i]))
        ++i;
    // Width and precision take at most three digits: a message text (perhaps a translation)
    // must not be able to ask for inserts of gigabytes.
    auto digits = [&]()
    {
        const size_t start = i;
        while (i < spec.size() && IsDigit(spec[i]))
            ++i;
        return i - start <= 3;
    };
    if (!digits())
        return false;
    if (i < spec.size() && spec[i] == '.')
    {
        ++i;
        if (!digits())
            return false;
    }
    out.flags = spec.substr(0, i);
    if (spec.compare(i, 3, "I64") == 0 || spec.compare(i, 3, "I32") == 0)
        i += 3;
    else if (spec.compare(i, 2, "ll") == 0 || spec.compare(i, 2, "hh") == 0)
        i += 2;
    else if (i < spec.size() && std::strchr("hlwzjtIL", spec[i]))
        ++i;
    if (i + 1 != spec.size() || !std::strchr("sScCdiuxXoeEfFgGaAp", spec[i]))
        return false;
    out.conversion = spec[i];
    return true;
}

// Finds the insert at format[i] ('%' already skipped): its number (1 to 99) and the length of
// the text it takes, number and "!spec!" included. Returns 0 when no insert starts there.
int ReadInsert(const char* format, size_t i, size_t& taken, std::string& spec)
{
    if (!(format[i] >= '1' && format[i] <= '9'))
        return 0;
    int number = format[i] - '0';
    size_t k = i + 1;
    if (IsDigit(format[k]))
        number = number * 10 + (format[k++] - '0');
    spec.clear();
    if (format[k] == '!')
    {
        const char* close = std::strchr(format + k + 1, '!');
        if (close)
        {
            spec.assign(format + k + 1, close);
            k = size_t(close - format) + 1;
        }
    }
    taken = k - i;
    return number;
}

// Formats one argument with the printf format of its insert. The argument's own type wins
// over the conversion the format names, so a format that does not fit the argument can
// change the look of the text but never how the argument is read.
std::string FormatInsert(const InsertSpec& spec, const Detail::MsgArg& arg)
{
    const std::string f = "%" + spec.flags;
    const char conv = spec.conversion;
    const bool integerConv = std::strchr("diuxXo", conv) != nullptr;
    const bool floatConv = std::strchr("eEfFgGaA", conv) != nullptr;
    CString out;
    switch (arg.kind)
    {
    case Detail::MsgArg::kText:
        out.Fmt((f + "s").c_str(), arg.text.c_str());
        break;
    case Detail::MsgArg::kSigned:
        if (conv == 'c' || conv == 'C')
            out.Fmt((f + "s").c_str(), WideToUTF8(std::wstring(1, wchar_t(arg.s))).c_str());
        else if (floatConv)
            out = Platform::FormatC((f + conv).c_str(), double(arg.s));
        else
            out.Fmt((f + "ll" + (integerConv ? conv : 'd')).c_str(), arg.s);
        break;
    case Detail::MsgArg::kUnsigned:
        if (conv == 'c' || conv == 'C')
            out.Fmt((f + "s").c_str(), WideToUTF8(std::wstring(1, wchar_t(arg.u))).c_str());
        else if (floatConv)
            out = Platform::FormatC((f + conv).c_str(), double(arg.u));
        else
            out.Fmt((f + "ll" + (integerConv ? conv : 'u')).c_str(), arg.u);
        break;
    case Detail::MsgArg::kDouble:
        out = Platform::FormatC((f + (floatConv ? conv : 'g')).c_str(), arg.d);
        break;
    case Detail::MsgArg::kPointer:
        out.Fmt((f + "p").c_str(), arg.p);
        break;
    }
    return std::move(out);
}
} // namespace

namespace Detail
{
MsgArg MakeMsgArg(const char* text)
{
    MsgArg a;
    a.kind = MsgArg::kText;
    a.text = text ? text : "(null)";
    return a;
}

MsgArg MakeMsgArg(const wchar_t* text)
{
    MsgArg a;
    a.kind = MsgArg::kText;
    a.text = text ? WideToUTF8(text, std::wcslen(text)) : std::string("(null)");
    return a;
}

MsgArg MakeMsgArg(const std::string& text)
{
    MsgArg a;
    a.kind = MsgArg::kText;
    a.text = text;
    return a;
}

MsgArg MakeMsgArg(const std::wstring& text)
{
    MsgArg a;
    a.kind = MsgArg::kText;
    a.text = WideToUTF8(text);
    return a;
}

CString FormatMessageInserts(const char* format, const MsgArg* args, size_t count)
{
    if (!format)
        return CString();
    std::string out;
    for (size_t i = 0; format[i]; ++i)
    {
        if (format[i] != '%')
        {
            out.push_back(format[i]);
            continue;
        }
        const char next = format[i + 1];
        if (!next || next == '0')
            break; // "%0" ends the message
        size_t taken = 1;
        std::string specText;
        const int number = ReadInsert(format, i + 1, taken, specText);
        if (number == 0)
        {
            out.push_back(next == 'n' ? '\n' : next);
            ++i;
            continue;
        }
        InsertSpec spec;
        if (size_t(number) <= count && (specText.empty() || ParseInsertSpec(specText, spec)))
            out += FormatInsert(spec, args[number - 1]);
        else
            out.append(format + i, taken + 1); // no such argument: the insert stays visible
        i += taken;
    }
    return CString(std::move(out));
}
} // namespace Detail

// -------------------------------------------------------------------------------------------------
// Splitting, joining, trimming.

void SplitWords(const CString& text, std::vector<CString>& words, bool compounds)
{
    words.clear();
    const std::locale& loc = Platform::UserLocale();
    const auto& ctype = std::use_facet<std::ctype<char>>(loc);
    // Bytes outside ASCII belong to multi-byte characters and count as neither letters nor digits.
    auto isAscii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
    auto isAlnum = [&](char c) { return isAscii(c) && ctype.is(std::ctype_base::alnum, c); };
    auto isLower = [&](char c) { return isAscii(c) && ctype.is(std::ctype_base::lower, c); };
    auto isDigit = [&](char c) { return isAscii(c) && ctype.is(std::ctype_base::digit, c); };
    auto lowered = [&](size_t from, size_t to)
    {
        CString w(text.substr(from, to - from));
        for (char& c : w)
            if (isAscii(c))
            {
                char l = ctype.tolower(c);
                if (isAscii(l))
                    c = l;
            }
        return w;
    };

    size_t start = 0;
    bool previousLower = false;
    CString compound;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (i > 0)
        {
            if (!isAlnum(c))
            {
                if (i > start)
                {
                    CString word = lowered(start, i);
                    words.push_back(word);
                    if (compounds && !compound.empty())
                    {
                        words.push_back(compound + word);
                        compound.clear();
                    }
                }
                start = i + 1;
            }
            else if (previousLower && !isLower(c) && !isDigit(c))
            {
                if (i > start)
                {
                    CString word = lowered(start, i);
                    words.push_back(word);
                    compound += word;
                }
                start = i;
            }
        }
        previousLower = isLower(c);
    }
    if (start < text.size())
    {
        CString word = lowered(start, text.size());
        words.push_back(word);
        if (compounds && !compound.empty())
            words.push_back(compound + word);
    }
}

namespace
{
template <typename Str, typename Ch, typename Piece>
void SplitAt(const Str& text, Ch separator, std::vector<Piece>& pieces)
{
    pieces.clear();
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find(separator, start);
        if (end == Str::npos)
            end = text.size();
        pieces.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
}
} // namespace

void SplitString(const CString& text, char separator, std::vector<CString>& pieces)
{
    SplitAt(text, separator, pieces);
}

void SplitString(const std::wstring& text, wchar_t separator, std::vector<std::wstring>& pieces)
{
    SplitAt(text, separator, pieces);
}

void SplitString(const std::string& text, char separator, std::vector<std::string>& pieces)
{
    SplitAt(text, separator, pieces);
}

void VectorToString(const std::vector<CString>& pieces, CString& out, const CString& separator)
{
    std::string joined;
    for (size_t i = 0; i < pieces.size(); ++i)
    {
        if (i > 0)
            joined += separator;
        joined += pieces[i];
    }
    out = std::move(joined);
}

void VectorToString(const std::vector<CString>& pieces, CString& out, char separator)
{
    VectorToString(pieces, out, CString(std::string(1, separator)));
}

namespace
{
template <typename Str>
Str& TrimChars(Str& text, const Str& characters)
{
    if (characters.empty())
        return text;
    const size_t last = text.find_last_not_of(characters);
    if (last == Str::npos)
    {
        text.clear();
        return text;
    }
    text.erase(last + 1);
    text.erase(0, text.find_first_not_of(characters));
    return text;
}

template <typename Str>
Str& RemoveChars(Str& text, const Str& characters)
{
    text.erase(std::remove_if(text.begin(), text.end(),
                              [&](typename Str::value_type c) { return characters.find(c) != Str::npos; }),
               text.end());
    return text;
}
} // namespace

std::string& Trim(std::string& text, const std::string& characters)
{
    return TrimChars(text, characters);
}
std::wstring& Trim(std::wstring& text, const std::wstring& characters)
{
    return TrimChars(text, characters);
}
std::string& Remove(std::string& text, const std::string& characters)
{
    return RemoveChars(text, characters);
}
std::wstring& Remove(std::wstring& text, const std::wstring& characters)
{
    return RemoveChars(text, characters);
}

std::string& ToLower(std::string& text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::wstring& ToLower(std::wstring& text)
{
    for (wchar_t& c : text)
        c = wchar_t(std::towlower(wint_t(c)));
    return text;
}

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
