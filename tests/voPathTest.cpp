// The path value: text operations, concatenation, legality and move semantics.

#include "voPath.h"

#include <boost/filesystem/path.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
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

void* operator new(std::size_t size)
{
    ++g_allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

using vo::Path;
using S = Path::String;

namespace
{
struct TextCase
{
    const char* input;
    const char* expected;
};

struct TwoCase
{
    const char* a;
    const char* b;
    const char* expected;
};
} // namespace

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
    for (const char* text : {"a//b/", "/x/./y/../z", " spaced ", "back\\slash", "\xff\xfe not utf8", "//"})
    {
        Path p(text);
        EXPECT_EQ(p.GetFullPath(), text);
        p.SetFullPath(S("other"));
        EXPECT_EQ(p.GetFullPath(), "other");
        p.SetFullPath(S(text));
        EXPECT_EQ(static_cast<S>(p), text);
    }
    // Embedded NUL characters are kept as text.
    S withNul("a\0b", 3);
    EXPECT_EQ(Path(withNul).GetFullPath(), withNul);
}

TEST(PathValue, EqualityAndOrderAreByCodeUnit)
{
    EXPECT_TRUE(Path("/a/B") == Path("/a/B"));
    EXPECT_FALSE(Path("/a/B") == Path("/a/b"));
    EXPECT_FALSE(Path("a/b") == Path("a\\b"));
    EXPECT_FALSE(Path("a/b/") == Path("a/b"));
    EXPECT_TRUE(Path("B") < Path("a"));
    EXPECT_TRUE(Path("ab") < Path("abc"));
    EXPECT_FALSE(Path("abc") < Path("ab"));
    // Bytes above 127 sort after ASCII.
    EXPECT_TRUE(Path("z") < Path("\xc3\xa9"));
}

TEST(PathValue, CopiesAreIndependent)
{
    Path a("/one/two");
    Path b(a);
    b.Append("three");
    EXPECT_EQ(a.GetFullPath(), "/one/two");
    EXPECT_EQ(b.GetFullPath(), "/one/two/three");
    a = b;
    b.Clear();
    EXPECT_EQ(a.GetFullPath(), "/one/two/three");
    EXPECT_TRUE(b.IsEmpty());
    const Path& alias = a;
    a = alias;
    EXPECT_EQ(a.GetFullPath(), "/one/two/three");
}

TEST(PathValue, MovingNeverAllocates)
{
    Path source("/a/rather/long/path/that/does/not/fit/in/any/small/string/buffer.wav");
    Path other("/other");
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

TEST(PathValue, MovedFromPathReadsEmptyAndCanBeReused)
{
    Path a("/x/y");
    Path b(std::move(a));
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_EQ(a.GetFileName(), "");
    EXPECT_EQ(a.GetParent(), "");
    EXPECT_FALSE(a.Exists());
    Path c(a);
    EXPECT_TRUE(c.IsEmpty());
    a.Append("z");
    EXPECT_EQ(a.GetFullPath(), "z");
    Path d(std::move(b));
    b = Path("/again");
    EXPECT_EQ(b.GetFullPath(), "/again");
    Path e(std::move(d));
    d.SetFullPath("set");
    EXPECT_EQ(d.GetFullPath(), "set");
}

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
        {"C:\\a\\b.wav", "C:\\a\\b.wav", "C:\\a\\b", ".wav", "", ""},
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
        EXPECT_EQ(p.GetFullPath(), c.path);
    }
}

TEST(PathValue, TopFolder)
{
    const TextCase cases[] = {
        {"a/b/c", "a"}, {"a//b", "a"}, {"a", "a"}, {"/a/b", ""}, {"//host/share", ""}, {"", ""}, {"a/", "a"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(Path(c.input).GetTopFolderPath(), c.expected) << c.input;
}

TEST(PathValue, NormalizeCollapsesSeparatorsOnly)
{
    const TextCase cases[] = {
        {"//a///b/", "//a/b"},
        {"/x//y/", "/x/y"},
        {"a/./b/../c", "a/./b/../c"},
        {"///", "///"},
        {"/", "/"},
        {"", ""},
        {"a", "a"},
        {"///a", "/a"},
        {"a//", "a"},
        {"//a", "//a"},
        {"a\\\\b", "a\\\\b"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(Path(c.input).NormalizeFilePath().GetFullPath(), c.expected) << c.input;
}

TEST(PathValue, CanonicalizeIsLexical)
{
    const TextCase cases[] = {
        {"/", "/"},       {"", ""},          {"a/./b/../c/", "a/c"}, {"/a/b/..", "/a"},
        {"a/b/.", "a/b"}, {".", "."},        {"..", ".."},           {"../..", "../.."},
        {"a/..", "."},    {"/a//b", "/a/b"}, {"name.", "name"},      {"/x/name.", "/x/name"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(Path(c.input).Canonicalize().GetFullPath(), c.expected) << c.input;
}

TEST(PathValue, JoinAndCombine)
{
    struct Case
    {
        std::vector<const char*> parts;
        const char* joined;
        const char* combined;
    };
    const Case cases[] = {
        {{}, "/", "/"},
        {{"", ""}, "/", "/"},
        {{"a", "b"}, "a/b", "a/b"},
        {{"/a/", "b/"}, "/a/b/", "/a/b/"},
        {{"/a", "../b"}, "/a/../b", "/b"},
        {{"/a//", "/b"}, "/a/b", "/a/b"},
        {{"", "a", "", "b"}, "a/b", "a/b"},
        {{"C:", "a"}, "C:/a", "C:/a"},
        {{"/", "x"}, "/x", "/x"},
        {{"a", "./b/"}, "a/./b/", "a/b/"},
        {{"a//", "b//"}, "a/b/", "a/b/"},
    };
    for (const Case& c : cases)
    {
        S trace;
        for (const char* p : c.parts)
            trace += S("[") + p + "]";
        SCOPED_TRACE(trace);
        std::vector<S> parts(c.parts.begin(), c.parts.end());
        Path joined, combined;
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
    const TwoCase append[] = {
        {"", "", "/"}, {"", "a", "a"}, {"/a", "../b", "/a/../b"}, {"/a/", "b/", "/a/b/"}, {"a", "", "a"},
    };
    for (const TwoCase& c : append)
        EXPECT_EQ(Path(c.a).Append(c.b).GetFullPath(), c.expected) << c.a << " + " << c.b;
    const TwoCase prepend[] = {
        {"b", "/a", "/a/b"},
        {"b/", "a", "a/b/"},
        {"", "", "/"},
        {"/x", "/r", "/r/x"},
    };
    for (const TwoCase& c : prepend)
        EXPECT_EQ(Path(c.a).Prepend(c.b).GetFullPath(), c.expected) << c.b << " + " << c.a;
}

TEST(PathValue, ReplaceExtension)
{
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
    const TextCase removeCases[] = {{"/a/", "/a"}, {"/a//", "/a/"}, {"/a", "/a"}, {"/", ""}, {"", ""}};
    for (const TextCase& c : removeCases)
        EXPECT_EQ(Path(c.input).RemoveTrailingSeparator().GetFullPath(), c.expected) << c.input;
    const TextCase addCases[] = {{"/a", "/a/"}, {"/a/", "/a/"}, {"/a//", "/a//"}, {"", "/"}, {"/", "/"}};
    for (const TextCase& c : addCases)
        EXPECT_EQ(Path(c.input).AddTrailingSeparator().GetFullPath(), c.expected) << c.input;
}

TEST(PathValue, RootAndRelative)
{
    struct Case
    {
        const char* path;
        bool root;
        bool relative;
    };
    const Case cases[] = {
        {"/", true, false},  {"//host", true, false}, {"/a", false, false}, {"a", false, true},
        {"", false, true},   {"C:", false, true},     {"C:/", false, true}, {"./a", false, true},
        {"//", true, false}, {"///", true, false},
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
    const TextCase cases[] = {
        {"", ""},
        {"/dir/a:b?.", "/dir/a_b_"},
        {"/dir/a\\b|c*d\"e<f>g", "/dir/a_b_c_d_e_f_g"},
        {"/dir/fine.wav", "/dir/fine.wav"},
        {"/a/", "/a"},
        {"/dir/a?b/", "/dir/a_b"},
        {"/dir/a?b//", "/dir/a_b"},
        {"//", "//"},
        {"///", "///"},
        {"name", "name"},
        {"/", "/"},
        {"/dir/con", "/dir/con"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(Path(c.input).MakeLegal().GetFullPath(), c.expected) << c.input;
}

TEST(PathValue, FreeTextPredicates)
{
    EXPECT_TRUE(vo::IsPathSeparator("/"));
    EXPECT_FALSE(vo::IsPathSeparator("//"));
    EXPECT_FALSE(vo::IsPathSeparator("\\"));
    EXPECT_FALSE(vo::IsPathSeparator(""));
    EXPECT_EQ(Path::GetNameSeparator(), "/");

    const char* badPathChars = "<>*?\"|";
    const char* badNameChars = ":<>*?\"\\/|";
    for (const char* c = badNameChars; *c; ++c)
    {
        S text = S("a") + *c + "b";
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
// What must hold for any text: normalising is idempotent, and a path that names something
// inside a parent is that parent joined with the name (in normal form). A text that ends in a
// separator names the folder itself (its file name "." is not part of the text), and a root
// name such as "//host" is its own parent and file name, so neither can be rebuilt that way.
void ExpectPathInvariants(const S& text)
{
    const S normal = Path(text).NormalizeFilePath().GetFullPath();
    EXPECT_EQ(Path(normal).NormalizeFilePath().GetFullPath(), normal) << "normalising [" << text << "] twice";
    Path p(text);
    const S parent = p.GetParent();
    const S name = p.GetFileName();
    if (!parent.empty() && name != text && text.back() != '/')
    {
        EXPECT_EQ(Path::Join({parent, name}).GetFullPath(), normal) << "parent + name of [" << text << "]";
    }
}
} // namespace

TEST(PathValue, HostileTextNeverCrashes)
{
    std::vector<S> texts = {S(),
                            S(10000, '/'),
                            S(100000, 'a'),
                            S("\xc3\x28\xa0\xa1/\xf0\x28\x8c\x28"),
                            S("a\0b/c\0", 6),
                            S("/./../././../"),
                            S("...."),
                            S("//a//b//..//.//"),
                            S(":"),
                            S("C:"),
                            S(".")};
    for (int i = 0; i < 50; ++i)
        texts.back() += "/..";
    for (const S& t : texts)
    {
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
        Path(t).Append(t).Prepend(t);
        (void)Path::Combine({t, t});
        ExpectPathInvariants(t);
    }
}

namespace
{
// Every text of up to maxLength characters over a small alphabet that reaches all the
// separator and dot cases of the decomposition.
std::vector<std::string> AllTexts(size_t maxLength)
{
    const char alphabet[] = {'/', 'a', '.'};
    std::vector<std::string> texts = {""};
    for (size_t start = 0, len = 1; len <= maxLength; ++len)
    {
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
std::string ReferenceParent(const std::string& text)
{
    boost::filesystem::path p(text);
    boost::filesystem::path parent = p.parent_path();
    if (!parent.empty() && parent == parent.root_name())
        return p.root_path().native();
    if (parent.empty() && !text.empty() && text == p.root_name().native())
        return text;
    return parent.native();
}

// Separator collapsing by splitting into components.
std::string ReferenceNormalize(const std::string& text)
{
    std::vector<std::string> parts;
    std::string current;
    for (char c : text + "/")
    {
        if (c == '/')
        {
            if (!current.empty())
                parts.push_back(current);
            current.clear();
        }
        else
            current += c;
    }
    if (parts.empty())
        return text;
    std::string result;
    if (text.size() > 2 && text[0] == '/' && text[1] == '/' && text[2] != '/')
        result = "//";
    else if (text[0] == '/')
        result = "/";
    for (size_t i = 0; i < parts.size(); ++i)
        result += (i ? "/" : "") + parts[i];
    return result;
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
        {"/a", "/", "/a"},
        {"a/b", "a", "a/b"},
        {"a/b/", "a/b", "a/b"},
        {"a//b", "a", "a/b"},
        {"a/", "a", "a"},
        {"a//", "a", "a"},
        {"///a", "/", "/a"},
        {"/a//b///", "/a//b", "/a/b"},
        {"//a", "//a", "//a"},
        {"//a/b", "//a/", "//a/b"},
        {"//a//b", "//a/", "//a/b"},
        {"//a/b/c", "//a/b", "//a/b/c"},
        {"./a", ".", "./a"},
        {"a/.", "a", "a/."},
        {"/..", "/", "/.."},
        {"../a/..", "../a", "../a/.."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ReferenceParent(c.text), c.parent);
        EXPECT_EQ(ReferenceNormalize(c.text), c.normal);
        EXPECT_EQ(Path(c.text).GetParent(), c.parent);
        EXPECT_EQ(Path(c.text).NormalizeFilePath().GetFullPath(), c.normal);
    }
}

TEST(PathValue, DecompositionAgreesWithBoostOnEveryShortText)
{
    for (const std::string& text : AllTexts(8))
    {
        Path p{S(text)};
        boost::filesystem::path b(text);
        ASSERT_EQ(p.GetFileName(), b.filename().native()) << "[" << text << "]";
        ASSERT_EQ(p.GetParent(), ReferenceParent(text)) << "[" << text << "]";
        ASSERT_EQ(p.GetStem(), b.stem().native()) << "[" << text << "]";
        ASSERT_EQ(p.GetFileExtension(), b.extension().native()) << "[" << text << "]";
        ASSERT_EQ(Path(p).NormalizeFilePath().GetFullPath(), ReferenceNormalize(text)) << "[" << text << "]";
        ASSERT_EQ(p.IsRoot(), !text.empty() && b.root_path() == b) << "[" << text << "]";
        ExpectPathInvariants(S(text));
    }
}

TEST(PathValue, JoinAgreesWithBoostAppendOnShortTexts)
{
    std::vector<std::string> texts = AllTexts(4);
    for (const std::string& a : texts)
    {
        for (const std::string& b : texts)
        {
            Path joined = Path::Join({S(a), S(b)});
            std::string expected;
            if (a.empty() && b.empty())
                expected = "/";
            else
            {
                boost::filesystem::path acc(a);
                acc /= b;
                bool trailing = acc.native().back() == '/';
                expected = ReferenceNormalize(acc.native());
                if (trailing && expected.back() != '/')
                    expected += '/';
            }
            ASSERT_EQ(joined.GetFullPath(), expected) << "[" << a << "] + [" << b << "]";
        }
    }
}
