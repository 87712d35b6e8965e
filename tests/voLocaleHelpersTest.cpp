/*
 * Checks that vo::LocaleHelpers::CreateAutoLocaleChange sets both the global C++ locale and the C
 * library's locale, and that the object it returns puts back the locale that was current when it
 * was made. It checks this when the object is destroyed, when changes are nested and when the
 * object has been copied. Bad names yield null. Each test expects the process to be in the "C"
 * locale at its start.
 */
#include "voLocaleHelpers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace
{

std::string GlobalName()
{
    // A default-constructed std::locale is a copy of the global one, so this reads the global
    // locale's name.
    return std::locale().name();
}

std::string CLocaleName()
{
    // A null name makes setlocale report the current C locale without changing it.
    return std::setlocale(LC_ALL, nullptr);
}

} // namespace

TEST(voLocaleHelpers, InvalidNamesChangeNothing)
{
    const std::string before = GlobalName();
    const std::string beforeC = CLocaleName();
    for (const char* name : {"no_such_locale", "xx_YY.UTF-8"})
    {
        SCOPED_TRACE(name);
        // Neither name is a locale the system knows, so no object is returned and neither locale
        // may move.
        EXPECT_EQ(vo::LocaleHelpers::CreateAutoLocaleChange(name), nullptr);
        EXPECT_EQ(GlobalName(), before);
        EXPECT_EQ(CLocaleName(), beforeC);
    }
    EXPECT_EQ(vo::LocaleHelpers::CreateAutoLocaleChange(nullptr), nullptr);
}

#if defined(_WIN32)
// Windows builds the system's locales from the system's locale data: the C++ library knows
// them by no name ("*"), and the C library follows them under its own name for them.
TEST(voLocaleHelpers, ChangeLastsForTheObjectsLifetimeAndNestsInOrder)
{
    ASSERT_EQ(GlobalName(), "C");
    ASSERT_EQ(CLocaleName(), "C");
    {
        auto german = vo::LocaleHelpers::CreateAutoLocaleChange("de-DE");
        ASSERT_NE(german, nullptr);
        EXPECT_EQ(GlobalName(), "*");
        // The C library's name for this locale is not fixed, so it is kept to compare against once
        // the inner change ends.
        const std::string germanC = CLocaleName();
        EXPECT_NE(germanC, "C");
        // localeconv reads the C locale, so a comma here shows that the C library changed as well
        // as the C++ global.
        EXPECT_STREQ(std::localeconv()->decimal_point, ",");
        {
            const std::locale current;
            EXPECT_EQ(std::use_facet<std::numpunct<wchar_t>>(current).decimal_point(), L',');
            EXPECT_EQ(std::use_facet<std::numpunct<wchar_t>>(current).thousands_sep(), L'.');
            EXPECT_EQ(std::use_facet<std::numpunct<char>>(current).decimal_point(), ',');
            // Each character of a grouping string is one group's size, so "\3" means groups of
            // three digits.
            EXPECT_EQ(std::use_facet<std::numpunct<char>>(current).grouping(), "\3");
            EXPECT_EQ(std::toupper(L'\u00E9', current), L'\u00C9');
            EXPECT_EQ(std::tolower(L'\u00C4', current), L'\u00E4');
            EXPECT_TRUE(std::isalpha(L'\u00DF', current));
            EXPECT_TRUE(std::isspace(L'\t', current));
            EXPECT_TRUE(std::isdigit(L'7', current));
            EXPECT_FALSE(std::isalpha(L'7', current));
            EXPECT_TRUE(std::ispunct(L',', current));
        }
        {
            auto inner = vo::LocaleHelpers::CreateAutoLocaleChange("POSIX");
            ASSERT_NE(inner, nullptr);
            // POSIX is the C locale under another name, and the C library reports it as "C".
            EXPECT_EQ(CLocaleName(), "C");
            EXPECT_STREQ(std::localeconv()->decimal_point, ".");
        }
        // The inner object restores the German locale, not "C": each object restores what was in
        // force when it was made.
        EXPECT_EQ(GlobalName(), "*");
        EXPECT_EQ(CLocaleName(), germanC);
        EXPECT_EQ(std::use_facet<std::numpunct<wchar_t>>(std::locale()).decimal_point(), L',');
    }
    EXPECT_EQ(GlobalName(), "C");
    EXPECT_EQ(CLocaleName(), "C");
    EXPECT_EQ(std::use_facet<std::numpunct<wchar_t>>(std::locale()).decimal_point(), L'.');
}

// "" is the user's default locale as the system keeps it.
TEST(voLocaleHelpers, EmptyNameIsTheUsersLocale)
{
    wchar_t decimal[8] = {};
    // GetLocaleInfoEx counts the terminating null, so a result above 1 means at least one
    // character was read.
    ASSERT_GT(GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, decimal, 8), 1);
    auto user = vo::LocaleHelpers::CreateAutoLocaleChange("");
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(std::use_facet<std::numpunct<wchar_t>>(std::locale()).decimal_point(), decimal[0]);
    user.reset();
    EXPECT_EQ(GlobalName(), "C");
    EXPECT_EQ(CLocaleName(), "C");
}
#else
TEST(voLocaleHelpers, ChangeLastsForTheObjectsLifetimeAndNestsInOrder)
{
    ASSERT_EQ(GlobalName(), "C");
    {
        auto outer = vo::LocaleHelpers::CreateAutoLocaleChange("C.UTF-8");
        ASSERT_NE(outer, nullptr);
        EXPECT_EQ(GlobalName(), "C.UTF-8");
        EXPECT_EQ(CLocaleName(), "C.UTF-8");
        {
            auto inner = vo::LocaleHelpers::CreateAutoLocaleChange("POSIX");
            ASSERT_NE(inner, nullptr);
            EXPECT_EQ(CLocaleName(), "C");
        }
        EXPECT_EQ(GlobalName(), "C.UTF-8");
        EXPECT_EQ(CLocaleName(), "C.UTF-8");
    }
    EXPECT_EQ(GlobalName(), "C");
    EXPECT_EQ(CLocaleName(), "C");
}
#endif

TEST(voLocaleHelpers, EveryCopyRestoresThePreviousLocale)
{
#if defined(_WIN32)
    const char* const other = "de-DE";
#else
    const char* const other = "C.UTF-8";
#endif
    ASSERT_EQ(GlobalName(), "C");
    auto original = vo::LocaleHelpers::CreateAutoLocaleChange(other);
    ASSERT_NE(original, nullptr);
    auto copy = std::make_unique<vo::LocaleHelpers::AutoLocaleChange>(*original);
    // The copy was made while the other locale was in force, so it also restores "C". Destroying
    // the original has already done so.
    original.reset();
    EXPECT_EQ(GlobalName(), "C");
#if defined(_WIN32)
    // A locale with an added facet has the name "*". This changes the global locale so the copy
    // has something to undo.
    std::locale::global(std::locale(std::locale::classic(), new std::numpunct<char>));
    EXPECT_EQ(GlobalName(), "*");
#else
    std::locale::global(std::locale("C.UTF-8"));
#endif
    // The copy restores "C" for both libraries even though the global locale changed after the
    // original was gone.
    copy.reset();
    EXPECT_EQ(GlobalName(), "C");
    EXPECT_EQ(CLocaleName(), "C");
}
