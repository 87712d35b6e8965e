/*
 * Implements the omtool subcommands info, rewrite, validate-xml, watch and demo, each returning an
 * exit code or throwing Failure. RunInfo instead catches each file's failure, so the other files
 * are still described. RunRewrite reads a WAV through the chunk model and rewrites it in a chosen
 * byte order to a temporary path, committed only on full success. RunWatch lets a DirectoryWatcher
 * call BatchPrinter with batches while the main thread polls for Ctrl-C. RunDemo makes sample
 * files and feeds them through DescribeFile, AnalyseSpectrum and AnalyseOnsets.
 */
#include "Commands.h"

#include "Analyse.h"
#include "Demo.h"
#include "Describe.h"
#include "FileKind.h"
#include "Report.h"
#include "ToolSupport.h"

#include "DirectoryWatcher.h"
#include "OmWavFile.h"
#include "StringHelp.h"
#include "XmlValidation.h"
#include "voPath.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <ctime>
#include <thread>

namespace omtool
{
int RunInfo(const std::vector<std::string>& files, bool json)
{
    // Holds the code of the most recent failing file. When several files fail, the last one
    // decides.
    int status = kExitOk;
    for (size_t i = 0; i < files.size(); ++i)
    {
        try
        {
            const Report report = DescribeFile(files[i]);
            if (json)
                std::fputs(report.ToJson().c_str(), stdout);
            else
                std::printf("%s%s", i > 0 ? "\n" : "", report.ToText().c_str());
            std::fflush(stdout);
        }
        catch (const Failure& failure)
        {
            // The other files are still described; the exit code tells that one failed.
            std::fflush(stdout);
            std::fprintf(stderr, "omtool: %s: %s\n", failure.file.c_str(), failure.what());
            status = failure.code;
        }
    }
    return status;
}

int RunRewrite(const RewriteOptions& options)
{
    if (DetectFileKind(options.input) != FileKind::Wav)
        throw Failure(options.input, "not a WAV file");
    OmWavFile wav;
    // The open result is checked after the 64-bit test, so an RF64 or BW64 input gets that
    // specific message even when opening failed.
    const bool opened = wav.Open(vo::Path(options.input.c_str()), false);
    // The chunk model writes plain WAV files, whose 32-bit sizes cannot hold a 64-bit file.
    if (wav.GetRiffChunk().IsLargeFile())
        throw Failure(options.input, "cannot rewrite an RF64 or BW64 file (64-bit sizes)");
    if (!opened)
        throw Failure(options.input, "malformed: no usable \"fmt \" and \"data\" chunks");
    const bool sourceBig = wav.GetRiffChunk().GetChunkID() == OmWavFourCC::RIFX;
    // The chunk writers write big-endian when asked to swap (this is a little-endian build).
    const bool swap = options.rifx ? true : options.riff ? false : sourceBig;

    OutputFile out(options.output, {options.input});
    vo::File file;
    if (file.Open(vo::Path(out.TempPath().c_str()), OmOpenOverwrite) != OmResultSuccess)
        throw Failure(options.output, "cannot write: " + ErrnoText());
    // A plain format record keeps the file readable by every peer; the compact record of the
    // chunk model is the library's own.
    bool ok = wav.WriteRiffChunk(file, swap) && wav.WriteFormatChunkNotExtensible(file, swap) &&
              wav.WriteCueChunk(file, swap) && wav.WriteListChunk(file, swap) &&
              wav.WriteSmplChunk(file, swap);
    // The junk chunk is written only when aligning, which the final message reports as 16-byte
    // alignment.
    if (ok && options.align)
        ok = wav.WriteJunkChunk(file, swap);
    // The samples are converted to the output's byte order on the way, so the result is a
    // correct file whichever order was asked for.
    ok = ok && wav.GetDataChunk().WriteToFileConverted(file, swap, wav.GetFmtChunk().GetFormat(), nullptr) ==
                   OmFormatChunkBase::Success;
    ok = ok && wav.UpdateRiffChunkSize(file, swap);
    // Close always runs, even after a failed write, and either failure throws.
    ok = file.Close() == OmResultSuccess && ok;
    if (!ok)
        throw Failure(options.output, "cannot write: " + ErrnoText());
    out.Commit();
    std::printf("%s: written (%s%s)\n", options.output.c_str(),
                swap ? "RIFX, big-endian" : "RIFF, little-endian",
                options.align ? ", audio aligned to 16 bytes" : "");
    return kExitOk;
}

int RunValidateXml(const std::string& file, const std::string& schema)
{
    ValidationErrorInfo info;
    if (ValidateXmlFile(CString(file.c_str()), CString(schema.c_str()), info))
    {
        std::printf("%s: valid against %s\n", file.c_str(), schema.c_str());
        return kExitOk;
    }
    CString message = info.message;
    message.Trim();
    // The message is trimmed, and its suffix is left out when empty. Code 7 cites the file with
    // line and column, code 5 blames the file, and any other code blames the schema.
    switch (info.code)
    {
    case 7:
        throw Failure(file + ":" + std::to_string(info.line) + ":" + std::to_string(info.column),
                      "not valid against " + schema + ": " + SafeText(StringHelp::ToUTF8(message)));
    case 5:
        throw Failure(file,
                      "cannot be read or is not well-formed XML" +
                          (message.empty() ? std::string() : ": " + SafeText(StringHelp::ToUTF8(message))));
    default:
        throw Failure(schema,
                      "not a usable XML Schema" +
                          (message.empty() ? std::string() : ": " + SafeText(StringHelp::ToUTF8(message))));
    }
}

namespace
{
class BatchPrinter
{
public:
    // Stamps each batch with the local time as HH:MM:SS. An empty path in the list is printed as a
    // request to rescan.
    void OnChanges(DirectoryWatcher::ChangeList* changes)
    {
        const std::time_t now = std::time(nullptr);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%H:%M:%S", std::localtime(&now));
        std::printf("batch at %s, %zu change%s\n", stamp, changes->size(), changes->size() == 1 ? "" : "s");
        for (const auto& path : *changes)
            std::printf("  %s\n", path.empty() ? "(too many changes: rescan the folder)"
                                               : SafeText(StringHelp::ToUTF8(path)).c_str());
        std::fflush(stdout);
    }
};
} // namespace

int RunWatch(const std::string& dir, bool recursive)
{
    const vo::Path path(dir.c_str());
    // The folder is checked up front so that the user gets a clear message before the watcher
    // starts.
    if (!path.IsDirectory())
        throw Failure(dir, "not a folder");
    BatchPrinter printer;
    DirectoryWatcher watcher;
    watcher.SetCallback(fastdelegate::MakeDelegate(&printer, &BatchPrinter::OnChanges));
    watcher.StartSync(CStdStr<char>(dir.c_str()), recursive, 0);
    // A watcher that is not alive right after starting means the folder could not be watched.
    if (!watcher.IsAlive())
        throw Failure(dir, "cannot be watched");
    std::printf("watching %s%s; Ctrl-C ends\n", dir.c_str(), recursive ? " and its subfolders" : "");
    std::fflush(stdout);
    // Polls every 100 ms until Ctrl-C or until the watcher stops by itself.
    while (!g_interrupted.load() && watcher.IsAlive())
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Read before Stop, so that only a watcher that ended on its own counts as the folder going
    // away.
    const bool rootGone = !watcher.IsAlive();
    watcher.Stop();
    // A Ctrl-C exit is a success even if the watcher also stopped.
    if (rootGone && !g_interrupted.load())
        throw Failure(dir, "the folder went away");
    return kExitOk;
}
int RunDemo(std::string dir)
{
    namespace fs = std::filesystem;
    if (dir.empty())
    {
        // CreateUniqueFolder replaces the X's in made. The pattern is kept unchanged for the error
        // message.
        const std::string pattern = TempFolder() + "/omtool-demo-XXXXXX";
        std::string made = pattern;
        if (!CreateUniqueFolder(made))
            throw Failure(pattern, "cannot make a temporary folder: " + ErrnoText());
        dir = made;
    }
    else
    {
        std::error_code ec;
        // An existing folder is not an error; only a real failure sets ec.
        fs::create_directories(FsPath(dir), ec);
        if (ec)
            throw Failure(dir, "cannot make the folder: " + ec.message());
    }
    const std::string wav = FsText(FsPath(dir) / "demo.wav");
    const std::string midi = FsText(FsPath(dir) / "demo.mid");
    WriteDemoWav(wav);
    WriteDemoMidi(midi);

    std::printf("== omtool info %s\n", wav.c_str());
    std::fputs(DescribeFile(wav).ToText().c_str(), stdout);

    SpectrumOptions spectrum;
    spectrum.file = wav;
    spectrum.svg = FsText(FsPath(dir) / "demo-spectrum.svg");
    std::printf("\n== omtool spectrum %s --svg %s\n", wav.c_str(), spectrum.svg.c_str());
    // Not quiet, so the spectrum progress bar may draw.
    const double highest = AnalyseSpectrum(spectrum, false);
    std::printf("highest significant frequency: %s Hz (above %s dB)\n", Fixed(highest, 1).c_str(),
                Fixed(spectrum.threshold, 1).c_str());

    OnsetOptions onsets;
    onsets.file = wav;
    onsets.svg = FsText(FsPath(dir) / "demo-onsets.svg");
    onsets.writeMarkers = FsText(FsPath(dir) / "demo-marked.wav");
    std::printf("\n== omtool onsets %s --svg %s --write-markers %s\n", wav.c_str(), onsets.svg.c_str(),
                onsets.writeMarkers.c_str());
    const std::vector<double> times = AnalyseOnsets(onsets, false);
    std::string list;
    for (double t : times)
        list += (list.empty() ? "" : ", ") + Fixed(t, 3);
    // The click times in the message are fixed text that matches DemoClickTimes.
    std::printf("%zu onsets at %s s (the clicks were made at 3.25, 3.75, ... 5.75 s)\n", times.size(),
                list.c_str());

    std::printf("\nomtool demo made these files in %s:\n", dir.c_str());
    std::printf("  demo.wav           6 s stereo: a sweep from 50 Hz to 16 kHz, then six clicks; markers and "
                "a loop\n");
    std::printf("  demo.mid           a two-track MIDI file with tempo changes and sustain\n");
    std::printf("  demo-spectrum.svg  the spectrum plot\n");
    std::printf("  demo-onsets.svg    the waveform envelope with the onsets\n");
    std::printf("  demo-marked.wav    demo.wav with the onsets added as labelled cue points\n");
    std::printf("Open the pictures with any web browser or image viewer, e.g. %s\n", spectrum.svg.c_str());
    return kExitOk;
}
} // namespace omtool
