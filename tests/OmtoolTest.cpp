// test-peers: sndfile libxml2
// Runs the omtool program (the installed one when OMTOOL names it, else the one built beside
// this test) and checks its exit codes, output and error lines.

#include "CafTestUtil.h"
#include "MidiTestUtil.h"
#include "NotRegularFiles.h"
#include "PeerCheck.h"
#include "TempTree.h"
#include "WavTestUtil.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
// RapidJSON 1.1 offsets a null pointer when its parse stack is first used; the pointer-overflow
// check is switched off for its code only.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((no_sanitize("pointer-overflow"))), apply_to = function)
#endif
#include <rapidjson/document.h>
#if defined(__clang__)
#pragma clang attribute pop
#endif

#ifdef OMBASE_HAVE_SNDFILE
#include <sndfile.h>
#endif

#include <chrono>
#include <cmath>
#include <cstdint>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include "StringHelp.h"
#include "voWineProxy.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
// The lean set leaves out <mmsystem.h>, whose WAVE format records the library's own stand in for.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace
{
std::string Omtool()
{
    const char* env = std::getenv("OMTOOL");
    return env && *env ? env : OMBASE_OMTOOL_PATH;
}

struct Result
{
    int code = -1;
    std::string out;
    std::string err;
};

#ifdef _WIN32
// The started program, which Wait ends with its exit code.
using pid_t = HANDLE;

// One argument of a Windows command line, quoted so that the C runtime's parser hands it over
// as it stands.
std::wstring QuoteArgument(const std::wstring& arg)
{
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos)
        return arg;
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg)
    {
        if (c == L'\\')
        {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, L'\\');
    return quoted + L"\"";
}

HANDLE OpenForChild(const std::string& path, bool write)
{
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    return ::CreateFileW(StringHelp::UTF8ToWide(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                         write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Starts the program in a process group of its own, so that Interrupt reaches it alone, with
// standard input from NUL and its output in the two files.
pid_t Spawn(const std::vector<std::string>& args, const std::string& outPath, const std::string& errPath,
            long = -1, unsigned = 0)
{
    // Console control events reach only programs that share the sender's console; a test
    // started without one makes one for the programs it starts.
    static const bool console = ::GetConsoleWindow() != nullptr || ::AllocConsole() != 0;
    (void)console;
    std::wstring command = QuoteArgument(StringHelp::UTF8ToWide(Omtool()));
    for (const std::string& arg : args)
        command += L" " + QuoteArgument(StringHelp::UTF8ToWide(arg));
    STARTUPINFOW start = {};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = OpenForChild("NUL", false);
    start.hStdOutput = OpenForChild(outPath, true);
    start.hStdError = OpenForChild(errPath, true);
    PROCESS_INFORMATION process = {};
    const BOOL started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                                          CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &start, &process);
    for (HANDLE h : {start.hStdInput, start.hStdOutput, start.hStdError})
        if (h != INVALID_HANDLE_VALUE)
            ::CloseHandle(h);
    if (!started)
        return nullptr;
    ::CloseHandle(process.hThread);
    return process.hProcess;
}

int Wait(pid_t process)
{
    if (!process)
        return -1;
    DWORD code = DWORD(-1);
    if (::WaitForSingleObject(process, 120000) != WAIT_OBJECT_0 || !::GetExitCodeProcess(process, &code))
    {
        ::TerminateProcess(process, 255);
        code = DWORD(-1);
    }
    ::CloseHandle(process);
    return int(code);
}

bool UnderWine()
{
    return vo::WineProxy::m_Instance.GetOSType() == vo::WineProxy::OSTypeWine;
}

// Ctrl-Break for the program's process group: the console delivers no Ctrl-C to a group of
// its own, and the program treats both alike. Wine run headless has no console that could
// deliver the event: there the program is ended, and false asks the test to skip for the
// reason given. Elsewhere a failure is the test's.
bool Interrupt(pid_t process, std::string& skipReason)
{
    if (::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, ::GetProcessId(process)))
        return true;
    const DWORD error = ::GetLastError();
    ::TerminateProcess(process, 255);
    if (!UnderWine())
    {
        ADD_FAILURE() << "GenerateConsoleCtrlEvent failed with error " << error;
        return true;
    }
    Wait(process);
    skipReason =
        "Wine run headless delivers no console control event (GenerateConsoleCtrlEvent fails with error " +
        std::to_string(error) + "), so Ctrl-C cannot be sent";
    return false;
}
#else
// fileSizeLimit, when not negative, limits the size of the files the program writes, as a full
// disk would; the program ignores the signal the limit raises and sees its writes fail. With
// alarmSeconds, the program is ended by SIGALRM (exit code 142) after that many seconds: for a
// test whose failure would be a program that waits for ever.
pid_t Spawn(const std::vector<std::string>& args, const std::string& outPath, const std::string& errPath,
            long fileSizeLimit = -1, unsigned alarmSeconds = 0)
{
    std::vector<std::string> argv = {Omtool()};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        if (alarmSeconds)
            ::alarm(alarmSeconds);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (fileSizeLimit >= 0)
        {
            const struct rlimit limit = {rlim_t(fileSizeLimit), rlim_t(fileSizeLimit)};
            ::signal(SIGXFSZ, SIG_IGN);
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                ::_exit(126);
        }
        std::vector<char*> raw;
        for (std::string& a : argv)
            raw.push_back(a.data());
        raw.push_back(nullptr);
        ::execv(raw[0], raw.data());
        ::_exit(127);
    }
    return pid;
}

int Wait(pid_t pid)
{
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool Interrupt(pid_t pid, std::string&)
{
    ::kill(pid, SIGINT);
    return true;
}
#endif

// What the program wrote. Windows programs end their text lines with CR LF; the expectations
// are written with the LF the POSIX program prints.
std::string Output(const std::string& path)
{
    std::string text = TempTree::Read(path);
#ifdef _WIN32
    std::string lines;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            lines += text[i];
    text = lines;
#endif
    return text;
}

class OmtoolTest : public ::testing::Test
{
protected:
    Result Run(const std::vector<std::string>& args, long fileSizeLimit = -1)
    {
        Result r;
        r.code = Wait(Spawn(args, tmp("stdout"), tmp("stderr"), fileSizeLimit));
        r.out = Output(tmp("stdout"));
        r.err = Output(tmp("stderr"));
        return r;
    }
    // The demo files, made once per test through the program itself.
    std::string DemoDir()
    {
        const std::string dir = tmp("demo");
        if (!TempTree::Exists(dir + "/demo.wav"))
        {
            const Result r = Run({"demo", dir});
            EXPECT_EQ(r.code, 0) << r.err;
        }
        return dir;
    }
    static int Lines(const std::string& text)
    {
        int n = 0;
        for (char c : text)
            n += c == '\n';
        return n;
    }

    TempTree tmp;
};

TEST_F(OmtoolTest, HelpForEverySubcommand)
{
    for (const char* sub :
         {"info", "spectrum", "onsets", "rewrite", "midi", "validate-xml", "validate-json", "watch", "demo"})
    {
        const Result r = Run({sub, "--help"});
        EXPECT_EQ(r.code, 0) << sub;
        EXPECT_NE(r.out.find(sub), std::string::npos) << sub << ": " << r.out;
    }
    const Result top = Run({"--help"});
    EXPECT_EQ(top.code, 0);
}

TEST_F(OmtoolTest, UsageErrorsExitTwoWithOneLine)
{
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"no-such-command"},
        {"info"},
        {"rewrite", "only-one.wav"},
        {"rewrite", "a.wav", "b.wav", "--rifx", "--riff"},
        {"info", "--no-such-flag", "x.wav"},
        {"spectrum", "x.wav", "--fft", "1000"},
        {"spectrum", "x.wav", "--window", "kaiser"},
        {"onsets", "x.wav", "--threshold", "2"},
    };
    for (const auto& args : cases)
    {
        const Result r = Run(args);
        EXPECT_EQ(r.code, 2) << (args.empty() ? "" : args[0]);
        EXPECT_EQ(Lines(r.err), 1) << r.err;
        EXPECT_EQ(r.err.rfind("omtool: usage: ", 0), 0u) << r.err;
    }
}

TEST_F(OmtoolTest, InfoDescribesTheDemoWav)
{
    const std::string wav = DemoDir() + "/demo.wav";
    const Result r = Run({"info", wav});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (const char* expected :
         {"format:      WAV (RIFF, little-endian)", "encoding:    16-bit PCM", "sample rate: 48000 Hz",
          "frames:      288000", "duration:    6.000 s", "label \"Sweep\"", "label \"Clicks\"",
          "start frame: 156000", "end frame:   275999"})
        EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
}

TEST_F(OmtoolTest, InfoJsonIsOneDocumentPerFile)
{
    const std::string wav = DemoDir() + "/demo.wav";
    const Result r = Run({"info", "--json", wav, wav});
    ASSERT_EQ(r.code, 0) << r.err;
    const size_t split = r.out.find("\n}\n");
    ASSERT_NE(split, std::string::npos);
    for (const std::string& doc : {r.out.substr(0, split + 2), r.out.substr(split + 3)})
    {
        rapidjson::Document json;
        json.Parse(doc.c_str());
        ASSERT_FALSE(json.HasParseError()) << doc;
        EXPECT_STREQ(json["sample rate"].GetString(), "48000 Hz");
        ASSERT_TRUE(json["markers"].IsArray());
        ASSERT_EQ(json["markers"].Size(), 2u);
        EXPECT_STREQ(json["markers"][1]["label"].GetString(), "\"Clicks\"");
        EXPECT_STREQ(json["loop"]["start frame"].GetString(), "156000");
    }
}

// Each bad input gives one line naming the file and the reason, and exit code 1; the good
// file after it is still described.
TEST_F(OmtoolTest, InfoBadInputsNameTheFileAndTheReason)
{
    const std::string wav = DemoDir() + "/demo.wav";
    const std::string good = TempTree::Read(wav);
    struct Case
    {
        std::string name;
        std::string content; // empty: the file is not created
        const char* reason;
    };
    std::string noData = good.substr(0, 36);
    noData[4] = 28; // RIFF size of a file holding only "fmt "
    noData[5] = noData[6] = noData[7] = 0;
    const std::vector<Case> cases = {
        {"missing.wav", "", "No such file or directory"},
        {"text.wav", "just some text, not audio\n", "not an audio or MIDI file"},
        {"truncated.wav", good.substr(0, good.size() / 2), "truncated"},
        {"header-only.wav", good.substr(0, 6), "truncated"},
        {"no-data.wav", noData, "malformed"},
    };
    for (const Case& c : cases)
    {
        const std::string path = c.content.empty() ? tmp(c.name) : tmp.File(c.name, c.content);
        const Result r = Run({"info", path, wav});
        EXPECT_EQ(r.code, 1) << c.name;
        EXPECT_EQ(Lines(r.err), 1) << r.err;
        EXPECT_EQ(r.err.rfind("omtool: " + path + ": ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_NE(r.out.find("duration:    6.000 s"), std::string::npos) << c.name;
    }
    const Result dir = Run({"info", tmp.Root()});
    EXPECT_EQ(dir.code, 1);
    EXPECT_NE(dir.err.find("is a directory"), std::string::npos);
}

// A FIFO or a device is refused at once with one line by every command that reads a file: never
// read as a file, never waited on.
TEST_F(OmtoolTest, InputsThatAreNoRegularFilesAreRefused)
{
    if (const char* reason = NotRegularFiles::Unavailable())
        GTEST_SKIP() << reason;
#if !defined(_WIN32)
    const std::string xsd = tmp.File("s.xsd", R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="n" type="xs:integer"/>
</xs:schema>
)");
    const std::string jsonSchema = tmp.File("s.schema.json", R"({"type": "object"})");
    for (const NotRegularFiles::Item& item : NotRegularFiles::Make(tmp, ".wav"))
    {
        struct Case
        {
            std::vector<std::string> args;
            std::string reason;
        };
        const Case cases[] = {
            {{"info", item.path}, "not a regular file"},
            {{"spectrum", item.path}, "not a regular file"},
            {{"onsets", item.path}, "not a regular file"},
            {{"rewrite", item.path, tmp("out.wav")}, "not a regular file"},
            {{"midi", item.path}, "not a regular file"},
            {{"validate-json", item.path, jsonSchema},
             "not readable JSON: Could not read json file " + item.path},
            {{"validate-xml", item.path, xsd}, "cannot be read or is not well-formed XML"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.args[0] + " of " + item.what);
            // A program that waits on the item is ended after a generous minute.
            const int code = Wait(Spawn(c.args, tmp("stdout"), tmp("stderr"), -1, 60));
            EXPECT_EQ(code, 1) << (code == 128 + SIGALRM ? "omtool waited on the item until it was ended"
                                                         : "");
            EXPECT_EQ(Output(tmp("stderr")), "omtool: " + item.path + ": " + c.reason + "\n");
            EXPECT_EQ(Output(tmp("stdout")), "");
        }
    }
#endif
}

// File names outside ASCII, and outside any one 8-bit code page, reach the program and come
// back in its messages as they were given.
TEST_F(OmtoolTest, FileNamesOutsideAsciiWork)
{
    // TempTree's streams open narrow names, which the Windows runtime reads in the 8-bit code
    // page: these files are copied and read through std::filesystem, which takes UTF-8 here.
    namespace fs = std::filesystem;
    const std::string wav = DemoDir() + "/demo.wav";
    const std::string named = tmp(u8"Aufnahme ü звук 音.wav");
    fs::copy_file(fs::u8path(wav), fs::u8path(named));
    Result r = Run({"info", named});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("duration:    6.000 s"), std::string::npos) << r.out;
    const std::string out = tmp(u8"出выхöd.wav");
    r = Run({"rewrite", named, out, "--rifx"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.rfind(out + ": written", 0), 0u) << r.out;
    char head[4] = {};
    std::ifstream(fs::u8path(out), std::ios::binary).read(head, sizeof head);
    EXPECT_EQ(std::string(head, sizeof head), "RIFX");
    EXPECT_EQ(Run({"rewrite", named, named}).err,
              "omtool: " + named + ": refusing to overwrite an input file\n");
    const std::string missing = tmp(u8"fehlt ä 音.wav");
    r = Run({"info", missing});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "omtool: " + missing + ": No such file or directory\n");
}

TEST_F(OmtoolTest, OutputEqualToInputIsRefusedAndLeftAlone)
{
    const std::string wav = DemoDir() + "/demo.wav";
    const std::string before = TempTree::Read(wav);
    const std::string viaDot = DemoDir() + "/./demo.wav";
    for (const std::string& out : {wav, viaDot})
    {
        const Result r = Run({"rewrite", wav, out, "--rifx"});
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err, "omtool: " + out + ": refusing to overwrite an input file\n");
    }
    EXPECT_EQ(TempTree::Read(wav), before);
}

TEST_F(OmtoolTest, UnwritableOutputLeavesNothingBehind)
{
    const std::string wav = DemoDir() + "/demo.wav";
    const std::string locked = tmp.Dir("locked");
#ifdef _WIN32
    // A folder's read-only attribute does not stop new files in it on Windows (only its access
    // list would): the missing folder is the unwritable output there.
    const bool root = true;
#else
    ::chmod(locked.c_str(), 0555);
    const bool root = ::geteuid() == 0;
#endif
    const std::vector<std::string> outs = {tmp("no-such-folder/out.wav"),
                                           root ? std::string() : locked + "/out.wav"};
    for (const std::string& out : outs)
    {
        if (out.empty())
            continue;
        const Result r = Run({"rewrite", wav, out});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(Lines(r.err), 1) << r.err;
        EXPECT_EQ(r.err.rfind("omtool: " + out + ": cannot write", 0), 0u) << r.err;
        EXPECT_FALSE(TempTree::Exists(out));
    }
#ifndef _WIN32
    ::chmod(locked.c_str(), 0755);
#endif
}

// An output that already exists is replaced only by a whole new one: a disk that fills up
// while the new one is written leaves the previous one as it was, and a replaced output keeps
// the permission bits its owner gave it.
TEST_F(OmtoolTest, ReplacedOutputsSurviveAFullDiskAndKeepTheirPermissions)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no limit on the size of the files a process writes, and no permission bits";
#else
    const std::string wav = DemoDir() + "/demo.wav";
    // A converted stream larger than the limit below, yet small enough to stay in the file's
    // buffer until it is closed.
    std::string track;
    for (int i = 0; i < 200; ++i)
        track += miditest::Bytes({0x00, 0x90, i % 128, 100, 0x10, 0x80, i % 128, 0});
    const std::string mid = tmp.File("long.mid", miditest::Smf(0, 96, {track + miditest::kEndOfTrack}));
    const long limit = 1024;
    ASSERT_GT(TempTree::Read(wav).size(), size_t(limit));

    struct
    {
        const char* what;
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {"rewrite", {"rewrite", wav, tmp("out/rewritten.wav")}, tmp("out/rewritten.wav")},
        {"midi --convert", {"midi", mid, "--convert", tmp("out/converted.bin")}, tmp("out/converted.bin")},
    };
    tmp.Dir("out");
    auto mode = [](const std::string& path)
    {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    for (const auto& c : cases)
    {
        const Result first = Run(c.args);
        ASSERT_EQ(first.code, 0) << c.what << ": " << first.err;
        const std::string previous = TempTree::Read(c.out);
        ASSERT_GT(previous.size(), size_t(limit)) << c.what;
        // The owner makes the output private; writing it again keeps it so.
        ASSERT_EQ(::chmod(c.out.c_str(), 0600), 0);
        const Result again = Run(c.args);
        ASSERT_EQ(again.code, 0) << c.what << ": " << again.err;
        EXPECT_EQ(mode(c.out), 0600) << c.what;
        EXPECT_EQ(TempTree::Read(c.out), previous) << c.what;

        const Result full = Run(c.args, limit);
        EXPECT_EQ(full.code, 1) << c.what;
        EXPECT_EQ(Lines(full.err), 1) << full.err;
        EXPECT_EQ(full.err.rfind("omtool: " + c.out + ": ", 0), 0u) << full.err;
        EXPECT_EQ(TempTree::Read(c.out), previous) << c.what;
        EXPECT_EQ(mode(c.out), 0600) << c.what;
    }
    // No temporary file is left beside the outputs.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(tmp("out")))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"converted.bin", "rewritten.wav"}));
#endif
}

#ifdef OMBASE_HAVE_SNDFILE
std::vector<short> ReadWithSndfile(const std::string& path, SF_INFO& info)
{
    info = {};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f)
        return {};
    std::vector<short> samples(size_t(info.frames) * info.channels);
    sf_readf_short(f, samples.data(), info.frames);
    sf_close(f);
    return samples;
}
#endif

TEST_F(OmtoolTest, RewriteInEitherByteOrderKeepsTheSamplesForLibsndfile)
{
#ifndef OMBASE_HAVE_SNDFILE
    OMBASE_PEER_MISSING("libsndfile is not available");
#else
    // A file written by libsndfile, rewritten in each byte order, with and without alignment.
    const std::string peer = tmp("peer.wav");
    SF_INFO peerInfo = {};
    peerInfo.samplerate = 44100;
    peerInfo.channels = 2;
    peerInfo.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(peer.c_str(), SFM_WRITE, &peerInfo);
    ASSERT_TRUE(f);
    std::vector<short> ramp(2000);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = short((i * 2654435761u) >> 16);
    sf_writef_short(f, ramp.data(), 1000);
    sf_close(f);
    struct Case
    {
        std::vector<std::string> flags;
        int endian;
        const char* said;
    };
    const std::vector<Case> cases = {
        {{"--rifx"}, SF_ENDIAN_BIG, "RIFX, big-endian"},
        {{"--rifx", "--align"}, SF_ENDIAN_BIG, "aligned to 16 bytes"},
        {{"--riff", "--align"}, SF_ENDIAN_LITTLE, "RIFF, little-endian"},
        {{}, SF_ENDIAN_LITTLE, "RIFF, little-endian"},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        const std::string out = tmp("out" + std::to_string(n++) + ".wav");
        std::vector<std::string> args = {"rewrite", peer, out};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        const Result r = Run(args);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
        SF_INFO info;
        EXPECT_EQ(ReadWithSndfile(out, info), ramp) << out;
        EXPECT_EQ(info.format & SF_FORMAT_ENDMASK ? info.format & SF_FORMAT_ENDMASK : SF_ENDIAN_LITTLE,
                  c.endian);
    }

    // The demo file carries cue points, labels and a loop, which this libsndfile cannot read in
    // a RIFX file: it goes to RIFX and back, and the result must hold the source's samples and
    // markers.
    const std::string wav = DemoDir() + "/demo.wav";
    SF_INFO sourceInfo;
    const std::vector<short> source = ReadWithSndfile(wav, sourceInfo);
    ASSERT_FALSE(source.empty());
    ASSERT_EQ(Run({"rewrite", wav, tmp("demo-rifx.wav"), "--rifx", "--align"}).code, 0);
    const Result rifx = Run({"info", tmp("demo-rifx.wav")});
    EXPECT_NE(rifx.out.find("WAV (RIFX, big-endian)"), std::string::npos) << rifx.out;
    EXPECT_NE(rifx.out.find("label \"Clicks\""), std::string::npos) << rifx.out;
    ASSERT_EQ(Run({"rewrite", tmp("demo-rifx.wav"), tmp("demo-back.wav"), "--riff"}).code, 0);
    SF_INFO backInfo;
    EXPECT_EQ(ReadWithSndfile(tmp("demo-back.wav"), backInfo), source);
    const Result back = Run({"info", tmp("demo-back.wav")});
    EXPECT_NE(back.out.find("start frame: 156000"), std::string::npos) << back.out;
#endif
}

TEST_F(OmtoolTest, ValidateXml)
{
    const std::string schema = tmp.File("s.xsd", R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="n" type="xs:integer"/>
</xs:schema>
)");
    const std::string good = tmp.File("good.xml", "<n>42</n>\n");
    const std::string bad = tmp.File("bad.xml", "<n>forty-two</n>\n");
    const std::string broken = tmp.File("broken.xml", "<n>42</m>\n");
    Result r = Run({"validate-xml", good, schema});
    EXPECT_EQ(r.code, 0) << r.err;
    r = Run({"validate-xml", bad, schema});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(Lines(r.err), 1) << r.err;
    EXPECT_EQ(r.err.rfind("omtool: " + bad + ":1:", 0), 0u) << r.err;
    r = Run({"validate-xml", broken, schema});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err.rfind("omtool: " + broken + ": ", 0), 0u) << r.err;
    r = Run({"validate-xml", good, tmp("missing.xsd")});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err.rfind("omtool: " + tmp("missing.xsd") + ": ", 0), 0u) << r.err;
}

TEST_F(OmtoolTest, WatchPrintsABatchAndEndsOnCtrlC)
{
    const Result missing = Run({"watch", tmp("not-there")});
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.err, "omtool: " + tmp("not-there") + ": not a folder\n");
    const std::string dir = tmp.Dir("watched");
    const pid_t pid = Spawn({"watch", dir}, tmp("watch.out"), tmp("watch.err"));
    auto waitFor = [&](const std::string& text)
    {
        for (int i = 0; i < 300; ++i)
        {
            if (TempTree::Read(tmp("watch.out")).find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    ASSERT_TRUE(waitFor("watching ")) << TempTree::Read(tmp("watch.err"));
    tmp.File("watched/new.txt", "x");
    EXPECT_TRUE(waitFor("batch at ")) << TempTree::Read(tmp("watch.out"));
    EXPECT_TRUE(waitFor("new.txt"));
    std::string skipReason;
    if (!Interrupt(pid, skipReason))
        GTEST_SKIP() << skipReason;
    EXPECT_EQ(Wait(pid), 0);
}

TEST_F(OmtoolTest, DemoMakesItsFilesAndSaysWhere)
{
    const std::string dir = tmp("made-by-demo");
    const Result r = Run({"demo", dir});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(dir), std::string::npos);
    for (const char* name :
         {"demo.wav", "demo.mid", "demo-spectrum.svg", "demo-onsets.svg", "demo-marked.wav"})
    {
        EXPECT_TRUE(TempTree::Exists(dir + "/" + name)) << name;
        EXPECT_NE(r.out.find(name), std::string::npos) << name;
    }
}
// An SVG the program wrote: well-formed for libxml2, and rsvg-convert draws a picture that is
// not blank.
void CheckSvg(const std::string& svg, const std::string& png)
{
    xmlDocPtr doc = xmlReadFile(svg.c_str(), nullptr, XML_PARSE_NONET);
    ASSERT_NE(doc, nullptr) << svg << " is not well-formed";
    xmlNodePtr root = xmlDocGetRootElement(doc);
    EXPECT_STREQ(reinterpret_cast<const char*>(root->name), "svg");
    xmlFreeDoc(doc);
#ifdef _WIN32
    (void)png;
    OMBASE_PEER_MISSING("rsvg-convert and python3 draw the picture in the Linux stage");
#else
    if (std::system("command -v rsvg-convert >/dev/null 2>&1") != 0)
    {
        ADD_FAILURE() << "rsvg-convert is not installed";
        return;
    }
    const std::string convert = "rsvg-convert -o '" + png + "' '" + svg + "'";
    ASSERT_EQ(std::system(convert.c_str()), 0) << convert;
    const std::string check = "python3 '" OMBASE_TEST_TOOLS_DIR "/png_not_blank.py' '" + png + "' >/dev/null";
    EXPECT_EQ(std::system(check.c_str()), 0) << png << " is blank";
#endif
}

TEST_F(OmtoolTest, SpectrumFindsTheHighestFrequencyAndPlotsIt)
{
    // A 5 kHz sine, faded in and out so that its ends splatter no energy across the spectrum,
    // and without dither.
    const std::string sine = tmp("sine.wav");
#ifdef _WIN32
    OMBASE_PEER_MISSING("sox makes the test signal in the Linux stage");
#endif
    if (std::system(
            ("sox -D -n -r 48000 -c 1 -b 16 '" + sine + "' synth 1 sine 5000 fade h 0.05 1 0.05").c_str()) !=
        0)
        OMBASE_PEER_MISSING("sox is not installed");
    struct Case
    {
        std::vector<std::string> flags;
        double low, high;
    };
    // Hann and triangular side lobes fall below -60 dB within a few bins; Hamming's stay near
    // -43 dB, so it is asked at -40 dB.
    const std::vector<Case> cases = {
        {{"--threshold", "-60"}, 5000, 5400},
        {{"--window", "hamming", "--fft", "4096", "--threshold", "-40"}, 5000, 5400},
        {{"--window", "triangular", "--threshold", "-40"}, 5000, 5400},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> args = {"spectrum", sine, "--svg", tmp("sine.svg")};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        const Result r = Run(args);
        ASSERT_EQ(r.code, 0) << r.err;
        const std::string prefix = "highest significant frequency: ";
        ASSERT_EQ(r.out.rfind(prefix, 0), 0u) << r.out;
        const double hz = std::atof(r.out.c_str() + prefix.size());
        EXPECT_GE(hz, c.low) << r.out;
        EXPECT_LE(hz, c.high) << r.out;
        CheckSvg(tmp("sine.svg"), tmp("sine.png"));
    }
    const std::string demo = DemoDir();
    EXPECT_EQ(Run({"spectrum", demo + "/demo.mid"}).err,
              "omtool: " + demo + "/demo.mid: a MIDI file holds no audio to analyse\n");
    const std::string text = tmp.File("notes.wav", "not audio at all");
    EXPECT_EQ(Run({"spectrum", text}).code, 1);
}

TEST_F(OmtoolTest, OnsetsOfTheDemoClicksWithPictureAndMarkedCopy)
{
    const std::string demo = DemoDir();
    const Result r =
        Run({"onsets", demo + "/demo.wav", "--svg", tmp("on.svg"), "--write-markers", tmp("marked.wav")});
    ASSERT_EQ(r.code, 0) << r.err;
    // The sweep's start and the six clicks, each within the detector's 10 ms hop.
    const double expected[] = {0.0, 3.25, 3.75, 4.25, 4.75, 5.25, 5.75};
    EXPECT_EQ(r.out.rfind("7 onsets", 0), 0u) << r.out;
    size_t at = r.out.find('\n') + 1;
    for (double t : expected)
    {
        const double got = std::atof(r.out.c_str() + at);
        EXPECT_NEAR(got, t, 0.03) << r.out;
        at = r.out.find('\n', at) + 1;
    }
    CheckSvg(tmp("on.svg"), tmp("on.png"));
    // The marked copy keeps the file's own markers and adds one labelled cue point per onset;
    // libsndfile and sox read it.
    const Result info = Run({"info", tmp("marked.wav")});
    EXPECT_NE(info.out.find("label \"Onset 7\""), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("label \"Sweep\""), std::string::npos) << info.out;
#ifdef OMBASE_HAVE_SNDFILE
    SF_INFO sfinfo = {};
    SNDFILE* f = sf_open(tmp("marked.wav").c_str(), SFM_READ, &sfinfo);
    ASSERT_NE(f, nullptr);
    SF_CUES cues = {};
    EXPECT_EQ(sf_command(f, SFC_GET_CUE, &cues, sizeof cues), SF_TRUE);
    EXPECT_EQ(cues.cue_count, 9u);
    sf_close(f);
    SF_INFO a, b;
    EXPECT_EQ(ReadWithSndfile(tmp("marked.wav"), a), ReadWithSndfile(demo + "/demo.wav", b));
#else
    OMBASE_PEER_MISSING("libsndfile is not available");
#endif
    EXPECT_EQ(std::system(("sox --i '" + tmp("marked.wav") + "' >/dev/null 2>&1").c_str()), 0);
}

TEST_F(OmtoolTest, CtrlCCancelsALongSpectrumWithExitCode130)
{
    // Two hours of silence, sparse on disk: long enough to be interrupted half-way.
    const std::string wav = tmp("long.wav");
    {
        const uint32_t data = 2u * 3600 * 48000 * 4;
        std::string header = "RIFF....WAVEfmt ";
        auto put = [&header](uint32_t v, int bytes)
        {
            for (int i = 0; i < bytes; ++i)
                header += char((v >> (8 * i)) & 0xFF);
        };
        put(16, 4);
        put(1, 2);         // PCM
        put(2, 2);         // stereo
        put(48000, 4);     // frames per second
        put(48000 * 4, 4); // bytes per second
        put(4, 2);         // bytes per frame
        put(16, 2);        // bits per sample
        header += "data";
        put(data, 4);
        const uint32_t riff = uint32_t(header.size()) - 8 + data;
        for (int i = 0; i < 4; ++i)
            header[4 + i] = char((riff >> (8 * i)) & 0xFF);
        tmp.File("long.wav", header);
#ifdef _WIN32
        std::error_code ec;
        std::filesystem::resize_file(StringHelp::UTF8ToWide(wav), uintmax_t(header.size()) + data, ec);
        ASSERT_FALSE(ec) << ec.message();
#else
        ASSERT_EQ(::truncate(wav.c_str(), off_t(header.size()) + data), 0);
#endif
    }
    const pid_t pid = Spawn({"spectrum", wav, "--svg", tmp("long.svg")}, tmp("long.out"), tmp("long.err"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::string skipReason;
    if (!Interrupt(pid, skipReason))
        GTEST_SKIP() << skipReason;
    EXPECT_EQ(Wait(pid), 130);
    EXPECT_EQ(TempTree::Read(tmp("long.err")), "omtool: " + wav + ": cancelled\n");
    EXPECT_FALSE(TempTree::Exists(tmp("long.svg")));
}

TEST_F(OmtoolTest, DemoPicturesAreWellFormedAndNotBlank)
{
    const std::string dir = DemoDir();
    for (const char* name : {"demo-spectrum", "demo-onsets"})
        CheckSvg(dir + "/" + name + ".svg", tmp(std::string(name) + ".png"));
}
TEST_F(OmtoolTest, InfoOnPeerWrittenCafAndMidiFiles)
{
#ifndef OMBASE_HAVE_SNDFILE
    OMBASE_PEER_MISSING("libsndfile is not available");
#else
    struct CafCase
    {
        int format;
        int channels;
        const char* encoding;
        const char* layout;
    };
    const CafCase cafs[] = {
        {SF_FORMAT_PCM_16 | SF_ENDIAN_BIG, 1, "16-bit PCM", "channels:    1"},
        {SF_FORMAT_PCM_24 | SF_ENDIAN_LITTLE, 2, "24-bit PCM", "channels:    2"},
        {SF_FORMAT_FLOAT, 6, "32-bit float", "channels:    6"},
    };
    for (const CafCase& c : cafs)
    {
        const std::string caf = tmp("peer.caf");
        SF_INFO info = {};
        info.samplerate = 44100;
        info.channels = c.channels;
        info.format = SF_FORMAT_CAF | c.format;
        SNDFILE* f = sf_open(caf.c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
        std::vector<float> frames(size_t(22050) * c.channels, 0.25f);
        sf_writef_float(f, frames.data(), 22050);
        sf_close(f);
        const Result r = Run({"info", caf});
        ASSERT_EQ(r.code, 0) << r.err;
        for (const char* expected : {"format:      CAF (Core Audio Format)", c.encoding, c.layout,
                                     "frames:      22050", "duration:    0.500 s"})
            EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
        // Cut short inside its header: one line naming the file.
        const std::string cut = tmp.File("cut.caf", TempTree::Read(caf).substr(0, 30));
        const Result bad = Run({"info", cut});
        EXPECT_EQ(bad.code, 1);
        EXPECT_EQ(bad.err.rfind("omtool: " + cut + ": ", 0), 0u) << bad.err;
    }
#endif
    // A MIDI file written by mido: two tracks, tempo 100 bpm, four quarter notes.
    const std::string mid = tmp("mido.mid");
    const std::string script = "/usr/bin/python3 -c \"import mido\n"
                               "f = mido.MidiFile(type=1, ticks_per_beat=240)\n"
                               "t0 = mido.MidiTrack(); f.tracks.append(t0)\n"
                               "t0.append(mido.MetaMessage('set_tempo', tempo=600000, time=0))\n"
                               "t1 = mido.MidiTrack(); f.tracks.append(t1)\n"
                               "for n in (60, 62, 64, 65):\n"
                               "    t1.append(mido.Message('note_on', note=n, velocity=90, time=0))\n"
                               "    t1.append(mido.Message('note_off', note=n, velocity=0, time=240))\n"
                               "f.save('" +
                               mid + "')\" 2>/dev/null";
    if (std::system(script.c_str()) != 0)
        OMBASE_PEER_MISSING("python3-mido is not installed");
    const Result r = Run({"info", mid});
    ASSERT_EQ(r.code, 0) << r.err;
    for (const char* expected :
         {"format:   Standard MIDI File, format 1", "tracks:   2", "division: 240 ticks per quarter note",
          "tempo:    100.00 bpm", "duration: 960 ticks, 2.400 s"})
        EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
}

TEST_F(OmtoolTest, MidiEventsConvertAndBadFiles)
{
    const std::string mid = DemoDir() + "/demo.mid";
    const Result r = Run({"midi", mid, "--events", "--convert", tmp("stream.bin")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("events (delta ticks, status, channel, data):"), std::string::npos) << r.out;
    // Eight notes on and off, the closing sustain-off and End of Track.
    size_t noteOns = 0;
    for (size_t at = r.out.find(" 90 ch 0 "); at != std::string::npos; at = r.out.find(" 90 ch 0 ", at + 1))
        ++noteOns;
    EXPECT_EQ(noteOns, 8u) << r.out;
    EXPECT_NE(r.out.find("FF ch 15  47   0"), std::string::npos) << r.out;
    EXPECT_GT(TempTree::Read(tmp("stream.bin")).size(), 0u);
    // The converted stream of a file equals the one a second run writes.
    ASSERT_EQ(Run({"midi", mid, "--convert", tmp("again.bin")}).code, 0);
    EXPECT_EQ(TempTree::Read(tmp("stream.bin")), TempTree::Read(tmp("again.bin")));

    const std::string good = TempTree::Read(mid);
    std::string zeroDivision = good;
    zeroDivision[12] = zeroDivision[13] = 0;
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"truncated.mid", good.substr(0, good.size() - 20)},
        {"zero-division.mid", zeroDivision},
        {"header-only.mid", good.substr(0, 10)},
    };
    for (const auto& c : bad)
    {
        const std::string path = tmp.File(c.first, c.second);
        const Result e = Run({"midi", path});
        EXPECT_EQ(e.code, 1) << c.first;
        EXPECT_EQ(Lines(e.err), 1) << e.err;
        EXPECT_EQ(e.err.rfind("omtool: " + path + ": ", 0), 0u) << e.err;
    }
    EXPECT_EQ(Run({"midi", mid, "--convert", mid}).code, 2);
    EXPECT_EQ(Run({"midi", DemoDir() + "/demo.wav"}).err,
              "omtool: " + DemoDir() + "/demo.wav: not a Standard MIDI File\n");
}

TEST_F(OmtoolTest, ValidateJson)
{
    const std::string schema = tmp.File(
        "s.json", R"({"type": "object", "properties": {"n": {"type": "integer"}}, "required": ["n"]})");
    struct Case
    {
        const char* name;
        const char* content;
        int code;
        const char* said;
    };
    const Case cases[] = {
        {"good.json", R"({"n": 3})", 0, ""},
        {"bad.json", R"({"n": "three"})", 1, "Keyword:'type'"},
        {"missing-member.json", R"({})", 1, "Keyword:'required'"},
        {"broken.json", R"({"n": )", 1, "not readable JSON"},
    };
    for (const Case& c : cases)
    {
        const std::string path = tmp.File(c.name, c.content);
        const Result r = Run({"validate-json", path, schema});
        EXPECT_EQ(r.code, c.code) << c.name << ": " << r.err;
        if (c.code == 0)
            EXPECT_EQ(r.out, path + ": valid against " + schema + "\n");
        else
        {
            EXPECT_EQ(Lines(r.err), 1) << r.err;
            EXPECT_EQ(r.err.rfind("omtool: " + path + ": ", 0), 0u) << r.err;
            EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        }
    }
    const std::string closed =
        tmp.File("closed.json", R"({"patternProperties": {"^a": {}}, "additionalProperties": false})");
    const Result refused = Run({"validate-json", tmp("good.json"), closed});
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.err.rfind("omtool: " + closed + ": ", 0), 0u) << refused.err;
    EXPECT_EQ(Run({"validate-json", tmp("good.json"), tmp("no-schema.json")}).code, 1);
}

TEST_F(OmtoolTest, ValidateJsonRefusesSchemasThatReferToThemselvesForEver)
{
    // These schemas used to end the program with a stack overflow; a recursive schema that steps
    // into the document still validates.
    const std::string doc = tmp.File("tree.json", R"({"name": "a", "children": [{"name": "b"}]})");
    struct Case
    {
        const char* name;
        const char* schema;
        int code;
    };
    const Case cases[] = {
        {"self.json", R"({"$ref": "#"})", 1},
        {"pair.json", R"({"definitions": {"a": {"$ref": "#/definitions/b"}, "b": {"$ref": "#/definitions/a"}},
                          "$ref": "#/definitions/a"})",
         1},
        {"all-of-self.json", R"({"allOf": [{"$ref": "#"}]})", 1},
        {"tree.json-schema",
         R"({"required": ["name"], "properties": {"children": {"items": {"$ref": "#"}}}})", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string schema = tmp.File(c.name, c.schema);
        const Result r = Run({"validate-json", doc, schema});
        EXPECT_EQ(r.code, c.code) << r.err;
        if (c.code == 0)
        {
            EXPECT_EQ(r.out, doc + ": valid against " + schema + "\n");
            continue;
        }
        EXPECT_EQ(Lines(r.err), 1) << r.err;
        EXPECT_EQ(r.err.rfind("omtool: " + schema + ": not a usable JSON schema: Could not use json schema " +
                                  schema + " ",
                              0),
                  0u)
            << r.err;
    }
}
TEST_F(OmtoolTest, AnalysesReadWavAndCafWrittenByLibsndfile)
{
#ifndef OMBASE_HAVE_SNDFILE
    OMBASE_PEER_MISSING("libsndfile is not available");
#else
    // Half a second of silence, then a 1 kHz note: a 5 ms raised-cosine attack and a decay
    // that has died away long before the end.
    const int rate = 44100, frames = rate * 3 / 2;
    std::vector<float> samples(size_t(frames) * 2, 0.0f);
    for (int i = rate / 2; i < frames; ++i)
    {
        const double t = double(i - rate / 2) / rate;
        const double attack = t < 0.005 ? 0.5 * (1 - std::cos(M_PI * t / 0.005)) : 1.0;
        const double v = 0.5 * std::sin(2 * M_PI * 1000 * t) * attack * std::exp(-t / 0.08);
        samples[2 * i] = samples[2 * i + 1] = float(v);
    }
    for (const int container : {SF_FORMAT_WAV, SF_FORMAT_CAF})
    {
        const std::string path = tmp(container == SF_FORMAT_WAV ? "burst.wav" : "burst.caf");
        SF_INFO info = {};
        info.samplerate = rate;
        info.channels = 2;
        info.format = container | SF_FORMAT_PCM_24;
        SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        sf_writef_float(f, samples.data(), frames);
        sf_close(f);
        const Result spectrum = Run({"spectrum", path, "--threshold", "-50"});
        ASSERT_EQ(spectrum.code, 0) << spectrum.err;
        const double hz =
            std::atof(spectrum.out.c_str() + std::string("highest significant frequency: ").size());
        EXPECT_GE(hz, 1000) << spectrum.out;
        EXPECT_LE(hz, 1500) << spectrum.out;
        const Result onsets = Run({"onsets", path, "--threshold", "1"});
        ASSERT_EQ(onsets.code, 0) << onsets.err;
        EXPECT_NE(onsets.out.find("\n0.5"), std::string::npos) << onsets.out;
    }
#endif
}

// The analyses read a file by its content: a CAF file gives exactly what the same samples give in
// a WAV file, and neither name decides (a WAV file named .caf, a CAF file named .wav).
TEST_F(OmtoolTest, AnalysesOfCafEqualThoseOfTheSameSamplesInWavWhateverTheName)
{
    const uint32_t rate = 48000, frames = rate * 3 / 2;
    // M_PI is not standard C++ (the Windows runtime's <cmath> leaves it out).
    const double pi = std::acos(-1.0);
    wavtest::Bytes little, big;
    for (uint32_t i = 0; i < frames; ++i)
    {
        // Three decaying 2 kHz bursts in silence, the right channel at half the level.
        double v = 0.0;
        for (uint32_t at : {rate / 4, rate * 3 / 4, rate * 5 / 4})
            if (i >= at && i < at + rate / 10)
                v = 0.8 * std::exp(-double(i - at) / 800.0) * std::sin(2 * pi * 2000.0 * (i - at) / rate);
        for (const double channel : {v, v / 2})
        {
            const uint16_t sample = uint16_t(int16_t(std::lround(channel * 32767.0)));
            wavtest::Put16(little, sample, false);
            wavtest::Put16(big, sample, true);
        }
    }
    const std::string wav(
        [&]
        {
            const wavtest::Bytes b = wavtest::WavImage().Fmt(1, 2, rate, 16).Data(little).Build();
            return std::string(b.begin(), b.end());
        }());
    const std::string caf =
        caftest::CafImage().Desc(rate, 0, 4, 2, 16).Data(std::string(big.begin(), big.end())).Bytes();
    const std::vector<std::string> files = {tmp.File("clicks.wav", wav), tmp.File("clicks.caf", caf),
                                            tmp.File("wav-named.caf", wav), tmp.File("caf-named.wav", caf)};
    const std::vector<std::vector<std::string>> analyses = {
        {"spectrum", "--threshold", "-40"},
        {"spectrum", "--fft", "256", "--window", "hamming"},
        {"onsets"},
        {"onsets", "--threshold", "1"}};
    for (const std::vector<std::string>& analysis : analyses)
    {
        std::string expected;
        for (const std::string& file : files)
        {
            std::vector<std::string> args = analysis;
            args.insert(args.begin() + 1, file);
            const Result r = Run(args);
            SCOPED_TRACE(analysis[0] + " of " + file);
            ASSERT_EQ(r.code, 0) << r.err;
            EXPECT_EQ(r.err, "");
            if (expected.empty())
                expected = r.out;
            EXPECT_EQ(r.out, expected);
        }
        if (analysis[0] == "onsets")
        {
            EXPECT_EQ(expected.rfind("3 onsets", 0), 0u) << expected;
        }
    }
}
} // namespace

// The 64-bit forms: info names the form and gives the sizes from "ds64"; rewrite refuses, since
// its output would be a plain file, and writes nothing.
TEST_F(OmtoolTest, InfoShowsRf64AndBw64AndRewriteRefusesThem)
{
    using namespace wavtest;
    WavImage chunks;
    chunks.Fmt(1, 2, 48000, 16).ChunkSizeAllOnes("data", Bytes(12, 1)).Cue({{1, 2}});
    const uint64_t riff = LargeFile("RF64", Ds64(0, 12, 3), chunks).size() - 8;
    for (const char* id : {"RF64", "BW64"})
    {
        SCOPED_TRACE(id);
        const std::string path = tmp(std::string(id) + ".wav");
        WriteFile(path, LargeFile(id, Ds64(riff, 12, 3), chunks));
        const Result r = Run({"info", "--json", path});
        ASSERT_EQ(r.code, 0) << r.err;
        rapidjson::Document json;
        json.Parse(r.out.c_str());
        ASSERT_FALSE(json.HasParseError()) << r.out;
        EXPECT_EQ(std::string(json["format"].GetString()),
                  "WAV (" + std::string(id) + ", 64-bit sizes, little-endian)");
        EXPECT_STREQ(json["frames"].GetString(), "3");
        EXPECT_EQ(std::string(json["RIFF size"].GetString()), std::to_string(riff));
        EXPECT_STREQ(json["data size"].GetString(), "12");
        ASSERT_TRUE(json["markers"].IsArray());
        EXPECT_EQ(json["markers"].Size(), 1u);

        const std::string out = tmp(std::string(id) + "-out.wav");
        const Result w = Run({"rewrite", path, out});
        EXPECT_EQ(w.code, 1);
        EXPECT_EQ(w.err, "omtool: " + path + ": cannot rewrite an RF64 or BW64 file (64-bit sizes)\n");
        EXPECT_FALSE(TempTree::Exists(out));
    }
}
