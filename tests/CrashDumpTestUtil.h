#pragma once

// The crash tests' shared helpers. A helper program (helpers/CrashChild.cpp) installs the crash
// handler and crashes; these run it with its report folder in a place of the test's own and
// read what it left behind. CrashSite is the same on every platform, for the cases that every
// platform shares (CrashDumpTest.cpp); the platform files add the cases and the checks of their
// handler (CrashDumpLinuxTest.cpp, CrashDumpWindowsTest.cpp).

#include "TempTree.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#if defined(_WIN32)
#include "StringHelp.h"
#include "voEvent.h"
#include "voPath.h"
#include "voProcess.h"
#include "voWineProxy.h"

#include <windows.h>

#include <chrono>
#include <functional>
#include <random>
#include <thread>
#else
#include <csignal>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace crashtest
{
// The texts between the markers, in order.
inline std::vector<std::string> Marked(const std::string& out, const std::string& begin)
{
    std::vector<std::string> texts;
    const std::string end = "<<END>>";
    for (size_t at = out.find(begin); at != std::string::npos; at = out.find(begin, at))
    {
        size_t stop = out.find(end, at);
        if (stop == std::string::npos)
            break;
        texts.push_back(out.substr(at + begin.size(), stop - at - begin.size()));
        at = stop;
    }
    return texts;
}

inline std::vector<std::string> Logs(const std::string& out)
{
    return Marked(out, "<<LOG>>");
}

inline std::string Quoted(const std::string& text)
{
    return "'" + text + "'";
}

// The text the log function receives for a saved report.
inline std::string Saved(const std::string& dumpPath)
{
    return "Vorle has crashed.\n\nSaved dump file to " + Quoted(dumpPath);
}

// The names in a folder, sorted; none when it cannot be read.
inline std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    boost::system::error_code ec;
    for (boost::filesystem::directory_iterator it(TempTree::FsPath(folder), ec), end; !ec && it != end;
         it.increment(ec))
    {
#if defined(_WIN32)
        names.push_back(StringHelp::WideToUTF8(it->path().filename().wstring()));
#else
        names.push_back(it->path().filename().string());
#endif
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The session GUIDs of the reports in the folder; each report must come with its handle list.
inline std::vector<std::string> Sessions(const std::string& folder)
{
    static const std::regex name(
        R"(Vorle-v\d{4}\.\d+\.\d+-(\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\})\.(dmp|handles\.txt))");
    std::vector<std::string> dumps, handles;
    for (const std::string& entry : FolderEntries(folder))
    {
        std::smatch m;
        if (!std::regex_match(entry, m, name))
        {
            ADD_FAILURE() << "unexpected file " << entry;
            continue;
        }
        (m[2] == "dmp" ? dumps : handles).push_back(m[1]);
    }
    EXPECT_EQ(dumps, handles);
    return dumps;
}

#if defined(_WIN32)

// On Windows the handler is an unhandled-exception filter: the child ends with the exception's
// code, the report is a minidump and the handle list names the process's kernel handles.

constexpr uint32_t kAccessViolation = 0xC0000005;

// The system's error number for a path whose folder does not exist.
const int kPathNotFound = ERROR_PATH_NOT_FOUND;
const char kSeparator = '\\';

inline std::wstring Wide(const std::string& utf8)
{
    return StringHelp::UTF8ToWide(utf8);
}

inline std::string Utf8(const std::wstring& wide)
{
    return StringHelp::WideToUTF8(wide);
}

// The Windows form of a path: "\" between the names.
inline std::string Backslashed(std::string path)
{
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

inline std::string ThisFolder()
{
    wchar_t module[4096];
    const DWORD length = GetModuleFileNameW(nullptr, module, 4096);
    std::wstring path(module, length);
    return Utf8(path.substr(0, path.find_last_of(L"\\/")));
}

// The helper is built beside the test program.
inline std::string ChildProgram()
{
    return ThisFolder() + "\\CrashChild.exe";
}

inline bool UnderWine()
{
    return vo::WineProxy::m_Instance.GetOSType() == vo::WineProxy::OSTypeWine;
}

// The report folder of one test: the application name is made unique, so the folder under the
// user's application data is the test's own; it is removed with everything in it afterwards.
class ReportFolder
{
public:
    ReportFolder()
    {
        std::random_device random;
        m_appName = "Crash Test " + std::to_string(random()) + std::to_string(GetCurrentProcessId());
        m_makerFolder = Utf8(vo::GetAppDataDirectoryPath().GetFullPath()) + "\\Halvenor";
        m_folder = m_makerFolder + "\\" + m_appName;
    }
    ~ReportFolder()
    {
        boost::system::error_code ec;
        boost::filesystem::remove_all(TempTree::FsPath(m_folder), ec);
        // The maker's folder goes too when nothing else is in it.
        boost::filesystem::remove(TempTree::FsPath(m_makerFolder), ec);
    }
    ReportFolder(const ReportFolder&) = delete;
    ReportFolder& operator=(const ReportFolder&) = delete;

    void Create() const
    {
        boost::system::error_code ec;
        boost::filesystem::create_directories(TempTree::FsPath(m_folder), ec);
        ASSERT_FALSE(ec) << ec.message();
    }
    const std::string& AppName() const { return m_appName; }
    const std::string& Folder() const { return m_folder; }
    std::string DumpPath(const std::string& session) const
    {
        return m_folder + "\\Vorle-v2026.0.1-" + session + ".dmp";
    }
    std::string HandlesPath(const std::string& session) const
    {
        return m_folder + "\\Vorle-v2026.0.1-" + session + ".handles.txt";
    }

private:
    std::string m_appName;
    std::string m_makerFolder;
    std::string m_folder;
};

struct ChildResult
{
    bool finished = false;
    uint32_t exitCode = 0;
    uint32_t processId = 0;
    std::string out;
    std::string err;
};

inline HANDLE InheritableFile(const std::string& path, DWORD access, DWORD disposition)
{
    SECURITY_ATTRIBUTES inherit = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(Wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Runs the helper with its standard output and error in files of the tree. While it runs,
// watch (when given) is called now and then with the child's process id.
inline ChildResult RunChild(const TempTree& tree, const std::string& program, const std::string& how,
                            const std::string& report, const std::string& appName,
                            const std::string& held = "",
                            const std::function<void(uint32_t)>& watch = nullptr)
{
    ChildResult result;
    const std::string outPath = tree("child.out"), errPath = tree("child.err");
    HANDLE out = InheritableFile(outPath, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE err = InheritableFile(errPath, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE in = InheritableFile("NUL", GENERIC_READ, OPEN_EXISTING);
    EXPECT_NE(out, INVALID_HANDLE_VALUE);
    EXPECT_NE(err, INVALID_HANDLE_VALUE);
    vo::ProcessIORedirect redirect;
    redirect.m_hStdOutput = out;
    redirect.m_hStdError = err;
    redirect.m_hStdInput = in == INVALID_HANDLE_VALUE ? nullptr : in;
    std::string commandLine =
        "\"" + Backslashed(program) + "\" " + how + " " + report + " \"" + appName + "\"";
    if (!held.empty())
        commandLine += " \"" + Backslashed(held) + "\"";
    vo::Process process;
    const bool started = vo::CreateProcess(CString(Wide(commandLine)), process, redirect, false);
    CloseHandle(out);
    CloseHandle(err);
    if (in != INVALID_HANDLE_VALUE)
        CloseHandle(in);
    EXPECT_TRUE(started) << commandLine;
    if (!started)
        return result;
    result.processId = GetProcessId(process.m_hProcess);
    // A crash that is not handled as it should be may leave the child waiting; two minutes
    // end the wait for any child that works.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    uint32_t rc = vo::kWaitTimedOut;
    while (rc == vo::kWaitTimedOut && std::chrono::steady_clock::now() < giveUp)
    {
        rc = vo::WaitForProcess(process, watch ? 100 : 1000, result.exitCode);
        if (rc == vo::kWaitTimedOut && watch)
            watch(result.processId);
    }
    if (rc != 0)
    {
        TerminateProcess(process.m_hProcess, 99);
        vo::WaitForProcess(process);
        ADD_FAILURE() << "the child did not end: " << how << " " << report;
    }
    result.finished = rc == 0;
    vo::CloseProcess(process);
    result.out = TempTree::Read(outPath);
    result.err = TempTree::Read(errPath);
    return result;
}

inline ChildResult RunChild(const TempTree& tree, const std::string& how, const std::string& report,
                            const ReportFolder& folder, const std::string& held = "")
{
    return RunChild(tree, ChildProgram(), how, report, folder.AppName(), held);
}

inline std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", unsigned(value));
    return text;
}

// How the child ended: the exception's code.
inline std::string Ending(const ChildResult& result)
{
    return Hex(result.exitCode);
}

// How a child that writes through a null pointer ends, and one that does so in two sessions.
inline std::string NullWriteEnding()
{
    return Hex(kAccessViolation);
}
inline std::string RenewEnding()
{
    return Hex(kAccessViolation);
}

#else  // _WIN32

// On Linux the handler is a signal handler: the child ends with the signal, the report is a
// text file and the handle list names the open descriptors.

const std::string k_appName = "Crash Test";

// The system's error number for a path whose folder does not exist.
const int kPathNotFound = ENOENT;
const char kSeparator = '/';

struct ChildResult
{
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a program with the data folder in the temporary tree, its standard output and error in
// files, and two extra descriptors for the handle list: a directory as 7 and the write end of
// a pipe as 9.
inline ChildResult RunChild(const TempTree& tree, const std::string& program, const std::string& how,
                            const std::string& report)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
    {
        if (std::strncmp(*e, "XDG_DATA_HOME=", 14) != 0 && std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0)
            env.push_back(*e);
    }
    env.push_back("XDG_DATA_HOME=" + tree("data"));
    // The address sanitizer lets a program replace its crash handlers by default; the options
    // make sure it stays out of the way whatever its defaults are.
    env.push_back("ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:"
                  "detect_leaks=0");
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);

    const std::string outPath = tree("child.out");
    const std::string errPath = tree("child.err");
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return ChildResult();
    pid_t child = ::fork();
    if (child == 0)
    {
        int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int dir = ::open(tree.Root().c_str(), O_RDONLY | O_DIRECTORY);
        if (out < 0 || err < 0 || dir < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::dup2(dir, 7) < 0 ||
            ::dup2(pipeEnds[1], 9) < 0 || ::chdir(tree.Root().c_str()) != 0)
            ::_exit(126);
        // Only 0, 1, 2, 7 and 9 stay open.
        for (int fd = 3; fd < 1024; ++fd)
        {
            if (fd != 7 && fd != 9)
                ::close(fd);
        }
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(how.c_str()),
                        const_cast<char*>(report.c_str()), nullptr};
        ::execve(program.c_str(), argv, envp.data());
        ::_exit(127);
    }
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    ChildResult result;
    if (child < 0)
        return result;
    while (::waitpid(child, &result.status, 0) < 0 && errno == EINTR)
    {
    }
    result.out = TempTree::Read(outPath);
    result.err = TempTree::Read(errPath);
    return result;
}

inline ChildResult RunChild(const TempTree& tree, const std::string& how, const std::string& report)
{
    return RunChild(tree, OMBASE_CRASH_CHILD, how, report);
}

inline std::string DumpFolder(const TempTree& tree)
{
    return tree("data/Halvenor/" + k_appName);
}

inline std::string DumpPath(const TempTree& tree, const std::string& session)
{
    return DumpFolder(tree) + "/Vorle-v2026.0.1-" + session + ".dmp";
}

inline std::string HandlesPath(const TempTree& tree, const std::string& session)
{
    return DumpFolder(tree) + "/Vorle-v2026.0.1-" + session + ".handles.txt";
}

inline std::string SignalText(int status)
{
    if (WIFSIGNALED(status))
        return std::string("signal ") + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status))
        return std::string("exit ") + std::to_string(WEXITSTATUS(status));
    return "status " + std::to_string(status);
}

// How the child ended: "signal <number>", "exit <status>".
inline std::string Ending(const ChildResult& result)
{
    return SignalText(result.status);
}

// How a child that writes through a null pointer ends, and one that crashes in two sessions
// (the second by abort).
inline std::string NullWriteEnding()
{
    return "signal " + std::to_string(SIGSEGV);
}
inline std::string RenewEnding()
{
    return "signal " + std::to_string(SIGABRT);
}
#endif // _WIN32

// One test's crash: a temporary tree for the child's output, the report folder (not created
// until CreateFolder) and the child that reports there.
class CrashSite
{
public:
    void CreateFolder()
    {
#if defined(_WIN32)
        m_folder.Create();
#else
        m_tree.Dir("data/Halvenor/" + k_appName);
#endif
    }
    std::string Folder() const
    {
#if defined(_WIN32)
        return m_folder.Folder();
#else
        return DumpFolder(m_tree);
#endif
    }
    // The outermost folder that CreateFolder makes: a crash must not make it.
    std::string OutermostFolder() const
    {
#if defined(_WIN32)
        return m_folder.Folder();
#else
        return m_tree("data");
#endif
    }
    std::string DumpPath(const std::string& session) const
    {
#if defined(_WIN32)
        return m_folder.DumpPath(session);
#else
        return crashtest::DumpPath(m_tree, session);
#endif
    }
    ChildResult Run(const std::string& how, const std::string& report) const
    {
#if defined(_WIN32)
        return RunChild(m_tree, how, report, m_folder);
#else
        return RunChild(m_tree, how, report);
#endif
    }

private:
    TempTree m_tree;
#if defined(_WIN32)
    ReportFolder m_folder;
#endif
};
} // namespace crashtest
