// The Windows side of StringHelp: number text in the classic locale through a thread-local
// locale switch, the user's locale, the local date and time in the user's formats, numbers in
// display form, the conversions into fixed buffers through the system converters, GUIDs and
// resources.

#include "StringHelpPlatform.h"

#include "WindowsSupport.h"

#include <objbase.h>

#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <stdexcept>
#include <string>
#include <vector>

namespace StringHelp
{
namespace Platform
{
namespace
{
// Switches the calling thread to the classic locale for its lifetime; the rest of the process
// keeps its locale.
class ThreadClassicLocale
{
public:
    ThreadClassicLocale() : m_previousMode(_configthreadlocale(_ENABLE_PER_THREAD_LOCALE))
    {
        if (const char* current = std::setlocale(LC_ALL, nullptr))
            m_previous = current;
        std::setlocale(LC_ALL, "C");
    }
    ~ThreadClassicLocale()
    {
        if (!m_previous.empty())
            std::setlocale(LC_ALL, m_previous.c_str());
        if (m_previousMode > 0)
            _configthreadlocale(m_previousMode);
    }
    ThreadClassicLocale(const ThreadClassicLocale&) = delete;
    ThreadClassicLocale& operator=(const ThreadClassicLocale&) = delete;

private:
    int m_previousMode;
    std::string m_previous;
};

// The local date or time in the user's format; empty when the system gives none.
std::wstring UserDate(const SYSTEMTIME& now)
{
    wchar_t buf[128];
    int n = ::GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &now, nullptr, buf, 128);
    return n > 0 ? std::wstring(buf, size_t(n - 1)) : std::wstring();
}

std::wstring UserTime(const SYSTEMTIME& now)
{
    wchar_t buf[128];
    int n = ::GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &now, nullptr, buf, 128);
    return n > 0 ? std::wstring(buf, size_t(n - 1)) : std::wstring();
}
} // namespace

double StrToDoubleC(const char* text, char** end)
{
    ThreadClassicLocale classic;
    return std::strtod(text, end);
}

float StrToFloatC(const char* text, char** end)
{
    ThreadClassicLocale classic;
    return std::strtof(text, end);
}

void CallInClassicLocale(void (*body)(void* context), void* context)
{
    ThreadClassicLocale classic;
    body(context);
}

std::string FormatLocalDateTime(DateTime form)
{
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    std::wstring text;
    switch (form)
    {
    case kTimeOnly:
        text = UserTime(now);
        break;
    case kDateOnly:
        text = UserDate(now);
        break;
    case kDateAndTime:
        text = UserDate(now);
        if (!text.empty())
            text += L' ';
        text += UserTime(now);
        break;
    }
    return WideToUTF8(text);
}

std::string ToSystemNarrowRecord(const CString& text)
{
    const size_t units = text.size();
    std::string record(units + 1, '\0');
    if (units > 0 && units < size_t(INT_MAX))
    {
        const int n = ::WideCharToMultiByte(CP_ACP, 0, text.data(), int(units), &record[0], int(units),
                                            nullptr, nullptr);
        // A text that does not fit is stored empty.
        if (n <= 0)
            record.assign(units + 1, '\0');
    }
    return record;
}

CString FormatNumberForDisplay(const std::string& plain, unsigned decimals)
{
    const std::wstring value(plain.begin(), plain.end()); // digits, "-" and "." only
    wchar_t decimalSep[2] = {wchar_t(kNumberDecimalSep), 0};
    wchar_t thousandSep[2] = {wchar_t(kNumberThousandSep), 0};
    NUMBERFMTW format = {};
    format.NumDigits = decimals;
    format.LeadingZero = 0;
    format.Grouping = 3;
    format.lpDecimalSep = decimalSep;
    format.lpThousandSep = thousandSep;
    format.NegativeOrder = 1; // "-1.1"
    // The system formatter gives at most 128 characters, terminator included.
    wchar_t out[128];
    const int n = ::GetNumberFormatW(LOCALE_USER_DEFAULT, 0, value.c_str(), &format, out, 128);
    return n > 0 ? CString(out, size_t(n - 1)) : CString();
}
} // namespace Platform

namespace
{
// Where a terminator at `end` leaves only whole characters: `end` itself, or the start of the
// character that it would cut in half. Text from the system converters is well formed (an
// undecodable input becomes U+FFFD), so only the units just before `end` need a look.
int WholeCharacterEnd(const char* text, int end, UINT codePage)
{
    if (codePage == CP_UTF8)
    {
        // Back over continuation bytes to the lead byte of the character they belong to.
        int start = end;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        return start;
    }
    // A double-byte code page: lead bytes can only be told from trail bytes from the start.
    int start = 0;
    while (start < end)
    {
        const int width = ::IsDBCSLeadByteEx(codePage, static_cast<BYTE>(text[start])) ? 2 : 1;
        if (start + width > end)
            break;
        start += width;
    }
    return start;
}

int WholeCharacterEnd(const wchar_t* text, int end, UINT)
{
    // A low surrogate after a high one is the second half of a pair.
    const bool low = text[end] >= 0xDC00 && text[end] <= 0xDFFF;
    const bool high = end > 0 && text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF;
    return low && high ? end - 1 : end;
}

// Completes a conversion into a fixed buffer of dstSize units (dstSize >= 1): `count` units were
// converted, 0 when they did not fit. The terminator goes at min(dstSize - 1, count), so a text
// that fills the buffer exactly loses its last unit to it; when that unit is part of a longer
// character, the terminator moves back to that character's start, so that no half character
// is left. The position of the terminator is returned.
template <typename Unit>
int TerminateConverted(Unit* dst, int dstSize, int count, UINT codePage)
{
    int end = count < dstSize - 1 ? count : dstSize - 1;
    if (end < count)
        end = WholeCharacterEnd(dst, end, codePage);
    dst[end] = Unit(0);
    return end;
}

int WideToCodePage(UINT codePage, const wchar_t* src, int srcLen, char* dst, int dstSize)
{
    if (!src || !dst || dstSize < 1)
        return 0;
    const int count =
        ::WideCharToMultiByte(codePage, 0, src, srcLen < 0 ? -1 : srcLen, dst, dstSize, nullptr, nullptr);
    return TerminateConverted(dst, dstSize, count, codePage);
}
} // namespace

int WCharToUTF8(const wchar_t* src, int srcLen, char* dst, int dstSize)
{
    return WideToCodePage(CP_UTF8, src, srcLen, dst, dstSize);
}

int WCharToAnsi(const wchar_t* src, int srcLen, char* dst, int dstSize)
{
    return WideToCodePage(CP_ACP, src, srcLen, dst, dstSize);
}

int UTF8ToWChar(const char* src, int srcLen, wchar_t* dst, int dstSize)
{
    if (!src || !dst || dstSize < 1)
        return 0;
    const int count = ::MultiByteToWideChar(CP_UTF8, 0, src, srcLen < 0 ? -1 : srcLen, dst, dstSize);
    return TerminateConverted(dst, dstSize, count, CP_UTF8);
}

namespace
{
int CopyWideAsUTF8(const std::wstring& text, char* dst, int dstSize)
{
    if (!dst || dstSize < 1 || text.size() >= size_t(INT_MAX))
        return 0;
    // Every UTF-16 unit takes at least one byte: a text longer than the buffer cannot fit.
    if (size_t(dstSize) - 1 < text.size())
        return 0;
    const int count =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), dst, dstSize, nullptr, nullptr);
    // A UTF-8 form that fills the buffer exactly loses its last byte (or its last character,
    // when that byte ends a longer one) to the terminator.
    return TerminateConverted(dst, dstSize, count, CP_UTF8);
}
} // namespace

int CopyAsUTF8(const CString& text, char* dst, int dstSize)
{
    return CopyWideAsUTF8(text, dst, dstSize);
}

int CopyAsUTF8(const std::wstring& text, char* dst, int dstSize)
{
    return CopyWideAsUTF8(text, dst, dstSize);
}

CString ConvertGUIDToString(const GUID& guid)
{
    wchar_t text[40];
    const int n = ::StringFromGUID2(guid, text, 40);
    return n > 0 ? CString(text, size_t(n - 1)) : CString();
}

GUID ConvertStringToGUID(const CString& text)
{
    GUID guid = GUID_NULL;
    // The parser takes a writable string in its older declarations; it does not change it.
    std::wstring copy(text.c_str());
    if (FAILED(::CLSIDFromString(&copy[0], &guid)))
        return GUID_NULL;
    return guid;
}

CString FindAndLoadResource(HINSTANCE module, const wchar_t* name, const wchar_t* type, bool utf8)
{
    HRSRC found = ::FindResourceW(module, name, type);
    if (!found)
        return CString();
    const DWORD size = ::SizeofResource(module, found);
    HGLOBAL loaded = ::LoadResource(module, found);
    const char* data = loaded ? static_cast<const char*>(::LockResource(loaded)) : nullptr;
    if (!data || size == 0 || size >= DWORD(INT_MAX))
        return CString();
    // The content needs no terminator: it is converted by its size.
    const UINT codePage = utf8 ? CP_UTF8 : CP_ACP;
    const int units = ::MultiByteToWideChar(codePage, 0, data, int(size), nullptr, 0);
    if (units <= 0)
        return CString();
    CString text(size_t(units), L'\0');
    ::MultiByteToWideChar(codePage, 0, data, int(size), &text[0], units);
    return text;
}
} // namespace StringHelp
