// UTF-8 text streams read and written as wide text.

#include "TempTree.h"
#include "voFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <climits>
#include <clocale>
#include <cwchar>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <unistd.h>
#endif

using vo::FileInputStream;
using vo::FileOutputStream;
using vo::Path;
using W = CStdStr<wchar_t>;

namespace
{
// Each test gets its own temporary tree; m_dir is declared after m_tree, so it is initialised from
// an already-built tree.
class StreamTest : public ::testing::Test
{
protected:
    std::string P(const char* name) const { return m_dir + "/" + name; }
    // Each byte becomes one wide character, which gives the right text only for ASCII paths.
    static std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

    // Binary mode with truncation writes the bytes exactly, with no line-ending translation and
    // nothing left from earlier content.
    static void WriteRaw(const std::string& path, const std::string& content)
    {
        boost::filesystem::ofstream out(TempTree::FsPath(path), std::ios::binary | std::ios::trunc);
        out << content;
    }
    static std::string ReadRaw(const std::string& path) { return TempTree::Read(path); }
    // The bytes of written lines: the streams write text, so on Windows each line feed is written
    // as carriage return and line feed.
    static std::string Lines(const std::string& text)
    {
#if defined(_WIN32)
        // For example, "a\nb" becomes "a\r\nb".
        std::string crlf;
        for (char c : text)
            crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return crlf;
#else
        return text;
#endif
    }
    // Reads until ReadString fails, passing removeBom to every call; the same line object is
    // reused and copied into the result each time.
    static std::vector<W> ReadAll(FileInputStream& in, bool removeBom)
    {
        std::vector<W> lines;
        W line;
        while (in.ReadString(line, removeBom))
            lines.push_back(line);
        return lines;
    }

    TempTree m_tree;
    const std::string m_dir = m_tree.Root();
};
} // namespace

TEST_F(StreamTest, ReadsUtf8Lines)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        bool removeBom;
        std::vector<W> lines;
    };
    // A final line without a line feed still yields a line, CR LF loses its CR, a lone CR stays
    // inside the line, a BOM is kept as U+FEFF unless removed, and an embedded NUL keeps the line
    // at length 3.
    const Case cases[] = {
        {"plain", "one\ntwo\n", false, {L"one", L"two"}},
        {"no final line feed", "one\ntwo", false, {L"one", L"two"}},
        {"empty lines", "\n\nx\n", false, {L"", L"", L"x"}},
        {"carriage returns", "one\r\ntwo\r\n", false, {L"one", L"two"}},
        {"lone carriage return kept", "a\rb\n", false, {L"a\rb"}},
        {"multibyte",
         "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5\n",
         false,
         {L"\u00e9t\u00e9 \u20ac \U0001F3B5"}},
        {"bom kept", "\xef\xbb\xbfhead\nbody\n", false, {L"\xFEFFhead", L"body"}},
        {"bom removed", "\xef\xbb\xbfhead\nbody\n", true, {L"head", L"body"}},
        {"bom alone", "\xef\xbb\xbf", true, {L""}},
        {"empty file", "", true, {}},
        {"embedded nul", std::string("a\0b\n", 4), false, {W(std::wstring(L"a\0b", 3))}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Every case rewrites the same file, and the truncation in WriteRaw removes the previous
        // case's bytes.
        WriteRaw(P("in.txt"), c.bytes);
        FileInputStream in;
        ASSERT_TRUE(in.Open(Path(P("in.txt"))));
        EXPECT_TRUE(in.IsOpen());
        EXPECT_EQ(ReadAll(in, c.removeBom), c.lines);
    }
}

TEST_F(StreamTest, InvalidUtf8FailsTheReadWithoutCrashing)
{
    for (const std::string& bytes :
         {std::string("ok\n\xff\xfe bad\n"), std::string("\xc3\x28\n"), std::string("\xed\xa0\x80\n"),
          std::string("\xf4\x90\x80\x80\n"), std::string("truncated \xe2\x82")})
    {
        WriteRaw(P("bad.txt"), bytes);
        FileInputStream in;
        ASSERT_TRUE(in.Open(Path(P("bad.txt"))));
        W line;
        int good = 0;
        // The cap of 10 ends the loop even if a bad read kept returning true.
        while (in.ReadString(line, true) && good < 10)
            ++good;
        // One good line is allowed, for the "ok" line that comes before the bad bytes in the first
        // input.
        EXPECT_LE(good, 1);
    }
}

TEST_F(StreamTest, OpenFailures)
{
    FileInputStream in;
    EXPECT_FALSE(in.Open(Path(P("missing"))));
    EXPECT_FALSE(in.IsOpen());
    // A failed open leaves the stream's fail state set.
    EXPECT_TRUE(in.fail());
    // A null pointer, an empty name, a name with an embedded NUL and a lone surrogate are all
    // refused.
    EXPECT_FALSE(in.Open(static_cast<const wchar_t*>(nullptr)));
    EXPECT_FALSE(in.Open(std::wstring()));
    EXPECT_FALSE(in.Open(std::wstring(L"a\0b", 3)));
    EXPECT_FALSE(in.Open(std::wstring(1, static_cast<wchar_t>(0xD800))));
    W line;
    // Reading from a stream that never opened fails, and IsEmpty reports true for it.
    EXPECT_FALSE(in.ReadString(line));
    EXPECT_TRUE(in.IsEmpty());
    FileOutputStream out;
    EXPECT_FALSE(out.Open(Path(P("no/such/dir/x.txt"))));
    // A write to an output stream that failed to open also fails.
    EXPECT_FALSE(out.WriteLine(L"x"));
    // A failed open is followed by a good one on the same object.
    WriteRaw(P("there.txt"), "x\n");
    // After the failures, the same object opens a good file and reads from it.
    EXPECT_TRUE(in.Open(Wide(P("there.txt"))));
    EXPECT_TRUE(in.ReadString(line));
    EXPECT_EQ(line, L"x");
}

TEST_F(StreamTest, WritesUtf8WithoutBom)
{
    {
        FileOutputStream out;
        ASSERT_TRUE(out.Open(Wide(P("out.txt")).c_str()));
        EXPECT_TRUE(out.WriteString(L"\u00e9t\u00e9 "));
        EXPECT_TRUE(out.WriteLine(L"\U0001F3B5"));
        // A null line writes only a line feed, while a null string is refused and sets the fail
        // state, which clear() resets.
        EXPECT_TRUE(out.WriteLine(nullptr));
        EXPECT_FALSE(out.WriteString(nullptr));
        out.clear();
        EXPECT_TRUE(out.WriteLine(L"\xFEFF"));
        out.Close();
        EXPECT_FALSE(out.fail());
        EXPECT_FALSE(out.IsOpen());
    }
    // The expected bytes are the text, the line feed from WriteLine, the line feed from the null
    // WriteLine, and then U+FEFF written as ordinary content; no BOM is put at the start.
    EXPECT_EQ(ReadRaw(P("out.txt")), Lines("\xc3\xa9t\xc3\xa9 \xf0\x9f\x8e\xb5\n\n\xef\xbb\xbf\n"));
    // Opening for output empties the file.
    WriteRaw(P("old.txt"), "old content that is long\n");
    {
        FileOutputStream out;
        ASSERT_TRUE(out.Open(Path(P("old.txt"))));
        EXPECT_TRUE(out.WriteLine(L"new"));
    }
    // The old, longer content is gone: only the new line remains.
    EXPECT_EQ(ReadRaw(P("old.txt")), Lines("new\n"));
    // A value that is no character makes the write fail.
    FileOutputStream out;
    ASSERT_TRUE(out.Open(Path(P("bad.txt"))));
#if WCHAR_MAX > 0xFFFF
    wchar_t bad[] = {L'a', static_cast<wchar_t>(0x110000), 0};
#else
    // Wide characters of 16 bits hold no value above U+FFFF; a high surrogate that no low one
    // follows is no character.
    wchar_t bad[] = {L'a', static_cast<wchar_t>(0xD800), 0};
#endif
    wchar_t surrogate[] = {L'a', static_cast<wchar_t>(0xDC00), 0};
    wchar_t highThenLetter[] = {static_cast<wchar_t>(0xD800), L'a', 0};
    // Each refused write is followed by clear() so that the next result reflects only that call.
    EXPECT_FALSE(out.WriteLine(bad));
    out.clear();
    EXPECT_FALSE(out.WriteString(surrogate));
    out.clear();
    EXPECT_FALSE(out.WriteString(highThenLetter));
    out.clear();
    EXPECT_TRUE(out.WriteLine(L"fine"));
    out.Close();
    EXPECT_FALSE(out.fail());
    // None of the refused writes left bytes in the file, not even the 'a' that came before each
    // bad value.
    EXPECT_EQ(ReadRaw(P("bad.txt")), Lines("fine\n"));

    // A name with a character above U+FFFF (a surrogate pair where wide characters have 16 bits).
    {
        FileOutputStream named;
        // The file name holds a character above U+FFFF.
        ASSERT_TRUE(named.Open(Wide(m_dir + "/") + L"\U0001F3B5.txt"));
        EXPECT_TRUE(named.WriteLine(L"x"));
    }
    // Read back by the library: the Boost file streams of this toolchain open a file by its name
    // in the system's 8-bit code page, which has no such character.
    const Path named((m_dir + "/\xf0\x9f\x8e\xb5.txt").c_str());
    // One line feed gives 2 bytes on POSIX and 3 on Windows.
    EXPECT_EQ(named.GetFileSize(), Lines("x\n").size());
    FileInputStream back;
    ASSERT_TRUE(back.Open(named));
    W line;
    EXPECT_TRUE(back.ReadString(line));
    EXPECT_EQ(line, L"x");
}

TEST_F(StreamTest, RoundTripThroughBothStreams)
{
    // Includes an empty line, a tab, CJK text and a character above U+FFFF.
    const std::vector<W> lines = {L"first", L"", L"\u65e5\u672c\u8a9e", L"tab\there", L"\U00010348 last"};
    {
        FileOutputStream out;
        ASSERT_TRUE(out.Open(Path(P("round.txt"))));
        for (const W& l : lines)
            EXPECT_TRUE(out.WriteLine(l.c_str()));
    }
    FileInputStream in;
    ASSERT_TRUE(in.Open(Path(P("round.txt"))));
    EXPECT_EQ(ReadAll(in, false), lines);
}

TEST_F(StreamTest, SeekTellAndIsEmpty)
{
    // The file is 6 bytes: "ab\n" is 3, and the é plus its line feed are another 3.
    WriteRaw(P("seek.txt"), "ab\n\xc3\xa9\n");
    FileInputStream in;
    ASSERT_TRUE(in.Open(Path(P("seek.txt"))));
    EXPECT_FALSE(in.IsEmpty());
    EXPECT_EQ(in.Tell(), 0);
    W line;
    EXPECT_TRUE(in.ReadString(line));
    // Tell counts bytes, not characters: after "ab\n" it is 3.
    EXPECT_EQ(in.Tell(), 3);
    EXPECT_FALSE(in.IsEmpty());
    // A seek from the current position with no offset keeps the position at 3 and must succeed.
    EXPECT_TRUE(in.Seek(vo::FilePointerCurrent));
    EXPECT_EQ(in.Tell(), 3);
    EXPECT_TRUE(in.ReadString(line));
    EXPECT_EQ(line, L"\u00e9");
    EXPECT_FALSE(in.ReadString(line));
    // Seeking clears the end-of-file state.
    EXPECT_TRUE(in.Seek(vo::FilePointerBegin));
    EXPECT_EQ(in.Tell(), 0);
    EXPECT_TRUE(in.ReadString(line));
    EXPECT_EQ(line, L"ab");
    EXPECT_TRUE(in.Seek(vo::FilePointerEnd));
    // The end is at 6, so the next read finds nothing.
    EXPECT_EQ(in.Tell(), 6);
    EXPECT_FALSE(in.ReadString(line));

    WriteRaw(P("badstart.txt"), "\xff\xfe text\n");
    FileInputStream badStart;
    ASSERT_TRUE(badStart.Open(Path(P("badstart.txt"))));
    // The file holds bytes that cannot be decoded, but the test expects it not to count as empty.
    EXPECT_FALSE(badStart.IsEmpty());

    WriteRaw(P("empty.txt"), "");
    FileInputStream empty;
    ASSERT_TRUE(empty.Open(Path(P("empty.txt"))));
    EXPECT_TRUE(empty.IsEmpty());
}

TEST_F(StreamTest, StreamsMove)
{
    WriteRaw(P("move.txt"), "1\n2\n");
    FileInputStream a;
    ASSERT_TRUE(a.Open(Path(P("move.txt"))));
    W line;
    EXPECT_TRUE(a.ReadString(line));
    FileInputStream b(std::move(a));
    EXPECT_TRUE(b.IsOpen());
    // The moved-to stream carries on from the position a had reached, so it reads the second line.
    EXPECT_TRUE(b.ReadString(line));
    EXPECT_EQ(line, L"2");
    FileInputStream c;
    c = std::move(b);
    EXPECT_TRUE(c.IsOpen());
    // After the move assignment, c is open but at the end of the file.
    EXPECT_FALSE(c.ReadString(line));

    FileOutputStream o1;
    ASSERT_TRUE(o1.Open(Path(P("moved-out.txt"))));
    FileOutputStream o2(std::move(o1));
    EXPECT_TRUE(o2.WriteLine(L"\u00fc"));
    o2.Close();
    // ü is written as the two bytes C3 BC.
    EXPECT_EQ(ReadRaw(P("moved-out.txt")), Lines("\xc3\xbc\n"));
}

namespace
{
#if defined(_WIN32)
// On Windows the system's own UTF-8 conversion is the peer (the C library there has no UTF-8
// locale); invalid input is an error, not a replacement character.
bool LibcEncode(const std::wstring& text, std::string& bytes)
{
    bytes.clear();
    // Returns early for empty text because a size query of zero would count as a failure.
    if (text.empty())
        return true;
    // The first call only measures the result; the second converts into a buffer of that size, and
    // success needs the full count.
    const int n = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(),
                                        static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return false;
    bytes.resize(static_cast<size_t>(n));
    return ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                 &bytes[0], n, nullptr, nullptr) == n;
}

bool LibcDecode(const std::string& bytes, std::wstring& text)
{
    text.clear();
    if (bytes.empty())
        return true;
    // Same two-pass scheme as LibcEncode; MB_ERR_INVALID_CHARS makes bad input fail instead of
    // being replaced.
    const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(),
                                        static_cast<int>(bytes.size()), nullptr, 0);
    if (n <= 0)
        return false;
    text.resize(static_cast<size_t>(n));
    return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                                 &text[0], n) == n;
}

// The system's conversion needs no locale.
class Utf8Locale
{
public:
    bool ok() const { return true; }
};

// Appends one character: as a surrogate pair above U+FFFF, where wide characters have 16 bits.
void AppendCharacter(std::wstring& text, uint32_t c)
{
    // For example, 0x1F3B5 gives 0xF3B5 after subtracting 0x10000, so the high unit is
    // 0xD800+0x3C=0xD83C and the low unit is 0xDC00+0x3B5=0xDFB5.
    if (c > 0xFFFF)
    {
        text += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
        text += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
    else
        text += static_cast<wchar_t>(c);
}
#else
void AppendCharacter(std::wstring& text, uint32_t c)
{
    // Each code point becomes one wide character.
    text += static_cast<wchar_t>(c);
}

// The C library's own UTF-8 conversion, under the C.UTF-8 locale, is the peer.
bool LibcEncode(const std::wstring& text, std::string& bytes)
{
    std::mbstate_t state{};
    bytes.clear();
    // MB_LEN_MAX bytes hold the encoding of any one character.
    char buf[MB_LEN_MAX];
    for (wchar_t wc : text)
    {
        // The state is carried across calls; a result of -1 means the character has no encoding in
        // the current locale.
        size_t n = std::wcrtomb(buf, wc, &state);
        if (n == static_cast<size_t>(-1))
            return false;
        bytes.append(buf, n);
    }
    return true;
}

bool LibcDecode(const std::string& bytes, std::wstring& text)
{
    std::mbstate_t state{};
    text.clear();
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    while (p < end)
    {
        wchar_t wc;
        // -1 means an invalid sequence and -2 an incomplete one at the end; both fail the decode.
        size_t n = std::mbrtowc(&wc, p, static_cast<size_t>(end - p), &state);
        if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2))
            return false;
        text += wc;
        // A result of 0 means a NUL was decoded from one byte, so the pointer moves by 1; without
        // this step the loop would never advance.
        p += n == 0 ? 1 : n;
    }
    return true;
}

class Utf8Locale
{
public:
    Utf8Locale()
    {
        // The locale name is copied into a string because the next setlocale call may overwrite
        // the buffer it points to; a null result falls back to "C".
        const char* old = std::setlocale(LC_CTYPE, nullptr);
        m_old = old ? old : "C";
        m_ok = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
    }
    // Restores the saved LC_CTYPE, so later tests keep their locale.
    ~Utf8Locale() { std::setlocale(LC_CTYPE, m_old.c_str()); }
    bool ok() const { return m_ok; }

private:
    std::string m_old;
    bool m_ok;
};
#endif
} // namespace

TEST_F(StreamTest, AgreesWithTheCLibraryBothWays)
{
    Utf8Locale locale;
    // Skips the test when the system has no C.UTF-8 locale.
    if (!locale.ok())
        GTEST_SKIP() << "no C.UTF-8 locale";
    std::vector<std::wstring> texts = {L"plain ascii", L"\u00e9\u00e8\u00ea", L"\u20ac\u4e2d\uffee\ufffd",
                                       L"\U0001F3B5\U00010000\U0010FFFF", L"\u007f\u0080\u07ff\u0800\uffff"};
    std::wstring every;
    // Takes every 7th code point from 1 up to 0x10FFF, skipping surrogates, CR and LF, which would
    // split or change the line when it is read back.
    for (uint32_t c = 1; c < 0x11000; c += 7)
    {
        if ((c < 0xD800 || c > 0xDFFF) && c != L'\n' && c != L'\r')
            AppendCharacter(every, c);
    }
    texts.push_back(every);
    for (const std::wstring& text : texts)
    {
        // Ours writes, the C library reads.
        {
            FileOutputStream out;
            ASSERT_TRUE(out.Open(Path(P("peer.txt"))));
            // WriteString adds no line feed, so the file holds exactly the encoding of the text.
            EXPECT_TRUE(out.WriteString(text.c_str()));
        }
        std::wstring decoded;
        ASSERT_TRUE(LibcDecode(ReadRaw(P("peer.txt")), decoded));
        EXPECT_TRUE(decoded == text);
        // The C library writes, ours reads.
        std::string bytes;
        ASSERT_TRUE(LibcEncode(text, bytes));
        // A line feed is added so that ReadString returns the whole text as one line.
        WriteRaw(P("peer2.txt"), bytes + "\n");
        FileInputStream in;
        ASSERT_TRUE(in.Open(Path(P("peer2.txt"))));
        W line;
        ASSERT_TRUE(in.ReadString(line));
        EXPECT_TRUE(line == text);
    }
}
