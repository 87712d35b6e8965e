// A stand-in installer for the Wine scenarios. It exits with the number that ends its own
// file name ("setup_3010.exe" exits with 3010, a name without a number exits with 0) and
// records the arguments it was given in "<its path>.args", so the scenarios can check both
// the exit-code handling and the command line the setup tool built.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR arguments, int)
{
    wchar_t module[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
    const std::wstring path(module, length);

    std::wstring stem = path.substr(path.find_last_of(L"\\/") + 1);
    stem = stem.substr(0, stem.rfind(L'.'));
    std::size_t digits = stem.size();
    while (digits > 0 && stem[digits - 1] >= L'0' && stem[digits - 1] <= L'9')
        --digits;
    unsigned long exitCode = 0;
    for (std::size_t i = digits; i < stem.size() && i < digits + 9; ++i)
        exitCode = exitCode * 10 + static_cast<unsigned long>(stem[i] - L'0');

    const std::wstring record = path + L".args";
    const HANDLE file =
        CreateFileW(record.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE)
    {
        std::string text;
        for (const wchar_t* p = arguments ? arguments : L""; *p; ++p)
            text += *p < 0x80 ? static_cast<char>(*p) : '?';
        DWORD written = 0;
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        CloseHandle(file);
    }
    return static_cast<int>(exitCode);
}
