// Processes on Windows: CreateProcessW, waits on the process handle, and anonymous pipes for
// redirected standard streams.

#include "voProcess.h"

#include "WindowsSupport.h"

#undef CreateProcess

#include <string>
#include <type_traits>
#include <vector>

namespace vo
{
namespace
{

// Redirect handles go straight into STARTUPINFOW and come back from CreatePipe and DuplicateHandle
// as HANDLEs, so the two types must have the same size.
static_assert(sizeof(IORedirectHandle) == sizeof(HANDLE), "a redirect handle is a HANDLE");

// The reason of the last failure of CreateProcess on this thread.
thread_local DWORD t_lastProcessError = ERROR_SUCCESS;

// The command line as the writable, NUL-terminated UTF-16 buffer that CreateProcessW wants
// (the system may write into it). Narrow text is UTF-8.
template <typename Text>
std::vector<wchar_t> CommandLineBuffer(const Text& commandLine)
{
    // Wide text is copied as it is; narrow text is converted in two passes: the first call with no
    // buffer returns the count, the second fills it. For "ab", needed is 2 and the buffer ends as
    // 'a','b',NUL. Empty text yields only the terminator.
    std::vector<wchar_t> buffer;
    if constexpr (std::is_same<typename Text::value_type, wchar_t>::value)
    {
        buffer.assign(commandLine.begin(), commandLine.end());
    }
    else
    {
        const int length = static_cast<int>(commandLine.size());
        const int needed =
            length > 0 ? MultiByteToWideChar(CP_UTF8, 0, commandLine.data(), length, nullptr, 0) : 0;
        if (needed > 0)
        {
            buffer.resize(static_cast<size_t>(needed));
            MultiByteToWideChar(CP_UTF8, 0, commandLine.data(), length, buffer.data(), needed);
        }
    }
    buffer.push_back(L'\0');
    return buffer;
}

bool StartProcess(const CString& commandLine, Process& process, const ProcessIORedirect* redirect,
                  bool console)
{
    // Cleared first so that a failed start never leaves handles from an earlier use in the
    // Process.
    process.m_hProcess = nullptr;
    process.m_hThread = nullptr;
    std::vector<wchar_t> buffer = CommandLineBuffer(commandLine);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (redirect != nullptr)
    {
        // Without this flag the child ignores the three handles below.
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdError = redirect->m_hStdError;
        startup.hStdOutput = redirect->m_hStdOutput;
        startup.hStdInput = redirect->m_hStdInput;
    }
    PROCESS_INFORMATION info{};
    // No application name is passed, so the program is the first token of the command line. Handle
    // inheritance is on so that the inheritable pipe ends from CreateProcessIORedirectPipe reach
    // the child. CREATE_NO_WINDOW is used when console is false.
    const BOOL started = CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, TRUE,
                                        console ? 0 : CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info);
    // Kept per thread for GetLastProcessError; a success resets it.
    t_lastProcessError = started ? ERROR_SUCCESS : GetLastError();
    // info is zero-initialized, so after a failure both handles are null, which CloseProcess
    // skips.
    process.m_hProcess = info.hProcess;
    process.m_hThread = info.hThread;
    return started != FALSE;
}

} // namespace

bool CreateProcess(const CString& commandLine, Process& process, bool console)
{
    return StartProcess(commandLine, process, nullptr, console);
}

bool CreateProcess(const CString& commandLine, Process& process, const ProcessIORedirect& redirect,
                   bool console)
{
    return StartProcess(commandLine, process, &redirect, console);
}

void WaitForProcess(Process& process)
{
    WaitForSingleObject(process.m_hProcess, INFINITE);
}

// exitCode is left as it was when the exit code cannot be read.
void WaitForProcess(Process& process, uint32_t& exitCode)
{
    WaitForSingleObject(process.m_hProcess, INFINITE);
    DWORD code = 0;
    if (GetExitCodeProcess(process.m_hProcess, &code))
        exitCode = code;
}

// Returns the raw wait result (WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED); exitCode is written
// only when the process has ended.
uint32_t WaitForProcess(Process& process, uint32_t timeoutMs, uint32_t& exitCode)
{
    const DWORD result = WaitForSingleObject(process.m_hProcess, timeoutMs);
    if (result == WAIT_OBJECT_0)
    {
        DWORD code = 0;
        if (GetExitCodeProcess(process.m_hProcess, &code))
            exitCode = code;
    }
    return result;
}

// Nulling the fields makes a second call do nothing.
void CloseProcess(Process& process)
{
    if (process.m_hProcess != nullptr)
        CloseHandle(process.m_hProcess);
    if (process.m_hThread != nullptr)
        CloseHandle(process.m_hThread);
    process.m_hProcess = nullptr;
    process.m_hThread = nullptr;
}

uint32_t GetCurrentProcessId()
{
    return ::GetCurrentProcessId();
}

void* GetCurrentProcess()
{
    // This is the system's pseudo-handle for the current process, not a handle of its own.
    return ::GetCurrentProcess();
}

ProcessError GetLastProcessError()
{
    // Reports only the last StartProcess on the calling thread; any code not listed becomes
    // ProcessErrorOther.
    switch (t_lastProcessError)
    {
    case ERROR_SUCCESS:
        return ProcessErrorNone;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ProcessErrorNotFound;
    case ERROR_ACCESS_DENIED:
        return ProcessErrorAccessDenied;
    case ERROR_TOO_MANY_OPEN_FILES:
        return ProcessErrorTooManyOpenFiles;
    default:
        return ProcessErrorOther;
    }
}

void CreateProcessIORedirectPipe(IORedirectHandle& readEnd, IORedirectHandle& writeEnd)
{
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof attributes;
    // Both ends are inheritable; on failure readEnd and writeEnd keep their old values.
    attributes.bInheritHandle = TRUE;
    HANDLE readHandle = nullptr;
    HANDLE writeHandle = nullptr;
    if (!CreatePipe(&readHandle, &writeHandle, &attributes, 0))
        return;
    readEnd = readHandle;
    writeEnd = writeHandle;
}

void DuplicateProcessIORedirectHandle(IORedirectHandle source, IORedirectHandle& target)
{
    HANDLE duplicate = nullptr;
    const HANDLE self = ::GetCurrentProcess();
    // The copy is not inheritable, so processes started later do not receive it; target is
    // unchanged on failure.
    if (DuplicateHandle(self, source, self, &duplicate, 0, FALSE, DUPLICATE_SAME_ACCESS))
        target = duplicate;
}

void CloseProcessIORedirectHandle(IORedirectHandle handle)
{
    // Both null and INVALID_HANDLE_VALUE mean "no handle" here.
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
}

bool GetAvailableBytesInPipe(IORedirectHandle readEnd, uint32_t& available)
{
    DWORD total = 0;
    // Counts the bytes waiting without removing them, so a caller can read only what is already
    // there.
    if (!PeekNamedPipe(readEnd, nullptr, 0, nullptr, &total, nullptr))
        return false;
    available = total;
    return true;
}

bool ReadFromIORedirectHandle(IORedirectHandle handle, void* buffer, uint32_t bytesToRead,
                              uint32_t& bytesRead)
{
    DWORD done = 0;
    // A synchronous read; bytesRead is set even when the call fails.
    const BOOL ok = ReadFile(handle, buffer, bytesToRead, &done, nullptr);
    bytesRead = done;
    return ok != FALSE;
}

bool WriteToIORedirectHandle(IORedirectHandle handle, const void* buffer, uint32_t bytesToWrite,
                             uint32_t& bytesWritten)
{
    DWORD done = 0;
    // A synchronous write; bytesWritten may be less than bytesToWrite, and it is set even on
    // failure.
    const BOOL ok = WriteFile(handle, buffer, bytesToWrite, &done, nullptr);
    bytesWritten = done;
    return ok != FALSE;
}

} // namespace vo
