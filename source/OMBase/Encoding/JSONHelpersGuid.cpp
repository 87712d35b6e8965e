/*
 * Recognizes, writes and reads the braced 38-character GUID text that the tree conversions use for
 * GUID values. IsGuidText checks the whole shape, and ParseGuidText then reads digits without
 * checking again, so it must only receive text that IsGuidText accepted. FormatGuid always writes
 * upper-case digits, so a lower-case GUID string read into a tree prints back in upper case.
 */
#include "JSONHelpersInternal.h"

#include <cstdint>

using namespace OM::VorleAuthoringAPI;

namespace JSONHelpers
{

using namespace Internal;

namespace Internal
{

bool IsHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// "{" 8 hex "-" 4 hex "-" 4 hex "-" 4 hex "-" 12 hex "}", digits in either case.
bool IsGuidText(const char* s, size_t n)
{
    if (n != 38 || s[0] != '{' || s[37] != '}')
        return false;
    for (size_t i = 1; i < 37; ++i)
    {
        // Dashes sit after 8, 4, 4 and 4 digits: 1+8 = 9, 9+1+4 = 14, then 19 and 24.
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash ? s[i] != '-' : !IsHex(s[i]))
            return false;
    }
    return true;
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with upper-case digits, written without a terminator.
void FormatGuid(const OmGuid& g, char* out)
{
    static const char digits[] = "0123456789ABCDEF";
    size_t n = 0;
    auto hex = [&](uint32_t value, int count)
    {
        for (int i = count - 1; i >= 0; --i)
            out[n++] = digits[(value >> (4 * i)) & 0xF];
    };
    out[n++] = '{';
    hex(g.Data1, 8);
    out[n++] = '-';
    hex(g.Data2, 4);
    out[n++] = '-';
    hex(g.Data3, 4);
    out[n++] = '-';
    // Data4's first two bytes make the fourth group; the other six make the final twelve digits.
    hex(g.Data4[0], 2);
    hex(g.Data4[1], 2);
    out[n++] = '-';
    for (int i = 2; i < 8; ++i)
        hex(g.Data4[i], 2);
    out[n++] = '}';
}

int HexValue(char c)
{
    if (c <= '9')
        return c - '0';
    // OR with 0x20 folds 'A'..'F' onto 'a'..'f': 'C' (0x43) becomes 'c' (0x63), giving 12.
    return (c | 0x20) - 'a' + 10;
}

// Reads text that IsGuidText accepted.
OmGuid ParseGuidText(const char* s)
{
    auto hex = [&s](int digits)
    {
        uint32_t v = 0;
        for (int i = 0; i < digits; ++i)
            v = (v << 4) | uint32_t(HexValue(*s++));
        return v;
    };
    OmGuid g;
    // Each bare increment steps past a brace or dash; the lambda advances s past the digits it
    // reads.
    ++s; // {
    g.Data1 = hex(8);
    ++s;
    g.Data2 = uint16_t(hex(4));
    ++s;
    g.Data3 = uint16_t(hex(4));
    ++s;
    g.Data4[0] = uint8_t(hex(2));
    g.Data4[1] = uint8_t(hex(2));
    ++s;
    for (int i = 2; i < 8; ++i)
        g.Data4[i] = uint8_t(hex(2));
    return g;
}

} // namespace Internal

} // namespace JSONHelpers
