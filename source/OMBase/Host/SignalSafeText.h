#pragma once

// Text work for the crash handler: formatting numbers and texts into fixed buffers, decoding
// UTF-8 and reading hexadecimal fields. None of it allocates, takes a lock or calls the system,
// so a signal handler may use all of it; the platform file does the reading and writing.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace SignalSafeText
{
// A text of fixed capacity. A text that does not fit is marked as too long: a path that long
// could not be opened anyway, and the handler reports it as such.
template <size_t Capacity>
struct FixedText
{
    char text[Capacity];
    size_t length;
    bool tooLong;

    void Assign(const std::string& value)
    {
        tooLong = value.size() >= Capacity || value.find('\0') != std::string::npos;
        length = tooLong ? 0 : value.size();
        std::memcpy(text, value.data(), length);
        text[length] = '\0';
    }
};

// Formatting into a fixed buffer, without allocation. Text that does not fit is cut.
class TextBuilder
{
public:
    TextBuilder(char* buffer, size_t capacity) : m_buffer(buffer), m_capacity(capacity) { Clear(); }

    void Clear()
    {
        m_length = 0;
        m_buffer[0] = '\0';
    }
    TextBuilder& Add(const char* text, size_t length)
    {
        size_t room = m_capacity - 1 - m_length;
        if (length > room)
            length = room;
        std::memcpy(m_buffer + m_length, text, length);
        m_length += length;
        m_buffer[m_length] = '\0';
        return *this;
    }
    TextBuilder& Add(const char* text) { return Add(text, std::strlen(text)); }
    template <size_t Capacity>
    TextBuilder& Add(const FixedText<Capacity>& text)
    {
        return Add(text.text, text.length);
    }
    TextBuilder& AddDecimal(long long value)
    {
        char digits[24];
        size_t n = 0;
        unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                                 : static_cast<unsigned long long>(value);
        do
        {
            digits[sizeof(digits) - 1 - n++] = char('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (value < 0)
            digits[sizeof(digits) - 1 - n++] = '-';
        return Add(digits + sizeof(digits) - n, n);
    }
    // As printf's "%#x" and "%#lx": "0x" and lower-case digits, but a bare "0" for zero.
    TextBuilder& AddHex(unsigned long long value)
    {
        if (value == 0)
            return Add("0", 1);
        char digits[20];
        size_t n = 0;
        while (value != 0)
        {
            digits[sizeof(digits) - 1 - n++] = "0123456789abcdef"[value & 0xF];
            value >>= 4;
        }
        Add("0x", 2);
        return Add(digits + sizeof(digits) - n, n);
    }

    const char* Text() const { return m_buffer; }
    size_t Length() const { return m_length; }

private:
    char* m_buffer;
    size_t m_capacity;
    size_t m_length;
};

// Decodes one character of UTF-8 starting at text[*position] and advances the position; a
// byte that does not start a well-formed character gives U+FFFD and is skipped alone.
char32_t DecodeUtf8(const char* text, size_t length, size_t* position);

// UTF-8 into NUL-terminated wide text, cut to the capacity. Meant for a 32-bit wchar_t (UTF-32).
void Utf8ToWide(const char* text, size_t length, wchar_t* wide, size_t capacity);

// UTF-8 into UTF-16 code units; returns their number. A character that no longer fits is cut.
size_t Utf8ToUtf16(const char* text, size_t length, char16_t* utf16, size_t capacity);

// Parses a hexadecimal number at text[*position] and advances past it.
uintptr_t ParseHex(const char* text, size_t length, size_t* position);

// Advances past the space-separated field at text[*position] and the spaces after it.
void SkipField(const char* text, size_t length, size_t* position);
} // namespace SignalSafeText
