// The filesystem side of vo::Path on Linux, and the well-known folders of the process.

#include "voPath.h"

#include "voFsPath.h"
#include "voHiddenList.h"

#include <boost/filesystem/operations.hpp>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = boost::filesystem;

namespace vo
{
namespace
{
using String = Path::String;

// Existence by attributes: the status was obtained and the item is there.
bool AttributeExists(const Path& path)
{
    // Any type other than status_error and file_not_found counts as present, whatever ec holds.
    boost::system::error_code ec;
    fs::file_type type = PathStatus(path, ec).type();
    return type != fs::status_error && type != fs::file_not_found;
}

// Existence by status: obtained without error and not missing.
bool StatusExists(const Path& path)
{
    // Unlike AttributeExists, a set error code alone makes the item count as missing.
    boost::system::error_code ec;
    fs::file_type type = PathStatus(path, ec).type();
    return !ec && type != fs::file_not_found;
}

// Copies a regular file to a new target; an existing target is refused. Boost 1.74 copies
// through copy_file_range without a fallback, which fails between two filesystems on
// current kernels, so the bytes are copied here. A partial target is removed on failure.
bool CopyRegularFile(const char* source, const char* target)
{
    int in = ::open(source, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat st;
    // Anything that is not a regular file once opened is refused, so a device or socket given as
    // source fails here rather than being read.
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode))
    {
        ::close(in);
        return false;
    }
    // O_EXCL makes an existing target fail instead of being truncated. The new file takes the
    // source's permission bits, including setuid, setgid and sticky through 07777, less the umask.
    int out = ::open(target, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0)
    {
        ::close(in);
        return false;
    }
    // One buffer of 1 << 20 = 1048576 bytes serves the whole copy.
    std::vector<char> buffer(1 << 20);
    bool ok = true;
    for (;;)
    {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n == 0)
            break;
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        // write may take fewer bytes than asked, so the remainder is sent again; n = 1048576 with
        // a first write of 65536 leaves 983040 for the next pass.
        for (ssize_t written = 0; ok && written < n;)
        {
            ssize_t w = ::write(out, buffer.data() + written, static_cast<size_t>(n - written));
            if (w < 0 && errno == EINTR)
                continue;
            // A write of zero bytes counts as failure, so the loop cannot spin for ever.
            if (w <= 0)
                ok = false;
            else
                written += w;
        }
        if (!ok)
            break;
    }
    ::close(in);
    // close on the target can report a write error that was deferred, so its result counts.
    if (::close(out) != 0)
        ok = false;
    // The unlink removes only a file this call created, since O_EXCL refused any existing target.
    if (!ok)
        ::unlink(target);
    return ok;
}

// A parent that is the empty text means the current directory.
bool ParentIsUsable(const String& parent)
{
    // Only existence is checked here, not that the parent is a directory.
    return parent.empty() || AttributeExists(Path(parent));
}
} // namespace

bool Path::Exists() const
{
    return AttributeExists(*this);
}

bool Path::IsHidden() const
{
    const std::string& text = GetFsPath().native();
    struct stat st;
    // An empty or non-system path, or one that stat cannot reach, reports not hidden. stat follows
    // links, so a dangling link also reports not hidden.
    if (text.empty() || !IsSystemPath(text) || ::stat(text.c_str(), &st) != 0)
        return false;
    return IsHiddenPath(text);
}

int64_t Path::GetLastWriteTime() const
{
    // -1 is the result both for a non-system path and for a filesystem error.
    if (!IsSystemPath(GetFsPath().native()))
        return -1;
    boost::system::error_code ec;
    std::time_t t = fs::last_write_time(GetFsPath(), ec);
    return ec ? -1 : static_cast<int64_t>(t);
}

bool Path::CreateDirectory() const
{
    // An existing item of any kind, even a regular file, counts as success.
    if (StatusExists(*this))
        return true;
    if (!IsSystemPath(GetFsPath().native()))
        return false;
    // The parent of "a/b/" is a, not a/b.
    Path bare(*this);
    // Every trailing slash is stripped, so "a/b//" becomes "a/b". The IsRoot check keeps "/" from
    // becoming empty.
    while (!bare.IsEmpty() && !bare.IsRoot() && bare.GetFullPath().back() == '/')
        bare.RemoveTrailingSeparator();
    // Only one level is created: a missing parent fails here.
    if (!ParentIsUsable(bare.GetParent()))
        return false;
    if (FilePathHasInvalidCharacters(GetFullPath()))
        return false;
    boost::system::error_code ec;
    fs::create_directory(GetFsPath(), ec);
    return !ec;
}

bool Path::CreateDirectories() const
{
    if (StatusExists(*this))
        return true;
    if (IsEmpty() || !IsSystemPath(GetFsPath().native()) || FilePathHasInvalidCharacters(GetFullPath()))
        return false;
    boost::system::error_code ec;
    fs::create_directories(GetFsPath(), ec);
    // Success also needs IsDirectory, so a directory must really be there, not only a clear error
    // code.
    return !ec && IsDirectory();
}

bool Path::FsPathCopy(const Path& source, const Path& target, OM::Vorle::IProgress* progress)
{
    // The range is set at the start and the position only at 0 and 100; the copy reports nothing
    // in between.
    if (progress)
    {
        progress->SetRange(0, 100);
        progress->SetPosition(0);
    }
    boost::system::error_code ec;
    if (!IsSystemPath(source.GetFsPath().native()) || !IsSystemPath(target.GetFsPath().native()))
    {
        ec = boost::system::errc::make_error_code(boost::system::errc::invalid_argument);
    }
    else
    {
        // symlink_status does not follow links, so a link is copied as a link rather than as its
        // target.
        fs::file_status st = fs::symlink_status(source.GetFsPath(), ec);
        if (!ec)
        {
            if (fs::is_symlink(st))
                fs::copy_symlink(source.GetFsPath(), target.GetFsPath(), ec);
            else if (fs::is_directory(st))
            {
                // The target directory only, with the source's attributes; the contents
                // are copied by the recursive operations.
                fs::create_directory(target.GetFsPath(), source.GetFsPath(), ec);
            }
            else if (fs::is_regular_file(st))
            {
                // When errno is 0 the error becomes EIO, so ec is never left clear after a failed
                // copy.
                if (!CopyRegularFile(source.GetFsPath().c_str(), target.GetFsPath().c_str()))
                    ec = boost::system::error_code(errno ? errno : EIO, boost::system::system_category());
            }
            else
                ec = boost::system::errc::make_error_code(boost::system::errc::not_supported);
        }
    }
    if (progress)
        progress->SetPosition(100);
    return !ec;
}

bool Path::Copy(const Path& target, OM::Vorle::IProgress* progress) const
{
    if (!Exists())
        return false;
    // Missing parents of the target are created first. A target with no parent text is placed
    // relative to the current directory.
    String parent = target.GetParent();
    if (!parent.empty())
    {
        Path parentPath(parent);
        if (!parentPath.IsDirectory() && !parentPath.CreateDirectories())
            return false;
    }
    return FsPathCopy(*this, target, progress);
}

bool Path::Move(const Path& target, bool copyIfRenameFails) const
{
    // When IsEquivalent reports true, nothing is moved and success is reported.
    if (IsEquivalent(target))
        return true;
    if (!Exists() || !IsSystemPath(target.GetFsPath().native()))
        return false;
    boost::system::error_code ec;
    fs::rename(GetFsPath(), target.GetFsPath(), ec);
    if (!ec)
        return true;
    // The fallback copies without removing the source, so after it both items exist.
    if (copyIfRenameFails)
        return Copy(target, nullptr);
    return false;
}

bool Path::SetHiddenStatus(bool hidden) const
{
    if (!Exists())
        return false;
    // The wanted state already holding counts as success, so asking to hide a dot-name returns
    // true before the dot-name check.
    if (IsHidden() == hidden)
        return true;
    std::string folder, name;
    SplitLastName(GetFsPath().native(), folder, name);
    if (name.empty() || name == "." || name == "..")
        return false;
    // A dot-name stays hidden whatever the folder's list says.
    if (IsDotName(name))
        return false;
    // The hidden state is recorded in the folder's list, keyed by folder and name.
    return SetListedAsHidden(folder, name, hidden);
}

FileInfo GetFileInfo(const Path::String& text)
{
    // All four fields stay 0 when the path is empty, not a system path, or statx fails. A size of
    // 0 therefore cannot tell a missing file from an empty one.
    FileInfo info = {0, 0, 0, 0};
    if (text.empty() || !IsSystemPath(text))
        return info;
    struct statx stx;
    // Flags 0 make statx follow a final link and report the target's times and size.
    if (::statx(AT_FDCWD, text.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0)
        return info;
    info.lastWriteTime = stx.stx_mtime.tv_sec;
    info.fileSize = stx.stx_size;
    // The birth time is used only when the filesystem set STATX_BTIME in stx_mask; otherwise the
    // creation time is 0.
    info.creationTime = (stx.stx_mask & STATX_BTIME) ? stx.stx_btime.tv_sec : 0;
    info.lastAccessTime = stx.stx_atime.tv_sec;
    return info;
}

Path GetExecutablePath()
{
    char resolved[PATH_MAX];
    // realpath resolves the /proc/self/exe link to an absolute path; any failure gives an empty
    // Path.
    if (!::realpath("/proc/self/exe", resolved))
        return Path();
    return Path(String(resolved));
}

Path GetHomePath()
{
    const char* home = std::getenv("HOME");
    return home ? Path(String(home)) : Path();
}

Path GetTempDirectoryPath()
{
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR is used only when it is non-empty and names an existing directory; otherwise the
    // result is /tmp.
    if (tmp && *tmp && Path(String(tmp)).IsDirectory())
        return Path(String(tmp));
    return Path(String("/tmp"));
}

Path GetAppDataDirectoryPath()
{
    // Computed once and kept; a failed computation is tried again on the next call.
    static std::mutex s_lock;
    static Path s_appData;
    std::lock_guard<std::mutex> guard(s_lock);
    // An empty cache means not yet computed, or a previous attempt failed.
    if (s_appData.IsEmpty())
    {
        const char* data = std::getenv("XDG_DATA_HOME");
        // XDG_DATA_HOME is taken only when it is absolute. Otherwise HOME=/home/u gives
        // /home/u/.local/share, and an unset or empty HOME leaves the cache empty.
        if (data && data[0] == '/')
            s_appData = Path(String(data));
        else if (const char* home = std::getenv("HOME"); home && *home)
            s_appData = Path::Join({String(home), String(".local"), String("share")});
    }
    // A copy is returned while the lock is still held.
    return s_appData;
}
} // namespace vo
