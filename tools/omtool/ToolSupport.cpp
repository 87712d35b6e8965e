#include "ToolSupport.h"

#include "voFileOperation.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>

#ifdef _WIN32
#include "StringHelp.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace omtool
{
std::atomic<bool> g_interrupted{false};

#ifdef _WIN32
namespace
{
// The console calls this on a thread of its own for Ctrl-C, Ctrl-Break and closing the window.
BOOL WINAPI OnConsoleEvent(DWORD)
{
    g_interrupted.store(true);
    return TRUE;
}

std::wstring Wide(const std::string& path)
{
    return StringHelp::UTF8ToWide(path);
}

// The errno value closest to a Windows error, for the one-line failure.
int ErrnoFromWindows(DWORD error)
{
    switch (error)
    {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return EACCES;
    case ERROR_DISK_FULL:
        return ENOSPC;
    default:
        return EIO;
    }
}
} // namespace

void InstallInterruptHandler()
{
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}
#else
namespace
{
extern "C" void OnInterrupt(int)
{
    g_interrupted.store(true);
}
} // namespace

void InstallInterruptHandler()
{
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}
#endif

void ThrowCancelled(const std::string& file)
{
    throw Failure(file, "cancelled", kExitCancelled);
}

std::string ErrnoText()
{
    return std::strerror(errno);
}

std::filesystem::path FsPath(const std::string& path)
{
    return fs::u8path(path);
}

std::string FsText(const std::filesystem::path& path)
{
    return path.u8string();
}

FILE* OpenInputFile(const std::string& path)
{
    // The library takes the UTF-8 text as the system wants it (UTF-16 on Windows).
    return vo::FileOperation::OpenRegularFile(vo::Path::String(path));
}

#ifdef _WIN32
bool StatFile(const std::string& path, bool& isDirectory, uint64_t& size)
{
    struct _stat64 st;
    if (::_wstat64(Wide(path).c_str(), &st) != 0)
        return false;
    isDirectory = (st.st_mode & _S_IFMT) == _S_IFDIR;
    size = uint64_t(st.st_size);
    return true;
}

void RemoveFile(const std::string& path)
{
    ::_wunlink(Wide(path).c_str());
}

std::string TempFolder()
{
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
    std::wstring folder(buffer, length > 0 && length <= MAX_PATH ? length : 0);
    while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/'))
        folder.pop_back();
    return folder.empty() ? std::string(".") : StringHelp::WideToUTF8(folder);
}

namespace
{
// Tries names until one is new: make returns 0 on success, otherwise -1 with errno set.
template <typename Make>
bool CreateUnique(std::string& pattern, int suffixLength, Make make)
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    if (suffixLength < 0 || pattern.size() < size_t(suffixLength) + 6 ||
        pattern.compare(pattern.size() - size_t(suffixLength) - 6, 6, "XXXXXX") != 0)
    {
        errno = EINVAL;
        return false;
    }
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
    const size_t end = pattern.size() - size_t(suffixLength);
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        for (size_t i = end - 6; i < end; ++i)
            pattern[i] = kLetters[pick(random)];
        if (make(Wide(pattern)) == 0)
            return true;
        if (errno != EEXIST)
            return false;
    }
    errno = EEXIST;
    return false;
}
} // namespace

bool CreateUniqueFile(std::string& pattern, int suffixLength)
{
    return CreateUnique(pattern, suffixLength,
                        [](const std::wstring& name)
                        {
                            const int fd = ::_wopen(name.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY,
                                                    _S_IREAD | _S_IWRITE);
                            if (fd < 0)
                                return -1;
                            ::_close(fd);
                            return 0;
                        });
}

bool CreateUniqueFolder(std::string& pattern)
{
    return CreateUnique(pattern, 0, [](const std::wstring& name) { return ::_wmkdir(name.c_str()); });
}

bool StderrIsTerminal()
{
    return ::_isatty(::_fileno(stderr)) != 0;
}
#else
bool StatFile(const std::string& path, bool& isDirectory, uint64_t& size)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return false;
    isDirectory = S_ISDIR(st.st_mode);
    size = uint64_t(st.st_size);
    return true;
}

void RemoveFile(const std::string& path)
{
    ::unlink(path.c_str());
}

std::string TempFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

bool CreateUniqueFile(std::string& pattern, int suffixLength)
{
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = ::mkstemps(buffer.data(), suffixLength);
    if (fd < 0)
        return false;
    ::close(fd);
    pattern = buffer.data();
    return true;
}

bool CreateUniqueFolder(std::string& pattern)
{
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data()))
        return false;
    pattern = buffer.data();
    return true;
}

bool StderrIsTerminal()
{
    return ::isatty(2) != 0;
}
#endif

bool SameFile(const std::string& a, const std::string& b)
{
#ifdef _WIN32
    // Windows has no inode numbers in stat; the library compares the volume and file index.
    std::error_code ec;
    const bool same = fs::equivalent(FsPath(a), FsPath(b), ec);
    if (!ec)
        return same;
#else
    struct stat sa, sb;
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
#endif
    std::error_code ea, eb;
    const fs::path pa = fs::weakly_canonical(fs::absolute(FsPath(a)), ea);
    const fs::path pb = fs::weakly_canonical(fs::absolute(FsPath(b)), eb);
    return !ea && !eb && pa == pb;
}

OutputFile::OutputFile(const std::string& path, const std::vector<std::string>& inputs) : m_path(path)
{
    for (const std::string& input : inputs)
        if (SameFile(path, input))
            throw Failure(path, "refusing to overwrite an input file", kExitUsage);
    const fs::path target = FsPath(path);
    if (target.filename().empty())
        throw Failure(path, "not a file name");
    fs::path dir = target.parent_path();
    if (dir.empty())
        dir = ".";
    std::string pattern = FsText(dir / FsPath("." + FsText(target.filename()) + ".omtool-XXXXXX"));
    if (!CreateUniqueFile(pattern, 0))
        throw Failure(path, "cannot write here: " + ErrnoText());
    m_temp = pattern;
}

OutputFile::~OutputFile()
{
    if (!m_committed && !m_temp.empty())
        RemoveFile(m_temp);
}

void OutputFile::Commit()
{
#ifndef _WIN32
    // mkstemp makes the file private; give it the permissions a newly created file would have.
    // A file it replaces keeps its own: the library's commit gives them to the new file.
    // (A new Windows file takes its access list from its folder, as any other new file does.)
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(m_temp.c_str(), 0666 & ~mask);
#endif
    // The data reaches the disk before the rename, and the rename before the command ends, so
    // that a power cut leaves the previous output or the new one, never an empty file.
    if (!vo::FileOperation::CommitReplacement(vo::Path(m_temp.c_str()), vo::Path(m_path.c_str())))
    {
#ifdef _WIN32
        errno = ErrnoFromWindows(::GetLastError());
#endif
        throw Failure(m_path, "cannot write: " + ErrnoText());
    }
    m_committed = true;
}

std::string Fixed(double value, int decimals)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.setf(std::ios::fixed);
    out.precision(decimals);
    out << value;
    return out.str();
}

std::string FormatSeconds(double seconds)
{
    return Fixed(seconds, 3) + " s";
}
} // namespace omtool
