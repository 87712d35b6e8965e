#pragma once

#include "OMBaseExport.h"

// CrashDump: reports a crash of the process. The host creates one CrashDump early in main and
// keeps it for the life of the process. When the process then receives SIGSEGV, SIGBUS,
// SIGFPE, SIGILL or SIGABRT, a crash report and the list of the open descriptors are written
// into "<application data>/Halvenor/<application name>", named after a GUID made for the
// session (both readable and writable by their owner only), and the crash is reported:
// - a command-line program (SetIsCommandLine) hands the crash text to its log function;
// - otherwise, when the report was saved, the error reporter "Tools/Faultcourier" beside the
//   executable is started with the report's path and the executable's path, and waited for
//   (it receives only the standard streams of the process, no other descriptor);
// - otherwise the crash text goes to standard error.
// The process then ends with the signal it received.
//
// Crashes are caught on every thread. The handler runs on a stack of its own on the thread
// that constructed the first CrashDump, so a stack overflow is reported there; on other threads
// it runs on the thread's own stack, which an overflow has used up.
//
// The crash text is "Vorle has crashed." followed by two line breaks and one of
// "Saved dump file to '<path>'", "Failed to create dump file '<path>' (error <errno>)" or
// "Failed to save dump file to '<path>' (error <errno>)".
//
// A second crash of the same session (the report file exists already) reports nothing.

#include "CStdStr.h"
#include "OmGuid.h"

class OMBASE_EXPORT CrashDump
{
public:
    // Receives the crash text, NUL-terminated. It is called inside the signal handler, on the
    // crashing thread, so it should do no more than write the text out.
    typedef void (*LogFunction)(const wchar_t* text);

    // Makes a new session GUID and installs the handler. Constructing a second CrashDump
    // replaces the GUID and the application name used by the next crash.
    explicit CrashDump(const wchar_t* appName);
    // The application name as UTF-8.
    explicit CrashDump(const CString& appName);
    // The handler stays installed and keeps working with the settings it was given: it reads
    // nothing that the object owns.
    ~CrashDump();

    CrashDump(const CrashDump&) = delete;
    CrashDump& operator=(const CrashDump&) = delete;

    // Process-wide settings, shared by all CrashDump objects: whether the process is a
    // command-line program, whose crash text goes to its log function.
    static void SetIsCommandLine(bool isCommandLine);
    // Process-wide: the log function that receives the crash text of a command-line program.
    static void SetLogFunction(LogFunction logFunction);

private:
    void Install(const CString& appName);

    // The GUID of the current session; all zeros before the first CrashDump.
    static OmGuid m_guidSession;
};
