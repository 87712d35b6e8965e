// The path value: text operations, concatenation, legality and move semantics.

#include "OmTestPrinters.h"
#include "voPath.h"

#include <boost/filesystem/path.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cwctype>
#include <new>
#include <string>
#include <utility>
#include <vector>

#if defined(__GNUC__) && !defined(__clang__)
// The replacement operators below pair malloc with free; GCC cannot see that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

// Counts every allocation of the test process so that the move tests can prove that moving
// a path allocates nothing.
static std::atomic<long> g_allocations{0};

// Replaces the global allocator for the whole process, so allocations made by the test framework
// are counted too. A zero-byte request is raised to one byte, so a null result from malloc can
// only mean real exhaustion and is reported as bad_alloc.
void* operator new(std::size_t size)
{
    // The counter is incremented before malloc is tried, so a failed request still counts as an
    // allocation.
    ++g_allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// Each block comes from malloc in the replacement operator new above, so it has to go back through
// free rather than the library's default delete.
void operator delete(void* p) noexcept
{
    std::free(p);
}
// The sized form ignores the size: free needs only the pointer.
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

using vo::Path;
using S = Path::String;
// The text of a path in the platform's own characters.
using N = S::base_type;

// Text of the given bytes, each taken as one code unit (so that NUL characters and bytes that
// are not UTF-8 reach a wide path as they are).
S Bytes(const char* bytes, size_t n)
{
    // The byte range goes through the base type's iterator constructor, so the explicit length n
    // keeps embedded NULs that a C-string constructor would stop at.
    return S(N(bytes, bytes + n));
}

// An expected value with a POSIX and a Windows column: the Windows build takes backslash as
// the name separator (slash accepted beside it), drive letters and network roots.
#if defined(_WIN32)
#define PW(posix, windows) windows
#else
// PW expands to one bare argument, so a string literal stays a literal and can join an adjacent
// one, as in "C:" PW("", "\\").
#define PW(posix, windows) posix
#endif

namespace
{
// One input text and the expected text of a one-argument operation on it.
struct TextCase
{
    const char* input;
    const char* expected;
};

// A path text, a second text passed to the operation, and the expected result.
struct TwoCase
{
    const char* a;
    const char* b;
    const char* expected;
};
} // namespace

// An empty path built in any of the three ways must report empty pieces, and an empty path is not
// a root.
TEST(PathValue, EmptyPathsAndTheirPieces)
{
    for (const Path& p : {Path(), Path(S()), Path("")})
    {
        EXPECT_TRUE(p.IsEmpty());
        EXPECT_EQ(p.GetFullPath(), "");
        EXPECT_EQ(p.GetFileName(), "");
        EXPECT_EQ(p.GetParent(), "");
        EXPECT_EQ(p.GetFileExtension(), "");
        EXPECT_EQ(p.GetFileDirectory(false), "");
        EXPECT_EQ(p.GetFileDirectory(true), "");
        EXPECT_FALSE(p.IsRoot());
    }
}

TEST(PathValue, TextIsStoredUnchanged)
{
    // The cases cover doubled separators, dot components, spaces, a backslash, bytes above 127 and
    // a lone double separator. The constructor and SetFullPath must store each one untouched, with
    // no normalising.
    for (const char* text : {"a//b/", "/x/./y/../z", " spaced ", "back\\slash", "\xff\xfe not utf8", "//"})
    {
        Path p(text);
        EXPECT_EQ(p.GetFullPath(), text);
        p.SetFullPath(S("other"));
        EXPECT_EQ(p.GetFullPath(), "other");
        p.SetFullPath(S(text));
        // The conversion to String must yield the same text as GetFullPath.
        EXPECT_EQ(static_cast<S>(p), text);
    }
    // Embedded NUL characters are kept as text.
    S withNul = Bytes("a\0b", 3);
    EXPECT_EQ(Path(withNul).GetFullPath(), withNul);
}

TEST(PathValue, EqualityAndOrderAreByCodeUnit)
{
    // Comparison has no case folding and no separator folding, and a trailing separator makes the
    // texts differ.
    EXPECT_TRUE(Path("/a/B") == Path("/a/B"));
    EXPECT_FALSE(Path("/a/B") == Path("/a/b"));
    EXPECT_FALSE(Path("a/b") == Path("a\\b"));
    EXPECT_FALSE(Path("a/b/") == Path("a/b"));
    // "B" sorts before "a" because every uppercase ASCII code unit is smaller than every lowercase
    // one.
    EXPECT_TRUE(Path("B") < Path("a"));
    EXPECT_TRUE(Path("ab") < Path("abc"));
    EXPECT_FALSE(Path("abc") < Path("ab"));
    // Bytes above 127 sort after ASCII.
    EXPECT_TRUE(Path("z") < Path("\xc3\xa9"));
}

TEST(PathValue, CopiesAreIndependent)
{
    // Append writes its result in normal form. Under the Windows rules that drops the single
    // leading separator and uses backslashes, which is why the two columns differ.
    Path a("/one/two");
    Path b(a);
    b.Append("three");
    EXPECT_EQ(a.GetFullPath(), "/one/two");
    EXPECT_EQ(b.GetFullPath(), PW("/one/two/three", "one\\two\\three"));
    // After this assignment, clearing b must leave a untouched, so assignment copies the text
    // rather than sharing it.
    a = b;
    b.Clear();
    EXPECT_EQ(a.GetFullPath(), PW("/one/two/three", "one\\two\\three"));
    EXPECT_TRUE(b.IsEmpty());
    // Assigning a path to itself through a reference must keep its text.
    const Path& alias = a;
    a = alias;
    EXPECT_EQ(a.GetFullPath(), PW("/one/two/three", "one\\two\\three"));
}

TEST(PathValue, MovingNeverAllocates)
{
    // The text is long enough to need heap storage, so a move that copied the characters would
    // show up in the allocation counter.
    Path source("/a/rather/long/path/that/does/not/fit/in/any/small/string/buffer.wav");
    Path other("/other");
    // Only the three moves run between the two counter reads, so any allocation seen there comes
    // from the move constructor or the move assignment.
    long before = g_allocations.load();
    Path moved(std::move(source));
    other = std::move(moved);
    Path third(std::move(other));
    long after = g_allocations.load();
    EXPECT_EQ(after, before);
    EXPECT_EQ(third.GetFullPath(), "/a/rather/long/path/that/does/not/fit/in/any/small/string/buffer.wav");
    // Move assignment swaps: the source now holds the target's former text.
    EXPECT_EQ(moved.GetFullPath(), "/other");
}

// A moved-from path must behave as an empty path, and each way of giving it a new value must work.
TEST(PathValue, MovedFromPathReadsEmptyAndCanBeReused)
{
    Path a("/x/y");
    Path b(std::move(a));
    // The source of a move construction reads empty afterwards; an empty path does not exist on
    // disk.
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_EQ(a.GetFileName(), "");
    EXPECT_EQ(a.GetParent(), "");
    EXPECT_FALSE(a.Exists());
    Path c(a);
    EXPECT_TRUE(c.IsEmpty());
    a.Append("z");
    EXPECT_EQ(a.GetFullPath(), "z");
    Path d(std::move(b));
    // A moved-from path accepts ordinary assignment.
    b = Path("/again");
    EXPECT_EQ(b.GetFullPath(), "/again");
    Path e(std::move(d));
    d.SetFullPath("set");
    EXPECT_EQ(d.GetFullPath(), "set");
}

// Each row gives a text and what every accessor must return for it; the GetName, GetFileNameOnly
// and GetDrive aliases must agree with GetFileName, GetStem and GetRootName.
TEST(PathValue, Decomposition)
{
    struct Case
    {
        const char* path;
        const char* fileName;
        const char* stem;
        const char* extension;
        const char* rootName;
        const char* parent;
    };
    // A trailing separator gives the file name ".", and "/" is its own file name with an empty
    // parent. A name that starts with its only dot is all extension and no stem. A network root
    // name such as "//host" is its own file name and parent. On POSIX "C:\\a\\b.wav" is one name
    // because backslash is an ordinary character.
    const Case cases[] = {
        {"/a/b.wav", "b.wav", "b", ".wav", "", "/a"},
        {"/a/b.tar.gz", "b.tar.gz", "b.tar", ".gz", "", "/a"},
        {"/a/b/", ".", ".", "", "", "/a/b"},
        {"/a", "a", "a", "", "", "/"},
        {"/", "/", "/", "", "", ""},
        {"a", "a", "a", "", "", ""},
        {"a/.hidden", ".hidden", "", ".hidden", "", "a"},
        {"a/..", "..", "..", "", "", "a"},
        {"a/noext.", "noext.", "noext", ".", "", "a"},
        {"//host", "//host", "//host", "", "//host", "//host"},
        {"//host/share", "share", "share", "", "//host", "//host/"},
        {"///x", "x", "x", "", "", "/"},
#if defined(_WIN32)
        {"C:\\a\\b.wav", "b.wav", "b", ".wav", "C:", "C:\\a"},
        {"C:\\a", "a", "a", "", "C:", "C:\\"},
        {"C:\\", "\\", "\\", "", "C:", "C:\\"},
        {"C:", "C:", "C:", "", "C:", "C:"},
        {"C:a", "a", "a", "", "C:", "C:"},
        {"C:/a/b/", ".", ".", "", "C:", "C:/a/b"},
        {"\\\\host\\share\\x.wav", "x.wav", "x", ".wav", "\\\\host", "\\\\host\\share"},
        {"\\\\host\\share", "share", "share", "", "\\\\host", "\\\\host\\"},
        {"\\\\host", "\\\\host", "\\\\host", "", "\\\\host", "\\\\host"},
        {"a\\b/c", "c", "c", "", "", "a\\b"},
#else
        {"C:\\a\\b.wav", "C:\\a\\b.wav", "C:\\a\\b", ".wav", "", ""},
#endif
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        Path p(c.path);
        EXPECT_EQ(p.GetFileName(), c.fileName);
        EXPECT_EQ(p.GetName(), c.fileName);
        EXPECT_EQ(p.GetStem(), c.stem);
        EXPECT_EQ(p.GetFileNameOnly(), c.stem);
        EXPECT_EQ(p.GetFileExtension(), c.extension);
        EXPECT_EQ(p.GetRootName(), c.rootName);
        EXPECT_EQ(p.GetDrive(), c.rootName);
        EXPECT_EQ(p.GetParent(), c.parent);
        // Reading the pieces must not change the stored text.
        EXPECT_EQ(p.GetFullPath(), c.path);
    }
}

TEST(PathValue, TopFolder)
{
    // The top folder is the first named component; on POSIX a leading separator makes the first
    // element the root, so the result is empty.
    const TextCase cases[] = {
        {"a/b/c", "a"},
        {"a//b", "a"},
        {"a", "a"},
        // A single leading separator is dropped by the Windows normal form.
        {"/a/b", PW("", "a")},
        {"//host/share", ""},
        {"", ""},
        {"a/", "a"},
        {"C:\\a\\b", PW("C:\\a\\b", "C:")},
        {"\\\\host\\share\\x", PW("\\\\host\\share\\x", "")},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(Path(c.input).GetTopFolderPath(), c.expected) << c.input;
}

TEST(PathValue, NormalizeCollapsesSeparatorsOnly)
{
    // NormalizeFilePath only collapses runs of separators and drops trailing ones; "." and ".."
    // stay. A text with no names at all, such as "///", is left as it is, while "///a" shrinks to
    // "/a" on POSIX.
    const TextCase cases[] = {
        {"//a///b/", PW("//a/b", "\\\\a\\b")},
        {"/x//y/", PW("/x/y", "x\\y")},
        {"a/./b/../c", PW("a/./b/../c", "a\\.\\b\\..\\c")},
        {"///", "///"},
        {"/", "/"},
        {"", ""},
        {"a", "a"},
        {"///a", PW("/a", "\\\\a")},
        {"a//", "a"},
        {"//a", PW("//a", "\\\\a")},
        {"a\\\\b", PW("a\\\\b", "a\\b")},
        {"C:/a//b\\", PW("C:/a/b\\", "C:\\a\\b")},
        {"C:", "C:" PW("", "\\")},
        {"\\\\host\\share\\", PW("\\\\host\\share\\", "\\\\host\\share")},
        {"\\a\\b", PW("\\a\\b", "a\\b")},
        {"\\/\\", "\\/\\"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(Path(c.input).NormalizeFilePath().GetFullPath(), c.expected) << c.input;
}

TEST(PathValue, CanonicalizeIsLexical)
{
    // Canonicalize resolves "." and ".." from the text alone, without touching the disk. A
    // trailing dot is removed from the last name, as "name." becomes "name".
    const TextCase cases[] = {
        {"/", PW("/", "\\")},
        {"", ""},
        {"a/./b/../c/", PW("a/c", "a\\c")},
        {"/a/b/..", PW("/a", "\\a")},
        {"a/b/.", PW("a/b", "a\\b")},
        // The current folder alone is written as the separator under the Windows rules.
        {".", PW(".", "\\")},
        {"..", ".."},
        {"../..", PW("../..", "..\\..")},
        {"a/..", PW(".", "\\")},
        {"/a//b", PW("/a/b", "\\a\\b")},
        {"name.", "name"},
        {"/x/name.", PW("/x/name", "\\x\\name")},
        {"C:\\", "C:\\"},
        {"C:\\a\\", PW("C:\\a\\", "C:\\a")},
        {"a\\.\\b\\..\\c\\", PW("a\\.\\b\\..\\c\\", "a\\c")},
        {"C:/a/../b", PW("C:/b", "C:\\b")},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(Path(c.input).Canonicalize().GetFullPath(), c.expected) << c.input;
}

// Join puts one separator between the parts and normalises, keeping ".." components. Combine also
// resolves them ("/a" with "../b" gives "/b"), and under the Windows rules it keeps a single
// leading separator that Join drops. Empty parts are skipped, and no parts at all give a bare
// separator.
TEST(PathValue, JoinAndCombine)
{
    struct Case
    {
        std::vector<const char*> parts;
        const char* joined;
        const char* combined;
    };
    const Case cases[] = {
        {{}, PW("/", "\\"), PW("/", "\\")},
        {{"", ""}, PW("/", "\\"), PW("/", "\\")},
        {{"a", "b"}, PW("a/b", "a\\b"), PW("a/b", "a\\b")},
        {{"/a/", "b/"}, PW("/a/b/", "a\\b\\"), PW("/a/b/", "\\a\\b\\")},
        {{"/a", "../b"}, PW("/a/../b", "a\\..\\b"), PW("/b", "\\b")},
        {{"/a//", "/b"}, PW("/a/b", "a\\b"), PW("/a/b", "\\a\\b")},
        {{"", "a", "", "b"}, PW("a/b", "a\\b"), PW("a/b", "a\\b")},
        {{"C:", "a"}, PW("C:/a", "C:\\a"), PW("C:/a", "C:\\a")},
        {{"/", "x"}, PW("/x", "x"), PW("/x", "\\x")},
        {{"a", "./b/"}, PW("a/./b/", "a\\.\\b\\"), PW("a/b/", "a\\b\\")},
        {{"a//", "b//"}, PW("a/b/", "a\\b\\"), PW("a/b/", "a\\b\\")},
        {{"C:\\a", "..\\b"}, PW("C:\\a/..\\b", "C:\\a\\..\\b"), PW("C:\\a/..\\b", "C:\\b")},
        {{"C:\\a\\", "b\\"}, PW("C:\\a\\/b\\", "C:\\a\\b\\"), PW("C:\\a\\/b\\", "C:\\a\\b\\")},
        {{"C:x", "y"}, PW("C:x/y", "C:x\\y"), PW("C:x/y", "C:x\\y")},
    };
    for (const Case& c : cases)
    {
        // The trace shows each part in brackets, so an empty part stays visible in a failure
        // message.
        S trace;
        for (const char* p : c.parts)
            trace += S("[") + p + "]";
        SCOPED_TRACE(trace);
        std::vector<S> parts(c.parts.begin(), c.parts.end());
        Path joined, combined;
        // Join and Combine take brace lists, so the stored parts are spelled out by count; a table
        // row with any other number of parts fails.
        switch (parts.size())
        {
        case 0:
            joined = Path::Join({});
            combined = Path::Combine({});
            break;
        case 2:
            joined = Path::Join({parts[0], parts[1]});
            combined = Path::Combine({parts[0], parts[1]});
            break;
        case 4:
            joined = Path::Join({parts[0], parts[1], parts[2], parts[3]});
            combined = Path::Combine({parts[0], parts[1], parts[2], parts[3]});
            break;
        default:
            FAIL();
        }
        EXPECT_EQ(joined.GetFullPath(), c.joined);
        EXPECT_EQ(combined.GetFullPath(), c.combined);
    }
}

TEST(PathValue, AppendAndPrepend)
{
    // Appending matches a two-part Join: empty plus empty gives a bare separator, and an empty
    // side adds nothing else.
    const TwoCase append[] = {
        {"", "", PW("/", "\\")},
        {"", "a", "a"},
        {"/a", "../b", PW("/a/../b", "a\\..\\b")},
        {"/a/", "b/", PW("/a/b/", "a\\b\\")},
        {"a", "", "a"},
        {"C:\\a", "..\\b", PW("C:\\a/..\\b", "C:\\a\\..\\b")},
    };
    for (const TwoCase& c : append)
        EXPECT_EQ(Path(c.a).Append(c.b).GetFullPath(), c.expected) << c.a << " + " << c.b;
    // Path(a).Prepend(b) places b in front, so "b" with "/a" gives "/a/b"; the result is the
    // two-part join in the opposite order.
    const TwoCase prepend[] = {
        {"b", "/a", PW("/a/b", "a\\b")},  {"b/", "a", PW("a/b/", "a\\b\\")}, {"", "", PW("/", "\\")},
        {"/x", "/r", PW("/r/x", "r\\x")}, {"x", "C:", PW("C:/x", "C:\\x")},
    };
    for (const TwoCase& c : prepend)
        EXPECT_EQ(Path(c.a).Prepend(c.b).GetFullPath(), c.expected) << c.b << " + " << c.a;
}

TEST(PathValue, ReplaceExtension)
{
    // The new extension may be given with or without its dot, and an empty one strips the
    // extension. Only the last extension changes, and dots in folder names are ignored. A hidden
    // name is all extension, so "/a/.hidden" becomes "/a/.x". A trailing separator means the file
    // name is empty, so ".x" is written after it.
    const TwoCase cases[] = {
        {"/a/b.txt", "wav", "/a/b.wav"},    {"/a/b.txt", ".wav", "/a/b.wav"},
        {"/a/b.txt", "", "/a/b"},           {"/a/b", "wav", "/a/b.wav"},
        {"/a/b.tar.gz", "x", "/a/b.tar.x"}, {"/a/.hidden", "x", "/a/.x"},
        {"/a/b/", "x", "/a/b/.x"},          {"", "wav", ".wav"},
        {"/a.d/b", "x", "/a.d/b.x"},
    };
    for (const TwoCase& c : cases)
    {
        EXPECT_EQ(Path(c.a).ReplaceExtension(c.b).GetFullPath(), c.expected) << c.a << " / " << c.b;
        EXPECT_EQ(Path(c.a).ChangeExtension(c.b).GetFullPath(), c.expected) << c.a << " / " << c.b;
    }
}

TEST(PathValue, TrailingSeparators)
{
    // Exactly one trailing separator is removed per call: "/a//" keeps one, and "/" becomes empty.
    // A backslash counts only under the Windows rules.
    const TextCase removeCases[] = {
        {"/a/", "/a"},
        {"/a//", "/a/"},
        {"/a", "/a"},
        {"/", ""},
        {"", ""},
        {"C:\\", PW("C:\\", "C:")},
        {"a\\", PW("a\\", "a")},
    };
    for (const TextCase& c : removeCases)
        EXPECT_EQ(Path(c.input).RemoveTrailingSeparator().GetFullPath(), c.expected) << c.input;
    // A native separator is added unless the text already ends in one. Under the Windows rules a
    // trailing slash is swapped for a backslash, while a trailing backslash stays. On POSIX a
    // trailing backslash is a name character, so "/" is still appended.
    const TextCase addCases[] = {
        {"/a", PW("/a/", "/a\\")},
        {"/a/", PW("/a/", "/a\\")},
        {"/a//", PW("/a//", "/a/\\")},
        {"", PW("/", "\\")},
        {"/", PW("/", "\\")},
        {"C:\\a", PW("C:\\a/", "C:\\a\\")},
        {"C:\\a\\", PW("C:\\a\\/", "C:\\a\\")},
        {"C:\\a\\\\", PW("C:\\a\\\\/", "C:\\a\\\\")},
        {"C:", PW("C:/", "C:\\")},
    };
    for (const TextCase& c : addCases)
        EXPECT_EQ(Path(c.input).AddTrailingSeparator().GetFullPath(), c.expected) << c.input;
}

TEST(PathValue, RootAndRelative)
{
    // On POSIX "/" and "//host" are roots but not relative, "/a" is absolute without being a root,
    // and "///" counts as a root.
    struct Case
    {
        const char* path;
        bool root;
        bool relative;
    };
    // Under the Windows rules a path is absolute only with both a drive (or host) and a root
    // directory, or when it opens with a backslash.
    const Case cases[] = {
        {"/", true, PW(false, true)},
        {"//host", true, PW(false, true)},
        {"/a", false, PW(false, true)},
        {"a", false, true},
        {"", false, true},
        {"C:", PW(false, true), true},
        {"C:/", PW(false, true), PW(true, false)},
        {"./a", false, true},
        {"//", true, PW(false, true)},
        {"///", PW(true, false), PW(false, true)},
        {"C:\\", PW(false, true), PW(true, false)},
        {"C:\\a", false, PW(true, false)},
        {"C:a", false, true},
        {"\\", PW(false, true), PW(true, false)},
        {"\\x", false, PW(true, false)},
        {"\\\\", PW(false, true), PW(true, false)},
        {"\\\\host\\share", PW(false, true), PW(true, false)},
        {"\\\\host", false, PW(true, false)},
        {"\\\\host\\share\\", false, PW(true, false)},
        {"\\\\host\\share\\x", false, PW(true, false)},
        {"\\\\h\\share", false, PW(true, false)},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Path(c.path).IsRoot(), c.root) << c.path;
        EXPECT_EQ(Path(c.path).IsRelative(), c.relative) << c.path;
    }
}

TEST(PathValue, ReservedNamesAndLegality)
{
    struct Case
    {
        const char* path;
        bool reserved;
        bool legal;
        bool legalDirectory;
    };
    // Device names are matched without case, even with an extension or surrounding spaces, in any
    // component, and only as a whole name: "auxiliary", ".con", LPT0, COM10 and lpt10 are not
    // reserved. Any of ?|"<>* makes a path illegal, but a colon does not. A relative path that
    // opens with a dot component is illegal. A trailing dot is legal for a file but not for a
    // folder, and the empty path is legal.
    const Case cases[] = {
        {"/x/aux/y", true, false, false},
        {"/x/LPT1.wav", true, false, false},
        {"/x/con .txt", true, false, false},
        {"/x/ Con ", true, false, false},
        {"/x/nul", true, false, false},
        {"/x/NUL.txt", true, false, false},
        {"/x/prn/", true, false, false},
        {"/x/LPT9", true, false, false},
        {"/x/lpt10.wav", false, true, true},
        {"/x/LPT0", false, true, true},
        {"/x/COM10", false, true, true},
        {"/auxiliary", false, true, true},
        {"/x/.con", false, true, true},
        {"/x/a?b", false, false, false},
        {"/x/a|b", false, false, false},
        {"/x/a\"b", false, false, false},
        {"/x/a<b>", false, false, false},
        {"/x/a*", false, false, false},
        {"/x/a:b", false, true, true},
        {".svn", false, false, false},
        {"./x", false, false, false},
        {"../x", false, false, false},
        {"/x/.svn", false, true, true},
        {"/a/b.", false, true, false},
        {"", false, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        Path p(c.path);
        EXPECT_EQ(p.ContainsReservedName(), c.reserved);
        EXPECT_EQ(p.IsLegal(), c.legal);
        EXPECT_EQ(p.IsLegalDirectoryName(), c.legalDirectory);
    }
}

TEST(PathValue, MakeLegal)
{
    // MakeLegal replaces each character that a name may not hold with '_', drops a trailing dot
    // and trailing separators, and writes the normal form. A reserved name such as "con" is left
    // alone. Under the Windows rules "///" becomes "//", the network prefix.
    const TextCase cases[] = {
        {"", ""},
        // The Windows normal form drops a single leading separator.
        {"/dir/a:b?.", PW("/dir/a_b_", "dir\\a_b_")},
        {"/dir/a\\b|c*d\"e<f>g", PW("/dir/a_b_c_d_e_f_g", "dir\\a\\b_c_d_e_f_g")},
        {"/dir/fine.wav", PW("/dir/fine.wav", "dir\\fine.wav")},
        {"/a/", PW("/a", "a")},
        {"/dir/a?b/", PW("/dir/a_b", "dir\\a_b")},
        {"/dir/a?b//", PW("/dir/a_b", "dir\\a_b")},
        {"//", "//"},
        {"///", PW("///", "//")},
        {"name", "name"},
        {"/", "/"},
        {"/dir/con", PW("/dir/con", "dir\\con")},
        // On POSIX a backslash is part of the name and is replaced with it.
        {"C:\\dir\\a:b?.", PW("C__dir_a_b_", "C:\\dir\\a_b_")},
        {"C:\\a\\", PW("C__a_", "C:\\a")},
        {"C:\\", PW("C__", "C:\\")},
        {"\\\\host\\share", PW("__host_share", "\\\\host\\share")},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(Path(c.input).MakeLegal().GetFullPath(), c.expected) << c.input;
}

TEST(PathValue, FreeTextPredicates)
{
    // IsPathSeparator accepts a text of exactly one separator character; a doubled one or an empty
    // text is not a separator.
    EXPECT_TRUE(vo::IsPathSeparator("/"));
    EXPECT_FALSE(vo::IsPathSeparator("//"));
    EXPECT_EQ(vo::IsPathSeparator("\\"), PW(false, true));
    EXPECT_FALSE(vo::IsPathSeparator("\\\\"));
    EXPECT_FALSE(vo::IsPathSeparator(""));
    EXPECT_EQ(Path::GetNameSeparator(), PW("/", "\\"));

    // Colon, backslash and slash are rejected in a name but allowed in a path. The loop therefore
    // expects every character to fail the name check, and only those in badPathChars to fail the
    // path check.
    const char* badPathChars = "<>*?\"|";
    const char* badNameChars = ":<>*?\"\\/|";
    for (const char* c = badNameChars; *c; ++c)
    {
        S text = S("a") + S(std::string(1, *c)) + "b";
        EXPECT_TRUE(vo::FileNameHasInvalidCharacters(text)) << text;
        EXPECT_EQ(vo::FilePathHasInvalidCharacters(text),
                  std::string(badPathChars).find(*c) != std::string::npos)
            << text;
    }
    EXPECT_FALSE(vo::FileNameHasInvalidCharacters("plain name.wav"));
    EXPECT_FALSE(vo::FilePathHasInvalidCharacters("/a/b:c\\d"));
    EXPECT_FALSE(vo::FilePathHasInvalidCharacters(""));
}

namespace
{
// The test texts are ASCII: each code unit is one character.
std::string Narrow(const N& text)
{
    std::string narrow;
    for (N::value_type c : text)
        narrow += static_cast<char>(c);
    return narrow;
}

bool IsSeparatorChar(N::value_type c)
{
    // Slash always separates, and backslash does only under the Windows rules, matching the
    // platform column of PW.
    return c == '/' || (PW(false, true) && c == '\\');
}

// What must hold for any text: normalising is idempotent, and a path that names something
// inside a parent is that parent joined with the name (in normal form). A text that ends in a
// separator names the folder itself (its file name "." is not part of the text), and a root
// name such as "//host" is its own parent and file name, so neither can be rebuilt that way.
// Under the Windows rules a drive-relative text (C:a) has the bare drive as its parent, which
// a join makes the drive's root; and a text that opens with three separators or more keeps two
// of them as the network prefix when normalised, while its parent is the root directory.
// Neither can be rebuilt either.
void ExpectPathInvariants(const S& text)
{
    // The normal form is computed once and used both for the idempotence check and as the expected
    // result of joining parent and name.
    const S normal = Path(text).NormalizeFilePath().GetFullPath();
    EXPECT_EQ(Path(normal).NormalizeFilePath().GetFullPath(), normal) << "normalising [" << text << "] twice";
    Path p(text);
    const S parent = p.GetParent();
    const S name = p.GetFileName();
    // A parent that ends in a colon marks a drive-relative text such as "C:a", whose parent is
    // "C:".
    const bool driveRelative = PW(false, true) && !parent.empty() && parent.back() == ':';
    const bool manySeparators = PW(false, true) && text.size() >= 3 && IsSeparatorChar(text[0]) &&
                                IsSeparatorChar(text[1]) && IsSeparatorChar(text[2]);
    // The join check runs only for texts that have a parent, are not their own file name, do not
    // end in a separator, and are neither drive-relative nor led by three separators. For "a/b",
    // for example, it joins "a" and "b" and expects "a/b" on POSIX.
    if (!parent.empty() && name != text && !IsSeparatorChar(text.back()) && !driveRelative && !manySeparators)
    {
        EXPECT_EQ(Path::Join({parent, name}).GetFullPath(), normal) << "parent + name of [" << text << "]";
    }
}
} // namespace

TEST(PathValue, HostileTextNeverCrashes)
{
    // The texts include an empty one, 10000 separators, a 100000-character name, bytes that are
    // not valid UTF-8, embedded NULs, runs of dots and a lone colon.
    std::vector<S> texts = {S(),
                            S(10000, '/'),
                            S(100000, 'a'),
                            S("\xc3\x28\xa0\xa1/\xf0\x28\x8c\x28"),
                            Bytes("a\0b/c\0", 6),
                            S("/./../././../"),
                            S("...."),
                            S("//a//b//..//.//"),
                            S(":"),
                            S("C:"),
                            S(".")};
    // The last text starts as "." and grows to "." followed by fifty "/.." components, a ".."
    // chain far deeper than the path itself.
    for (int i = 0; i < 50; ++i)
        texts.back() += "/..";
    for (const S& t : texts)
    {
        // Every result is discarded: the loop only requires that no call crashes or throws, and
        // then checks the invariants.
        Path p(t);
        (void)p.GetFileName();
        (void)p.GetStem();
        (void)p.GetFileExtension();
        (void)p.GetParent();
        (void)p.GetTopFolderPath();
        (void)p.GetFileDirectory(true);
        (void)p.IsRoot();
        (void)p.IsRelative();
        (void)p.IsLegal();
        (void)p.IsLegalDirectoryName();
        (void)p.ContainsReservedName();
        Path(t).NormalizeFilePath();
        Path(t).Canonicalize();
        Path(t).MakeLegal();
        Path(t).ReplaceExtension("x");
        Path(t).AddTrailingSeparator().RemoveTrailingSeparator();
        // The chained Append and Prepend make a text about three times as long, which for the
        // 100000-character input exercises large joins.
        Path(t).Append(t).Prepend(t);
        (void)Path::Combine({t, t});
        ExpectPathInvariants(t);
    }
}

namespace
{
// Every text of up to maxLength characters over a small alphabet that reaches all the
// separator and dot cases of the decomposition (and, under the Windows rules, the second
// separator and the drive's colon).
#if defined(_WIN32)
const size_t k_longestText = 6;
#else
// The counts grow as powers of the alphabet size: three letters up to length 8 give 9841 texts on
// POSIX, and five letters up to length 6 give 19531 under the Windows rules.
const size_t k_longestText = 8;
#endif

std::vector<std::string> AllTexts(size_t maxLength)
{
#if defined(_WIN32)
    const char alphabet[] = {'/', 'a', '.', '\\', ':'};
#else
    const char alphabet[] = {'/', 'a', '.'};
#endif
    // The list is built breadth-first. Entries from start to end are exactly the texts one
    // character shorter than len, and each is extended by every letter.
    std::vector<std::string> texts = {""};
    for (size_t start = 0, len = 1; len <= maxLength; ++len)
    {
        // end is read before the inner loop pushes anything, so texts added in this round are
        // extended only in the next one. Indexes are used instead of references because push_back
        // may reallocate.
        size_t end = texts.size();
        for (size_t i = start; i < end; ++i)
        {
            for (char c : alphabet)
                texts.push_back(texts[i] + c);
        }
        start = end;
    }
    return texts;
}

// The parent as defined on top of Boost's decomposition.
S ReferenceParent(const std::string& narrow)
{
    const N text = S(narrow);
    boost::filesystem::path p(text);
    boost::filesystem::path parent = p.parent_path();
    // Boost gives a bare root name as the parent of a text directly under it. Here the parent is
    // the full root path instead, so "//a/b" has the parent "//a/" rather than "//a".
    if (!parent.empty() && parent == parent.root_name())
        return S(p.root_path().native());
    // A text that is only a root name, such as "//a" or "C:", has no Boost parent but is taken as
    // its own parent.
    if (parent.empty() && !text.empty() && text == p.root_name().native())
        return S(text);
    return S(parent.native());
}

// Separator collapsing by splitting into components. Under the Windows rules both separators
// split and the result uses backslashes; two leading separators stay as the network prefix,
// a single one is dropped, and a bare drive gains its root.
S ReferenceNormalize(const std::string& text)
{
#if defined(_WIN32)
    const char sep = '\\';
#else
    const char sep = '/';
#endif
    std::vector<std::string> parts;
    std::string current;
    // Appending one slash flushes the last component without a special case after the loop. Under
    // the Windows rules a backslash splits too.
    for (char c : text + "/")
    {
        if (c == '/' || c == sep)
        {
            if (!current.empty())
                parts.push_back(current);
            current.clear();
        }
        else
            current += c;
    }
    // A text with no names, such as the empty text or "///", is returned unchanged.
    if (parts.empty())
        return S(text);
    std::string result;
#if defined(_WIN32)
    // Two or more leading separators of either kind become the network prefix, and a single
    // leading one is dropped.
    if (text.size() >= 2 && IsSeparatorChar(text[0]) && IsSeparatorChar(text[1]))
        result = "\\\\";
#else
    // Exactly two leading slashes are kept as a root name, while three or more collapse to one.
    // Since parts is not empty here, the text is not empty, so reading text[0] is in range.
    if (text.size() > 2 && text[0] == '/' && text[1] == '/' && text[2] != '/')
        result = "//";
    else if (text[0] == '/')
        result = "/";
#endif
    for (size_t i = 0; i < parts.size(); ++i)
        result += (i ? std::string(1, sep) : std::string()) + parts[i];
#if defined(_WIN32)
    // A bare drive gets its root, so "C:" becomes "C:\\".
    if (parts.size() == 1 && result.size() == 2 && result[1] == ':')
        result += sep;
#endif
    return S(result);
}

// Whether the text is a root: Boost's root path is the whole text, or under the Windows rules
// a text opening with two backslashes is the prefix alone or a host (two characters or more)
// and a share.
bool ReferenceIsRoot(const std::string& text)
{
    if (text.empty())
        return false;
#if defined(_WIN32)
    // Network roots are worked out by hand. A lone "\\\\" is a root.
    if (text.size() >= 2 && text[0] == '\\' && text[1] == '\\')
    {
        if (text.size() == 2)
            return true;
        // The search for the end of the host starts at index 4, so a one-character host such as in
        // "\\\\h\\share" finds no separator there and is not a root.
        const size_t hostEnd = text.find('\\', 4);
        // A network root needs a separator after the host, a non-empty share, and no further
        // separator. "\\\\host\\share" qualifies, while "\\\\host\\share\\" does not.
        return hostEnd != std::string::npos && hostEnd + 1 < text.size() &&
               text.find('\\', hostEnd + 1) == std::string::npos;
    }
    // Any other text is a root when Boost's root path is the whole text.
    return boost::filesystem::path(S(text)).root_path().native() == N(S(text));
#else
    boost::filesystem::path b(text);
    // On POSIX the same rule applies without the network case: the root path must equal the whole
    // text.
    return b.root_path() == b;
#endif
}
} // namespace

// The two references above are checked against values worked out by hand, so that the
// exhaustive comparisons below cannot pass on a reference that shares a fault with the library.
TEST(PathValue, ReferencesAgreeWithHandWrittenValues)
{
    struct Case
    {
        const char* text;
        const char* parent;
        const char* normal;
    };
    const Case cases[] = {
        {"", "", ""},
        {"/", "", "/"},
        {"a", "", "a"},
        {"/a", "/", PW("/a", "a")},
        {"a/b", "a", PW("a/b", "a\\b")},
        {"a/b/", "a/b", PW("a/b", "a\\b")},
        {"a//b", "a", PW("a/b", "a\\b")},
        {"a/", "a", "a"},
        {"a//", "a", "a"},
        {"///a", "/", PW("/a", "\\\\a")},
        {"/a//b///", "/a//b", PW("/a/b", "a\\b")},
        {"//a", "//a", PW("//a", "\\\\a")},
        {"//a/b", "//a/", PW("//a/b", "\\\\a\\b")},
        {"//a//b", "//a/", PW("//a/b", "\\\\a\\b")},
        {"//a/b/c", "//a/b", PW("//a/b/c", "\\\\a\\b\\c")},
        {"./a", ".", PW("./a", ".\\a")},
        {"a/.", "a", PW("a/.", "a\\.")},
        {"/..", "/", PW("/..", "..")},
        {"../a/..", "../a", PW("../a/..", "..\\a\\..")},
#if defined(_WIN32)
        {"C:", "C:", "C:\\"},
        {"C:\\", "C:\\", "C:\\"},
        {"C:\\a", "C:\\", "C:\\a"},
        {"C:a", "C:", "C:a"},
        {"a\\/b", "a", "a\\b"},
        {"\\/a\\b", "\\/a\\", "\\\\a\\b"},
#endif
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        // Both the reference and the library are held to the same hand-worked values, so an
        // agreement below cannot come from a fault the two share.
        EXPECT_EQ(ReferenceParent(c.text), c.parent);
        EXPECT_EQ(ReferenceNormalize(c.text), c.normal);
        EXPECT_EQ(Path(c.text).GetParent(), c.parent);
        EXPECT_EQ(Path(c.text).NormalizeFilePath().GetFullPath(), c.normal);
    }
}

TEST(PathValue, DecompositionAgreesWithBoostOnEveryShortText)
{
    // ASSERT stops at the first mismatch, so a fault reports one text instead of thousands of
    // failures.
    for (const std::string& text : AllTexts(k_longestText))
    {
        Path p{S(text)};
        boost::filesystem::path b{N(S(text))};
        // The file name, stem and extension are compared straight with Boost, while the parent,
        // normal form and root test go through the reference functions above.
        ASSERT_EQ(p.GetFileName(), b.filename().native()) << "[" << text << "]";
        ASSERT_EQ(p.GetParent(), ReferenceParent(text)) << "[" << text << "]";
        ASSERT_EQ(p.GetStem(), b.stem().native()) << "[" << text << "]";
        ASSERT_EQ(p.GetFileExtension(), b.extension().native()) << "[" << text << "]";
        ASSERT_EQ(Path(p).NormalizeFilePath().GetFullPath(), ReferenceNormalize(text)) << "[" << text << "]";
        ASSERT_EQ(p.IsRoot(), ReferenceIsRoot(text)) << "[" << text << "]";
        ExpectPathInvariants(S(text));
    }
}

TEST(PathValue, JoinAgreesWithBoostAppendOnShortTexts)
{
    // Texts of up to four characters give 121 texts and 14641 ordered pairs on POSIX, and 781
    // texts and 609961 pairs under the Windows rules.
    std::vector<std::string> texts = AllTexts(4);
    for (const std::string& a : texts)
    {
        for (const std::string& b : texts)
        {
            Path joined = Path::Join({S(a), S(b)});
            S expected;
            // Two empty parts join to a bare separator, matching the empty Join case.
            if (a.empty() && b.empty())
                expected = PW("/", "\\");
            else
            {
                // A first part that is a bare drive gains its root before the rest is appended.
                const std::string& first = a.empty() ? b : a;
                // At least one of a and b is non-empty here, so start is not empty and
                // start.back() is in range.
                std::string start = first;
                if (start.back() == ':')
                    start += PW('/', '\\');
                boost::filesystem::path acc{N(S(start))};
                // When a is empty only b is used, because Join skips empty parts.
                if (!a.empty())
                    acc /= N(S(b));
                const N accumulated = acc.native();
                // The trailing separator is recorded before normalising, which drops it, so it can
                // be put back afterwards.
                const bool trailing = IsSeparatorChar(accumulated.back());
                expected = ReferenceNormalize(Narrow(accumulated));
                if (trailing)
                {
                    // Normalising leaves a text with no names as it is, so it may still end in a
                    // separator; removing it first avoids a doubled one. For a = "/" and b = "",
                    // the accumulated "/" normalises to "/", is emptied, and gets back a single
                    // "/".
                    if (IsSeparatorChar(expected.back()))
                        expected.pop_back();
                    expected += PW('/', '\\');
                }
            }
            ASSERT_EQ(joined.GetFullPath(), expected) << "[" << a << "] + [" << b << "]";
        }
    }
}

#if defined(_WIN32)
TEST(InternalPathValue, BackslashesOnly)
{
    // InternalPath turns every slash into a backslash but does not collapse runs, and it keeps a
    // trailing separator. The CString overload of GetFullPath overwrites whatever the string held.
    EXPECT_TRUE(vo::InternalPath().IsEmpty());
    EXPECT_EQ(vo::InternalPath(S("C:/a/b")).GetFullPath(), "C:\\a\\b");
    S moved("x/y\\z/");
    EXPECT_EQ(vo::InternalPath(std::move(moved)).GetFullPath(), "x\\y\\z\\");
    CString filled = "before";
    vo::InternalPath(S("a/b")).GetFullPath(filled);
    EXPECT_EQ(filled, "a\\b");

    // The parent here is the text before the last separator: "C:\\a" gives "C:" where Path gives
    // "C:\\", and a single leading separator leaves an empty parent.
    const TextCase parents[] = {
        {"\\a", ""}, {"C:\\a", "C:"}, {"C:\\a\\b", "C:\\a"}, {"a", ""}, {"", ""}, {"C:/a/b/", "C:\\a\\b"},
    };
    for (const TextCase& c : parents)
        EXPECT_EQ(vo::InternalPath(S(c.input)).GetParent(), c.expected) << c.input;

    struct AppendCase
    {
        const char* text;
        const char* part;
        bool separator;
        const char* expected;
    };
    // With the flag set, a backslash goes before the part unless the text already ends in one,
    // even when the text is empty. A separator that leads the part is not collapsed, so "a/" with
    // "/b" gives two backslashes. With the flag clear the part is simply concatenated, and an
    // empty part with the flag set still adds a backslash.
    const AppendCase appends[] = {
        {"", "b", true, "\\b"},       {"", "b", false, "b"},        {"a", "b", true, "a\\b"},
        {"a\\", "b", true, "a\\b"},   {"a", "b/c", false, "ab\\c"}, {"C:", "x/y", true, "C:\\x\\y"},
        {"a/", "/b", true, "a\\\\b"}, {"a", "", true, "a\\"},
    };
    for (const AppendCase& c : appends)
    {
        vo::InternalPath p{S(c.text)};
        p.Append(S(c.part), c.separator);
        EXPECT_EQ(p.GetFullPath(), c.expected) << c.text << " + " << c.part;
    }
    // Copies are independent.
    vo::InternalPath a(S("a"));
    vo::InternalPath b(a);
    b.Append(S("b"));
    EXPECT_EQ(a.GetFullPath(), "a");
    EXPECT_EQ(b.GetFullPath(), "a\\b");
}

TEST(InternalPathValue, FastToLower)
{
    // Only 'A' through 'Z' change below 128; the neighbouring '@' and '[' and the other ASCII
    // characters are returned as they are.
    EXPECT_EQ(vo::fast_towlower(L'Z'), L'z');
    EXPECT_EQ(vo::fast_towlower(L'A'), L'a');
    EXPECT_EQ(vo::fast_towlower(L'z'), L'z');
    for (wchar_t c : {L'[', L']', L'@', L'0', L'\\', L'\0', L'\x7f'})
        EXPECT_EQ(vo::fast_towlower(c), c) << int(c);
    // From 128 up the runtime decides (its "C" locale may leave them unchanged).
    for (wchar_t c : {wchar_t(0xC9), wchar_t(0x410), wchar_t(0x80), wchar_t(0xFFFF)})
        EXPECT_EQ(vo::fast_towlower(c), static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))))
            << int(c);
}
#endif
