// StringHelp: numbers, booleans and sizes for display, and text shaping.

#include "StringHelp.h"

#include "StringHelpInternal.h"
#include "StringHelpPlatform.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <type_traits>

namespace StringHelp
{
namespace
{
using Internal::IsDigit;

// Decimal digit strings for FormatNumberString.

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
    __attribute__((format(OMBASE_PRINTF_FORMAT, 1, 2)))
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

// The text of a number: integers in decimal, floats with 7 and doubles with 15 significant
// digits in the shortest of fixed and exponent form, always with "." as decimal separator.
template <typename T>
CString NumberText(T value)
{
    static_assert(std::is_arithmetic<T>::value, "NumberText formats numbers");
    if constexpr (std::is_same<T, float>::value)
        return CString(Platform::FormatC("%.7G", double(value)));
    else if constexpr (std::is_same<T, double>::value)
        return CString(Platform::FormatC("%.15G", value));
    else if constexpr (std::is_signed<T>::value)
        return Format("%lld", static_cast<long long>(value));
    else
        return Format("%llu", static_cast<unsigned long long>(value));
}
} // namespace

// -------------------------------------------------------------------------------------------------
// Numbers and booleans to text.

void IntToString(int value, CString& out)
{
    out = NumberText(value);
}
void Int32ToString(int32_t value, CString& out)
{
    out = NumberText(value);
}
void UIntToString(unsigned value, CString& out, bool pad)
{
    out = pad && value < 10 ? "0" + NumberText(value) : NumberText(value);
}
void UInt32ToString(uint32_t value, CString& out)
{
    out = NumberText(value);
}
void Int64ToString(int64_t value, CString& out)
{
    out = NumberText(value);
}
void UInt64ToString(uint64_t value, CString& out)
{
    out = NumberText(value);
}
void FloatToString(float value, CString& out)
{
    out = NumberText(value);
}
void DoubleToString(double value, CString& out)
{
    out = NumberText(value);
}

CString IntToString(int value)
{
    return NumberText(value);
}
CString Int32ToString(int32_t value)
{
    return NumberText(value);
}
CString UIntToString(unsigned value, bool pad)
{
    CString s;
    UIntToString(value, s, pad);
    return s;
}
CString UInt32ToString(uint32_t value)
{
    return NumberText(value);
}
CString Int64ToString(int64_t value)
{
    return NumberText(value);
}
CString UInt64ToString(uint64_t value)
{
    return NumberText(value);
}
CString FloatToString(float value)
{
    return NumberText(value);
}
CString DoubleToString(double value)
{
    return NumberText(value);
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
// Display.

CString FormatNumberString(const CString& number, unsigned decimals)
{
    const std::string& text = ToUTF8(number);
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
    // A value that displays as zero carries no sign ("-0.001" with two decimals is "0.00").
    const bool showSign = negative && !(AllZeros(integer) && AllZeros(fraction));

#if defined(_WIN32)
    // The system formatter lays out the number, already rounded here: it is given exactly the
    // digits to show, so its own rounding (which some versions group before carrying into a
    // new group) never comes into play. It writes a zero integer part as nothing, which leaves
    // nothing at all for zero without decimals.
    if (decimals == 0 && AllZeros(integer))
        return CString("0");
    std::string plain = showSign ? "-" : "";
    plain += hasInteger ? integer : "0";
    if (decimals > 0)
        plain += kNumberDecimalSep + fraction;
    return Platform::FormatNumberForDisplay(plain, decimals, kNumberDecimalSep, kNumberThousandSep);
#else
    std::string out;
    if (showSign)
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
#endif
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
        unitText = LocalizeFmt("%s/s", ToUTF8(unitText).c_str());
    const float value = float(size) / float(unit->divisor);
    // A negative count of decimals would make the format malformed; it means none.
    const int precision = unit == &kUnits[0] ? 0 : std::max(decimals, 0);
    return CString(Platform::FormatC("%.*f %s", precision, double(value), ToUTF8(unitText).c_str()));
}

CString RemoveUnderscoreDigitAtTheEnd(const CString& text)
{
    const size_t underscore = text.rfind('_');
    if (underscore == std::string::npos)
        return text;
#if defined(_WIN32)
    // Windows builds remove the "_" only together with digits after it.
    if (underscore + 1 == text.size())
        return text;
#endif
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
    // Compared as code values of the string's own character type: a wide character must not be
    // narrowed first (U+0101 is no control character).
    text.erase(
        std::remove_if(text.begin(), text.end(), [](CString::value_type c) { return c >= 1 && c <= 31; }),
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
        return Platform::FormatLocalDateTime(false, true);
    case kDateOnly:
        return Platform::FormatLocalDateTime(true, false);
    case kDateAndTime:
        return Platform::FormatLocalDateTime(true, true);
    }
    return CString();
}

bool VKeyToString(uint16_t key, CString& out)
{
    if (key >= 112 && key <= 135)
        out = Format("F%u", unsigned(key - 111));
    return !out.empty();
}
} // namespace StringHelp
