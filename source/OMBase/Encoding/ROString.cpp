#include "ROString.h"

#include "AutoLock.h"
#include "StringHelp.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace ROStringInternal
{

namespace
{
// Code unit by code unit, each taken as unsigned: the order of strcmp for UTF-8, and of wcscmp
// for UTF-16 (whose units are unsigned already).
int CompareText(const ROChar* a, const ROChar* b)
{
    using Unit = std::make_unsigned_t<ROChar>;
    for (;; ++a, ++b)
    {
        const Unit ua = Unit(*a);
        const Unit ub = Unit(*b);
        if (ua != ub)
            return ua < ub ? -1 : 1;
        if (ua == 0)
            return 0;
    }
}
} // namespace

bool RODataLess::operator()(const ROData* a, const ROData* b) const
{
    return CompareText(a->text, b->text) < 0;
}

bool RODataLess::operator()(const ROData* a, const ROChar* b) const
{
    return CompareText(a->text, b) < 0;
}

bool RODataLess::operator()(const ROChar* a, const ROData* b) const
{
    return CompareText(a, b->text) < 0;
}

RODataSet::~RODataSet()
{
    for (ROData* block : m_blocks)
        std::free(block);
    m_blocks.clear();
}

const ROChar* RODataSet::Get(const ROChar* text)
{
    if (text == nullptr)
        return nullptr;
    AutoLock lock(m_lock);
    auto it = m_blocks.find(text);
    if (it != m_blocks.end())
    {
        ++(*it)->count;
        return (*it)->text;
    }
    const size_t length = std::char_traits<ROChar>::length(text);
    void* memory = std::malloc(offsetof(ROData, text) + (length + 1) * sizeof(ROChar));
    if (memory == nullptr)
        throw std::bad_alloc();
    ROData* block = static_cast<ROData*>(memory);
    block->count = 1;
    std::memcpy(block->text, text, (length + 1) * sizeof(ROChar));
    m_blocks.insert(block);
    return block->text;
}

size_t RODataSet::Count()
{
    AutoLock lock(m_lock);
    return m_blocks.size();
}

// Built when the library loads. No other static object of the library interns a text while
// it is built, so its place in the initialisation order does not matter.
RODataSet strings;

} // namespace ROStringInternal

#if defined(_WIN32)

namespace
{
// Narrow text in the multibyte encoding of the current locale, as mbstowcs reads it. A byte
// that the locale cannot decode becomes U+FFFD and the conversion goes on after it, so that no
// text is lost or interned as something shorter than it is.
std::wstring FromLocaleText(const char* text)
{
    const size_t length = std::mbstowcs(nullptr, text, 0);
    if (length != static_cast<size_t>(-1))
    {
        std::wstring out(length, L'\0');
        std::mbstowcs(&out[0], text, length + 1);
        return out;
    }
    std::wstring out;
    std::mbstate_t state{};
    const char* p = text;
    size_t left = std::strlen(text);
    while (left > 0)
    {
        wchar_t unit = 0;
        const size_t used = std::mbrtowc(&unit, p, left, &state);
        if (used == static_cast<size_t>(-1) || used == static_cast<size_t>(-2))
        {
            out += L'\xFFFD';
            state = std::mbstate_t{};
            ++p;
            --left;
            continue;
        }
        if (used == 0)
            break;
        out += unit;
        p += used;
        left -= used;
    }
    return out;
}

// A narrow standard string is UTF-8; text that is not raises the standard converter's error.
std::wstring FromUTF8OrThrow(const std::string& text)
{
    if (!StringHelp::IsValidUTF8(text))
        throw std::range_error("ROString: the text is not valid UTF-8");
    return StringHelp::UTF8ToWide(text);
}
} // namespace

ROString::ROString(const char* text)
{
    if (text != nullptr)
        m_psz = ROStringInternal::strings.Get(FromLocaleText(text).c_str());
}

ROString::ROString(const wchar_t* text) : m_psz(ROStringInternal::strings.Get(text)) {}

ROString::ROString(const CString& text) : m_psz(ROStringInternal::strings.Get(text.c_str())) {}

ROString::ROString(const std::string& text)
    : m_psz(ROStringInternal::strings.Get(FromUTF8OrThrow(text).c_str()))
{
}

ROString::ROString(const std::wstring& text) : m_psz(ROStringInternal::strings.Get(text.c_str())) {}

#else

ROString::ROString(const char* text) : m_psz(ROStringInternal::strings.Get(text)) {}

ROString::ROString(const wchar_t* text)
{
    if (text != nullptr)
        m_psz = ROStringInternal::strings.Get(StringHelp::WideToUTF8(text, std::wcslen(text)).c_str());
}

ROString::ROString(const CString& text)
    : m_psz(ROStringInternal::strings.Get(StringHelp::ToUTF8(text).c_str()))
{
}

ROString::ROString(const std::string& text) : m_psz(ROStringInternal::strings.Get(text.c_str())) {}

ROString::ROString(const std::wstring& text)
    : m_psz(ROStringInternal::strings.Get(StringHelp::WideToUTF8(text).c_str()))
{
}

#endif

const ROStringInternal::ROChar* ROString::operator=(const ROStringInternal::ROChar* text)
{
    m_psz = ROStringInternal::strings.Get(text);
    return m_psz;
}
