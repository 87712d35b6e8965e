#include "ToolSupport.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace omtool
{
std::atomic<bool> g_interrupted{false};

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

void ThrowCancelled(const std::string& file)
{
    throw Failure(file, "cancelled", kExitCancelled);
}

std::string ErrnoText()
{
    return std::strerror(errno);
}

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat sa, sb;
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    std::error_code ea, eb;
    const fs::path pa = fs::weakly_canonical(fs::absolute(a), ea);
    const fs::path pb = fs::weakly_canonical(fs::absolute(b), eb);
    return !ea && !eb && pa == pb;
}

OutputFile::OutputFile(const std::string& path, const std::vector<std::string>& inputs) : m_path(path)
{
    for (const std::string& input : inputs)
        if (SameFile(path, input))
            throw Failure(path, "refusing to overwrite an input file", kExitUsage);
    fs::path target(path);
    if (target.filename().empty())
        throw Failure(path, "not a file name");
    fs::path dir = target.parent_path();
    if (dir.empty())
        dir = ".";
    std::string pattern = (dir / ("." + target.filename().string() + ".omtool-XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = ::mkstemp(buffer.data());
    if (fd < 0)
        throw Failure(path, "cannot write here: " + ErrnoText());
    ::close(fd);
    m_temp = buffer.data();
}

OutputFile::~OutputFile()
{
    if (!m_committed && !m_temp.empty())
        ::unlink(m_temp.c_str());
}

void OutputFile::Commit()
{
    // mkstemp makes the file private; give it the permissions a newly created file would have.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(m_temp.c_str(), 0666 & ~mask);
    if (::rename(m_temp.c_str(), m_path.c_str()) != 0)
        throw Failure(m_path, "cannot write: " + ErrnoText());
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
