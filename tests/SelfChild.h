#pragma once

// Windows builds: a test program that starts child processes is its own child. Started with
// "--child <job> <arguments>", it does one small job on its standard streams and ends before
// any test runs, so the tests need no shell and no program of the system beyond their own.
//
// Jobs:
//   print <out> <err> <code>  writes <out> and a line break to standard output, <err> and a
//                             line break to standard error (each skipped when it is "-"),
//                             ends with <code>
//   cat                       copies standard input to standard output until it ends; code 0
//   echoline <code>           reads one line of standard input and writes it back; ends with
//                             <code> (also at the end of the input)
//   probe <handle>...         for each handle value, writes "1" when it names a pipe in this
//                             process and "0" otherwise; code 0
//
// SelfChild::Command(job) gives the command line that runs a job.

#if defined(_WIN32)

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace SelfChild
{
inline std::wstring ProgramPath()
{
    wchar_t module[4096];
    const DWORD length = GetModuleFileNameW(nullptr, module, 4096);
    return std::wstring(module, length);
}

// The command line of a job: arguments are separated by single spaces and hold none.
inline std::wstring Command(const std::wstring& job)
{
    return L"\"" + ProgramPath() + L"\" --child " + job;
}

namespace detail
{
inline bool WriteAll(HANDLE handle, const std::string& text)
{
    DWORD written = 0;
    return text.empty() ||
           (WriteFile(handle, text.data(), DWORD(text.size()), &written, nullptr) && written == text.size());
}

inline std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

inline int Run(const std::vector<std::wstring>& args)
{
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE), out = GetStdHandle(STD_OUTPUT_HANDLE),
                 err = GetStdHandle(STD_ERROR_HANDLE);
    const std::wstring& job = args[0];
    if (job == L"print" && args.size() == 4)
    {
        if (args[1] != L"-")
            WriteAll(out, Narrow(args[1]) + "\n");
        if (args[2] != L"-")
            WriteAll(err, Narrow(args[2]) + "\n");
        return _wtoi(args[3].c_str());
    }
    if (job == L"cat")
    {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0)
        {
            if (!WriteAll(out, std::string(buffer, got)))
                return 1;
        }
        return 0;
    }
    if (job == L"echoline" && args.size() == 2)
    {
        std::string line;
        char c = 0;
        DWORD got = 0;
        while (ReadFile(in, &c, 1, &got, nullptr) && got == 1)
        {
            line.push_back(c);
            if (c == '\n')
                break;
        }
        WriteAll(out, line);
        return _wtoi(args[1].c_str());
    }
    if (job == L"probe")
    {
        std::string result;
        for (size_t i = 1; i < args.size(); ++i)
        {
            const HANDLE handle =
                reinterpret_cast<HANDLE>(static_cast<uintptr_t>(_wcstoui64(args[i].c_str(), nullptr, 10)));
            DWORD flags = 0;
            const bool pipe = GetHandleInformation(handle, &flags) && GetFileType(handle) == FILE_TYPE_PIPE;
            result += pipe ? "1" : "0";
        }
        WriteAll(out, result);
        return 0;
    }
    return 125;
}

// Runs the job named on the command line, if any, and ends the process with its code.
struct Dispatch
{
    Dispatch()
    {
        const std::wstring line = GetCommandLineW();
        const std::wstring marker = L" --child ";
        const size_t at = line.find(marker);
        if (at == std::wstring::npos)
            return;
        std::vector<std::wstring> args;
        std::wstring rest = line.substr(at + marker.size());
        for (size_t start = 0; start <= rest.size();)
        {
            size_t end = rest.find(L' ', start);
            if (end == std::wstring::npos)
                end = rest.size();
            if (end > start)
                args.push_back(rest.substr(start, end - start));
            start = end + 1;
        }
        ExitProcess(args.empty() ? 125u : static_cast<UINT>(Run(args)));
    }
};
inline Dispatch s_dispatch;
} // namespace detail
} // namespace SelfChild

#endif
