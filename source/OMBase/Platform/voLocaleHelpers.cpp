#include "voLocaleHelpers.h"

#include <stdexcept>

namespace vo
{
namespace LocaleHelpers
{

AutoLocaleChange::AutoLocaleChange(const std::locale& locale) : m_PreviousLocale(std::locale::global(locale))
{
}

AutoLocaleChange::~AutoLocaleChange()
{
    std::locale::global(m_PreviousLocale);
}

std::unique_ptr<AutoLocaleChange> CreateAutoLocaleChange(const char* name)
{
    if (name == nullptr)
        return nullptr;
    try
    {
        const std::locale locale(name);
        if (!std::has_facet<std::ctype<wchar_t>>(locale))
            return nullptr;
        return std::make_unique<AutoLocaleChange>(locale);
    }
    catch (const std::runtime_error&)
    {
        // Not a locale of this system.
        return nullptr;
    }
}

} // namespace LocaleHelpers
} // namespace vo
