// Checks of the filesystem's Windows platform files, run under Wine or on Windows: files with
// names outside ASCII, searches that skip hidden entries, copies with progress, mappings,
// temporary files and the directory watcher. A plain program with its own check macro, so
// that it needs nothing cross-built beyond the library; each check prints its outcome and the
// exit code counts the failures.

#include "DirectoryWatcher.h"
#include "OmFormatChunkBase.h"
#include "voFile.h"
#include "voFileOperation.h"
#include "voPath.h"
#include "voPathFind.h"
#include "voRecursiveOperationsPlatform.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#undef CreateDirectory

namespace
{
// Counts failed checks for the summary and the exit code.
int g_failures = 0;
// Counts every check run, passed or failed.
int g_checks = 0;

// Prints only the failures, with the source line and the expression text.
void Check(bool ok, const char* what, int line)
{
    ++g_checks;
    if (!ok)
    {
        ++g_failures;
        std::printf("FAIL line %d: %s\n", line, what);
    }
}
// Stringifies the expression for the message and evaluates it exactly once.
#define CHECK(expr) Check((expr), #expr, __LINE__)

using String = vo::Path::String;

// Some checks cannot pass under Wine, which does not show the Windows behaviour there; they are
// skipped with the reason printed.
bool RunningUnderWine()
{
    // Same test as in the library's tests: Wine's ntdll exports wine_get_version and Windows' does
    // not.
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Joins two parts through vo::Path and returns the full path string.
String Join(const String& a, const String& b)
{
    return vo::Path::Join({a, b}).GetFullPath();
}

// True only if the open, the exact write and the close all succeed. The && stops at the first
// failing step.
bool WriteWhole(const String& path, const std::string& bytes)
{
    vo::File file;
    return file.Open(vo::Path(path), OmOpenOverwrite) == OmResultSuccess &&
           file.WriteExact(bytes.data(), static_cast<uint32_t>(bytes.size())) &&
           file.Close() == OmResultSuccess;
}

// Marker strings replace the content on failure, so a comparison with the expected bytes fails
// visibly.
std::string ReadWhole(const String& path)
{
    vo::File file;
    if (file.Open(vo::Path(path), OmOpenRead) != OmResultSuccess)
        return std::string("<not opened>");
    // Sized from the file size. An empty file skips ReadExact and returns "".
    std::string bytes(static_cast<size_t>(file.GetFileSize()), '\0');
    uint32_t done = 0;
    if (!bytes.empty() && !file.ReadExact(&bytes[0], static_cast<uint32_t>(bytes.size()), done))
        return std::string("<not read>");
    return bytes;
}

// The exact wide name as the file system lists it: proves that the UTF-16 name reached the
// system unchanged rather than through a narrow code page.
bool ListedUnder(const String& folder, const String& name)
{
    // Enumerates the folder with "*" and compares each listed name with String equality, so case
    // and every code unit must match.
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW(Join(folder, L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    bool found = false;
    // A do/while, so the entry returned by FindFirstFileW is checked before FindNextFileW moves
    // on.
    do
        found = found || name == data.cFileName;
    while (::FindNextFileW(find, &data));
    ::FindClose(find);
    return found;
}

void CheckFileHandle(const String& root)
{
    std::printf("file handle\n");
    // Mixes Latin and CJK characters, which no single narrow code page holds.
    const String name = L"Gr\u00fc\u00dfe-\u65e5\u672c-\u00df\u00e9.bin";
    const String path = Join(root, name);
    vo::File file;
    CHECK(!file.IsOpen());
    // A closed vo::File reports UINT64_MAX as its size and -1 as its file pointer.
    CHECK(file.GetFileSize() == UINT64_MAX);
    CHECK(file.SetFilePointer(0, vo::FilePointerBegin) == -1);
    CHECK(file.Open(vo::Path(), OmOpenRead) == OmResultInvalidParameter);
    // Mode 4 lies outside the accepted open modes and is refused before any system call.
    CHECK(file.Open(vo::Path(path), static_cast<OmOpenMode>(4)) == OmResultInvalidParameter);
    CHECK(file.Open(vo::Path(Join(root, L"missing.bin")), OmOpenRead) == OmResultFileNotFound);
    // The static last error reflects the failed open just above.
    CHECK(vo::File::GetLastError() == vo::FileErrorNotFound);
    // A missing parent folder is also reported as file not found.
    CHECK(file.Open(vo::Path::Join({root, L"no-folder", L"x.bin"}), OmOpenRead) == OmResultFileNotFound);

    CHECK(file.Open(vo::Path(path), OmOpenOverwrite) == OmResultSuccess);
    CHECK(ListedUnder(root, name));
    // Bytes 0..99, so every offset can be identified by its value.
    std::string bytes(100, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i);
    uint32_t done = 0;
    CHECK(file.WriteExact(bytes.data(), 100, done) && done == 100);
    CHECK(file.GetFileSize() == 100);
    CHECK(file.SetFilePointer(0, vo::FilePointerEnd) == 100);
    CHECK(file.SetFilePointer(10, vo::FilePointerBegin) == 10);
    CHECK(file.WriteExact("ABCD", 4));
    // After writing 4 bytes at offset 10 the pointer is at 14, and -4 brings it back to 10.
    CHECK(file.SetFilePointer(-4, vo::FilePointerCurrent) == 10);
    CHECK(file.SetFilePointer(50, vo::FilePointerBegin) == 50);
    // Truncates at the current pointer, 50.
    CHECK(file.SetEndOfFile());
    CHECK(file.GetFileSize() == 50);
    // Times are whole seconds since 1970. Both 0 and 1700000000 must round-trip.
    CHECK(file.SetLastWriteTime(0));
    CHECK(file.GetLastWriteTime() == 0);
    CHECK(file.SetLastWriteTime(1700000000));
    CHECK(file.GetLastWriteTime() == 1700000000);

    // A copy borrows: it can neither open nor close, and leaves the handle to its owner.
    {
        // A copy of an open vo::File borrows its handle.
        vo::File borrowed(file);
        CHECK(borrowed.IsOpen());
        CHECK(borrowed.Close() == OmResultFailure);
        CHECK(borrowed.Open(vo::Path(path), OmOpenRead) == OmResultFailure);
    }
    // The owner's handle still works after the borrowed copy is destroyed.
    CHECK(file.SetFilePointer(0, vo::FilePointerBegin) == 0);

    // A file open for writing may be opened by others for reading only.
    {
        vo::File second;
        // The owner holds the file open for writing, so a second writer hits a sharing violation
        // while a reader is let in.
        CHECK(second.Open(vo::Path(path), OmOpenWrite) == OmResultFailure);
        CHECK(vo::File::GetLastError() == vo::FileErrorSharingViolation);
        vo::File reader;
        CHECK(reader.Open(vo::Path(path), OmOpenRead) == OmResultSuccess);
        char first[4] = {};
        CHECK(reader.ReadExact(first, 4));
        // Offsets 0, 1 and 3 still hold their original values; only offsets 10..13 were
        // overwritten.
        CHECK(first[0] == 0 && first[1] == 1 && first[3] == 3);
    }
    CHECK(file.Close() == OmResultSuccess);
    // A second close on an already closed file fails.
    CHECK(file.Close() == OmResultFailure);
    // The write time set through the handle persists after the close.
    CHECK(vo::Path(path).GetLastWriteTime() == 1700000000);

    // The first 50 bytes with offsets 10..13 replaced by "ABCD".
    std::string expected = bytes.substr(0, 50);
    expected.replace(10, 4, "ABCD");
    CHECK(ReadWhole(path) == expected);
    CHECK(vo::Path(path).GetFileSize() == 50);

    // Reading at the end succeeds with nothing read; the exact form fails there.
    vo::File reader;
    CHECK(reader.Open(vo::Path(path), OmOpenRead) == OmResultSuccess);
    CHECK(reader.SetFilePointer(0, vo::FilePointerEnd) == 50);
    char c = 0;
    // Preset to 7, so the check proves that Read sets done to 0 at the end of the file.
    done = 7;
    CHECK(reader.Read(&c, 1, done) && done == 0);
    // ReadExact fails when fewer bytes than asked remain.
    CHECK(!reader.ReadExact(&c, 1));

    // Move assignment hands over ownership; the source is closed.
    vo::File owner;
    // The moved-from file must report itself closed.
    owner = std::move(reader);
    CHECK(!reader.IsOpen());
    CHECK(owner.IsOpen());
    CHECK(owner.Close() == OmResultSuccess);

    // OmOpenWrite keeps the content and starts at the beginning.
    vo::File writer;
    // Unlike OmOpenOverwrite, this mode neither truncates the file nor starts at its end.
    CHECK(writer.Open(vo::Path(path), OmOpenWrite) == OmResultSuccess);
    CHECK(writer.SetFilePointer(0, vo::FilePointerCurrent) == 0);
    CHECK(writer.GetFileSize() == 50);
    CHECK(writer.Close() == OmResultSuccess);

    // Delete-on-close.
    const String doomed = Join(root, L"doomed-\u00e4.tmp");
    vo::File temporary;
    // The file exists while open and is removed by the close.
    CHECK(temporary.Open(vo::Path(doomed), OmOpenReadWrite, vo::kFileDeleteOnClose) == OmResultSuccess);
    CHECK(temporary.WriteExact("x", 1));
    CHECK(vo::Path(doomed).Exists());
    CHECK(temporary.Close() == OmResultSuccess);
    CHECK(!vo::Path(doomed).Exists());

    // A folder cannot be opened as a file.
    CHECK(file.Open(vo::Path(root), OmOpenRead) == OmResultFailure);
}

void CheckPathOperations(const String& root)
{
    std::printf("path operations\n");
    const String folder = Join(root, L"ops");
    vo::Path dir(folder);
    CHECK(!dir.Exists());
    CHECK(dir.CreateDirectory());
    CHECK(dir.Exists() && dir.IsDirectory() && !dir.IsFile());
    CHECK(vo::Path::Join({folder, L"a", L"b", L"c"}).CreateDirectories());
    // CreateDirectory makes one level only, so a missing parent makes it fail.
    CHECK(!vo::Path::Join({folder, L"x", L"y"}).CreateDirectory()); // parent missing
    // '?' is not allowed in Windows names, so even the recursive form fails.
    CHECK(!vo::Path(Join(folder, L"q?")).CreateDirectories());
    // The path is given with a trailing separator, and both levels e\f are still created.
    CHECK(
        vo::EnsureDirectoryExists(vo::Path::Join({folder, L"e", L"f"}).AddTrailingSeparator().GetFullPath()));
    CHECK(vo::Path::Join({folder, L"e", L"f"}).IsDirectory());

    const String file = Join(folder, L"f.txt");
    CHECK(WriteWhole(file, "hello"));
    vo::Path p(file);
    CHECK(p.Exists() && p.IsFile() && !p.IsDirectory());
    CHECK(vo::FileExists(file) && vo::PathFileExists(file) && vo::PathFileExistsW(file));
    // FileExists is true only for files; PathFileExists is true for folders as well.
    CHECK(!vo::FileExists(folder) && vo::PathFileExists(folder));
    CHECK(p.GetFileSize() == 5);
    // A folder reports size 0.
    CHECK(vo::Path(folder).GetFileSize() == 0);
    // A missing path reports -1 as its write time.
    CHECK(vo::Path(Join(folder, L"nothing")).GetLastWriteTime() == -1);
    // -1 is refused as a time on a path, although the handle accepts -86400 in
    // CheckBorrowedHandle.
    CHECK(!p.SetLastWriteTime(-1));
    CHECK(p.SetLastWriteTime(1600000000) && p.GetLastWriteTime() == 1600000000);
    vo::FileInfo info = vo::GetFileInfo(file);
    // creationTime is only required to be positive, as the test never sets it.
    CHECK(info.fileSize == 5 && info.lastWriteTime == 1600000000 && info.creationTime > 0);
    vo::FileInfo none = vo::GetFileInfo(Join(folder, L"nothing"));
    // A missing path gives every FileInfo field as 0, unlike Path::GetLastWriteTime's -1.
    CHECK(none.fileSize == 0 && none.lastWriteTime == 0 && none.creationTime == 0 &&
          none.lastAccessTime == 0);

    // Hidden and read-only marks are attributes.
    CHECK(!p.IsHidden());
    // Setting the hidden mark must show up in the raw attributes, and setting it twice still
    // succeeds.
    CHECK(p.SetHiddenStatus(true));
    CHECK(p.IsHidden());
    CHECK((::GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_HIDDEN) != 0);
    CHECK(p.SetHiddenStatus(true));
    CHECK(p.SetHiddenStatus(false) && !p.IsHidden());
    CHECK(!vo::Path(Join(folder, L"nothing")).SetHiddenStatus(true));
    CHECK(!p.IsReadOnly());
    // The read-only mark is set through the raw API, so RemoveReadOnlyStatus is checked against
    // the system's own state.
    CHECK(::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
    CHECK(p.IsReadOnly());
    p.RemoveReadOnlyStatus();
    CHECK(!p.IsReadOnly());

    CHECK(p.IsEquivalent(vo::Path(file)));
    CHECK(!p.IsEquivalent(vo::Path(folder)));

    // Move renames (replacing an existing target); a move onto itself changes nothing.
    const String moved = Join(folder, L"m\u00f6ved.txt");
    // Moving onto its own path succeeds and leaves the file in place.
    CHECK(p.Move(vo::Path(file)));
    CHECK(p.Move(vo::Path(moved)));
    CHECK(!p.Exists() && vo::Path(moved).Exists());
    // The source no longer exists, so the move fails.
    CHECK(!vo::Path(file).Move(vo::Path(moved)));

    // Removal.
    CHECK(!vo::Path(Join(folder, L"a")).Remove(false)); // not empty
    CHECK(vo::Path(Join(folder, L"a")).Remove(true));
    CHECK(!vo::Path(Join(folder, L"a")).Exists());
    CHECK(vo::Path(moved).Remove(false));
    // Removing what is already gone fails.
    CHECK(!vo::Path(moved).Remove(false));

    // The well-known folders.
    const String exe = vo::GetExecutablePath().GetFullPath();
    CHECK(exe.size() > 4 && vo::Path(exe).IsFile());
    // The extension is compared without case, as Windows names may be ".EXE".
    CHECK(String(exe.end() - 4, exe.end()).CompareNoCase(L".exe") == 0);
    CHECK(!vo::GetHomePath().IsEmpty());
    const String temp = vo::GetTempDirectoryPath().GetFullPath();
    // The temporary folder path comes back with a trailing backslash.
    CHECK(!temp.empty() && temp.back() == L'\\' && vo::Path(temp).IsDirectory());
    const vo::Path appData = vo::GetAppDataDirectoryPath();
    CHECK(!appData.IsEmpty());
    CHECK(appData.IsDirectory());
    // A second call must give the same path.
    CHECK(vo::GetAppDataDirectoryPath() == appData);
    std::printf("  application data: %s\n",
                StringHelp::WideToUTF8(appData.GetFullPath().c_str(), appData.GetFullPath().size()).c_str());
}

void CheckSearch(const String& root)
{
    std::printf("search\n");
    const String folder = Join(root, L"find");
    CHECK(vo::Path(folder).CreateDirectory());
    CHECK(WriteWhole(Join(folder, L"a.txt"), "a"));
    CHECK(WriteWhole(Join(folder, L"b\u00e9.txt"), "b"));
    CHECK(WriteWhole(Join(folder, L"h.txt"), "h"));
    CHECK(WriteWhole(Join(folder, L"c.wav"), "c"));
    CHECK(vo::Path(Join(folder, L"sub")).CreateDirectory());
    // Only h.txt is hidden; the search without hidden entries must leave it out.
    CHECK(vo::Path(Join(folder, L"h.txt")).SetHiddenStatus(true));

    // Drains the search and collects the bare file names. It then checks that an exhausted search
    // returns an empty path and reports no next entry.
    auto names = [](vo::PathFind find)
    {
        std::set<String> found;
        while (find.HasNext())
            found.insert(vo::Path(find.Next()).GetFileName());
        CHECK(find.Next().IsEmpty());
        CHECK(!find.HasNext());
        return found;
    };
    // The listing has no "." or ".." entries; hidden entries appear only when the second argument
    // is true.
    std::set<String> visible = names(vo::PathFind(Join(folder, L"*"), false));
    CHECK(visible == (std::set<String>{L"a.txt", L"b\u00e9.txt", L"c.wav", L"sub"}));
    std::set<String> all = names(vo::PathFind(Join(folder, L"*"), true));
    CHECK(all == (std::set<String>{L"a.txt", L"b\u00e9.txt", L"c.wav", L"h.txt", L"sub"}));
    std::set<String> texts = names(vo::PathFind(Join(folder, L"*.txt"), false));
    CHECK(texts == (std::set<String>{L"a.txt", L"b\u00e9.txt"}));
    CHECK(names(vo::PathFind(Join(folder, L"*.none"), true)).empty());
    // A folder that does not exist yields an empty result rather than an error.
    CHECK(names(vo::PathFind(vo::Path::Join({root, L"no-folder", L"*"}).GetFullPath(), true)).empty());

    // Results are full paths below the searched folder.
    vo::PathFind one(Join(folder, L"a.*"), false);
    CHECK(one.HasNext());
    const vo::Path found = one.Next();
    CHECK(found.GetFileName() == L"a.txt");
    // Next returns the full path, not only the name.
    CHECK(found.IsEquivalent(vo::Path(Join(folder, L"a.txt"))));
}

// Records how a copy reports progress. monotonic stays true only if every position is at least the
// one before. last starts at -1, so the first position always passes.
struct RecordingProgress : OM::Vorle::IProgress
{
    int32_t low = -1;
    int32_t high = -1;
    int32_t last = -1;
    int ranges = 0;
    int positions = 0;
    bool monotonic = true;

    void Reserved() override {}
    void SetRange(int32_t l, int32_t h) override
    {
        low = l;
        high = h;
        ++ranges;
    }
    void SetPosition(int32_t position) override
    {
        monotonic = monotonic && position >= last;
        last = position;
        ++positions;
    }
    // Never cancels, so every copy runs to its end.
    bool IsCancelled() override { return false; }
};

void CheckCopy(const String& root)
{
    std::printf("copy\n");
    const String folder = Join(root, L"copy");
    CHECK(vo::Path(folder).CreateDirectory());
    const String source = Join(folder, L"s\u00f8urce.bin");
    // 3 * 1024 * 1024 + 17 = 3145745 bytes, not a power-of-two size.
    std::string bytes(3 * 1024 * 1024 + 17, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 31) >> 3);
    CHECK(WriteWhole(source, bytes));

    // The target's missing folders are made; the progress runs from 0 to the size.
    const String target = vo::Path::Join({folder, L"new", L"deeper", L"t\u00e4rget.bin"}).GetFullPath();
    RecordingProgress progress;
    CHECK(vo::Path(source).Copy(vo::Path(target), &progress));
    CHECK(ReadWhole(target) == bytes);
    // Skipped only under Wine, and only if no range was ever set.
    if (RunningUnderWine() && progress.ranges == 0)
    {
        // Wine's CopyFileExW copies without ever calling the progress routine.
        std::printf("  skipped under Wine: copy progress (CopyFileExW never calls the progress routine)\n");
    }
    else
    {
        CHECK(progress.ranges == 1);
        // The range runs from 0 to the byte count, which fits in int32_t.
        CHECK(progress.low == 0 && progress.high == static_cast<int32_t>(bytes.size()));
        CHECK(progress.positions >= 1 && progress.monotonic);
        CHECK(progress.last == static_cast<int32_t>(bytes.size()));
        std::printf("  progress: %d positions up to %d of %d\n", progress.positions, progress.last,
                    progress.high);
    }

    // Windows replaces an existing target.
    CHECK(WriteWhole(source, "short"));
    CHECK(vo::Path(source).Copy(vo::Path(target)));
    CHECK(ReadWhole(target) == "short");

    // A folder copies as an empty folder; a missing source copies nothing.
    CHECK(vo::Path(Join(folder, L"new")).Copy(vo::Path(Join(folder, L"empty"))));
    CHECK(vo::Path(Join(folder, L"empty")).IsDirectory());
    CHECK(!vo::Path::Join({folder, L"empty", L"deeper"}).Exists());
    // A missing source makes Copy fail.
    CHECK(!vo::Path(Join(folder, L"missing")).Copy(vo::Path(Join(folder, L"x"))));
}

// The folder listings of the tree walks (compiled into this program: they are internal).
void CheckFolderListing(const String& root)
{
    std::printf("folder listing\n");
    using namespace vo::RecursivePlatform;
    const String folder = Join(root, L"list");
    CHECK(vo::Path(folder).CreateDirectory());
    CHECK(WriteWhole(Join(folder, L"f\u00fc.txt"), "f"));
    CHECK(vo::Path(Join(folder, L"d")).CreateDirectory());

    FolderListing listing(folder.c_str());
    CHECK(listing.IsOpen());
    std::set<String> files, folders;
    EntryType type = EntryType::Unknown;
    // Next returns null at the end and reports each entry's type through its argument.
    while (const PathChar* name = listing.Next(type))
        (type == EntryType::Directory ? folders : files).insert(name);
    // A listing that ran to its end reports error 0.
    CHECK(listing.Error() == 0);
    CHECK(files == std::set<String>{L"f\u00fc.txt"});
    CHECK(folders == std::set<String>{L"d"});

    // A missing folder: not open, a nonzero error, and Next returns null at once.
    FolderListing missing(Join(root, L"none").c_str());
    CHECK(!missing.IsOpen());
    CHECK(missing.Error() != 0);
    CHECK(missing.Next(type) == nullptr);

    // GetLinkType gives Directory for a folder, Other for a file and Unknown for a missing path.
    CHECK(GetLinkType(Join(folder, L"d").c_str()) == EntryType::Directory);
    CHECK(GetLinkType(Join(folder, L"f\u00fc.txt").c_str()) == EntryType::Other);
    CHECK(GetLinkType(Join(folder, L"none").c_str()) == EntryType::Unknown);
    CHECK(IsDirectoryFollowingLinks(Join(folder, L"d").c_str()));
    CHECK(!IsDirectoryFollowingLinks(Join(folder, L"f\u00fc.txt").c_str()));
    CHECK(!IsDirectoryFollowingLinks(Join(folder, L"none").c_str()));

    // The system's wildcard rules: letters without case, "?" one character, "*" any run.
    CHECK(MatchesWildcard(L"*.WAV", L"take.wav"));
    CHECK(MatchesWildcard(L"t?ke*", L"Take 2.wav"));
    CHECK(MatchesWildcard(L"*", L".hidden"));
    CHECK(!MatchesWildcard(L"*.wav", L"take.wave"));
    CHECK(!MatchesWildcard(L"a?", L"a"));
}

// A handle made elsewhere is borrowed: vo::File never closes it.
void CheckBorrowedHandle(const String& root)
{
    std::printf("borrowed handle\n");
    const String path = Join(root, L"borrowed.bin");
    // Share mode 0 opens the file exclusively.
    HANDLE handle =
        ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CHECK(handle != INVALID_HANDLE_VALUE);
    {
        // A wrapped handle can be used but neither closed nor reopened through the wrapper.
        vo::File wrapped(handle);
        CHECK(wrapped.IsOpen() && wrapped.GetFileHandle() == handle);
        CHECK(wrapped.WriteExact("abc", 3));
        CHECK(wrapped.Close() == OmResultFailure);
        CHECK(wrapped.Open(vo::Path(path), OmOpenRead) == OmResultFailure);
    }
    DWORD written = 0;
    // The handle is still valid after the wrapper is gone. The file pointer advanced past "abc",
    // so "d" lands at offset 3.
    CHECK(::WriteFile(handle, "d", 1, &written, nullptr) && written == 1);
    CHECK(::CloseHandle(handle));
    CHECK(ReadWhole(path) == "abcd");
    // A null handle makes a closed vo::File.
    CHECK(!vo::File(nullptr).IsOpen());

    // Times outside what the system can hold are refused, not wrapped.
    vo::File file;
    CHECK(file.Open(vo::Path(path), OmOpenReadWrite) == OmResultSuccess);
    // INT64_MAX seconds overflow the system's 100-nanosecond count. -20000000000 seconds lies
    // about 634 years before 1970, before the 1601 epoch of FILETIME.
    CHECK(!file.SetLastWriteTime(INT64_MAX));
    CHECK(!file.SetLastWriteTime(-20000000000LL));
    CHECK(file.SetLastWriteTime(-86400)); // before 1970 is fine
    CHECK(file.GetLastWriteTime() == -86400);
}

// A data chunk copied to another file goes through memory on Windows (there is no system copy
// between two handles), with its progress; a handle that may only append is recognised, so
// that no header is rewritten in place through it.
void CheckChunkCopy(const String& root)
{
    std::printf("chunk copy\n");
    // Odd length: 100001 bytes, so one pad byte follows the data.
    const uint32_t payload = 100001; // odd: a pad byte follows
    std::string riff("RIFF");
    // "WAVE" (4) + data header (8) + 100001 + pad (1) = 100014.
    const uint32_t riffSize = 4 + 8 + payload + 1;
    // Appends the raw bytes of the integer, which are little-endian on Windows as RIFF requires.
    riff.append(reinterpret_cast<const char*>(&riffSize), 4);
    riff += "WAVEdata";
    // The data chunk's size field counts the payload only, without the pad.
    riff.append(reinterpret_cast<const char*>(&payload), 4);
    for (uint32_t i = 0; i < payload; ++i)
        riff += static_cast<char>(i * 13);
    riff += '\0';
    const String source = Join(root, L"ch\u00fcnk.wav");
    CHECK(WriteWhole(source, riff));

    vo::File in;
    CHECK(in.Open(vo::Path(source), OmOpenRead) == OmResultSuccess);
    OmRiffChunk header;
    // The layout is "RIFF" at 0, its size at 4, "WAVE" at 8, "data" at 12, the data size at 16 and
    // the payload from 20.
    CHECK(header.Init(in, nullptr));
    OmDataChunk data;
    // The data chunk is read within the RIFF chunk just initialised.
    CHECK(data.Init(in, &header));
    CHECK(data.GetChunkSize() == payload);

    const String target = Join(root, L"copied.bin");
    vo::File out;
    CHECK(out.Open(vo::Path(target), OmOpenOverwrite) == OmResultSuccess);
    RecordingProgress progress;
    // The chunk is written with its 8-byte header, so the output starts with "data".
    CHECK(data.WriteToFile(out, false, &progress) == OmFormatChunkBase::Success);
    CHECK(out.Close() == OmResultSuccess);
    const std::string copied = ReadWhole(target);
    CHECK(copied.size() >= 8 + payload);
    // The first 8 + 100001 bytes of the copy equal the source from offset 12.
    CHECK(copied.compare(0, 8 + payload, riff, 12, 8 + payload) == 0);
    // One range, and the last position equals the payload size.
    CHECK(progress.ranges == 1 && progress.last == static_cast<int32_t>(payload));
    // Both chunks are reset before the file they read from is closed.
    data.Reset();
    header.Reset();
    CHECK(in.Close() == OmResultSuccess);

    // The chunk's own handle rewrites its header in place, unless that handle only appends.
    HANDLE appendOnly =
        ::CreateFileW(source.c_str(), FILE_READ_DATA | FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                      FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    CHECK(appendOnly != INVALID_HANDLE_VALUE);
    {
        vo::File borrowed(appendOnly);
        OmRiffChunk h;
        OmDataChunk d;
        CHECK(h.Init(borrowed, nullptr) && d.Init(borrowed, &h));
        // Rewriting the size field at offset 16 needs write access, so the update is refused as an
        // Error.
        CHECK(d.UpdateChunkSize(payload - 1, false) == OmFormatChunkBase::Error);
    }
    ::CloseHandle(appendOnly);
    // The refused update must have left every byte unchanged.
    CHECK(ReadWhole(source) == riff);
    {
        vo::File both;
        CHECK(both.Open(vo::Path(source), OmOpenReadWrite) == OmResultSuccess);
        OmRiffChunk h;
        OmDataChunk d;
        CHECK(h.Init(both, nullptr) && d.Init(both, &h));
        CHECK(d.UpdateChunkSize(payload - 1, false) == OmFormatChunkBase::Success);
    }
    const std::string rewritten = ReadWhole(source);
    uint32_t size = 0;
    // The data size field at offset 16 must now read 100000.
    std::memcpy(&size, rewritten.data() + 16, 4);
    CHECK(size == payload - 1);
}

void CheckMapping(const String& root)
{
    std::printf("mapping\n");
    const String path = Join(root, L"m\u00e4pped.bin");
    // 70000 bytes, more than 64 KiB.
    std::string bytes(70000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    CHECK(WriteWhole(path, bytes));
    vo::MemoryMappedFile mapped;
    // Before anything is mapped, the size reads UINT64_MAX.
    CHECK(mapped.GetFileSize() == UINT64_MAX);
    const void* view = mapped.Map(vo::Path(path));
    CHECK(view != nullptr);
    CHECK(mapped.GetFileSize() == bytes.size());
    CHECK(view && std::memcmp(view, bytes.data(), bytes.size()) == 0);
    {
        // The copy shares the mapping. Destroying it must leave the original's view readable, as
        // the check after it shows.
        vo::MemoryMappedFile shared(mapped);
        CHECK(shared.GetData() == view);
    }
    CHECK(mapped.GetData() == view && std::memcmp(view, bytes.data(), 16) == 0);
    // The mapped file stays readable by others.
    CHECK(ReadWhole(path) == bytes);
    CHECK(mapped.Unmap());
    // A second unmap fails.
    CHECK(!mapped.Unmap());

    CHECK(WriteWhole(Join(root, L"empty.bin"), ""));
    // An empty file and a missing file both map to null.
    CHECK(mapped.Map(vo::Path(Join(root, L"empty.bin"))) == nullptr);
    CHECK(mapped.Map(vo::Path(Join(root, L"missing.bin"))) == nullptr);
}

void CheckTemporaryFiles(const String& root)
{
    std::printf("temporary files\n");
    const String folder = Join(root, L"t\u00e9mp");
    CHECK(vo::Path(folder).CreateDirectory());
    vo::Path first, second;
    // A nonzero result means success; each call creates an empty file.
    const uint16_t a = vo::FileOperation::TouchTempFileName(vo::Path(folder), first);
    const uint16_t b = vo::FileOperation::TouchTempFileName(vo::Path(folder), String(L".wav"), second);
    CHECK(a != 0 && b != 0);
    CHECK(first.Exists() && first.GetFileSize() == 0);
    CHECK(second.Exists() && second.GetFileExtension() == L".wav");
    // Without an explicit extension, ".tmp" is used and the stem is 4 characters long.
    CHECK(first.GetFileExtension() == L".tmp");
    CHECK(first.GetStem().size() == 4);
    CHECK(first.GetFullPath() != second.GetFullPath());
    CHECK(vo::Path(first.GetParent()) == vo::Path(folder));
    vo::Path unchanged(L"unchanged");
    // Fails with 0 in a missing folder and leaves the output path as it was.
    CHECK(vo::FileOperation::TouchTempFileName(vo::Path(Join(folder, L"missing")), unchanged) == 0);
    CHECK(unchanged.GetFullPath() == L"unchanged");

    // A folder that can hold a new file is writable, and keeps no probe file.
    CHECK(vo::FileOperation::IsWritable(vo::Path(folder)));
    const String probe = Join(folder, L"probe.bin");
    // IsWritable also accepts a path that does not exist yet, and removes its probe file
    // afterwards.
    CHECK(vo::FileOperation::IsWritable(vo::Path(probe)));
    CHECK(!vo::Path(probe).Exists());
    // A file that another handle holds open for writing is not writable.
    vo::File holder;
    CHECK(holder.Open(first, OmOpenWrite) == OmResultSuccess);
    // Another handle holding the file open for writing makes it not writable; after the close it
    // is writable again.
    CHECK(!vo::FileOperation::IsWritable(first));
    CHECK(holder.Close() == OmResultSuccess);
    CHECK(vo::FileOperation::IsWritable(first));

    CHECK(first.Remove(false) && second.Remove(false));
}

// Collects the watcher's batches. A critical section guards the vector and the counter for
// callbacks arriving on the watcher's side while the test reads.
class WatchRecorder
{
public:
    // Appends every path of the batch and counts the batch as one.
    void OnChanges(DirectoryWatcher::ChangeList* changes)
    {
        ::EnterCriticalSection(&m_lock);
        for (const String& path : *changes)
            m_seen.push_back(path);
        ++m_batches;
        ::LeaveCriticalSection(&m_lock);
    }
    // The lock exists before the recorder is given to any watcher and is deleted only in the
    // destructor.
    WatchRecorder() { ::InitializeCriticalSection(&m_lock); }
    ~WatchRecorder() { ::DeleteCriticalSection(&m_lock); }
    // Returns a copy, so the caller can scan it without holding the lock.
    std::vector<String> Seen()
    {
        ::EnterCriticalSection(&m_lock);
        std::vector<String> copy = m_seen;
        ::LeaveCriticalSection(&m_lock);
        return copy;
    }
    int Batches()
    {
        ::EnterCriticalSection(&m_lock);
        int n = m_batches;
        ::LeaveCriticalSection(&m_lock);
        return n;
    }

private:
    CRITICAL_SECTION m_lock;
    std::vector<String> m_seen;
    int m_batches = 0;
};

// Compares ignoring case, as Windows names do.
bool Contains(const std::vector<String>& list, const String& path)
{
    for (const String& item : list)
        if (item.CompareNoCase(path) == 0)
            return true;
    return false;
}

// Polls every 50 ms up to the limit. The final check after the loop covers changes that arrive
// during the last sleep.
bool WaitFor(WatchRecorder& recorder, const String& path, DWORD limitMs)
{
    for (DWORD waited = 0; waited < limitMs; waited += 50)
    {
        if (Contains(recorder.Seen(), path))
            return true;
        ::Sleep(50);
    }
    return Contains(recorder.Seen(), path);
}

void CheckWatcher(const String& root)
{
    std::printf("directory watcher\n");
    const bool wine = RunningUnderWine();
    const String folder = Join(root, L"w\u00e4tched");
    CHECK(vo::Path(folder).CreateDirectory());
    CHECK(vo::Path(Join(folder, L"sub")).CreateDirectory());
    CHECK(vo::Path(Join(folder, L"hid")).CreateDirectory());
    CHECK(vo::Path(Join(folder, L"hid")).SetHiddenStatus(true));
    const String hidden = Join(folder, L"h\u00efdden.txt");
    CHECK(WriteWhole(hidden, "secret"));
    CHECK(vo::Path(hidden).SetHiddenStatus(true));

    {
        DirectoryWatcher defaults;
        // A default watcher has a timer expiry of 2000 and is not alive before it is started.
        CHECK(defaults.GetTimerExpiry() == 2000);
        CHECK(!defaults.IsAlive());
    }

    WatchRecorder recorder;
    // The 700 ms waits below exceed the 300 passed as the first argument.
    DirectoryWatcher watcher(300, 30000);
    watcher.SetCallback(DirectoryWatcher::Callback(&recorder, &WatchRecorder::OnChanges));
    // true asks for the whole subtree.
    watcher.StartSync(folder, true, 0);
    CHECK(watcher.IsAlive());
    CHECK(watcher.IsRecursive());

    // Five writes within the quiet time make one entry.
    const String created = Join(folder, L"n\u00e9w.txt");
    // Five overwrites of the same file, 1 to 5 bytes long.
    for (int i = 0; i < 5; ++i)
        CHECK(WriteWhole(created, std::string(size_t(i + 1), 'x')));
    const String nested = vo::Path::Join({folder, L"sub", L"inner.txt"}).GetFullPath();
    CHECK(WriteWhole(nested, "inner"));
    const String inHidden = vo::Path::Join({folder, L"hid", L"secret.txt"}).GetFullPath();
    CHECK(WriteWhole(inHidden, "secret"));
    CHECK(WriteWhole(hidden, "changed"));
    const String ignored = Join(folder, L"ignored.txt");
    // Registered before the write, so that change must never be reported.
    watcher.AddIgnoreFile(ignored);
    CHECK(WriteWhole(ignored, "ignored"));

    CHECK(WaitFor(recorder, created, 5000));
    if (wine)
    {
        // Wine's ReadDirectoryChangesW reports the watched folder's own entries only, also when
        // the whole subtree is asked for.
        std::printf("  skipped under Wine: changes below the watched folder (not reported by Wine)\n");
    }
    else
    {
        CHECK(WaitFor(recorder, nested, 5000));
    }
    ::Sleep(700);
    const std::vector<String> seen = recorder.Seen();
    // The five writes must collapse into exactly one report of the file.
    CHECK(std::count_if(seen.begin(), seen.end(),
                        [&](const String& s) { return s.CompareNoCase(created) == 0; }) == 1);
    // Changes to a hidden file, inside a hidden folder, or to an ignored file are not reported.
    CHECK(!Contains(seen, hidden));
    CHECK(!Contains(seen, inHidden));
    CHECK(!Contains(seen, ignored));
    for (const String& s : seen)
        std::printf("  seen: %s\n", StringHelp::WideToUTF8(s.c_str(), s.size()).c_str());

    // A deleted item is reported, hidden or not.
    CHECK(vo::Path(hidden).Remove(false));
    // Removing the hidden file is reported, unlike changing it.
    CHECK(WaitFor(recorder, hidden, 5000));

    // Creating a folder is reported.
    const String made = Join(folder, L"made");
    CHECK(vo::Path(made).CreateDirectory());
    CHECK(WaitFor(recorder, made, 5000));

    watcher.Stop();
    // After Stop the watcher is no longer alive.
    CHECK(!watcher.IsAlive());

    // A folder that does not exist: StartSync returns and the watcher is not alive.
    DirectoryWatcher missing(300, 30000);
    missing.StartSync(Join(root, L"no-such-folder"), false, 0);
    // Starting on a missing folder returns without a live watcher.
    CHECK(!missing.IsAlive());

    // A non-recursive watcher does not report changes in subfolders.
    WatchRecorder flat;
    DirectoryWatcher shallow(300, 30000);
    shallow.SetCallback(DirectoryWatcher::Callback(&flat, &WatchRecorder::OnChanges));
    shallow.StartSync(folder, false, 0);
    CHECK(shallow.IsAlive());
    const String top = Join(folder, L"top.txt");
    // The subfolder file is written first. Once top.txt has arrived and 700 ms have passed, a
    // report for it would have arrived too.
    CHECK(WriteWhole(nested, "changed again"));
    CHECK(WriteWhole(top, "top"));
    CHECK(WaitFor(flat, top, 5000));
    ::Sleep(700);
    CHECK(!Contains(flat.Seen(), nested));
    shallow.Stop();

    // A watched folder that is deleted is reported once, and its worker ends.
    const String doomed = Join(root, L"doomed");
    CHECK(vo::Path(doomed).CreateDirectory());
    WatchRecorder gone;
    DirectoryWatcher lost(300, 30000);
    lost.SetCallback(DirectoryWatcher::Callback(&gone, &WatchRecorder::OnChanges));
    lost.StartSync(doomed, false, 0);
    CHECK(lost.IsAlive());
    // Removes the watched folder itself while the watcher holds it.
    CHECK(vo::Path(doomed).Remove(true));
    if (wine)
    {
        // Wine removes a folder only once every handle to it is closed, and the watcher holds
        // one: the folder stays until the watcher stops.
        std::printf(
            "  skipped under Wine: deletion of the watched folder (the folder stays while watched)\n");
        lost.Stop();
        CHECK(!lost.IsAlive());
        // Once the watcher stops, Wine removes the folder.
        CHECK(!vo::Path(doomed).Exists());
    }
    else
    {
        CHECK(WaitFor(gone, doomed, 5000));
        // Waits up to 40 × 50 ms = 2 s for the worker to end.
        for (int i = 0; i < 40 && lost.IsAlive(); ++i)
            ::Sleep(50);
        CHECK(!lost.IsAlive());
    }
}
} // namespace

int main()
{
    // Every line reaches the log at once, also when a check hangs.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // Every check works under one fresh folder below the temporary folder.
    const String base = vo::GetTempDirectoryPath().GetFullPath();
    wchar_t unique[64];
    // Process id and tick count make the name distinct across runs.
    std::swprintf(unique, 64, L"omfs-%lu-%lu", static_cast<unsigned long>(::GetCurrentProcessId()),
                  static_cast<unsigned long>(::GetTickCount()));
    const String root = Join(base, unique);
    // Without the root folder no check can run, so the program stops with 1.
    if (!vo::Path(root).CreateDirectories())
    {
        std::printf("cannot create %s\n", StringHelp::WideToUTF8(root.c_str(), root.size()).c_str());
        return 1;
    }

    // The checks share root only through distinct names, so each runs on its own files.
    CheckFileHandle(root);
    CheckPathOperations(root);
    CheckSearch(root);
    CheckCopy(root);
    CheckMapping(root);
    CheckTemporaryFiles(root);
    CheckFolderListing(root);
    CheckChunkCopy(root);
    CheckBorrowedHandle(root);
    CheckWatcher(root);

    // The whole tree is removed, and the result is ignored.
    vo::Path(root).Remove(true);
    std::printf("%d checks, %d failed\n", g_checks, g_failures);
    // The summary prints the count; the exit code is 0 when every check passed and 1 otherwise.
    return g_failures == 0 ? 0 : 1;
}
