// StringHelp: conversions between UTF-8, UTF-16 and wide text. Wide text is UTF-16 where
// wchar_t has 16 bits (Windows) and UTF-32 where it has 32 bits.

#include "StringHelp.h"

#include <cstring>
#include <cwchar>
#include <type_traits>

static_assert(sizeof(wchar_t) == 2 || sizeof(wchar_t) == 4, "wide text is UTF-16 or UTF-32");

namespace StringHelp
{
namespace
{
constexpr char32_t kReplacement = 0xFFFD;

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

// Decodes one character of UTF-16 (16-bit units) or UTF-32 (32-bit units) at p (n > 0 units
// available) and sets `used` to the units it took.
template <typename Unit>
uint32_t DecodeUnits(const Unit* p, size_t n, size_t& used)
{
    static_assert(sizeof(Unit) == 2 || sizeof(Unit) == 4, "UTF-16 or UTF-32 units");
    // Through the unsigned type of the same width: a negative 32-bit unit is no character.
    uint32_t c = uint32_t(std::make_unsigned_t<Unit>(p[0]));
    used = 1;
    if constexpr (sizeof(Unit) == 2)
    {
        if (c >= 0xD800 && c <= 0xDBFF && n > 1)
        {
            const uint32_t low = uint32_t(std::make_unsigned_t<Unit>(p[1]));
            if (low >= 0xDC00 && low <= 0xDFFF)
            {
                used = 2;
                return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            }
        }
    }
    return IsScalarValue(c) ? c : uint32_t(kReplacement);
}

// Appends a character as UTF-16 or UTF-32 units (U+FFFD for anything but a scalar value).
template <typename Unit>
void AppendUnits(std::basic_string<Unit>& out, uint32_t c)
{
    if (!IsScalarValue(c))
        c = kReplacement;
    if (sizeof(Unit) == 4 || c < 0x10000)
        out.push_back(Unit(c));
    else
    {
        c -= 0x10000;
        out.push_back(Unit(0xD800 + (c >> 10)));
        out.push_back(Unit(0xDC00 + (c & 0x3FF)));
    }
}

// The number of UTF-16 or UTF-32 units a character takes.
template <typename Unit>
size_t UnitsOf(uint32_t c)
{
    return sizeof(Unit) == 2 && c >= 0x10000 ? 2 : 1;
}

template <typename Unit, typename Sink>
void ForEachUnitCodePoint(const Unit* text, size_t length, Sink sink)
{
    for (size_t i = 0; i < length;)
    {
        size_t used = 1;
        uint32_t c = DecodeUnits(text + i, length - i, used);
        sink(c);
        i += used;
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

// Library text from wide text: a copy when the library's text is wide, else converted.
template <typename Text>
Text TextFromWide(const wchar_t* text)
{
    if constexpr (std::is_same<typename Text::value_type, wchar_t>::value)
        return Text(text);
    else
        return Text(WideToUTF8(text, std::wcslen(text)));
}
} // namespace

// -------------------------------------------------------------------------------------------------
// Encoding conversions.

// The conversions into fixed buffers follow the platform's conventions: these are the POSIX
// ones, the Windows build has its own beside the system converters.
#if !defined(_WIN32)
int WCharToUTF8(const wchar_t* src, int srcLen, char* dst, int dstSize)
{
    if (!src || !dst || dstSize < 1)
        return 0;
    const size_t n = srcLen < 0 ? std::wcslen(src) : size_t(srcLen);
    const size_t room = size_t(dstSize) - 1;
    size_t written = 0;
    for (size_t i = 0; i < n;)
    {
        size_t used = 1;
        char buf[4];
        size_t k = EncodeUTF8(DecodeUnits(src + i, n - i, used), buf);
        if (k > room - written)
            break;
        std::memcpy(dst + written, buf, k);
        written += k;
        i += used;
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
        const uint32_t c = DecodeUTF8(p + i, n - i, used);
        // A character that needs a surrogate pair is not cut in half.
        if (UnitsOf<wchar_t>(c) > room - written)
            break;
        std::wstring units;
        AppendUnits(units, c);
        for (wchar_t u : units)
            dst[written++] = u;
        i += used;
    }
    dst[written] = L'\0';
    return int(written);
}

namespace
{
int CopyUTF8(const std::string& utf8, char* dst, int dstSize)
{
    if (!dst || dstSize < 1 || utf8.size() >= size_t(dstSize))
        return 0;
    std::memcpy(dst, utf8.data(), utf8.size());
    dst[utf8.size()] = '\0';
    return int(utf8.size());
}
} // namespace

int CopyAsUTF8(const CString& text, char* dst, int dstSize)
{
    return CopyUTF8(ToUTF8(text), dst, dstSize);
}

int CopyAsUTF8(const std::wstring& text, char* dst, int dstSize)
{
    return CopyUTF8(WideToUTF8(text), dst, dstSize);
}
#endif

int GetBufferSizeForUTF8(const CString& text)
{
    return int(ToUTF8(text).size() + 1);
}

int GetBufferSizeForUTF8(const std::wstring& text)
{
    size_t bytes = 1;
    char buf[4];
    ForEachUnitCodePoint(text.data(), text.size(), [&](uint32_t c) { bytes += EncodeUTF8(c, buf); });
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
    const std::string& utf8 = ToUTF8(text);
    const size_t keep = UTF8PrefixAtBoundary(utf8, size_t(maxBytes) - 1);
    if (keep < utf8.size())
        text = CString(utf8.substr(0, keep));
}

char* CStringToUTF8(const CString& text, char* dst, unsigned dstSize)
{
    if (!dst || dstSize == 0)
        return nullptr;
    const std::string& utf8 = ToUTF8(text);
    if (utf8.empty() || utf8.size() > size_t(dstSize) - 1)
    {
        dst[0] = '\0';
        return nullptr;
    }
    std::memcpy(dst, utf8.data(), utf8.size());
    dst[utf8.size()] = '\0';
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
    return TextFromWide<CString>(text);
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
    for (size_t i = 0; i < length;)
    {
        const uint32_t c = uint32_t(std::make_unsigned_t<wchar_t>(text[i]));
        if (c < 0x80)
        {
            dst[n++] = char(c);
            ++i;
            continue;
        }
        size_t used = 1;
        n += EncodeUTF8(DecodeUnits(text + i, length - i, used), dst + n);
        i += used;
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
    if (!text || length == 0)
        return out;
    // No character takes more wide units than it has UTF-8 bytes, so the units are written
    // straight into room for length of them; runs of ASCII are copied without decoding.
    out.resize(length);
    wchar_t* o = &out[0];
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    for (size_t i = 0; i < length;)
    {
        if (p[i] < 0x80)
        {
            *o++ = wchar_t(p[i++]);
            continue;
        }
        size_t used = 1;
        uint32_t c = DecodeUTF8(p + i, length - i, used);
        i += used;
        if (!IsScalarValue(c))
            c = kReplacement;
        if (sizeof(wchar_t) == 4 || c < 0x10000)
            *o++ = wchar_t(c);
        else
        {
            c -= 0x10000;
            *o++ = wchar_t(0xD800 + (c >> 10));
            *o++ = wchar_t(0xDC00 + (c & 0x3FF));
        }
    }
    out.resize(size_t(o - out.data()));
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
    ForEachUnitCodePoint(text, length, [&](uint32_t c) { n += EncodeUTF8(c, &out[n]); });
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
    ForEachUTF8CodePoint(text, length, [&](char32_t c) { AppendUnits(out, c); });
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
    ForEachUnitCodePoint(text.data(), text.size(), [&](uint32_t c) { AppendUnits(out, c); });
    return out;
}

std::wstring UTF16ToWide(const std::u16string& text)
{
    std::wstring out;
    out.reserve(text.size());
    ForEachUnitCodePoint(text.data(), text.size(), [&](uint32_t c) { AppendUnits(out, c); });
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
} // namespace StringHelp
