#include "voFileStream.h"

#include "voFsPath.h"

#include <climits>
#include <codecvt>
#include <cwchar>
#include <locale>
#include <type_traits>

namespace vo
{
namespace priv
{
namespace
{
bool IsCharacter(uint32_t c)
{
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// The code point that starts at text[i], and the number of code units it takes. Where wide
// characters have 16 bits they are UTF-16: a high surrogate followed by a low one is one
// character above U+FFFF; an unpaired surrogate is returned as it is (no character).
uint32_t CodePointAt(const wchar_t* text, size_t length, size_t i, size_t& units)
{
    units = 1;
    const uint32_t c = static_cast<uint32_t>(text[i]);
    if constexpr (sizeof(wchar_t) == 2)
    {
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length)
        {
            const uint32_t low = static_cast<uint32_t>(text[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF)
            {
                units = 2;
                return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            }
        }
    }
    return c;
}

bool IsAllCharacters(const wchar_t* text)
{
    const size_t length = std::wcslen(text);
    for (size_t i = 0, units = 1; i < length; i += units)
    {
        if (!IsCharacter(CodePointAt(text, length, i, units)))
            return false;
    }
    return true;
}
} // namespace

bool WidePathToUtf8(const std::wstring& path, std::string& utf8)
{
    utf8.clear();
    for (size_t i = 0, units = 1; i < path.size(); i += units)
    {
        const uint32_t c = CodePointAt(path.data(), path.size(), i, units);
        if (c == 0 || !IsCharacter(c))
            return false;
        if (c < 0x80)
            utf8 += static_cast<char>(c);
        else if (c < 0x800)
        {
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
        else if (c < 0x10000)
        {
            utf8 += static_cast<char>(0xE0 | (c >> 12));
            utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
        else
        {
            utf8 += static_cast<char>(0xF0 | (c >> 18));
            utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return true;
}

template <typename Stream, std::ios_base::openmode Mode>
bool FileStream<Stream, Mode>::OpenNative(const Path::String::base_type& path)
{
    if (path.empty() || path.find(Path::String::value_type(0)) != Path::String::npos)
    {
        this->setstate(std::ios_base::failbit);
        return false;
    }
    // UTF-8 outside, wide characters inside (UTF-16 where they have 16 bits); a byte-order mark
    // is passed through as U+FEFF.
    using Converter = std::conditional_t<sizeof(wchar_t) == 2, std::codecvt_utf8_utf16<wchar_t, 0x10FFFF>,
                                         std::codecvt_utf8<wchar_t, 0x10FFFF>>;
    this->imbue(std::locale(this->getloc(), new Converter));
    this->open(path.c_str(), Mode);
    if (this->is_open())
        this->clear();
    else
        this->setstate(std::ios_base::failbit);
    return this->is_open();
}

template <typename Stream, std::ios_base::openmode Mode>
void FileStream<Stream, Mode>::Close()
{
    // The file buffer reports a failed conversion of what it still holds by throwing.
    try
    {
        this->close();
    }
    catch (...)
    {
        this->setstate(std::ios_base::failbit);
    }
}

template <typename Stream, std::ios_base::openmode Mode>
bool FileStream<Stream, Mode>::Open(const std::wstring& path)
{
    std::string utf8;
    if (!WidePathToUtf8(path, utf8))
    {
        this->setstate(std::ios_base::failbit);
        return false;
    }
    return OpenNarrow(utf8);
}

template <typename Stream, std::ios_base::openmode Mode>
bool FileStream<Stream, Mode>::OpenNarrow(const std::string& path)
{
    if constexpr (std::is_same<Path::String::value_type, char>::value)
        return OpenNative(path);
    else
        return OpenNative(Path::String(path));
}

template <typename Stream, std::ios_base::openmode Mode>
bool FileStream<Stream, Mode>::Open(const wchar_t* path)
{
    if (!path)
    {
        this->setstate(std::ios_base::failbit);
        return false;
    }
    return Open(std::wstring(path));
}

template <typename Stream, std::ios_base::openmode Mode>
bool FileStream<Stream, Mode>::Open(const Path& path)
{
    return OpenNative(path.GetFsPath().native());
}

template class FileStream<std::basic_ifstream<wchar_t>, std::ios_base::in>;
template class FileStream<std::basic_ofstream<wchar_t>, std::ios_base::out | std::ios_base::trunc>;
} // namespace priv

bool FileInputStream::ReadString(CStdStr<wchar_t>& line, bool removeBom)
{
    line.clear();
    std::getline(*this, static_cast<std::wstring&>(line));
    if (fail())
        return false;
    // A line feed was consumed unless the end of the file was reached.
    if (!eof() && !line.empty() && line.back() == L'\r')
        line.pop_back();
    if (removeBom && !line.empty() && line[0] == L'\xFEFF')
        line.erase(0, 1);
    return true;
}

bool FileInputStream::Seek(FilePointerPosition origin)
{
    if (origin == FilePointerCurrent)
        return true;
    clear();
    seekg(0, origin == FilePointerEnd ? std::ios_base::end : std::ios_base::beg);
    return !fail();
}

int FileInputStream::Tell()
{
    std::streamoff pos = static_cast<std::streamoff>(tellg());
    if (pos < 0)
        return -1;
    // Past 2 GiB the position no longer fits; it is still not the start.
    return pos > INT_MAX ? INT_MAX : static_cast<int>(pos);
}

bool FileInputStream::IsEmpty()
{
    int pos = Tell();
    if (pos < 0)
        return true;
    if (pos > 0)
        return false;
    if (peek() != std::char_traits<wchar_t>::eof())
        return false;
    // Bytes that are not UTF-8 also stop the peek; such a file is not empty.
    return !bad();
}

bool FileOutputStream::WriteString(const wchar_t* text)
{
    if (!text || !priv::IsAllCharacters(text))
    {
        setstate(std::ios_base::failbit);
        return false;
    }
    *this << text;
    return good();
}

bool FileOutputStream::WriteLine(const wchar_t* text)
{
    if (text && !priv::IsAllCharacters(text))
    {
        setstate(std::ios_base::failbit);
        return false;
    }
    if (text)
        *this << text;
    *this << L'\n';
    return good();
}
} // namespace vo
