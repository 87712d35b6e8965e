#include "voLocaleHelpers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace
{

std::string GlobalName()
{
    return std::locale().name();
}

std::string CLocaleName()
{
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
        EXPECT_EQ(vo::LocaleHelpers::CreateAutoLocaleChange(name), nullptr);
        EXPECT_EQ(GlobalName(), before);
        EXPECT_EQ(CLocaleName(), beforeC);
    }
    EXPECT_EQ(vo::LocaleHelpers::CreateAutoLocaleChange(nullptr), nullptr);
}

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

TEST(voLocaleHelpers, EveryCopyRestoresThePreviousLocale)
{
    ASSERT_EQ(GlobalName(), "C");
    auto original = vo::LocaleHelpers::CreateAutoLocaleChange("C.UTF-8");
    ASSERT_NE(original, nullptr);
    auto copy = std::make_unique<vo::LocaleHelpers::AutoLocaleChange>(*original);
    original.reset();
    EXPECT_EQ(GlobalName(), "C");
    std::locale::global(std::locale("C.UTF-8"));
    copy.reset();
    EXPECT_EQ(GlobalName(), "C");
}
