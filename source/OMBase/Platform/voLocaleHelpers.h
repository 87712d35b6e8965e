#pragma once

#include "OMBaseExport.h"

// Scoped changes of the process-wide locale. A change affects every thread while it
// lasts, so it belongs only around short formatting operations.

#include <locale>
#include <memory>

namespace vo
{
namespace LocaleHelpers
{

// Makes a locale the process-wide one (the C++ global locale and, for a named locale, the
// C library's) and restores the previous one when destroyed. A copy keeps the same
// previous locale and restores it too when it is destroyed.
class OMBASE_EXPORT AutoLocaleChange
{
public:
    // Records the current global locale, then makes `locale` the global one.
    explicit AutoLocaleChange(const std::locale& locale);
    // Makes the recorded locale the global one again.
    ~AutoLocaleChange();

    // A copy records the same previous locale and restores it too when it is destroyed.
    AutoLocaleChange(const AutoLocaleChange&) = default;
    // Takes over the other object's recorded locale.
    AutoLocaleChange& operator=(const AutoLocaleChange&) = default;

private:
    std::locale m_PreviousLocale;
};

// Makes the named locale current ("" is the user's default locale). Returns null and
// changes nothing when the name is not a valid locale or the locale cannot classify wide
// characters.
OMBASE_EXPORT std::unique_ptr<AutoLocaleChange> CreateAutoLocaleChange(const char* name);

} // namespace LocaleHelpers
} // namespace vo
