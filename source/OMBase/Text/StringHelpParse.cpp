// StringHelp: text to numbers and booleans.

#include "StringHelp.h"

#include "StringHelpInternal.h"
#include "StringHelpPlatform.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace StringHelp
{
namespace
{
using Internal::EqualsNoCase;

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
    const std::string& utf8 = ToUTF8(text);
    r = ScanInteger(utf8, base, limitPositive, limitNegative);
    return r.digits && !r.overflow && r.end == utf8.size();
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
    const std::string& utf8 = ToUTF8(text);
    T value = convert(utf8.c_str(), &end);
    const bool range = errno == ERANGE;
    errno = savedErrno;
    if (range || end != utf8.c_str() + utf8.size() || end == utf8.c_str())
        return false;
    if (std::fabs(value) > largest) // infinities; a NaN compares false and is accepted
        return false;
    out = value;
    return true;
}

// The strict parser of every integer type. Types of up to 32 bits are read as 32-bit numbers
// and then checked against their own range, so "300" is refused for 8 bits rather than
// wrapped; an unsigned text with a sign after leading white space negates modulo 2^32 (2^64
// for 64 bits) before that check.
template <typename T>
bool ParseIntegerWhole(const CString& text, T& out)
{
    static_assert(std::is_integral<T>::value && sizeof(T) <= 8, "ParseIntegerWhole reads integers");
    using Limits = std::numeric_limits<T>;
    if constexpr (std::is_unsigned<T>::value)
    {
        constexpr uint64_t kScanMax = sizeof(T) <= 4 ? uint64_t(UINT32_MAX) : UINT64_MAX;
        uint64_t v;
        if (!ParseUnsignedWhole(text, 10, kScanMax, v) || v > uint64_t(Limits::max()))
            return false;
        out = T(v);
    }
    else
    {
        constexpr uint64_t kScanMax = sizeof(T) <= 4 ? uint64_t(INT32_MAX) : uint64_t(INT64_MAX);
        int64_t v;
        if (!ParseSignedWhole(text, kScanMax, v) || v < int64_t(Limits::min()) || v > int64_t(Limits::max()))
            return false;
        out = T(v);
    }
    return true;
}
} // namespace

// -------------------------------------------------------------------------------------------------
// Strict text to numbers.

bool StringToUInt8(const CString& text, uint8_t& out)
{
    return ParseIntegerWhole(text, out);
}

bool StringToUInt16(const CString& text, uint16_t& out)
{
    return ParseIntegerWhole(text, out);
}

bool StringToUInt32(const CString& text, uint32_t& out)
{
    return ParseIntegerWhole(text, out);
}

bool StringToUInt64(const CString& text, uint64_t& out)
{
    return ParseIntegerWhole(text, out);
}

bool StringToInt8(const CString& text, int8_t& out)
{
    return ParseIntegerWhole(text, out);
}

bool StringToInt16(const CString& text, int16_t& out)
{
    return ParseIntegerWhole(text, out);
}

bool StringToInt32(const CString& text, int32_t& out)
{
    return ParseIntegerWhole(text, out);
}

bool StringToInt64(const CString& text, int64_t& out)
{
    return ParseIntegerWhole(text, out);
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
    IntScan r = ScanInteger(ToUTF8(text), 10, uint64_t(INT32_MAX), uint64_t(INT32_MAX) + 1);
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
    IntScan r = ScanInteger(ToUTF8(text), 10, uint64_t(INT64_MAX), uint64_t(INT64_MAX) + 1);
    if (!r.digits || r.overflow)
        return 0;
    return int64_t(r.negative ? uint64_t(0) - r.magnitude : r.magnitude);
}

uint64_t StringToUInt64(const CString& text)
{
    IntScan r = ScanInteger(ToUTF8(text), 10, UINT64_MAX, UINT64_MAX);
    if (!r.digits || r.overflow)
        return 0;
    return r.negative ? uint64_t(0) - r.magnitude : r.magnitude;
}

uint32_t HexStringToUInt32(const CString& text)
{
    IntScan r = ScanInteger(ToUTF8(text), 16, UINT32_MAX, UINT32_MAX);
    if (!r.digits || r.overflow)
        return 0xFFFFFFFFu;
    return uint32_t(r.negative ? uint64_t(0) - r.magnitude : r.magnitude);
}

bool String2Bool(const CString& text)
{
    return text == "1" || EqualsNoCase(text, "true");
}
} // namespace StringHelp
