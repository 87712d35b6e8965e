// The user name on Windows: the account name of the user running the process.

#include "voUserName.h"

#include "WindowsSupport.h"

#undef GetUserName

#include <type_traits>

namespace
{

// The library's text from UTF-16: as it is when CString is wide, else as UTF-8.
template <typename Text>
Text FromWide(const wchar_t* text)
{
    if constexpr (std::is_same<typename Text::value_type, wchar_t>::value)
    {
        return Text(text);
    }
    else
    {
        const int needed = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
        if (needed <= 1)
            return Text();
        Text converted(static_cast<size_t>(needed), '\0');
        WideCharToMultiByte(CP_UTF8, 0, text, -1, &converted[0], needed, nullptr, nullptr);
        converted.resize(static_cast<size_t>(needed - 1));
        return converted;
    }
}

} // namespace

CString GetUserName()
{
    wchar_t buffer[512];
    DWORD size = 512;
    if (!GetUserNameW(buffer, &size))
        return CString();
    buffer[511] = L'\0';
    return FromWide<CString>(buffer);
}
