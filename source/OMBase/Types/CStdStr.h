#pragma once

// CStdStr<T>: the library's string type. It is a standard string with the CString-style
// helpers the rest of the library (and the application) use. CString is CStdStr<char> holding
// UTF-8 on POSIX builds and CStdStr<wchar_t> holding UTF-16 on Windows builds.
//
// The wide string also takes narrow text wherever it takes its own (construction, assignment,
// appending, comparison, formats and the search and edit helpers), as the platform's wide
// string class does. Narrow text is UTF-8 here, so portable code can write its literals once.

#include "OMBaseExport.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <locale>
#include <string>
#include <type_traits>
#include <vector>

namespace StringHelp
{
// The converters of StringHelp (StringHelp.h), declared here too for the wide string's
// narrow-text members.
OMBASE_EXPORT std::string WideToUTF8(const wchar_t* text, size_t length);
// UTF-8 text of `length` bytes converted to wide text.
OMBASE_EXPORT std::wstring UTF8ToWide(const char* text, size_t length);
} // namespace StringHelp

// Lets the compiler check narrow formats against their arguments (the member's first
// parameter is `this`): the format is argument `fmt`, the values start at argument `first`.
#if defined(__GNUC__)
#define OMBASE_CSTDSTR_PRINTF(fmt, first) __attribute__((format(OMBASE_PRINTF_FORMAT, fmt, first)))
#else
#define OMBASE_CSTDSTR_PRINTF(fmt, first)
#endif

template <typename T>
class CStdStr : public std::basic_string<T>
{
    template <typename U>
    using EnableIfWide = std::enable_if_t<std::is_same<U, wchar_t>::value && std::is_same<U, T>::value, int>;

public:
    using base_type = std::basic_string<T>;          // the standard string it extends
    using size_type = typename base_type::size_type; // the standard string's size type
    using base_type::base_type;

    // The empty string.
    CStdStr() = default;
    CStdStr(const base_type& s) : base_type(s) {}                // a copy of `s`
    CStdStr(base_type&& s) noexcept : base_type(std::move(s)) {} // takes over `s`
    CStdStr(const T* s) : base_type(s ? s : EmptyText()) {}      // a null pointer gives ""

    // UTF-8 text, converted (wide strings only).
    template <typename U = T, EnableIfWide<U> = 0>
    CStdStr(const char* utf8) : base_type(Widen(utf8))
    {
    }
    // UTF-8 text, converted (wide strings only).
    template <typename U = T, EnableIfWide<U> = 0>
    CStdStr(const std::string& utf8) : base_type(Widen(utf8))
    {
    }
    // Replaces the text with UTF-8 text, converted (wide strings only).
    template <typename U = T, EnableIfWide<U> = 0>
    CStdStr& operator=(const char* utf8)
    {
        return *this = Widen(utf8);
    }
    // Replaces the text with UTF-8 text, converted (wide strings only).
    template <typename U = T, EnableIfWide<U> = 0>
    CStdStr& operator=(const std::string& utf8)
    {
        return *this = Widen(utf8);
    }
    // Appends UTF-8 text, converted (wide strings only).
    template <typename U = T, EnableIfWide<U> = 0>
    CStdStr& operator+=(const char* utf8)
    {
        this->append(Widen(utf8));
        return *this;
    }
    // Appends UTF-8 text, converted (wide strings only).
    template <typename U = T, EnableIfWide<U> = 0>
    CStdStr& operator+=(const std::string& utf8)
    {
        this->append(Widen(utf8));
        return *this;
    }
    using base_type::operator+=;

    // Replaces the text with a copy of `s`.
    CStdStr& operator=(const base_type& s)
    {
        base_type::operator=(s);
        return *this;
    }
    // Takes over the text of `s`.
    CStdStr& operator=(base_type&& s) noexcept
    {
        base_type::operator=(std::move(s));
        return *this;
    }
    // Replaces the text; a null pointer gives "".
    CStdStr& operator=(const T* s)
    {
        base_type::operator=(s ? s : EmptyText());
        return *this;
    }
    // Replaces the text with the one character `c`.
    CStdStr& operator=(T c)
    {
        base_type::operator=(base_type(1, c));
        return *this;
    }

    // printf-style formatting; replaces the content.
    void Fmt(const T* format, ...)
    {
        va_list args;
        va_start(args, format);
        FormatV(format, args);
        va_end(args);
    }
    // printf-style formatting; replaces the content (as Fmt).
    void Format(const T* format, ...)
    {
        va_list args;
        va_start(args, format);
        FormatV(format, args);
        va_end(args);
    }
    // printf-style formatting of an argument list; replaces the content. A null format gives "".
    void FormatV(const T* format, va_list args);
    // Narrow (UTF-8) formats on wide strings: %s takes narrow UTF-8 text, as in the narrow
    // string, and the result is converted.
    template <typename U = T, EnableIfWide<U> = 0>
    OMBASE_CSTDSTR_PRINTF(2, 3)
    void Format(const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        FormatV(format, args);
        va_end(args);
    }
    // A narrow (UTF-8) format, as Format (wide strings only).
    template <typename U = T, EnableIfWide<U> = 0>
    OMBASE_CSTDSTR_PRINTF(2, 3)
    void Fmt(const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        FormatV(format, args);
        va_end(args);
    }
    // Appends the formatted narrow (UTF-8) format, converted (wide strings only).
    template <typename U = T, EnableIfWide<U> = 0>
    OMBASE_CSTDSTR_PRINTF(2, 3)
    void AppendFormat(const char* format, ...)
    {
        CStdStr<char> more;
        va_list args;
        va_start(args, format);
        more.FormatV(format, args);
        va_end(args);
        this->append(Widen(more));
    }
    // A narrow (UTF-8) format of an argument list, as Format (wide strings only).
    template <typename U = T, EnableIfWide<U> = 0>
    void FormatV(const char* format, va_list args)
    {
        CStdStr<char> narrow;
        narrow.FormatV(format, args);
        *this = Widen(narrow);
    }
    // Appends the printf-style formatted text.
    void AppendFormat(const T* format, ...)
    {
        CStdStr more;
        va_list args;
        va_start(args, format);
        more.FormatV(format, args);
        va_end(args);
        this->append(more);
    }

    // Compares character by character, each lowered with the classic "C" locale.
    int CompareNoCase(const T* other) const
    {
        const T* a = this->c_str();
        const T* b = other ? other : EmptyText();
        for (;; ++a, ++b)
        {
            T ca = ClassicLower(*a);
            T cb = ClassicLower(*b);
            if (ca != cb)
                return ToUnsigned(ca) < ToUnsigned(cb) ? -1 : 1;
            if (ca == T(0))
                return 0;
        }
    }
    // As above; strings with embedded NULs are compared whole.
    int CompareNoCase(const base_type& other) const
    {
        if (other.find(T(0)) != base_type::npos || this->find(T(0)) != base_type::npos)
        {
            // Embedded NULs: compare the whole strings rather than up to the first NUL.
            CStdStr a(*this), b(other);
            a.ToLower(std::locale::classic());
            b.ToLower(std::locale::classic());
            return a.compare(b) < 0 ? -1 : (a.compare(b) > 0 ? 1 : 0);
        }
        return CompareNoCase(other.c_str());
    }
    // -1, 0 or 1 as the text orders before, equal to or after `other`; null is "".
    int Compare(const T* other) const
    {
        int r = this->compare(other ? other : EmptyText());
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    // UTF-8 text, converted, then compared as above (wide strings only).
    template <typename U = T, EnableIfWide<U> = 0>
    int CompareNoCase(const char* other) const
    {
        return CompareNoCase(Widen(other));
    }
    // UTF-8 text, converted, then compared as above (wide strings only).
    template <typename U = T, EnableIfWide<U> = 0>
    int Compare(const char* other) const
    {
        return Compare(Widen(other).c_str());
    }

    // Lowers (or raises) every character, with the given locale or the classic one.
    CStdStr& ToLower(const std::locale& loc = std::locale::classic())
    {
        if (!this->empty())
            std::use_facet<std::ctype<T>>(loc).tolower(&(*this)[0], &(*this)[0] + this->size());
        return *this;
    }
    // Raises every character, with the given locale or the classic one.
    CStdStr& ToUpper(const std::locale& loc = std::locale::classic())
    {
        if (!this->empty())
            std::use_facet<std::ctype<T>>(loc).toupper(&(*this)[0], &(*this)[0] + this->size());
        return *this;
    }
    CStdStr& MakeLower() { return ToLower(); } // ToLower with the classic locale
    CStdStr& MakeUpper() { return ToUpper(); } // ToUpper with the classic locale

    // Removes leading white space, as decided by the current global locale.
    CStdStr& TrimLeft()
    {
        const std::locale loc;
        const std::ctype<T>& ct = std::use_facet<std::ctype<T>>(loc);
        auto it =
            std::find_if(this->begin(), this->end(), [&](T c) { return !ct.is(std::ctype_base::space, c); });
        this->erase(this->begin(), it);
        return *this;
    }
    // Removes trailing white space, as decided by the current global locale.
    CStdStr& TrimRight()
    {
        const std::locale loc;
        const std::ctype<T>& ct = std::use_facet<std::ctype<T>>(loc);
        auto it = std::find_if(this->rbegin(), this->rend(),
                               [&](T c) { return !ct.is(std::ctype_base::space, c); });
        this->erase(it.base(), this->end());
        return *this;
    }
    CStdStr& Trim() { return TrimRight().TrimLeft(); } // white space from both ends
    // Removes the given characters from the start.
    CStdStr& TrimLeft(const T* chars)
    {
        this->erase(0, this->find_first_not_of(chars ? chars : EmptyText()));
        return *this;
    }
    // Removes the given characters from the end.
    CStdStr& TrimRight(const T* chars)
    {
        size_type last = this->find_last_not_of(chars ? chars : EmptyText());
        this->erase(last == base_type::npos ? 0 : last + 1);
        return *this;
    }
    CStdStr& Trim(const T* chars) { return TrimRight(chars).TrimLeft(chars); } // from both ends
    // UTF-8 characters, converted, removed from the start (wide strings only).
    template <typename U = T, EnableIfWide<U> = 0>
    CStdStr& TrimLeft(const char* chars)
    {
        return TrimLeft(Widen(chars).c_str());
    }
    // UTF-8 characters, converted, removed from the end (wide strings only).
    template <typename U = T, EnableIfWide<U> = 0>
    CStdStr& TrimRight(const char* chars)
    {
        return TrimRight(Widen(chars).c_str());
    }
    // UTF-8 characters, converted, removed from both ends (wide strings only).
    template <typename U = T, EnableIfWide<U> = 0>
    CStdStr& Trim(const char* chars)
    {
        return Trim(Widen(chars).c_str());
    }

    // Substrings; counts beyond the ends are clamped, negative counts give an empty string.
    // Left: the first `count` characters.
    CStdStr Left(int count) const
    {
        if (count <= 0)
            return CStdStr();
        return CStdStr(this->substr(0, std::min<size_type>(size_type(count), this->size())));
    }
    // The last `count` characters.
    CStdStr Right(int count) const
    {
        if (count <= 0)
            return CStdStr();
        size_type n = std::min<size_type>(size_type(count), this->size());
        return CStdStr(this->substr(this->size() - n, n));
    }
    // The characters from position `first` (a negative one counts as 0) to the end.
    CStdStr Mid(int first) const
    {
        if (first < 0)
            first = 0;
        if (size_type(first) >= this->size())
            return CStdStr();
        return CStdStr(this->substr(size_type(first)));
    }
    // At most `count` characters from position `first` (a negative one counts as 0).
    CStdStr Mid(int first, int count) const
    {
        if (first < 0)
            first = 0;
        if (count <= 0 || size_type(first) >= this->size())
            return CStdStr();
        return CStdStr(this->substr(size_type(first), size_type(count)));
    }

    // Replaces every occurrence; returns the number of replacements.
    int Replace(const T* oldText, const T* newText)
    {
        if (!oldText || !*oldText)
            return 0;
        base_type from(oldText), to(newText ? newText : EmptyText());
        int n = 0;
        for (size_type pos = this->find(from); pos != base_type::npos;
             pos = this->find(from, pos + to.size()))
        {
            this->replace(pos, from.size(), to);
            ++n;
        }
        return n;
    }
    // As above, with standard strings.
    int Replace(const base_type& oldText, const base_type& newText)
    {
        return Replace(oldText.c_str(), newText.c_str());
    }
    // As above, with UTF-8 texts, converted (wide strings only).
    template <typename U = T, EnableIfWide<U> = 0>
    int Replace(const char* oldText, const char* newText)
    {
        return Replace(Widen(oldText), Widen(newText));
    }
    // Replaces every `oldChar` by `newChar`; returns the number of replacements.
    int Replace(T oldChar, T newChar)
    {
        int n = 0;
        for (T& c : *this)
            if (c == oldChar)
            {
                c = newChar;
                ++n;
            }
        return n;
    }

    // Windows-style tokenizer: skips leading delimiters, returns the next run of other
    // characters and moves the position past it; at the end returns "" and sets -1.
    CStdStr Tokenize(const T* delimiters, int& position) const
    {
        if (position < 0 || !delimiters)
        {
            position = -1;
            return CStdStr();
        }
        if (size_type(position) < this->size())
        {
            size_type start = this->find_first_not_of(delimiters, size_type(position));
            if (start != base_type::npos)
            {
                size_type end = this->find_first_of(delimiters, start);
                if (end == base_type::npos)
                    end = this->size();
                position = int(end == this->size() ? end : end + 1);
                return CStdStr(this->substr(start, end - start));
            }
        }
        position = -1;
        return CStdStr();
    }

    // UTF-8 delimiters, converted, then as above (wide strings only).
    template <typename U = T, EnableIfWide<U> = 0>
    CStdStr Tokenize(const char* delimiters, int& position) const
    {
        return Tokenize(delimiters ? Widen(delimiters).c_str() : nullptr, position);
    }

    // The position of the first `c` from `start` (a negative one counts as 0); -1 when none.
    int Find(T c, int start = 0) const { return ToIndex(this->find(c, size_type(std::max(start, 0)))); }
    // The position of the first occurrence of `text` from `start`; -1 when none; null is "".
    int Find(const T* text, int start = 0) const
    {
        return ToIndex(this->find(text ? text : EmptyText(), size_type(std::max(start, 0))));
    }
    // UTF-8 text, converted, then as above (wide strings only).
    template <typename U = T, EnableIfWide<U> = 0>
    int Find(const char* text, int start = 0) const
    {
        return Find(Widen(text).c_str(), start);
    }
    int ReverseFind(T c) const { return ToIndex(this->rfind(c)); } // the last `c`; -1 when none

    int GetLength() const { return int(this->size()); }    // in characters (code units)
    bool IsEmpty() const { return this->empty(); }         // true for ""
    void Empty() { this->clear(); }                        // makes the string ""
    const T* GetString() const { return this->c_str(); }   // the NUL-terminated text
    T GetAt(int i) const { return (*this)[size_type(i)]; } // the character at `i`
    void SetAt(int i, T c) { (*this)[size_type(i)] = c; }  // sets the character at `i`

private:
    static std::basic_string<T> Widen(const char* utf8)
    {
        return utf8 ? StringHelp::UTF8ToWide(utf8, std::char_traits<char>::length(utf8))
                    : std::basic_string<T>();
    }
    static std::basic_string<T> Widen(const std::string& utf8)
    {
        return StringHelp::UTF8ToWide(utf8.data(), utf8.size());
    }

    // Looked up once: finding a facet is far dearer than lowering a character with it.
    static const std::ctype<T>& ClassicCType()
    {
        static const std::ctype<T>& ct = std::use_facet<std::ctype<T>>(std::locale::classic());
        return ct;
    }
    // Lowers one character as the classic locale does; narrow characters use a table built
    // once, since sets ordered without case compare many characters per lookup.
    static T ClassicLower(T c)
    {
        if constexpr (sizeof(T) == 1)
        {
            static const auto table = []
            {
                struct Table
                {
                    T lower[256];
                } t;
                for (int i = 0; i < 256; ++i)
                    t.lower[i] = ClassicCType().tolower(T(i));
                return t;
            }();
            return table.lower[static_cast<unsigned char>(c)];
        }
        else
        {
            return ClassicCType().tolower(c);
        }
    }
    static const T* EmptyText()
    {
        static const T empty[1] = {T(0)};
        return empty;
    }
    static auto ToUnsigned(T c) { return static_cast<std::make_unsigned_t<T>>(c); }
    static int ToIndex(size_type p) { return p == base_type::npos ? -1 : int(p); }
};

template <>
inline void CStdStr<char>::FormatV(const char* format, va_list args)
{
    if (!format)
    {
        this->clear();
        return;
    }
    char small[256];
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof(small), format, copy);
    va_end(copy);
    if (n < 0)
    {
        this->clear();
        return;
    }
    if (size_t(n) < sizeof(small))
    {
        this->assign(small, size_t(n));
        return;
    }
    std::vector<char> big(size_t(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, args);
    this->assign(big.data(), size_t(n));
}

#if defined(_WIN32)
namespace CStdStrDetail
{
// The platform's wide string class formats in the Microsoft manner: in a wide format, %s and %c
// take wide text and %S and %C narrow text ("h" asks for narrow, "l" and "w" for wide, either
// way). The C library of this toolchain follows the C standard (%s narrow, %ls wide), so wide
// formats are translated to it first.
inline std::wstring WideFormatToStandard(const wchar_t* format)
{
    auto isDigit = [](wchar_t c) { return c >= L'0' && c <= L'9'; };
    auto isText = [](wchar_t c) { return c == L's' || c == L'S' || c == L'c' || c == L'C'; };
    std::wstring out;
    const wchar_t* p = format;
    while (*p)
    {
        if (*p != L'%')
        {
            out += *p++;
            continue;
        }
        out += *p++;
        if (*p == L'%')
        {
            out += *p++;
            continue;
        }
        while (*p == L'-' || *p == L'+' || *p == L' ' || *p == L'#' || *p == L'0')
            out += *p++;
        while (*p == L'*' || isDigit(*p))
            out += *p++;
        if (*p == L'.')
        {
            out += *p++;
            while (*p == L'*' || isDigit(*p))
                out += *p++;
        }
        // A size given to a text conversion: 1 narrow, 2 wide.
        int textSize = 0;
        if (*p == L'h' && isText(p[1]))
        {
            textSize = 1;
            ++p;
        }
        else if ((*p == L'l' || *p == L'w') && isText(p[1]))
        {
            textSize = 2;
            ++p;
        }
        else
        {
            while (*p == L'h' || *p == L'l' || *p == L'L' || *p == L'j' || *p == L'z' || *p == L't' ||
                   *p == L'q' || *p == L'I')
            {
                const bool msSize = *p == L'I';
                out += *p++;
                while (msSize && isDigit(*p))
                    out += *p++;
            }
        }
        if (isText(*p))
        {
            const bool upper = *p == L'S' || *p == L'C';
            if (textSize == 2 || (textSize == 0 && !upper))
                out += L'l';
            out += upper ? wchar_t(*p - L'A' + L'a') : *p;
            ++p;
        }
        else if (*p)
            out += *p++;
    }
    return out;
}
} // namespace CStdStrDetail
#endif

template <>
inline void CStdStr<wchar_t>::FormatV(const wchar_t* format, va_list args)
{
    if (!format)
    {
        this->clear();
        return;
    }
#if defined(_WIN32)
    const std::wstring standard = CStdStrDetail::WideFormatToStandard(format);
    format = standard.c_str();
#endif
    // vswprintf reports a text too long for the buffer either by -1 (the C standard) or by the
    // length the whole text needs (some C libraries, as for snprintf): grow until the text
    // fits, and take its length only when it did.
    std::vector<wchar_t> buf(256);
    for (;;)
    {
        va_list copy;
        va_copy(copy, args);
        int n = std::vswprintf(buf.data(), buf.size(), format, copy);
        va_end(copy);
        if (n >= 0 && size_t(n) < buf.size())
        {
            this->assign(buf.data(), size_t(n));
            return;
        }
        if (buf.size() >= (size_t(1) << 26))
        {
            this->clear();
            return;
        }
        buf.resize(n >= 0 ? std::max(size_t(n) + 1, buf.size() * 2) : buf.size() * 4);
    }
}

using CStdStringA = CStdStr<char>;    // the narrow (UTF-8) string
using CStdStringW = CStdStr<wchar_t>; // the wide string
// The library's string: UTF-16 on Windows builds, UTF-8 on POSIX builds.
#if defined(_WIN32)
using CString = CStdStr<wchar_t>;
#else
using CString = CStdStr<char>;
#endif

// Wide strings meet narrow UTF-8 text in comparisons and concatenations as well: true when `a`
// equals the UTF-8 text `b`, converted.
inline bool operator==(const CStdStr<wchar_t>& a, const char* b)
{
    return a == CStdStr<wchar_t>(b);
}
// True when `b` equals the UTF-8 text `a`, converted.
inline bool operator==(const char* a, const CStdStr<wchar_t>& b)
{
    return b == a;
}
// True when `a` differs from the UTF-8 text `b`, converted.
inline bool operator!=(const CStdStr<wchar_t>& a, const char* b)
{
    return !(a == b);
}
// True when `b` differs from the UTF-8 text `a`, converted.
inline bool operator!=(const char* a, const CStdStr<wchar_t>& b)
{
    return !(b == a);
}
// True when `a` equals the UTF-8 text `b`, converted.
inline bool operator==(const CStdStr<wchar_t>& a, const std::string& b)
{
    return a == CStdStr<wchar_t>(b);
}
// True when `b` equals the UTF-8 text `a`, converted.
inline bool operator==(const std::string& a, const CStdStr<wchar_t>& b)
{
    return b == a;
}
// True when `a` differs from the UTF-8 text `b`, converted.
inline bool operator!=(const CStdStr<wchar_t>& a, const std::string& b)
{
    return !(a == b);
}
// True when `b` differs from the UTF-8 text `a`, converted.
inline bool operator!=(const std::string& a, const CStdStr<wchar_t>& b)
{
    return !(b == a);
}
// `a` followed by the UTF-8 text `b`, converted.
inline CStdStr<wchar_t> operator+(const CStdStr<wchar_t>& a, const char* b)
{
    CStdStr<wchar_t> r(a);
    r += b;
    return r;
}
// The UTF-8 text `a`, converted, followed by `b`.
inline CStdStr<wchar_t> operator+(const char* a, const CStdStr<wchar_t>& b)
{
    CStdStr<wchar_t> r(a);
    r += b;
    return r;
}
// `a` followed by the UTF-8 text `b`, converted.
inline CStdStr<wchar_t> operator+(const CStdStr<wchar_t>& a, const std::string& b)
{
    CStdStr<wchar_t> r(a);
    r += b;
    return r;
}
// The UTF-8 text `a`, converted, followed by `b`.
inline CStdStr<wchar_t> operator+(const std::string& a, const CStdStr<wchar_t>& b)
{
    CStdStr<wchar_t> r(a);
    r += b;
    return r;
}

namespace std
{
template <typename T>
struct hash<CStdStr<T>>
{
    size_t operator()(const CStdStr<T>& s) const noexcept { return hash<basic_string<T>>()(s); }
};
} // namespace std
