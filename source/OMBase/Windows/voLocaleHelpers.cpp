// Windows locales. The C++ library of this toolchain builds no locale by name but "C", so the
// locales of the system ("de-DE", "" for the user's default) are built here from the system's
// locale data: character classes and case through the system's string functions, number
// punctuation from the locale's settings, and the C library switched to the same locale.

#include "voLocaleHelpersPlatform.h"

#include "WindowsSupport.h"

#include <clocale>
#include <cstring>
#include <string>

namespace vo
{
namespace LocaleHelpersPlatform
{
namespace
{

// Carries the system's name of the locale, so that making the locale current can switch the
// C library to it as well.
class SystemLocaleName : public std::locale::facet
{
public:
    static std::locale::id id;

    SystemLocaleName(std::wstring name, std::string cName)
        : std::locale::facet(size_t(0)), m_Name(std::move(name)), m_CName(std::move(cName))
    {
    }
    const std::wstring& Name() const { return m_Name; }
    const std::string& CName() const { return m_CName; }

private:
    std::wstring m_Name;
    std::string m_CName;
};

std::locale::id SystemLocaleName::id;

// Character classes by the system's classification, case by the locale's case mapping.
class SystemCType : public std::ctype<wchar_t>
{
public:
    explicit SystemCType(std::wstring name) : std::ctype<wchar_t>(size_t(0)), m_Name(std::move(name)) {}

protected:
    bool do_is(mask m, wchar_t c) const override { return (Classify(c) & m) != 0; }
    const wchar_t* do_is(const wchar_t* lo, const wchar_t* hi, mask* vec) const override
    {
        for (; lo < hi; ++lo, ++vec)
            *vec = Classify(*lo);
        return hi;
    }
    const wchar_t* do_scan_is(mask m, const wchar_t* lo, const wchar_t* hi) const override
    {
        while (lo < hi && !do_is(m, *lo))
            ++lo;
        return lo;
    }
    const wchar_t* do_scan_not(mask m, const wchar_t* lo, const wchar_t* hi) const override
    {
        while (lo < hi && do_is(m, *lo))
            ++lo;
        return lo;
    }
    wchar_t do_toupper(wchar_t c) const override { return MapOne(LCMAP_UPPERCASE, c); }
    const wchar_t* do_toupper(wchar_t* lo, const wchar_t* hi) const override
    {
        return MapRange(LCMAP_UPPERCASE, lo, hi);
    }
    wchar_t do_tolower(wchar_t c) const override { return MapOne(LCMAP_LOWERCASE, c); }
    const wchar_t* do_tolower(wchar_t* lo, const wchar_t* hi) const override
    {
        return MapRange(LCMAP_LOWERCASE, lo, hi);
    }

private:
    static mask Classify(wchar_t c)
    {
        WORD type = 0;
        if (!::GetStringTypeW(CT_CTYPE1, &c, 1, &type))
            return 0;
        mask m = 0;
        if (type & C1_UPPER)
            m |= upper;
        if (type & C1_LOWER)
            m |= lower;
        if (type & C1_ALPHA)
            m |= alpha;
        if (type & C1_DIGIT)
            m |= digit;
        if (type & C1_XDIGIT)
            m |= xdigit;
        if (type & C1_SPACE)
            m |= space;
        if (type & C1_CNTRL)
            m |= cntrl;
        if (type & C1_PUNCT)
            m |= punct;
        if (type & C1_BLANK)
            m |= blank;
        // Everything with a class of its own that is no control character shows.
        if ((type & C1_DEFINED) && !(type & C1_CNTRL))
            m |= print;
        return m;
    }

    // Case mapping keeps the length of the text: one unit in, one unit out.
    wchar_t MapOne(DWORD how, wchar_t c) const
    {
        wchar_t out = c;
        return ::LCMapStringEx(m_Name.c_str(), how, &c, 1, &out, 1, nullptr, nullptr, 0) == 1 ? out : c;
    }
    const wchar_t* MapRange(DWORD how, wchar_t* lo, const wchar_t* hi) const
    {
        for (; lo < hi; ++lo)
            *lo = MapOne(how, *lo);
        return hi;
    }

    std::wstring m_Name;
};

// The locale's decimal and group separators and its grouping, for narrow or wide text.
template <typename Ch>
class SystemNumPunct : public std::numpunct<Ch>
{
public:
    explicit SystemNumPunct(const std::wstring& name) : std::numpunct<Ch>(size_t(0))
    {
        m_Decimal = Separator(name, LOCALE_SDECIMAL, Ch('.'));
        m_Thousands = Separator(name, LOCALE_STHOUSAND, Ch(','));
        // "3;0" repeats groups of three, "3;2;0" groups of three then of two.
        const std::wstring grouping = Info(name, LOCALE_SGROUPING);
        for (size_t i = 0; i < grouping.size(); ++i)
        {
            if (grouping[i] >= L'1' && grouping[i] <= L'9')
                m_Grouping.push_back(char(grouping[i] - L'0'));
        }
    }

protected:
    Ch do_decimal_point() const override { return m_Decimal; }
    Ch do_thousands_sep() const override { return m_Thousands; }
    std::string do_grouping() const override { return m_Grouping; }

private:
    static std::wstring Info(const std::wstring& name, LCTYPE what)
    {
        wchar_t buffer[16];
        const int n = ::GetLocaleInfoEx(name.c_str(), what, buffer, 16);
        return n > 1 ? std::wstring(buffer, size_t(n - 1)) : std::wstring();
    }
    // A separator of one character; narrow text takes only one that ASCII holds.
    static Ch Separator(const std::wstring& name, LCTYPE what, Ch fallback)
    {
        const std::wstring text = Info(name, what);
        if (text.size() != 1)
            return fallback;
        if (sizeof(Ch) == 1 && text[0] > 0x7F)
            return fallback;
        return Ch(text[0]);
    }

    Ch m_Decimal;
    Ch m_Thousands;
    std::string m_Grouping;
};

std::string Narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text)
        out.push_back(c < 0x80 ? char(c) : '?');
    return out;
}

// The C library's name of the locale: its own name where the C library takes it, else the
// long form "Language_Country.codepage" that every version of it takes. Empty when neither
// is accepted.
std::string CLibraryName(const std::wstring& name)
{
    const char* current = std::setlocale(LC_ALL, nullptr);
    const std::string previous = current ? current : "C";
    std::string candidates[2] = {Narrow(name), std::string()};
    wchar_t language[128], country[128], codePage[16];
    if (::GetLocaleInfoEx(name.c_str(), LOCALE_SENGLISHLANGUAGENAME, language, 128) > 0 &&
        ::GetLocaleInfoEx(name.c_str(), LOCALE_SENGLISHCOUNTRYNAME, country, 128) > 0 &&
        ::GetLocaleInfoEx(name.c_str(), LOCALE_IDEFAULTANSICODEPAGE, codePage, 16) > 0)
        candidates[1] = Narrow(std::wstring(language) + L"_" + country + L"." + codePage);
    std::string accepted;
    for (const std::string& candidate : candidates)
    {
        if (!candidate.empty() && std::setlocale(LC_ALL, candidate.c_str()) != nullptr)
        {
            accepted = candidate;
            break;
        }
    }
    std::setlocale(LC_ALL, previous.c_str());
    return accepted;
}

} // namespace

bool MakeSystemLocale(const char* name, std::locale& out)
{
    std::wstring systemName;
    if (name[0] == '\0')
    {
        wchar_t user[LOCALE_NAME_MAX_LENGTH];
        if (::GetUserDefaultLocaleName(user, LOCALE_NAME_MAX_LENGTH) <= 0)
            return false;
        systemName = user;
    }
    else if (std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0)
    {
        // The classic locale is the C++ library's own.
        return false;
    }
    else
    {
        // Locale names are ASCII; anything else names no locale.
        for (const char* c = name; *c != '\0'; ++c)
        {
            if (static_cast<unsigned char>(*c) > 0x7F)
                return false;
            systemName.push_back(wchar_t(*c));
        }
        if (systemName.size() >= LOCALE_NAME_MAX_LENGTH || !::IsValidLocaleName(systemName.c_str()))
            return false;
    }
    std::locale built(std::locale::classic(), new SystemCType(systemName));
    built = std::locale(built, new SystemNumPunct<char>(systemName));
    built = std::locale(built, new SystemNumPunct<wchar_t>(systemName));
    out = std::locale(built, new SystemLocaleName(systemName, CLibraryName(systemName)));
    return true;
}

void ApplyToCLibrary(const std::locale& locale)
{
    if (!std::has_facet<SystemLocaleName>(locale))
        return;
    const std::string& cName = std::use_facet<SystemLocaleName>(locale).CName();
    if (!cName.empty())
        std::setlocale(LC_ALL, cName.c_str());
}

} // namespace LocaleHelpersPlatform
} // namespace vo
