#include "ROString.h"

#include "AutoLock.h"
#include "StringHelp.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace ROStringInternal
{

namespace
{
int CompareText(const char* a, const char* b)
{
    // strcmp compares as unsigned char, which is the order the set promises.
    return std::strcmp(a, b);
}
} // namespace

bool RODataLess::operator()(const ROData* a, const ROData* b) const
{
    return CompareText(a->text, b->text) < 0;
}

bool RODataLess::operator()(const ROData* a, const char* b) const
{
    return CompareText(a->text, b) < 0;
}

bool RODataLess::operator()(const char* a, const ROData* b) const
{
    return CompareText(a, b->text) < 0;
}

RODataSet::~RODataSet()
{
    for (ROData* block : m_blocks)
        std::free(block);
    m_blocks.clear();
}

const char* RODataSet::Get(const char* text)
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
    const size_t length = std::strlen(text);
    void* memory = std::malloc(offsetof(ROData, text) + length + 1);
    if (memory == nullptr)
        throw std::bad_alloc();
    ROData* block = static_cast<ROData*>(memory);
    block->count = 1;
    std::memcpy(block->text, text, length + 1);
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

const char* ROString::operator=(const char* text)
{
    m_psz = ROStringInternal::strings.Get(text);
    return m_psz;
}
