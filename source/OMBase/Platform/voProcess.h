#pragma once

#include "OMBaseExport.h"

// Child processes started from a command line, optionally with their standard streams
// connected to descriptors of the caller, and the pipe primitives to feed and drain them.

#include "CStdStr.h"

#ifndef _WIN32
#include <sys/types.h>
#endif

#include <cstdint>

namespace vo
{

#ifdef _WIN32
// A started child, filled by CreateProcess and owned by the caller; CloseProcess releases
// its handles. Both are kernel HANDLEs, null when none was started.
struct Process
{
    // The child's process handle.
    void* m_hProcess = nullptr;
    // The handle of the child's primary thread.
    void* m_hThread = nullptr;
};

// A kernel handle of the parent, or of a pipe end, given to a child or used by the pipe
// functions. Handles given to a child must be inheritable.
typedef void* IORedirectHandle;

// The child's standard streams.
struct ProcessIORedirect
{
    IORedirectHandle m_hStdError = nullptr;
    IORedirectHandle m_hStdOutput = nullptr;
    IORedirectHandle m_hStdInput = nullptr;
};
#else
// A started child, filled by CreateProcess and owned by the caller.
struct Process
{
    // The child's process id; 0 when none was started.
    pid_t m_hProcess = 0;
    // Not used on this platform; always 0.
    uintptr_t m_hThread = 0;
};

// A descriptor of the parent, or of a pipe end, given to a child or used by the pipe
// functions.
typedef int IORedirectHandle;

// The child's standard streams; 0 keeps the parent's stream.
struct ProcessIORedirect
{
    IORedirectHandle m_hStdError = 0;  // the child's standard error
    IORedirectHandle m_hStdOutput = 0; // the child's standard output
    IORedirectHandle m_hStdInput = 0;  // the child's standard input
};
#endif

// The reason of the last failure of CreateProcess on the calling thread.
enum ProcessError
{
    ProcessErrorNone = 0,
    ProcessErrorOther = 1,
    ProcessErrorNotFound = 2,
    ProcessErrorAccessDenied = 3,
    ProcessErrorTooManyOpenFiles = 4,
};

#ifdef _WIN32
// <windows.h> maps CreateProcess to CreateProcessW (or CreateProcessA). Whichever order a
// source includes the two headers in, the name declared here stays this library's function,
// and the W and A forms forward to it.
#pragma push_macro("CreateProcess")
#undef CreateProcess

// Starts the command line with CreateProcessW: the system takes the program from its first
// token (quote a path that holds spaces). The child inherits the parent's inheritable
// handles, environment and current folder. Without console the child gets no console
// window. Returns false when the system refuses; GetLastProcessError then tells why. The
// redirect overload gives the child the three handles as its standard streams.
OMBASE_EXPORT bool CreateProcess(const CString& commandLine, Process& process, bool console);
OMBASE_EXPORT bool CreateProcess(const CString& commandLine, Process& process,
                                 const ProcessIORedirect& redirect, bool console);
inline bool CreateProcessW(const CString& commandLine, Process& process, bool console)
{
    return CreateProcess(commandLine, process, console);
}
inline bool CreateProcessW(const CString& commandLine, Process& process, const ProcessIORedirect& redirect,
                           bool console)
{
    return CreateProcess(commandLine, process, redirect, console);
}
inline bool CreateProcessA(const CString& commandLine, Process& process, const ProcessIORedirect& redirect,
                           bool console)
{
    return CreateProcess(commandLine, process, redirect, console);
}
inline bool CreateProcessA(const CString& commandLine, Process& process, bool console)
{
    return CreateProcess(commandLine, process, console);
}
#pragma pop_macro("CreateProcess")
#else
// The program named by a command line: the text between a leading quote and the next
// quote (single or double) on the same line, or else the shortest leading text that
// contains a "/" and ends at the end of the line or at white space. False when there is
// none (a bare program name without any "/").
OMBASE_EXPORT bool GetProcessProgram(const CString& commandLine, CString& program);

// True when the command line names a program that the user may execute: the text between a
// leading quote and the next quote (single or double), or else the shortest leading text
// that contains a "/" and ends at the end of the line or at white space. A bare program
// name without any "/" is refused.
OMBASE_EXPORT bool POSIXProcessIsValid(const CString& commandLine);

// Runs the command line through /bin/sh -c in a new child. Returns false, starting nothing,
// when the command line fails POSIXProcessIsValid or no process could be created; a
// program that the shell cannot run makes the child end with exit code 127. The child
// keeps only its standard streams of the parent's descriptors, and starts with every signal
// at its default action and none blocked, whatever the calling thread blocks or the process
// ignores. The console flag is ignored on this platform.
OMBASE_EXPORT bool CreateProcess(const CString& commandLine, Process& process, bool console);
OMBASE_EXPORT bool CreateProcess(const CString& commandLine, Process& process,
                                 const ProcessIORedirect& redirect, bool console);
#endif

// Wait until the child ends and reap it. The exit code is the exit status of a child that
// ended normally, or the number of the signal that ended it.
OMBASE_EXPORT void WaitForProcess(Process& process);
OMBASE_EXPORT void WaitForProcess(Process& process, uint32_t& exitCode);

#ifdef _WIN32
// Waits at most timeoutMs milliseconds (0xFFFFFFFF: no limit) and returns the wait's own
// result: 0 when the child ended (the exit code is then stored), kWaitTimedOut (258) when it
// still runs, 0xFFFFFFFF (WAIT_FAILED) when the handle cannot be waited on. The handles stay
// valid, so the exit code can be read again later.
OMBASE_EXPORT uint32_t WaitForProcess(Process& process, uint32_t timeoutMs, uint32_t& exitCode);

// Closes the process and thread handles and sets them to null.
OMBASE_EXPORT void CloseProcess(Process& process);

OMBASE_EXPORT uint32_t GetCurrentProcessId();
// The pseudo-handle of the calling process (it needs no closing).
OMBASE_EXPORT void* GetCurrentProcess();
#else
// Waits at most timeoutMs milliseconds. Returns 0 when the child ended (it is reaped and
// the exit code stored), kWaitTimedOut (ETIMEDOUT) when it still runs (the exit code is
// left unchanged), or a system error number (ECHILD for a child already reaped). No helper
// thread and no unreaped child is left behind.
OMBASE_EXPORT uint32_t WaitForProcess(Process& process, uint32_t timeoutMs, uint32_t& exitCode);

// Nothing to release on this platform.
OMBASE_EXPORT void CloseProcess(Process& process);

// The identifier of the calling process.
OMBASE_EXPORT uint32_t GetCurrentProcessId();
// The calling process (its process identifier).
OMBASE_EXPORT pid_t GetCurrentProcess();
#endif

// Why the last CreateProcess of the calling thread failed; ProcessErrorNone after a success.
OMBASE_EXPORT ProcessError GetLastProcessError();

// Creates a pipe; both ends are stored, or neither when the system refuses. On Windows both
// ends are inheritable handles; elsewhere both are close-on-exec, and a child receives an end
// only as one of its standard streams.
OMBASE_EXPORT void CreateProcessIORedirectPipe(IORedirectHandle& readEnd, IORedirectHandle& writeEnd);
// Stores a duplicate of the descriptor in target when one could be made. On Windows the
// duplicate has the same access and is not inheritable; elsewhere it is close-on-exec.
OMBASE_EXPORT void DuplicateProcessIORedirectHandle(IORedirectHandle source, IORedirectHandle& target);
// Closes a non-negative descriptor; the variable is not cleared.
OMBASE_EXPORT void CloseProcessIORedirectHandle(IORedirectHandle handle);

// The number of bytes that can be read at once without blocking.
OMBASE_EXPORT bool GetAvailableBytesInPipe(IORedirectHandle readEnd, uint32_t& available);
// Reads what is available, at most bytesToRead bytes, blocking until some is; bytesRead is
// 0 at end of file (on Windows the end of a pipe whose writers are all closed gives false).
OMBASE_EXPORT bool ReadFromIORedirectHandle(IORedirectHandle handle, void* buffer, uint32_t bytesToRead,
                                            uint32_t& bytesRead);
// Writes every byte unless an error occurs. A pipe whose reading end is closed gives
// false; it does not raise SIGPIPE.
OMBASE_EXPORT bool WriteToIORedirectHandle(IORedirectHandle handle, const void* buffer, uint32_t bytesToWrite,
                                           uint32_t& bytesWritten);

} // namespace vo
