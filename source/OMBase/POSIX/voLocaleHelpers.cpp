// POSIX locales: the C++ library builds every locale the system has by its name and passes
// named locales on to the C library itself.

#include "voLocaleHelpersPlatform.h"

namespace vo
{
namespace LocaleHelpersPlatform
{

bool MakeSystemLocale(const char* /*name*/, std::locale& /*out*/)
{
    return false;
}

void ApplyToCLibrary(const std::locale& /*locale*/) {}

} // namespace LocaleHelpersPlatform
} // namespace vo
