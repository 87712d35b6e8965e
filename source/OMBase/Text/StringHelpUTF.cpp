// StringHelp: conversions between UTF-8, UTF-16 and wide (UTF-32) text.

#include "StringHelp.h"

#include <cstring>
#include <cwchar>

static_assert(sizeof(wchar_t) == 4, "wide text is UTF-32 on this platform");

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
} // namespace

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
} // namespace StringHelp
