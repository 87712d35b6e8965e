#pragma once

// The platform half of CrashDump: the signal handler and the storage it reads.

#include <string>

namespace CrashDumpPlatform
{
// Everything a crash needs to know, computed when a CrashDump is constructed so that the
// handler only has to copy bytes.
struct Setup
{
    std::string appName;
    std::string versionText;
    // The session GUID in its braced text form.
    std::string sessionText;
    std::string executablePath;
    std::string dumpPath;
    std::string handlesPath;
    std::string reporterPath;
};

// Copies the setup into storage that the handler owns for the life of the process (a later
// call replaces it) and, on the first call, installs the handler for SIGSEGV, SIGBUS, SIGFPE,
// SIGILL and SIGABRT on an alternate signal stack of the calling thread.
void Install(const Setup& setup);

void SetIsCommandLine(bool isCommandLine);
// CrashDump::LogFunction, spelt out so that the platform files need not include CrashDump.h.
typedef void (*LogFunction)(const wchar_t* text);
void SetLogFunction(LogFunction logFunction);
} // namespace CrashDumpPlatform
