// The filesystem side of vo::Path on Windows, and the well-known folders of the process.

#include "voPath.h"

#include "voFsPath.h"

#include <boost/filesystem/operations.hpp>

#include <cwchar>
#include <cwctype>
#include <mutex>
#include <vector>

#include "WindowsSupport.h"

// This file defines the library's own function of this name, not the system's.
#undef CreateDirectory

namespace fs = boost::filesystem;

using vo::WindowsSupport::IsRunningUnderWine;
using vo::WindowsSupport::SecondsFromFileTime;

namespace vo
{
namespace
{
using String = Path::String;

const std::wstring& Native(const Path& path)
{
    return path.GetFsPath().native();
}

DWORD Attributes(const Path& path)
{
    const std::wstring& text = Native(path);
    if (text.empty() || !IsSystemPath(text))
        return INVALID_FILE_ATTRIBUTES;
    return ::GetFileAttributesW(text.c_str());
}

// Existence by attributes: the system gives the item's attributes.
bool AttributeExists(const Path& path)
{
    return Attributes(path) != INVALID_FILE_ATTRIBUTES;
}

bool IsSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

// A parent that is the empty text means the current directory.
bool ParentIsUsable(const String& parent)
{
    return parent.empty() || AttributeExists(Path(parent));
}

// The progress of CopyFileExW, handed to the application's progress object.
struct CopyProgressContext
{
    OM::Vorle::IProgress* progress;
    bool rangeSet;
};

DWORD CALLBACK CopyProgressRoutine(LARGE_INTEGER total, LARGE_INTEGER transferred,
                                   LARGE_INTEGER /*streamSize*/, LARGE_INTEGER /*streamTransferred*/,
                                   DWORD /*streamNumber*/, DWORD /*reason*/, HANDLE /*source*/,
                                   HANDLE /*target*/, LPVOID data)
{
    CopyProgressContext* context = static_cast<CopyProgressContext*>(data);
    if (context == nullptr || context->progress == nullptr)
        return PROGRESS_CONTINUE;
    // The progress object counts in 32-bit numbers: sizes of 2 GiB and more are scaled down
    // so that the position stays positive and within the range.
    unsigned shift = 0;
    while ((static_cast<uint64_t>(total.QuadPart) >> shift) > 0x7FFFFFFFu)
        ++shift;
    const int32_t high = static_cast<int32_t>(static_cast<uint64_t>(total.QuadPart) >> shift);
    if (!context->rangeSet)
    {
        context->progress->SetRange(0, high);
        context->rangeSet = true;
    }
    const int64_t done = transferred.QuadPart < total.QuadPart ? transferred.QuadPart : total.QuadPart;
    context->progress->SetPosition(static_cast<int32_t>(static_cast<uint64_t>(done) >> shift));
    return PROGRESS_CONTINUE;
}

// The text of an environment variable; empty when it is not set.
String Environment(const wchar_t* name)
{
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (;;)
    {
        const DWORD n = ::GetEnvironmentVariableW(name, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return String();
        if (n < buffer.size())
            return String(buffer.data(), n);
        buffer.resize(n); // n counts the terminating NUL when the buffer was too small
    }
}

String KnownRoamingAppData()
{
    using GetKnownFolderPathFn = HRESULT(WINAPI*)(REFGUID, DWORD, HANDLE, PWSTR*);
    using TaskMemFreeFn = void(WINAPI*)(void*);
    // FOLDERID_RoamingAppData
    static const GUID kRoamingAppData = {
        0x3EB685DB, 0x65F9, 0x4CF6, {0xA0, 0x3A, 0xE3, 0xEF, 0x65, 0x72, 0x9F, 0x3D}};
    String result;
    HMODULE shell = ::LoadLibraryW(L"Shell32.dll");
    HMODULE ole = ::LoadLibraryW(L"Ole32.dll");
    GetKnownFolderPathFn getPath = shell ? reinterpret_cast<GetKnownFolderPathFn>(reinterpret_cast<void*>(
                                               ::GetProcAddress(shell, "SHGetKnownFolderPath")))
                                         : nullptr;
    TaskMemFreeFn taskMemFree =
        ole ? reinterpret_cast<TaskMemFreeFn>(reinterpret_cast<void*>(::GetProcAddress(ole, "CoTaskMemFree")))
            : nullptr;
    if (getPath != nullptr)
    {
        PWSTR text = nullptr;
        if (SUCCEEDED(getPath(kRoamingAppData, 0, nullptr, &text)) && text != nullptr)
            result = String(text);
        if (text != nullptr && taskMemFree != nullptr)
            taskMemFree(text);
    }
    if (ole)
        ::FreeLibrary(ole);
    if (shell)
        ::FreeLibrary(shell);
    return result;
}
} // namespace

bool Path::Exists() const
{
    return AttributeExists(*this);
}

bool Path::IsHidden() const
{
    const DWORD attributes = Attributes(*this);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
}

int64_t Path::GetLastWriteTime() const
{
    const std::wstring& text = Native(*this);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (text.empty() || !IsSystemPath(text) ||
        !::GetFileAttributesExW(text.c_str(), GetFileExInfoStandard, &data))
        return -1;
    return SecondsFromFileTime(data.ftLastWriteTime);
}

bool Path::CreateDirectory() const
{
    if (AttributeExists(*this))
        return true;
    if (!IsSystemPath(Native(*this)))
        return false;
    // The parent of "a\b\" is a, not a\b.
    Path bare(*this);
    while (!bare.IsEmpty() && !bare.IsRoot() && IsSeparator(bare.GetFullPath().back()))
        bare.RemoveTrailingSeparator();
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
    if (AttributeExists(*this))
        return true;
    if (IsEmpty() || !IsSystemPath(Native(*this)) || FilePathHasInvalidCharacters(GetFullPath()))
        return false;
    boost::system::error_code ec;
    fs::create_directories(GetFsPath(), ec);
    return !ec && IsDirectory();
}

bool Path::FsPathCopy(const Path& source, const Path& target, OM::Vorle::IProgress* progress)
{
    if (progress)
    {
        progress->SetRange(0, 100);
        progress->SetPosition(0);
    }
    boost::system::error_code ec;
    if (!IsSystemPath(Native(source)) || !IsSystemPath(Native(target)))
    {
        ec = boost::system::errc::make_error_code(boost::system::errc::invalid_argument);
    }
    else
    {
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
                // An existing target is refused here; Copy replaces it through CopyFileExW.
                if (!::CopyFileW(Native(source).c_str(), Native(target).c_str(), TRUE))
                    ec = boost::system::error_code(static_cast<int>(::GetLastError()),
                                                   boost::system::system_category());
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
    String parent = target.GetParent();
    if (!parent.empty())
    {
        Path parentPath(parent);
        if (!parentPath.IsDirectory() && !parentPath.CreateDirectories())
            return false;
    }
    if (IsDirectory())
        return FsPathCopy(*this, target, progress);
    if (!IsSystemPath(Native(target)) || target.IsEmpty())
        return false;
    // An existing target is replaced.
    CopyProgressContext context = {progress, false};
    return ::CopyFileExW(Native(*this).c_str(), Native(target).c_str(), &CopyProgressRoutine, &context,
                         nullptr, 0) != FALSE;
}

bool Path::Move(const Path& target, bool copyIfRenameFails) const
{
    if (IsEquivalent(target))
        return true;
    if (!Exists() || target.IsEmpty() || !IsSystemPath(Native(target)))
        return false;
    // A rename only: a move to another volume fails here and is a copy below, when asked for.
    if (::MoveFileExW(Native(*this).c_str(), Native(target).c_str(), MOVEFILE_REPLACE_EXISTING))
        return true;
    if (copyIfRenameFails)
        return Copy(target, nullptr);
    return false;
}

bool Path::SetHiddenStatus(bool hidden) const
{
    if (!Exists())
        return false;
    if (IsHidden() == hidden)
        return true;
    const DWORD attributes = Attributes(*this);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    const DWORD wanted =
        hidden ? (attributes | FILE_ATTRIBUTE_HIDDEN) : (attributes & ~DWORD(FILE_ATTRIBUTE_HIDDEN));
    return ::SetFileAttributesW(Native(*this).c_str(), wanted) != FALSE;
}

namespace
{
void UseBackslashes(std::wstring& text)
{
    for (wchar_t& c : text)
    {
        if (c == L'/')
            c = L'\\';
    }
}
} // namespace

InternalPath::InternalPath(const Path::String& text) : m_text(text)
{
    UseBackslashes(m_text);
}

InternalPath::InternalPath(Path::String&& text) : m_text(std::move(text))
{
    UseBackslashes(m_text);
}

CString InternalPath::GetParent() const
{
    const size_t pos = m_text.rfind(L'\\');
    if (pos == std::wstring::npos || pos == 0)
        return CString();
    return CString(m_text.substr(0, pos));
}

InternalPath& InternalPath::Append(const Path::String& part, bool addSeparator)
{
    if (addSeparator && (m_text.empty() || m_text.back() != L'\\'))
        m_text += L'\\';
    m_text += part;
    UseBackslashes(m_text);
    return *this;
}

wchar_t fast_towlower(wchar_t c)
{
    if (c >= L'A' && c <= L'Z')
        return static_cast<wchar_t>(c + 32);
    if (c >= 128)
        return static_cast<wchar_t>(::towlower(static_cast<wint_t>(c)));
    return c;
}

FileInfo GetFileInfo(const Path::String& text)
{
    FileInfo info = {0, 0, 0, 0};
    if (text.empty() || !IsSystemPath(text))
        return info;
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileExW(text.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE)
        return info;
    ::FindClose(find);
    info.lastWriteTime = SecondsFromFileTime(data.ftLastWriteTime);
    info.fileSize = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    info.creationTime = SecondsFromFileTime(data.ftCreationTime);
    info.lastAccessTime = SecondsFromFileTime(data.ftLastAccessTime);
    return info;
}

Path GetExecutablePath()
{
    // The program that loaded the library, not the library. A path longer than the first
    // buffer is asked for again rather than cut short.
    std::vector<wchar_t> buffer(1024);
    for (;;)
    {
        const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return Path();
        if (n < buffer.size())
            return Path(String(buffer.data(), n));
        if (buffer.size() >= 32768)
            return Path();
        buffer.resize(buffer.size() * 2);
    }
}

Path GetHomePath()
{
    String home = Environment(L"USERPROFILE");
    return home.empty() ? Path() : Path(home);
}

Path GetTempDirectoryPath()
{
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (;;)
    {
        const DWORD n = ::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (n == 0)
            return Path();
        if (n < buffer.size())
            return Path(String(buffer.data(), n));
        buffer.resize(n + 1);
    }
}

Path GetAppDataDirectoryPath()
{
    // Computed once and kept; a failed computation is tried again on the next call.
    static std::mutex s_lock;
    static Path s_appData;
    std::lock_guard<std::mutex> guard(s_lock);
    if (s_appData.IsEmpty() && IsRunningUnderWine())
    {
        // Under the compatibility layer on a Mac, Y: is the user's home folder.
        Path library = Path::Join({String(L"Y:"), String(L"Library"), String(L"Application Support")});
        if (library.IsDirectory())
            s_appData = library;
        else if (Path(String(L"Y:\\")).IsDirectory())
        {
            Path share = Path::Join({String(L"Y:"), String(L".local"), String(L"share")});
            if (share.CreateDirectories())
                s_appData = share;
        }
        // Without a Y: drive (Wine on Linux maps none by default) the folder of the Windows
        // build itself serves, as below.
    }
    if (s_appData.IsEmpty())
    {
        String known = KnownRoamingAppData();
        if (!known.empty())
            s_appData = Path(known);
    }
    if (s_appData.IsEmpty())
    {
        String variable = Environment(L"APPDATA");
        if (!variable.empty())
            s_appData = Path(variable);
    }
    return s_appData;
}
} // namespace vo
