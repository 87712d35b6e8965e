#include "voPath.h"

#include "voFsPath.h"
#include "voPathConstants.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <ctime>
#include <cstring>
#include <type_traits>
#include <vector>

namespace vo
{
namespace
{
using String = Path::String;
// The text of a path in the platform's native characters, as Boost.Filesystem stores it.
using NativeString = String::base_type;
using NativeChar = String::value_type;
static_assert(std::is_same<NativeString, FsPath::string_type>::value, "paths keep the native text");

// The name separator: backslash under the Windows rules, where slash is accepted beside it
// (the generic separator); slash alone on POSIX builds.
const NativeChar k_separator = k_windowsPathRules ? NativeChar('\\') : NativeChar('/');
const NativeChar k_genericSeparator = '/';

// Paths are made and dropped in great numbers (every decomposition and join makes one),
// and each holds its text in a heap object. Each thread keeps a few released storage
// objects, with their text buffers, for the next paths it makes. Under the address
// sanitizer the cache is off so that every use after release is still caught.
#if defined(__SANITIZE_ADDRESS__)
#define VO_PATH_STORAGE_CACHE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VO_PATH_STORAGE_CACHE 0
#endif
#endif
#ifndef VO_PATH_STORAGE_CACHE
#define VO_PATH_STORAGE_CACHE 1
#endif

#if VO_PATH_STORAGE_CACHE
const int k_cachedStorages = 8;
const size_t k_cachedCapacity = 1024;

// Plain data, so that it needs no guard and stays readable while the thread exits.
struct StorageCache
{
    FsPath* items[k_cachedStorages];
    int count;
    bool cleanerArmed;
    bool gone;
};
// The default TLS model: the library must load with dlopen in a process whose static TLS
// block other libraries have already taken, which a forced initial-exec model would refuse.
thread_local StorageCache t_cache;

// Releases the cached storage when the thread ends.
struct StorageCacheCleaner
{
    ~StorageCacheCleaner()
    {
        t_cache.gone = true;
        while (t_cache.count > 0)
            delete t_cache.items[--t_cache.count];
    }
};

void ArmCacheCleaner()
{
    thread_local StorageCacheCleaner s_cleaner;
    (void)s_cleaner;
}
#endif

FsPath* AcquireStorage()
{
#if VO_PATH_STORAGE_CACHE
    if (t_cache.count > 0)
        return t_cache.items[--t_cache.count];
#endif
    return new FsPath();
}

void ReleaseStorage(FsPath* storage)
{
    if (!storage)
        return;
#if VO_PATH_STORAGE_CACHE
    if (!t_cache.gone && t_cache.count < k_cachedStorages && storage->native().capacity() <= k_cachedCapacity)
    {
        if (!t_cache.cleanerArmed)
        {
            t_cache.cleanerArmed = true;
            ArmCacheCleaner();
        }
        storage->clear();
        t_cache.items[t_cache.count++] = storage;
        return;
    }
#endif
    delete storage;
}

FsPath* AcquireStorage(const NativeString& text)
{
    FsPath* storage = AcquireStorage();
    *storage = text;
    return storage;
}

// A moved-from path has no storage; it reads as this empty path.
const FsPath& EmptyFsPath()
{
    static const FsPath s_empty;
    return s_empty;
}

bool IsSep(NativeChar c)
{
    return c == k_separator || (k_windowsPathRules && c == k_genericSeparator);
}

// Either separator under the Windows rules.
bool EndsWithSeparator(const NativeString& text)
{
    return !text.empty() && IsSep(text.back());
}

// Splits at one separator character, dropping empty components (runs, leading and trailing
// separators).
std::vector<NativeString> SplitComponents(const NativeString& text, NativeChar separator = k_separator)
{
    std::vector<NativeString> parts;
    size_t start = 0;
    while (start <= text.size())
    {
        size_t end = text.find(separator, start);
        if (end == NativeString::npos)
            end = text.size();
        if (end > start)
            parts.emplace_back(text, start, end - start);
        start = end + 1;
    }
    return parts;
}

// On POSIX a root name is two slashes followed by a name ("//host").
bool HasRootName(const NativeString& text)
{
    return text.size() > 2 && text[0] == k_separator && text[1] == k_separator && text[2] != k_separator;
}

// Whether c is one of the n ASCII characters of set (NUL is never one of them).
bool IsOneOf(NativeChar c, const char* set, size_t n)
{
    const auto code = static_cast<std::make_unsigned_t<NativeChar>>(c);
    return code != 0 && code < 0x80 && std::memchr(set, int(code), n) != nullptr;
}

// Only a text that opens with two separators can have a root name or be one ("//", "//host").
bool OpensWithTwoSeparators(const NativeString& text)
{
    return text.size() >= 2 && IsSep(text[0]) && IsSep(text[1]);
}

// The decomposition below finds the file name and the parent as positions in the text, as
// Boost.Filesystem (version 3, POSIX) defines them, so that no intermediate path is built.

// Start of the last element of text[0, end).
size_t FileNamePos(const NativeString& text, size_t end)
{
    if (end == 2 && IsSep(text[0]) && IsSep(text[1]))
        return 0; // "//"
    if (end && IsSep(text[end - 1]))
        return end - 1; // a trailing separator stands for "."
    size_t pos = text.find_last_of(k_separator, end - 1);
    return (pos == NativeString::npos || (pos == 1 && IsSep(text[0]))) ? 0 : pos + 1;
}

// Whether the separator at pos is the root directory.
bool IsRootSeparator(const NativeString& text, size_t pos)
{
    while (pos > 0 && IsSep(text[pos - 1]))
        --pos;
    if (pos == 0)
        return true;
    if (pos < 3 || !IsSep(text[0]) || !IsSep(text[1]))
        return false;
    return text.find_first_of(k_separator, 2) == pos;
}

size_t RootDirectoryStart(const NativeString& text, size_t size)
{
    if (size == 2 && IsSep(text[0]) && IsSep(text[1]))
        return NativeString::npos;
    if (size > 3 && IsSep(text[0]) && IsSep(text[1]) && !IsSep(text[2]))
    {
        size_t pos = text.find_first_of(k_separator, 2);
        return pos < size ? pos : NativeString::npos;
    }
    if (size > 0 && IsSep(text[0]))
        return 0;
    return NativeString::npos;
}

// Length of the parent path, or npos when there is none.
size_t ParentPathEnd(const NativeString& text)
{
    size_t end = FileNamePos(text, text.size());
    bool nameWasSeparator = !text.empty() && IsSep(text[end]);
    size_t rootDir = RootDirectoryStart(text, end);
    for (; end > 0 && (end - 1) != rootDir && IsSep(text[end - 1]); --end)
    {
    }
    return (end == 1 && rootDir == 0 && nameWasSeparator) ? NativeString::npos : end;
}

// True when NormalizeFilePath would change the text: a final separator after a name, or a
// run of separators other than the two that open a root name.
bool NeedsNormalize(const NativeString& text)
{
    size_t n = text.size();
    if (n < 2)
        return false;
    const NativeChar* data = text.data();
    if (IsSep(data[n - 1]))
        return text.find_first_not_of(k_separator) != NativeString::npos;
    // Texts are short: a plain loop beats a search call per separator.
    size_t from = (IsSep(data[0]) && IsSep(data[1]) && !IsSep(data[2])) ? 3 : 1;
    for (size_t i = from; i < n; ++i)
    {
        if (IsSep(data[i]) && IsSep(data[i - 1]))
            return true;
    }
    return false;
}

// The helpers of the Windows rules below are used only where those rules apply; elsewhere
// they are compiled and checked but not called.

// Separator collapsing under the Windows rules: slashes become backslashes, runs count as one,
// a network prefix keeps its two backslashes, a single leading one is dropped and a bare drive
// gains its root ("C:" becomes "C:\"). Text without a component is returned unchanged.
[[maybe_unused]] NativeString WindowsNormalForm(const NativeString& text)
{
    NativeString copy(text);
    std::replace(copy.begin(), copy.end(), k_genericSeparator, k_separator);
    std::vector<NativeString> parts = SplitComponents(copy);
    if (parts.empty())
        return text;
    NativeString result;
    if (copy.size() >= 2 && copy[0] == k_separator && copy[1] == k_separator)
        result.assign(2, k_separator);
    for (size_t i = 0; i < parts.size(); ++i)
    {
        if (i > 0)
            result += k_separator;
        result += parts[i];
    }
    if (parts.size() == 1 && result.size() == 2 && result[1] == ':')
        result += k_separator;
    return result;
}

// Start of the last element under the Windows rules, as Boost.Filesystem (version 3, Windows)
// finds it: after the last separator of either kind, or after a drive's colon.
[[maybe_unused]] size_t WindowsFileNamePos(const NativeString& text)
{
    const size_t end = text.size();
    if (end == 2 && IsSep(text[0]) && IsSep(text[1]))
        return 0;
    if (end && IsSep(text[end - 1]))
        return end - 1;
    static const NativeChar k_separators[] = {k_separator, k_genericSeparator, 0};
    size_t pos = end ? text.find_last_of(k_separators, end - 1) : NativeString::npos;
    if (pos == NativeString::npos && end > 1)
        pos = text.find_last_of(NativeChar(':'), end - 2);
    return (pos == NativeString::npos || (pos == 1 && IsSep(text[0]))) ? 0 : pos + 1;
}

// Whether a text that opens with two separators is a network root: the prefix alone, or the
// prefix, a host name of two characters or more, one separator and a share name.
[[maybe_unused]] bool IsWindowNetworkRoot(const NativeString& text)
{
    if (text.size() == 2)
        return true;
    const NativeString rest(text, 2);
    const size_t pos = rest.find(k_separator, 2);
    if (pos == NativeString::npos || pos + 1 == rest.size())
        return false;
    return rest.find(k_separator, pos + 1) == NativeString::npos;
}
} // namespace

Path::Path() : m_pPath(AcquireStorage()) {}

Path::Path(const String& text) : m_pPath(AcquireStorage(text)) {}

Path::Path(const char* text) : m_pPath(AcquireStorage())
{
    // Narrow text is UTF-8; where paths are wide it is converted here rather than by the
    // system's code page.
    if (!text)
        return;
    if constexpr (std::is_same<NativeChar, char>::value)
        *m_pPath = text;
    else
        *m_pPath = static_cast<const NativeString&>(String(text));
}

Path::Path(const Path& other) : m_pPath(AcquireStorage(other.Text())) {}

Path::Path(Path&& other) noexcept : m_pPath(other.m_pPath)
{
    other.m_pPath = nullptr;
}

Path::Path(FsPath* storage) : m_pPath(storage) {}

Path::~Path()
{
    ReleaseStorage(m_pPath);
}

Path& Path::operator=(const Path& other)
{
    if (this != &other)
        Storage() = other.GetFsPath();
    return *this;
}

Path& Path::operator=(Path&& other) noexcept
{
    FsPath* mine = m_pPath;
    m_pPath = other.m_pPath;
    other.m_pPath = mine;
    return *this;
}

const FsPath& Path::GetFsPath() const
{
    return m_pPath ? *m_pPath : EmptyFsPath();
}

FsPath& Path::Storage()
{
    if (!m_pPath)
        m_pPath = AcquireStorage();
    return *m_pPath;
}

const NativeString& Path::Text() const
{
    return GetFsPath().native();
}

Path::String Path::GetFullPath() const
{
    return String(Text());
}

void Path::SetFullPath(const String& text)
{
    Storage() = static_cast<const NativeString&>(text);
}

Path& Path::Clear()
{
    if (m_pPath)
        m_pPath->clear();
    return *this;
}

bool Path::IsEmpty() const
{
    return Text().empty();
}

bool Path::operator==(const Path& other) const
{
    return Text() == other.Text();
}

bool Path::operator<(const Path& other) const
{
    // The text compares with its char_traits, which order narrow bytes as unsigned values.
    return Text() < other.Text();
}

const Path::String& Path::GetNameSeparator()
{
    // Built on first use so that static initialisers elsewhere may already call it.
    static const String s_separator(1, k_separator);
    return s_separator;
}

Path::String Path::GetFileName() const
{
    const NativeString& text = Text();
    if constexpr (k_windowsPathRules)
    {
        // The name is cut from the text itself, so that a name holding a NUL stays whole; a
        // final separator is the root or stands for "." as Boost decides.
        const size_t pos = WindowsFileNamePos(text);
        if (pos && pos < text.size() && IsSep(text[pos]))
            return String(GetFsPath().filename().native());
        return String(text, pos);
    }
    size_t pos = FileNamePos(text, text.size());
    if (!text.empty() && pos && IsSep(text[pos]) && !IsRootSeparator(text, pos))
        return String(1, '.');
    return String(text, pos);
}

// The extension starts at the last dot of the file name; "." and ".." have none. Worked
// out on the name itself so that text holding a NUL is split like any other.
static size_t ExtensionPos(const Path::String& name)
{
    if (name == "." || name == "..")
        return Path::String::npos;
    return name.rfind('.');
}

Path::String Path::GetStem() const
{
    String name = GetFileName();
    size_t pos = ExtensionPos(name);
    if (pos != String::npos)
        name.erase(pos);
    return name;
}

Path::String Path::GetFileExtension() const
{
    String name = GetFileName();
    size_t pos = ExtensionPos(name);
    return pos == String::npos ? String() : String(name, pos);
}

Path::String Path::GetRootName() const
{
    return String(GetFsPath().root_name().native());
}

Path::String Path::GetParent() const
{
    const NativeString& text = Text();
    if constexpr (k_windowsPathRules)
    {
        // A bare drive as parent stands for the drive's root ("C:\a" has the parent "C:\"),
        // and a bare drive or host is its own parent.
        const FsPath& p = GetFsPath();
        const boost::filesystem::path parent = p.parent_path();
        if (!parent.empty() && parent.native() == parent.root_name().native())
            return String(p.root_path().native());
        if (parent.empty() && !text.empty() && text == p.root_name().native())
            return String(text);
        return String(parent.native());
    }
    size_t end = ParentPathEnd(text);
    if (end != NativeString::npos && end > 0)
    {
        if (OpensWithTwoSeparators(text))
        {
            const FsPath& p = GetFsPath();
            boost::filesystem::path parent = p.parent_path();
            if (parent == parent.root_name())
                return String(p.root_path().native());
        }
        return String(text, 0, end);
    }
    if (OpensWithTwoSeparators(text) && text == GetFsPath().root_name().native())
        return String(text);
    return String();
}

Path::String Path::GetFileDirectory(bool addTrailingSeparator) const
{
    if (IsEmpty())
        return String();
    Path dir = IsDirectory() ? *this : Path(AcquireStorage(GetFsPath().parent_path().native()));
    // A bare relative name has no directory part; adding a separator to nothing would turn
    // it into the root folder.
    if (dir.IsEmpty())
        return String();
    if (addTrailingSeparator)
        dir.AddTrailingSeparator();
    return dir.GetFullPath();
}

Path::String Path::GetTopFolderPath() const
{
    Path copy(*this);
    copy.NormalizeFilePath();
    const NativeString& text = copy.Text();
    size_t pos = text.find(k_separator);
    return String(pos == NativeString::npos ? text : text.substr(0, pos));
}

Path& Path::NormalizeFilePath()
{
    const NativeString& text = Text();
    if constexpr (k_windowsPathRules)
    {
        NativeString result = WindowsNormalForm(text);
        if (result != text)
            Storage() = FsPath(std::move(result));
        return *this;
    }
    if (!NeedsNormalize(text))
        return *this;
    std::vector<NativeString> parts = SplitComponents(text);
    if (parts.empty())
        return *this;
    NativeString result;
    if (HasRootName(text))
        result.assign(2, k_separator);
    else if (text[0] == k_separator)
        result.assign(1, k_separator);
    for (size_t i = 0; i < parts.size(); ++i)
    {
        if (i > 0)
            result += k_separator;
        result += parts[i];
    }
    if (result != text)
        Storage() = FsPath(std::move(result));
    return *this;
}

Path& Path::Canonicalize()
{
    if (IsEmpty())
        return *this;
    NativeString normal = GetFsPath().lexically_normal().native();
    // Under the Windows rules the normal form uses backslashes only, and the current folder
    // alone is written as the separator.
    const size_t minimum = k_windowsPathRules ? 2 : 3;
    if constexpr (k_windowsPathRules)
    {
        std::replace(normal.begin(), normal.end(), k_genericSeparator, k_separator);
        if (normal.size() == 1 && normal[0] == '.')
        {
            Storage() = FsPath(NativeString(1, k_separator));
            return *this;
        }
    }
    // "a/b/." stands for the directory a/b/, and a final name loses one trailing dot; ".."
    // is kept as it is.
    if (normal.size() >= minimum && normal.back() == '.' && normal[normal.size() - 2] != '.')
        normal.pop_back();
    Storage() = FsPath(std::move(normal));
    const FsPath& p = GetFsPath();
    if (!p.empty() && p.parent_path() != p.root_name())
        RemoveTrailingSeparator();
    return *this;
}

Path Path::Concatenate(std::initializer_list<String> parts, bool canonicalize)
{
    FsPath* acc = AcquireStorage();
    Path result(acc);
    // Boost paths offer no reserve; appending filler text and clearing it leaves the
    // capacity for the whole result, so the parts are joined without growing the buffer.
    size_t total = 0;
    for (const String& part : parts)
        total += part.size() + 1;
    static const char k_filler[] = "................................................................"
                                   "................................................................"
                                   "................................................................"
                                   "................................................................";
    const size_t fillerLength = sizeof(k_filler) - 1;
    if (total <= fillerLength)
    {
        *acc += k_filler + (fillerLength - total);
        acc->clear();
    }
    bool started = false;
    for (const String& part : parts)
    {
        if (part.empty())
            continue;
        if (!started)
        {
            started = true;
            if (part.back() == ':')
            {
                *acc += static_cast<const NativeString&>(part);
                *acc += k_separator;
                continue;
            }
        }
        // Boost's append: one separator between the two unless either side brings one, or
        // (Windows rules) the text so far ends with a drive's colon.
        if (!acc->empty() && !IsSep(acc->native().back()) && !IsSep(part[0]) &&
            !(k_windowsPathRules && acc->native().back() == ':'))
            *acc += k_separator;
        *acc += static_cast<const NativeString&>(part);
    }
    if (!started)
    {
        *acc += k_separator;
        return result;
    }
    bool trailing = EndsWithSeparator(acc->native());
    if (canonicalize)
        result.Canonicalize();
    else
        result.NormalizeFilePath();
    if (trailing)
        result.AddTrailingSeparator();
    return result;
}

Path Path::Join(std::initializer_list<String> parts)
{
    return Concatenate(parts, false);
}

Path Path::Combine(std::initializer_list<String> parts)
{
    return Concatenate(parts, true);
}

Path& Path::Append(const String& part)
{
    return *this = Join({GetFullPath(), part});
}

Path& Path::Prepend(const String& part)
{
    return *this = Join({part, GetFullPath()});
}

Path& Path::ReplaceExtension(const String& ext)
{
    NativeString text = Text();
    size_t current = GetFileExtension().size();
    text.erase(text.size() - current);
    if (!ext.empty())
    {
        if (ext[0] != '.')
            text += '.';
        text += ext;
    }
    Storage() = FsPath(std::move(text));
    return *this;
}

Path& Path::RemoveTrailingSeparator()
{
    if (EndsWithSeparator(Text()))
    {
        NativeString text = Text();
        text.pop_back();
        Storage() = FsPath(std::move(text));
    }
    return *this;
}

Path& Path::AddTrailingSeparator()
{
    if constexpr (k_windowsPathRules)
    {
        // A final slash is replaced by the name separator.
        NativeString text = Text();
        if (EndsWithSeparator(text))
            text.pop_back();
        text += k_separator;
        Storage() = FsPath(std::move(text));
        return *this;
    }
    // Dropping a final separator and adding one back leaves the text as it was.
    if (!EndsWithSeparator(Text()))
        Storage() += k_separator;
    return *this;
}

Path& Path::MakeLegal()
{
    // A root names no file; there is nothing to make legal.
    if (IsRoot())
        return *this;
    // A final separator names the element before it ("a?b/" is the folder a?b): that is the
    // element to make legal, and the separator goes.
    while (EndsWithSeparator(Text()) && !IsRoot())
        RemoveTrailingSeparator();
    if (IsRoot())
        return *this;
    String name = GetFileName();
    if (name.empty())
        return *this;
    for (NativeChar& c : name)
    {
        if (IsOneOf(c, s_invalidFileNameChar, k_invalidFileNameCharCount))
            c = '_';
    }
    if (name.back() == '.')
        name.pop_back();
    return *this = Join({GetParent(), name});
}

Path& Path::MakePathRelative(const Path& base)
{
    String relative = GetPathRelative(base);
    if (!relative.empty())
        SetFullPath(relative);
    return *this;
}

bool Path::IsRoot() const
{
    if (IsEmpty())
        return false;
    const FsPath& p = GetFsPath();
    if constexpr (k_windowsPathRules)
    {
        const NativeString& text = Text();
        if (text.size() >= 2 && text[0] == k_separator && text[1] == k_separator)
            return IsWindowNetworkRoot(text);
        return p.root_path().native() == text;
    }
    // Boost compares element by element, so "///" is the root as well.
    return p.root_path() == p;
}

bool Path::IsRelative() const
{
    const NativeString& text = Text();
    if (!text.empty() && text[0] == k_separator)
        return false;
    // Under the Windows rules a path with a root directory but no drive ("/x") or a drive
    // without a root directory ("C:x") depends on the current drive or folder.
    if constexpr (k_windowsPathRules)
        return !(GetFsPath().has_root_name() && GetFsPath().has_root_directory());
    return !GetFsPath().has_root_directory();
}

bool Path::IsReservedName(const String& name)
{
    String trimmed(name);
    trimmed.Trim();
    for (const char* reserved : sa_reservedNames)
    {
        if (trimmed.CompareNoCase(String(reserved)) == 0)
            return true;
    }
    return false;
}

bool Path::ContainsReservedName() const
{
    for (const NativeString& component :
         SplitComponents(GetFsPath().generic_string<NativeString>(), k_genericSeparator))
    {
        size_t start = component.find_first_not_of('.');
        if (start != 0)
            continue; // a component that begins with a dot is never reserved
        size_t end = component.find('.');
        String piece(component.substr(0, end));
        if (IsReservedName(piece))
            return true;
    }
    return false;
}

bool Path::IsLegal() const
{
    const NativeString& text = Text();
    if (FilePathHasInvalidCharacters(String(text)))
        return false;
    if (ContainsReservedName())
        return false;
    return text.empty() || text[0] != '.';
}

bool Path::IsLegalDirectoryName() const
{
    const NativeString& text = Text();
    if (!text.empty() && text.back() == '.')
        return false;
    return IsLegal();
}

bool IsPathSeparator(const Path::String& s)
{
    return s.size() == 1 && (s[0] == k_separator || s[0] == k_genericSeparator);
}

bool FilePathHasInvalidCharacters(const Path::String& s)
{
    return std::any_of(s.begin(), s.end(),
                       [](NativeChar c)
                       { return IsOneOf(c, s_invalidFilePathChar, k_invalidFilePathCharCount); });
}

bool FileNameHasInvalidCharacters(const Path::String& s)
{
    return std::any_of(s.begin(), s.end(),
                       [](NativeChar c)
                       { return IsOneOf(c, s_invalidFileNameChar, k_invalidFileNameCharCount); });
}
// The filesystem operations that need no system call of their own: they are built on the
// platform's queries and on Boost.
namespace fs = boost::filesystem;

bool Path::SetLastWriteTime(int64_t seconds) const
{
    if (seconds < 0 || !Exists())
        return false;
    boost::system::error_code ec;
    fs::last_write_time(GetFsPath(), static_cast<std::time_t>(seconds), ec);
    return !ec;
}

void Path::RemoveReadOnlyStatus() const
{
    if (Exists())
        fs::permissions(GetFsPath(), fs::add_perms | fs::owner_write | fs::group_write | fs::others_write);
}

Path Path::GetCurrent()
{
    return Path(String(fs::current_path().native()));
}

boost::filesystem::file_status PathStatus(const Path& path, boost::system::error_code& ec)
{
    if (!IsSystemPath(path.GetFsPath().native()))
    {
        ec = boost::system::errc::make_error_code(boost::system::errc::invalid_argument);
        return fs::file_status(fs::status_error);
    }
    return fs::status(path.GetFsPath(), ec);
}

bool Path::IsFile() const
{
    boost::system::error_code ec;
    fs::file_type type = PathStatus(*this, ec).type();
    return !ec && type != fs::file_not_found && type != fs::directory_file;
}

bool Path::IsDirectory() const
{
    boost::system::error_code ec;
    fs::file_type type = PathStatus(*this, ec).type();
    return !ec && type == fs::directory_file;
}

bool Path::IsReadOnly() const
{
    if (!Exists())
        return false;
    // On Windows Boost derives the write bits from FILE_ATTRIBUTE_READONLY.
    return (fs::status(GetFsPath()).permissions() & (fs::owner_write | fs::group_write | fs::others_write)) ==
           0;
}

bool Path::IsEquivalent(const Path& other) const
{
    if (!IsSystemPath(GetFsPath().native()) || !IsSystemPath(other.GetFsPath().native()))
        return false;
    boost::system::error_code ec;
    bool same = fs::equivalent(GetFsPath(), other.GetFsPath(), ec);
    return same && !ec;
}

uint64_t Path::GetFileSize() const
{
    if (!IsSystemPath(GetFsPath().native()))
        return 0;
    boost::system::error_code ec;
    uintmax_t size = fs::file_size(GetFsPath(), ec);
    return ec ? 0 : static_cast<uint64_t>(size);
}

bool Path::Remove(bool recursive) const
{
    if (!IsSystemPath(GetFsPath().native()))
        return false;
    boost::system::error_code ec;
    if (recursive && IsDirectory())
    {
        uintmax_t n = fs::remove_all(GetFsPath(), ec);
        return n > 0 && !ec;
    }
    bool removed = fs::remove(GetFsPath(), ec);
    return removed && !ec;
}

bool Path::SetCurrent(const Path& path)
{
    if (path.IsEmpty() || !IsSystemPath(path.GetFsPath().native()))
        return false;
    boost::system::error_code ec;
    fs::current_path(path.GetFsPath(), ec);
    return !ec;
}

Path::String Path::GetPathRelative(const Path& base) const
{
    if (!IsSystemPath(GetFsPath().native()) || !IsSystemPath(base.GetFsPath().native()))
        return String();
    boost::system::error_code ec;
    fs::path relative = fs::relative(GetFsPath(), base.GetFsPath(), ec);
    if (ec || relative.empty())
        return String();
    return String(relative.native());
}

bool FileExists(const Path::String& text)
{
    return Path(text).IsFile();
}

bool PathFileExists(const Path::String& text)
{
    return Path(text).Exists();
}

bool EnsureDirectoryExists(const Path::String& text)
{
    if (text.empty())
        return false;
    Path path(text);
    path.RemoveTrailingSeparator();
    // A root folder (/, or C:\ on Windows) stays itself.
    if (path.IsEmpty())
        path.SetFullPath(text);
    return path.CreateDirectories();
}
} // namespace vo
