// The crash handler on Windows, seen from outside: a helper program (helpers/CrashChild.cpp)
// installs the unhandled-exception filter and crashes, and these tests look at how the child
// ended and what it left behind (CrashDumpTestUtil.h runs it).

#include "CrashDumpTestUtil.h"
#include "TempTree.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

namespace
{
using namespace crashtest;

constexpr uint32_t kIntegerDivideByZero = 0xC0000094;
constexpr uint32_t kStackOverflow = 0xC00000FD;
// The code of the exception that the child hands to the filter by hand.
constexpr uint32_t kMadeUpException = 0xE0000001;

// What a test needs of a minidump, read with every offset and count checked against the file.
struct Minidump
{
    bool valid = false;
    bool hasException = false;
    uint32_t exceptionThread = 0;
    uint32_t exceptionCode = 0;
    uint64_t exceptionAddress = 0;
    std::vector<uint64_t> exceptionInformation;
    std::vector<uint32_t> threads;
    struct Module
    {
        uint64_t base;
        uint32_t size;
        std::string name;
    };
    std::vector<Module> modules;
};

template <typename T>
bool ReadAt(const std::string& bytes, uint64_t offset, T& value)
{
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T))
        return false;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return true;
}

Minidump ParseMinidump(const std::string& bytes)
{
    Minidump dump;
    uint32_t signature = 0, version = 0, streams = 0, directory = 0;
    if (!ReadAt(bytes, 0, signature) || !ReadAt(bytes, 4, version) || !ReadAt(bytes, 8, streams) ||
        !ReadAt(bytes, 12, directory))
        return dump;
    if (signature != 0x504D444D || (version & 0xFFFF) != 0xA793 || streams > (bytes.size() / 12))
        return dump;
    dump.valid = true;
    for (uint32_t i = 0; i < streams; ++i)
    {
        uint32_t type = 0, size = 0, rva = 0;
        const uint64_t entry = uint64_t(directory) + uint64_t(i) * 12;
        if (!ReadAt(bytes, entry, type) || !ReadAt(bytes, entry + 4, size) ||
            !ReadAt(bytes, entry + 8, rva) || rva > bytes.size() || bytes.size() - rva < size)
        {
            dump.valid = false;
            return dump;
        }
        if (type == 6) // the exception stream
        {
            uint32_t parameters = 0;
            if (size < 168 || !ReadAt(bytes, rva, dump.exceptionThread) ||
                !ReadAt(bytes, rva + 8, dump.exceptionCode) ||
                !ReadAt(bytes, rva + 24, dump.exceptionAddress) || !ReadAt(bytes, rva + 32, parameters))
                continue;
            dump.hasException = true;
            for (uint32_t k = 0; k < std::min<uint32_t>(parameters, 15); ++k)
            {
                uint64_t value = 0;
                ReadAt(bytes, rva + 40 + 8 * k, value);
                dump.exceptionInformation.push_back(value);
            }
        }
        else if (type == 3) // the thread list: 48 bytes per thread, its id first
        {
            uint32_t count = 0;
            if (!ReadAt(bytes, rva, count) || count > (size - 4) / 48)
                continue;
            for (uint32_t k = 0; k < count; ++k)
            {
                uint32_t id = 0;
                ReadAt(bytes, rva + 4 + uint64_t(k) * 48, id);
                dump.threads.push_back(id);
            }
        }
        else if (type == 4) // the module list: 108 bytes per module
        {
            uint32_t count = 0;
            if (!ReadAt(bytes, rva, count) || count > (size - 4) / 108)
                continue;
            for (uint32_t k = 0; k < count; ++k)
            {
                const uint64_t at = rva + 4 + uint64_t(k) * 108;
                Minidump::Module module{0, 0, ""};
                uint32_t nameRva = 0, nameBytes = 0;
                ReadAt(bytes, at, module.base);
                ReadAt(bytes, at + 8, module.size);
                if (ReadAt(bytes, at + 20, nameRva) && ReadAt(bytes, nameRva, nameBytes) &&
                    nameBytes <= bytes.size() - nameRva - 4)
                {
                    std::wstring name(nameBytes / 2, L'\0');
                    std::memcpy(&name[0], bytes.data() + nameRva + 4, name.size() * 2);
                    module.name = Utf8(name);
                }
                dump.modules.push_back(module);
            }
        }
    }
    return dump;
}

const Minidump::Module* FindModule(const Minidump& dump, const std::string& fileName)
{
    for (const Minidump::Module& module : dump.modules)
    {
        const std::string& name = module.name;
        if (name.size() >= fileName.size() &&
            _stricmp(name.c_str() + name.size() - fileName.size(), fileName.c_str()) == 0)
            return &module;
    }
    return nullptr;
}

// The handle list is UTF-16 in host byte order without a byte-order mark.
std::vector<std::string> HandleLines(const std::string& path)
{
    const std::string bytes = TempTree::Read(path);
    EXPECT_EQ(bytes.size() % 2, 0u);
    std::wstring units(bytes.size() / 2, L'\0');
    if (!units.empty())
        std::memcpy(&units[0], bytes.data(), units.size() * 2);
    EXPECT_TRUE(units.empty() || units[0] != 0xFEFF) << "no byte-order mark";
    EXPECT_TRUE(units.empty() || units.back() == L'\n');
    std::vector<std::string> lines;
    const std::string text = Utf8(units);
    for (size_t at = 0; at < text.size();)
    {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

struct CrashCase
{
    const char* how;
    uint32_t exceptionCode;
};

class CrashDumpKinds : public ::testing::TestWithParam<CrashCase>
{
};

// Each kind of crash: the child ends with the exception's code, the minidump and the handle
// list are written under the session's name, the dump records the exception on a thread it
// lists and the helper among its modules, and the log function receives the crash text once.
TEST_P(CrashDumpKinds, WritesTheReportAndLogsOnce)
{
    const CrashCase& c = GetParam();
    if (c.exceptionCode == kStackOverflow && UnderWine())
        GTEST_SKIP() << "Wine ends a thread whose stack overflows without running the unhandled-exception "
                        "filter (the process ends with exit code 1 and no report)";
    TempTree tree;
    ReportFolder folder;
    folder.Create();
    ChildResult result = RunChild(tree, c.how, "cmd", folder);
    EXPECT_EQ(Hex(result.exitCode), Hex(c.exceptionCode)) << result.err;

    std::vector<std::string> sessions = Sessions(folder.Folder());
    ASSERT_EQ(sessions.size(), 1u) << result.out << result.err;
    const std::string dumpPath = folder.DumpPath(sessions[0]);
    std::vector<std::string> logs = Logs(result.out);
    ASSERT_EQ(logs.size(), 1u) << result.out;
    EXPECT_EQ(logs[0], Saved(dumpPath));
    EXPECT_EQ(result.err, "");

    const Minidump dump = ParseMinidump(TempTree::Read(dumpPath));
    ASSERT_TRUE(dump.valid);
    ASSERT_TRUE(dump.hasException);
    EXPECT_EQ(Hex(dump.exceptionCode), Hex(c.exceptionCode));
    EXPECT_NE(std::find(dump.threads.begin(), dump.threads.end(), dump.exceptionThread), dump.threads.end());
    EXPECT_NE(FindModule(dump, "CrashChild.exe"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CrashDumpKinds,
    ::testing::Values(CrashCase{"null", kAccessViolation}, CrashCase{"divide", kIntegerDivideByZero},
                      CrashCase{"overflow", kStackOverflow}, CrashCase{"thread", kAccessViolation},
                      CrashCase{"threads", kAccessViolation}, CrashCase{"destroyed", kAccessViolation}),
    [](const ::testing::TestParamInfo<CrashCase>& info) { return std::string(info.param.how); });

// The dump's exception record says what the faulting instruction did: a write (1) to address 0,
// from code of the helper.
TEST(CrashDump, NullWriteReportsTheFaultingAddress)
{
    TempTree tree;
    ReportFolder folder;
    folder.Create();
    ChildResult result = RunChild(tree, "null", "cmd", folder);
    std::vector<std::string> sessions = Sessions(folder.Folder());
    ASSERT_EQ(sessions.size(), 1u);
    const Minidump dump = ParseMinidump(TempTree::Read(folder.DumpPath(sessions[0])));
    ASSERT_TRUE(dump.hasException);
    ASSERT_GE(dump.exceptionInformation.size(), 2u);
    EXPECT_EQ(dump.exceptionInformation[0], 1u);
    EXPECT_EQ(dump.exceptionInformation[1], 0u);
    const Minidump::Module* child = FindModule(dump, "CrashChild.exe");
    ASSERT_NE(child, nullptr);
    EXPECT_GE(dump.exceptionAddress, child->base);
    EXPECT_LT(dump.exceptionAddress, child->base + child->size);
}

// One line per open handle, "[%#x] type: name", in UTF-16; the child holds a file and a named
// event open.
TEST(CrashDump, HandleListNamesTheOpenHandles)
{
    TempTree tree;
    ReportFolder folder;
    folder.Create();
    const std::string held = tree.File("held open.txt", "x");
    ChildResult result = RunChild(tree, "null", "cmd", folder, held);
    std::vector<std::string> sessions = Sessions(folder.Folder());
    ASSERT_EQ(sessions.size(), 1u);
    const std::vector<std::string> lines = HandleLines(folder.HandlesPath(sessions[0]));
    ASSERT_FALSE(lines.empty());
    std::string all;
    for (const std::string& l : lines)
        all += l + "\n";
    const std::string wineNote = UnderWine() ? " (Wine)" : "";
    static const std::regex line(R"(\[0x[0-9a-f]+\] [A-Za-z]+: .+)");
    for (const std::string& l : lines)
        EXPECT_TRUE(std::regex_match(l, line)) << l;
    auto has = [&lines](const std::regex& wanted)
    {
        return std::any_of(lines.begin(), lines.end(),
                           [&wanted](const std::string& l) { return std::regex_search(l, wanted); });
    };
    EXPECT_TRUE(has(std::regex(R"(\] Event: .*\\CrashChild-)" + std::to_string(result.processId) + "$")))
        << all << wineNote;
    EXPECT_TRUE(has(std::regex(R"(\] File: .*\\held open\.txt$)"))) << all << wineNote;
    // The list includes the file it is being written to.
    EXPECT_TRUE(has(std::regex(R"(\] File: .*\.handles\.txt$)"))) << all << wineNote;
}

// A crash of a session whose report exists already reports nothing more: the filter is first
// called by hand (it returns 1, "execute the handler"), then the process crashes.
TEST(CrashDump, SecondCrashOfTheSessionReportsNothing)
{
    TempTree tree;
    ReportFolder folder;
    folder.Create();
    ChildResult result = RunChild(tree, "second", "cmd", folder);
    EXPECT_EQ(Hex(result.exitCode), Hex(kAccessViolation));
    EXPECT_EQ(Marked(result.out, "<<FILTER>>"), std::vector<std::string>{"1"}) << result.out;
    std::vector<std::string> sessions = Sessions(folder.Folder());
    ASSERT_EQ(sessions.size(), 1u);
    std::vector<std::string> logs = Logs(result.out);
    ASSERT_EQ(logs.size(), 1u) << result.out;
    EXPECT_EQ(logs[0], Saved(folder.DumpPath(sessions[0])));
    // The report is the first one's: it names the exception handed over by hand.
    const Minidump dump = ParseMinidump(TempTree::Read(folder.DumpPath(sessions[0])));
    ASSERT_TRUE(dump.hasException);
    EXPECT_EQ(Hex(dump.exceptionCode), Hex(kMadeUpException));
}

// There is no case of a report that cannot be written here: nothing outside the process makes
// MiniDumpWriteDump fail on a file it has just created (the POSIX build limits the file size for
// this).

// A program that is not a command-line program hands a saved report to the reporter
// "Tools\Faultcourier.exe" beside its executable; the fake reporter records its command line.
class CrashDumpReporter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A folder with spaces and characters a shell would act on: the paths reach the
        // reporter whole, each in double quotes.
        const std::string bin = m_tree.Dir("bin dir & %PATH% $HOME");
        m_program = Backslashed(bin + "/CrashChild.exe");
        m_reporter = Backslashed(bin + "/Tools/Faultcourier.exe");
        m_tree.Dir("bin dir & %PATH% $HOME/Tools");
        boost::system::error_code ec;
        boost::filesystem::copy_file(TempTree::FsPath(ChildProgram()), TempTree::FsPath(m_program), ec);
        ASSERT_FALSE(ec) << ec.message();
        boost::filesystem::copy_file(TempTree::FsPath(ChildProgram()), TempTree::FsPath(m_reporter), ec);
        ASSERT_FALSE(ec) << ec.message();
    }

    std::string ArgumentsPath() const { return m_tree("bin dir & %PATH% $HOME/Tools/args.txt"); }

    TempTree m_tree;
    ReportFolder m_folder;
    std::string m_program;
    std::string m_reporter;
};

TEST_F(CrashDumpReporter, StartsTheReporterWithTheReportAndTheExecutable)
{
    m_folder.Create();
    ChildResult result = RunChild(m_tree, m_program, "null", "gui", m_folder.AppName());
    EXPECT_EQ(Hex(result.exitCode), Hex(kAccessViolation));
    std::vector<std::string> sessions = Sessions(m_folder.Folder());
    ASSERT_EQ(sessions.size(), 1u);
    // The filter waits for the reporter, so its record is complete when the child has ended.
    std::string expected =
        "\"" + m_reporter + "\" \"" + m_folder.DumpPath(sessions[0]) + "\" \"" + m_program + "\"";
    const std::string arguments = TempTree::Read(ArgumentsPath());
    // The executable's path is canonical: the system may spell the names of the folders
    // above the test's tree differently (a short name, another case).
    EXPECT_EQ(_stricmp(arguments.c_str(), expected.c_str()), 0) << arguments << "\n" << expected;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
}

// Without a saved report the crash text is shown in a message box whose caption is the
// application name, and no reporter is started. The test reads the box and closes it.
TEST_F(CrashDumpReporter, WithoutAReportTheTextIsShownInAMessageBox)
{
    struct Seen
    {
        uint32_t processId = 0;
        std::string caption;
        std::string text;
        HWND box = nullptr;
    } seen;
    auto watch = [&seen](uint32_t processId)
    {
        seen.processId = processId;
        EnumWindows(
            [](HWND window, LPARAM data) -> BOOL
            {
                Seen& s = *reinterpret_cast<Seen*>(data);
                DWORD owner = 0;
                GetWindowThreadProcessId(window, &owner);
                if (owner != s.processId || !IsWindowVisible(window))
                    return TRUE;
                wchar_t caption[512] = {};
                GetWindowTextW(window, caption, 512);
                s.caption = Utf8(caption);
                s.box = window;
                EnumChildWindows(
                    window,
                    [](HWND child, LPARAM data2) -> BOOL
                    {
                        wchar_t text[2048] = {};
                        GetWindowTextW(child, text, 2048);
                        std::string t = Utf8(text);
                        if (t.find("Vorle has crashed.") != std::string::npos)
                            reinterpret_cast<Seen*>(data2)->text = t;
                        return TRUE;
                    },
                    data);
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&seen));
        if (seen.box && !seen.text.empty())
            PostMessageW(seen.box, WM_COMMAND, IDOK, 0);
    };
    ChildResult result = RunChild(m_tree, m_program, "null", "gui", m_folder.AppName(), "", watch);
    ASSERT_TRUE(result.finished);
    // The filter lets the search go on: the system ends the process with the exception's code.
    EXPECT_EQ(Hex(result.exitCode), Hex(kAccessViolation));
    EXPECT_FALSE(TempTree::Exists(ArgumentsPath()));
    EXPECT_EQ(result.out, "");
    if (seen.box == nullptr && UnderWine())
        GTEST_SKIP() << "headless Wine shows no message box window: MessageBoxW returns at once";
    EXPECT_EQ(seen.caption, m_folder.AppName());
    static const std::regex text(
        R"(Vorle has crashed\.\r?\n\r?\nFailed to create dump file '[^']*' \(error 3\))");
    EXPECT_TRUE(std::regex_match(seen.text, text)) << seen.text;
}

// A command-line program reports through its log function even when a reporter is there.
TEST_F(CrashDumpReporter, CommandLineProgramStartsNoReporter)
{
    m_folder.Create();
    ChildResult result = RunChild(m_tree, m_program, "null", "cmd", m_folder.AppName());
    EXPECT_EQ(Logs(result.out).size(), 1u) << result.out;
    EXPECT_FALSE(TempTree::Exists(ArgumentsPath()));
}
} // namespace
