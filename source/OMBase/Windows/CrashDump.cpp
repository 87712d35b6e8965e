// The Windows side of CrashDump: an unhandled-exception filter that writes a minidump and the
// list of the process's open handles, then reports the crash.
//
// The filter runs on the crashing thread, whose heap may be what broke. It therefore reads
// only storage of its own, filled when the CrashDump was built (paths, names, entry points),
// formats into fixed buffers, and takes the memory for the handle table from the system
// directly (VirtualAlloc), never from the heap.

#include "CrashDumpPlatform.h"

#include "StringHelp.h"

#include "WindowsSupport.h"

#include <dbghelp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

namespace CrashDumpPlatform
{
namespace
{
constexpr size_t kPathCapacity = 4096;
constexpr size_t kLineCapacity = 1024;

using MiniDumpWriteDumpFn = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE,
                                          PMINIDUMP_EXCEPTION_INFORMATION, PMINIDUMP_USER_STREAM_INFORMATION,
                                          PMINIDUMP_CALLBACK_INFORMATION);
using NtQuerySystemInformationFn = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
using NtDuplicateObjectFn = LONG(WINAPI*)(HANDLE, HANDLE, HANDLE, PHANDLE, ACCESS_MASK, ULONG, ULONG);
using NtQueryObjectFn = LONG(WINAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);

// One entry of the system handle table (information class 16).
struct SystemHandle
{
    ULONG processId;
    BYTE objectTypeNumber;
    BYTE flags;
    USHORT handle;
    PVOID object;
    ACCESS_MASK grantedAccess;
};
struct SystemHandleInformation
{
    ULONG count;
    SystemHandle handles[1];
};
struct CountedText
{
    USHORT length; // in bytes
    USHORT maximumLength;
    PWSTR buffer;
};

constexpr LONG kStatusInfoLengthMismatch = LONG(0xC0000004);
constexpr ULONG kSystemHandleInformation = 16;
constexpr ULONG kObjectNameInformation = 1;
constexpr ULONG kObjectTypeInformation = 2;
// Asking the name of a pipe opened with exactly these rights can block for ever (the query
// waits for the pipe's pending read); such handles are listed without their name.
constexpr ACCESS_MASK kBlockingPipeAccess = 0x0012019F;

// Everything the filter reads, filled by Install.
struct Storage
{
    wchar_t appName[kPathCapacity];
    wchar_t dumpPath[kPathCapacity];
    wchar_t handlesPath[kPathCapacity];
    wchar_t executablePath[kPathCapacity];
    wchar_t reporterPath[kPathCapacity];
    MiniDumpWriteDumpFn miniDumpWriteDump;
    NtQuerySystemInformationFn querySystemInformation;
    NtDuplicateObjectFn duplicateObject;
    NtQueryObjectFn queryObject;
};
Storage g_Storage;
// Install fills a second copy and switches to it, so that a crash while a later CrashDump is
// being built still finds complete settings.
Storage g_Next;
std::atomic<Storage*> g_Active{nullptr};
std::atomic<bool> g_IsCommandLine{false};
std::atomic<CrashDump::LogFunction> g_LogFunction{nullptr};
bool g_Installed = false;
// The thread that reports a crash; 0 while none does.
std::atomic<DWORD> g_HandlingThread{0};

wchar_t g_Message[kPathCapacity + 128];
wchar_t g_CrashText[kPathCapacity + 160];
wchar_t g_CommandLine[3 * kPathCapacity + 16];

void Store(wchar_t (&target)[kPathCapacity], const std::wstring& text)
{
    const size_t n = std::min(text.size(), kPathCapacity - 1);
    std::wmemcpy(target, text.data(), n);
    target[n] = L'\0';
}
void Store(wchar_t (&target)[kPathCapacity], const std::string& utf8)
{
    Store(target, StringHelp::UTF8ToWide(utf8.data(), utf8.size()));
}
// A path in the Windows form, "\" between the names: it is shown to the user and handed to
// the reporter on its command line.
void StorePath(wchar_t (&target)[kPathCapacity], const std::string& utf8)
{
    std::wstring path = StringHelp::UTF8ToWide(utf8.data(), utf8.size());
    std::replace(path.begin(), path.end(), L'/', L'\\');
    Store(target, path);
}

HANDLE CreateExclusive(const wchar_t* path)
{
    return CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
}

void WriteLine(HANDLE file, const wchar_t* format, ...)
{
    wchar_t line[kLineCapacity];
    va_list args;
    va_start(args, format);
    const int n = _vsnwprintf(line, kLineCapacity - 1, format, args);
    va_end(args);
    line[kLineCapacity - 1] = L'\0';
    const size_t length = n < 0 ? std::wcslen(line) : size_t(n);
    DWORD written = 0;
    WriteFile(file, line, DWORD(length * sizeof(wchar_t)), &written, nullptr);
}

void* SystemAlloc(size_t size)
{
    return VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}
void SystemFree(void* memory)
{
    if (memory)
        VirtualFree(memory, 0, MEM_RELEASE);
}

void WriteHandleList(const Storage& s, HANDLE file)
{
    if (!s.querySystemInformation || !s.duplicateObject || !s.queryObject)
    {
        WriteLine(file, L"Could find of the following: NtQuerySystemInformation or NtDuplicateObject or "
                        L"NtQueryObject\n");
        return;
    }
    const DWORD pid = GetCurrentProcessId();
    HANDLE process = OpenProcess(PROCESS_DUP_HANDLE, FALSE, pid);
    if (!process)
    {
        WriteLine(file, L"Could not open PID %d! (Don't try to open a system process.)\n", int(pid));
        return;
    }
    ULONG size = 0x10000;
    void* table = SystemAlloc(size);
    LONG status = table ? s.querySystemInformation(kSystemHandleInformation, table, size, nullptr) : -1;
    while (table && status == kStatusInfoLengthMismatch && size < 0x40000000)
    {
        SystemFree(table);
        size *= 2;
        table = SystemAlloc(size);
        status = table ? s.querySystemInformation(kSystemHandleInformation, table, size, nullptr) : -1;
    }
    if (!table || status < 0)
    {
        WriteLine(file, L"NtQuerySystemInformation failed!\n");
        SystemFree(table);
        CloseHandle(process);
        return;
    }
    const auto* info = static_cast<const SystemHandleInformation*>(table);
    // The count comes from the system but is kept within the buffer all the same.
    const size_t room = (size - offsetof(SystemHandleInformation, handles)) / sizeof(SystemHandle);
    const size_t count = std::min<size_t>(info->count, room);
    void* typeBuffer = SystemAlloc(0x1000);
    void* nameBuffer = SystemAlloc(0x1000);
    for (size_t i = 0; i < count && typeBuffer; ++i)
    {
        const SystemHandle& entry = info->handles[i];
        if (entry.processId != pid)
            continue;
        HANDLE duplicate = nullptr;
        if (s.duplicateObject(process, reinterpret_cast<HANDLE>(uintptr_t(entry.handle)), GetCurrentProcess(),
                              &duplicate, 0, 0, 0) < 0)
            continue;
        if (s.queryObject(duplicate, kObjectTypeInformation, typeBuffer, 0x1000, nullptr) < 0)
        {
            CloseHandle(duplicate);
            continue;
        }
        const auto* type = static_cast<const CountedText*>(typeBuffer);
        const int typeLength = int(type->length / sizeof(wchar_t));
        bool named = false;
        void* name = nameBuffer;
        void* bigger = nullptr;
        if (name && entry.grantedAccess != kBlockingPipeAccess)
        {
            ULONG needed = 0;
            LONG got = s.queryObject(duplicate, kObjectNameInformation, name, 0x1000, &needed);
            if (got < 0 && needed > 0x1000 && needed < 0x100000)
            {
                bigger = SystemAlloc(needed);
                name = bigger;
                got = bigger ? s.queryObject(duplicate, kObjectNameInformation, bigger, needed, nullptr) : -1;
            }
            named = got >= 0;
        }
        if (!named)
            WriteLine(file, L"[%#x] %.*ls: (could not get name)\n", unsigned(entry.handle), typeLength,
                      type->buffer);
        else
        {
            const auto* text = static_cast<const CountedText*>(name);
            if (text->length != 0)
                WriteLine(file, L"[%#x] %.*ls: %.*ls\n", unsigned(entry.handle), typeLength, type->buffer,
                          int(text->length / sizeof(wchar_t)), text->buffer);
        }
        SystemFree(bigger);
        CloseHandle(duplicate);
    }
    SystemFree(nameBuffer);
    SystemFree(typeBuffer);
    SystemFree(table);
    CloseHandle(process);
}

// Writes the report of the exception that the thread threadId raised, and reports it.
LONG Report(EXCEPTION_POINTERS* pointers, DWORD threadId)
{
    const Storage* active = g_Active.load();
    if (!active)
        return EXCEPTION_CONTINUE_SEARCH;
    const Storage& s = *active;

    LONG result = EXCEPTION_CONTINUE_SEARCH;
    bool saved = false;
    HANDLE dump = CreateExclusive(s.dumpPath);
    if (dump == INVALID_HANDLE_VALUE)
    {
        const DWORD error = GetLastError();
        // The file exists: a crash of this session is being reported already.
        if (error == ERROR_FILE_EXISTS)
            return EXCEPTION_EXECUTE_HANDLER;
        _snwprintf(g_Message, sizeof(g_Message) / sizeof(wchar_t) - 1,
                   L"Failed to create dump file '%ls' (error %d)", s.dumpPath, int(error));
    }
    else
    {
        MINIDUMP_EXCEPTION_INFORMATION exception;
        exception.ThreadId = threadId;
        exception.ExceptionPointers = pointers;
        exception.ClientPointers = FALSE;
        const BOOL ok = s.miniDumpWriteDump
                            ? s.miniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), dump,
                                                  MiniDumpNormal, &exception, nullptr, nullptr)
                            : FALSE;
        if (ok)
        {
            _snwprintf(g_Message, sizeof(g_Message) / sizeof(wchar_t) - 1, L"Saved dump file to '%ls'",
                       s.dumpPath);
            result = EXCEPTION_EXECUTE_HANDLER;
            saved = true;
        }
        else
            _snwprintf(g_Message, sizeof(g_Message) / sizeof(wchar_t) - 1,
                       L"Failed to save dump file to '%ls' (error %d)", s.dumpPath,
                       int(s.miniDumpWriteDump ? GetLastError() : ERROR_PROC_NOT_FOUND));
        CloseHandle(dump);
    }
    g_Message[sizeof(g_Message) / sizeof(wchar_t) - 1] = L'\0';

    HANDLE handles = CreateExclusive(s.handlesPath);
    if (handles != INVALID_HANDLE_VALUE)
    {
        WriteHandleList(s, handles);
        FlushFileBuffers(handles);
        CloseHandle(handles);
    }

    _snwprintf(g_CrashText, sizeof(g_CrashText) / sizeof(wchar_t) - 1, L"Vorle has crashed.\n\n%ls",
               g_Message);
    g_CrashText[sizeof(g_CrashText) / sizeof(wchar_t) - 1] = L'\0';

    if (g_IsCommandLine.load())
    {
        if (CrashDump::LogFunction log = g_LogFunction.load())
            log(g_CrashText);
        result = EXCEPTION_EXECUTE_HANDLER;
    }
    else if (saved)
    {
        if (s.reporterPath[0])
        {
            // Paths cannot hold a double quote on Windows, so quoting each is enough.
            _snwprintf(g_CommandLine, sizeof(g_CommandLine) / sizeof(wchar_t) - 1, L"\"%ls\" \"%ls\" \"%ls\"",
                       s.reporterPath, s.dumpPath, s.executablePath);
            g_CommandLine[sizeof(g_CommandLine) / sizeof(wchar_t) - 1] = L'\0';
            STARTUPINFOW startup;
            std::memset(&startup, 0, sizeof startup);
            startup.cb = sizeof startup;
            PROCESS_INFORMATION child;
            std::memset(&child, 0, sizeof child);
            if (CreateProcessW(nullptr, g_CommandLine, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                               &child))
            {
                WaitForSingleObject(child.hProcess, INFINITE);
                CloseHandle(child.hThread);
                CloseHandle(child.hProcess);
            }
        }
    }
    else
        MessageBoxW(GetForegroundWindow(), g_CrashText, s.appName, MB_TOPMOST | MB_ICONERROR);
    return result;
}
// A stack overflow leaves the crashing thread a few pages of stack, too little to write a dump.
// Such a crash is reported by a new thread with stack of its own, while the crashing thread
// waits for it.
EXCEPTION_POINTERS* g_OverflowPointers = nullptr;
DWORD g_OverflowThreadId = 0;
LONG g_OverflowResult = EXCEPTION_CONTINUE_SEARCH;
// The thread that reports an overflow for the crashing thread; it reports as that thread does.
std::atomic<DWORD> g_OverflowReporter{0};

DWORD WINAPI ReportOverflow(void*)
{
    g_OverflowReporter.store(GetCurrentThreadId());
    g_OverflowResult = Report(g_OverflowPointers, g_OverflowThreadId);
    return 0;
}

LONG WINAPI TopLevelFilter(EXCEPTION_POINTERS* pointers)
{
    // One thread reports. Another thread that crashes meanwhile waits here until the reporting
    // thread ends the process: returning would end the process at once, before the report is
    // written. The reporting thread itself may come back (a fault inside the filter) and then
    // finds its report under way.
    const DWORD self = GetCurrentThreadId();
    DWORD expected = 0;
    if (!g_HandlingThread.compare_exchange_strong(expected, self) && expected != self &&
        g_OverflowReporter.load() != self)
    {
        for (;;)
            Sleep(INFINITE);
    }
    if (expected == 0 && pointers && pointers->ExceptionRecord &&
        pointers->ExceptionRecord->ExceptionCode == EXCEPTION_STACK_OVERFLOW)
    {
        g_OverflowPointers = pointers;
        g_OverflowThreadId = self;
        HANDLE reporter = CreateThread(nullptr, 256 * 1024, ReportOverflow, nullptr,
                                       STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        if (reporter)
        {
            WaitForSingleObject(reporter, INFINITE);
            CloseHandle(reporter);
            return g_OverflowResult;
        }
    }
    return Report(pointers, self);
}
} // namespace

void Install(const Setup& setup)
{
    // The copy not in use is filled and then made the active one.
    Storage& target = g_Active.load() == &g_Storage ? g_Next : g_Storage;
    Store(target.appName, setup.appName);
    StorePath(target.dumpPath, setup.dumpPath);
    StorePath(target.handlesPath, setup.handlesPath);
    StorePath(target.executablePath, setup.executablePath);
    // The reporter, "Tools\Faultcourier.exe" in the executable's folder, is found from the
    // executable's path in its Windows form.
    target.reporterPath[0] = L'\0';
    if (const wchar_t* slash = std::wcsrchr(target.executablePath, L'\\'))
    {
        std::wstring reporter(target.executablePath, size_t(slash - target.executablePath));
        reporter += L"\\Tools\\Faultcourier.exe";
        Store(target.reporterPath, reporter);
    }
    if (HMODULE dbghelp = LoadLibraryW(L"dbghelp.dll"))
        target.miniDumpWriteDump = reinterpret_cast<MiniDumpWriteDumpFn>(
            reinterpret_cast<void*>(GetProcAddress(dbghelp, "MiniDumpWriteDump")));
    if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll"))
    {
        target.querySystemInformation = reinterpret_cast<NtQuerySystemInformationFn>(
            reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQuerySystemInformation")));
        target.duplicateObject = reinterpret_cast<NtDuplicateObjectFn>(
            reinterpret_cast<void*>(GetProcAddress(ntdll, "NtDuplicateObject")));
        target.queryObject = reinterpret_cast<NtQueryObjectFn>(
            reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryObject")));
    }
    g_Active.store(&target);
    if (!g_Installed)
    {
        g_Installed = true;
        SetUnhandledExceptionFilter(TopLevelFilter);
    }
}

void SetIsCommandLine(bool isCommandLine)
{
    g_IsCommandLine.store(isCommandLine);
}

void SetLogFunction(CrashDump::LogFunction logFunction)
{
    g_LogFunction.store(logFunction);
}
} // namespace CrashDumpPlatform
