#include "SignalSafeText.h"

namespace SignalSafeText
{
// Decodes one character of UTF-8 starting at text[*position] and advances the position; a
// byte that does not start a well-formed character gives U+FFFD and is skipped alone.
char32_t DecodeUtf8(const char* text, size_t length, size_t* position)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t i = *position;
    unsigned char lead = bytes[i];
    size_t count = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead < 0x80)
    {
        *position = i + 1;
        return lead;
    }
    if (lead >= 0xC2 && lead <= 0xDF)
    {
        count = 1;
        value = lead & 0x1F;
        minimum = 0x80;
    }
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        count = 2;
        value = lead & 0x0F;
        minimum = 0x800;
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        count = 3;
        value = lead & 0x07;
        minimum = 0x10000;
    }
    if (count == 0 || length - i <= count)
    {
        *position = i + 1;
        return 0xFFFD;
    }
    for (size_t k = 1; k <= count; ++k)
    {
        if ((bytes[i + k] & 0xC0) != 0x80)
        {
            *position = i + 1;
            return 0xFFFD;
        }
        value = (value << 6) | (bytes[i + k] & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    {
        *position = i + 1;
        return 0xFFFD;
    }
    *position = i + 1 + count;
    return value;
}

// UTF-8 into NUL-terminated wide text (UTF-32), cut to the capacity.
void Utf8ToWide(const char* text, size_t length, wchar_t* wide, size_t capacity)
{
    size_t position = 0;
    size_t n = 0;
    while (position < length && n + 1 < capacity)
        wide[n++] = static_cast<wchar_t>(DecodeUtf8(text, length, &position));
    wide[n] = L'\0';
}

// UTF-8 into UTF-16 code units; returns their number. A character that no longer fits is cut.
size_t Utf8ToUtf16(const char* text, size_t length, char16_t* utf16, size_t capacity)
{
    size_t position = 0;
    size_t n = 0;
    while (position < length)
    {
        char32_t c = DecodeUtf8(text, length, &position);
        if (c >= 0x10000)
        {
            if (n + 2 > capacity)
                break;
            c -= 0x10000;
            utf16[n++] = char16_t(0xD800 + (c >> 10));
            utf16[n++] = char16_t(0xDC00 + (c & 0x3FF));
        }
        else
        {
            if (n + 1 > capacity)
                break;
            utf16[n++] = char16_t(c);
        }
    }
    return n;
}

// Parses a hexadecimal number at text[*position] and advances past it.
uintptr_t ParseHex(const char* text, size_t length, size_t* position)
{
    uintptr_t value = 0;
    size_t i = *position;
    for (; i < length; ++i)
    {
        char c = text[i];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = unsigned(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = unsigned(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = unsigned(c - 'A' + 10);
        else
            break;
        value = value << 4 | digit;
    }
    *position = i;
    return value;
}

void SkipField(const char* text, size_t length, size_t* position)
{
    while (*position < length && text[*position] != ' ')
        ++*position;
    while (*position < length && text[*position] == ' ')
        ++*position;
}
} // namespace SignalSafeText
