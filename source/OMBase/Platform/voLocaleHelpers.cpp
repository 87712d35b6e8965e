#include "voLocaleHelpers.h"

#include "voLocaleHelpersPlatform.h"

#include <stdexcept>

namespace vo
{
namespace LocaleHelpers
{

AutoLocaleChange::AutoLocaleChange(const std::locale& locale) : m_PreviousLocale(std::locale::global(locale))
{
    LocaleHelpersPlatform::ApplyToCLibrary(locale);
}

AutoLocaleChange::~AutoLocaleChange()
{
    std::locale::global(m_PreviousLocale);
    LocaleHelpersPlatform::ApplyToCLibrary(m_PreviousLocale);
}

std::unique_ptr<AutoLocaleChange> CreateAutoLocaleChange(const char* name)
{
    if (name == nullptr)
        return nullptr;
    // Where the system builds its locales itself, its locales come first ("" is then the
    // system's idea of the user's locale); elsewhere the C++ library builds them by name.
    std::locale system;
    if (LocaleHelpersPlatform::MakeSystemLocale(name, system))
        return std::make_unique<AutoLocaleChange>(system);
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
