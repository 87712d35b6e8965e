// omtool: look at and convert the files the library reads and writes, from a shell.
//
// Exit codes: 0 success, 1 bad input (missing, unreadable, malformed or unwritable files),
// 2 usage errors, 130 cancelled with Ctrl-C.

#include "Analyse.h"
#include "Commands.h"
#include "ToolSupport.h"

#include "OMBaseVersion.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include "StringHelp.h"
#endif

using namespace omtool;

namespace
{
// The options of every command, and the action that the parsed command line chose.
struct CommandLine
{
    // Stays empty until a subcommand's callback runs; RunAction reports an empty action as a usage
    // error with exit code 2.
    std::function<int()> action;
    std::vector<std::string> infoFiles;
    bool infoJson = false;
    RewriteOptions rewrite;
    std::string midiFile, midiConvert;
    bool midiEvents = false;
    std::string xmlFile, xmlSchema;
    std::string jsonFile, jsonSchema;
    std::string watchDir;
    bool watchRecursive = false;
    SpectrumOptions spectrum;
    OnsetOptions onsets;
    std::string demoDir;
};

// info, rewrite and midi: the commands that describe and convert audio and MIDI files.
void AddFileCommands(CLI::App& app, CommandLine& c)
{
    auto* info = app.add_subcommand(
        "info", "Describe audio and MIDI files: format, channels, duration, markers, loop");
    info->add_option("files", c.infoFiles, "WAV, CAF or MIDI files")->required();
    info->add_flag("--json", c.infoJson, "print one JSON document per file");
    // CLI11 runs the callback during parsing, after the options are filled. It only stores the
    // command, so nothing runs until parsing has finished and the interrupt handler is installed.
    // Both lambdas capture c by reference, so c must outlive the action.
    info->callback([&] { c.action = [&] { return RunInfo(c.infoFiles, c.infoJson); }; });

    auto* rw = app.add_subcommand("rewrite", "Rewrite a WAV file through the chunk model");
    rw->add_option("input", c.rewrite.input, "the WAV file to read")->required();
    rw->add_option("output", c.rewrite.output, "the WAV file to write")->required();
    auto* rifx = rw->add_flag("--rifx", c.rewrite.rifx, "write big-endian (RIFX)");
    auto* riff = rw->add_flag("--riff", c.rewrite.riff, "write little-endian (RIFF)");
    // Giving both flags is a parse error and exits with 2; giving neither leaves both false.
    rifx->excludes(riff);
    rw->add_flag("--align", c.rewrite.align, "insert a JUNK chunk so the audio starts on a 16-byte boundary");
    rw->callback([&] { c.action = [&] { return RunRewrite(c.rewrite); }; });

    auto* midi =
        app.add_subcommand("midi", "Summary of a Standard MIDI File, its events and its converted stream");
    midi->add_option("file", c.midiFile, "the MIDI file")->required();
    midi->add_flag("--events", c.midiEvents, "list the events of the converted stream");
    // Left as the empty string when --convert is absent, and passed to RunMidi that way.
    midi->add_option("--convert", c.midiConvert, "write the converted stream to this file");
    midi->callback([&] { c.action = [&] { return RunMidi(c.midiFile, c.midiEvents, c.midiConvert); }; });
}

// validate-xml, validate-json and watch.
void AddTextAndFolderCommands(CLI::App& app, CommandLine& c)
{
    auto* vx = app.add_subcommand("validate-xml", "Validate an XML file against an XML Schema");
    vx->add_option("file", c.xmlFile, "the XML document")->required();
    vx->add_option("schema", c.xmlSchema, "the XML Schema file")->required();
    vx->callback([&] { c.action = [&] { return RunValidateXml(c.xmlFile, c.xmlSchema); }; });

    auto* vj = app.add_subcommand("validate-json", "Validate a JSON file against a JSON Schema (draft 4)");
    vj->add_option("file", c.jsonFile, "the JSON document")->required();
    vj->add_option("schema", c.jsonSchema, "the JSON Schema file")->required();
    vj->callback([&] { c.action = [&] { return RunValidateJson(c.jsonFile, c.jsonSchema); }; });

    auto* watch = app.add_subcommand("watch", "Print each batch of changed files in a folder until Ctrl-C");
    watch->add_option("dir", c.watchDir, "the folder to watch")->required();
    watch->add_flag("--recursive,-r", c.watchRecursive, "watch the whole tree");
    watch->callback([&] { c.action = [&] { return RunWatch(c.watchDir, c.watchRecursive); }; });
}

// spectrum, onsets and demo.
void AddAnalysisCommands(CLI::App& app, CommandLine& c)
{
    auto* sp = app.add_subcommand(
        "spectrum", "Peak-hold spectrum of an audio file and its highest significant frequency");
    sp->add_option("file", c.spectrum.file, "the audio file")->required();
    sp->add_option("--fft", c.spectrum.fft, "FFT size, a power of two from 16 to 65536")
        ->check(
            [](const std::string& text)
            {
                // Text that is not a number makes stoul throw, which leaves n at 0 and fails the
                // range test below.
                unsigned long n = 0;
                try
                {
                    n = std::stoul(text);
                }
                catch (...)
                {
                }
                // An empty string accepts the value; any other string is the error text. For
                // example, 1024 & 1023 is 0, so 1024 is accepted, while 1000 & 999 is 992, so 1000
                // is rejected.
                return n >= 16 && n <= 65536 && (n & (n - 1)) == 0 ? std::string()
                                                                   : "not a power of two from 16 to 65536";
            })
        ->capture_default_str();
    sp->add_option("--window", c.spectrum.window, "window function")
        ->check(CLI::IsMember({"hann", "hamming", "triangular"}))
        ->capture_default_str();
    sp->add_option("--threshold", c.spectrum.threshold,
                   "level in dB below the loudest bin that counts as significant")
        ->capture_default_str();
    sp->add_option("--svg", c.spectrum.svg, "write a plot of the spectrum to this SVG file");
    sp->callback([&] { c.action = [&] { return RunSpectrum(c.spectrum); }; });

    auto* on = app.add_subcommand("onsets", "Onset (attack) times of an audio file");
    on->add_option("file", c.onsets.file, "the audio file")->required();
    on->add_option(
          "--threshold", c.onsets.threshold,
          "fraction of the prominence range, from the most prominent peak down, whose onsets are kept "
          "(1 keeps every peak)")
        ->check(CLI::Range(0.0, 1.0))
        ->capture_default_str();
    on->add_option("--svg", c.onsets.svg, "write the waveform envelope with the onsets to this SVG file");
    on->add_option("--write-markers", c.onsets.writeMarkers,
                   "write a copy of the WAV file with the onsets as labelled cue points");
    on->callback([&] { c.action = [&] { return RunOnsets(c.onsets); }; });

    auto* demo = app.add_subcommand(
        "demo", "Make demo files (a WAV with a sweep, clicks, markers and a loop; a MIDI file) "
                "and run info, spectrum and onsets on them");
    // Optional: when no folder is given, RunDemo receives the empty string.
    demo->add_option("dir", c.demoDir, "the folder for the demo files (default: a new temporary folder)");
    demo->callback([&] { c.action = [&] { return RunDemo(c.demoDir); }; });
}

// Parses the command line. Nothing when a command was chosen; otherwise the exit code of the
// help or version text shown, or of the usage error reported.
std::optional<int> ParseCommandLine(CLI::App& app, int argc, char** argv)
{
    // CLI11 signals help and version requests by throwing. app.exit prints the matching text and
    // returns that exception's exit code, so these paths never reach an action.
    try
    {
        app.parse(argc, argv);
        return std::nullopt;
    }
    catch (const CLI::CallForHelp& e)
    {
        return app.exit(e);
    }
    catch (const CLI::CallForAllHelp& e)
    {
        return app.exit(e);
    }
    catch (const CLI::CallForVersion& e)
    {
        return app.exit(e);
    }
    catch (const CLI::ParseError& e)
    {
        // Any other parse error, such as a missing positional, an unknown option or a failed
        // check, is reported in the tool's own one-line form with exit code 2.
        std::fprintf(stderr, "omtool: usage: %s (see omtool --help)\n", e.what());
        return kExitUsage;
    }
}

// Runs the chosen action; a failure it reports is one line on standard error and its exit code.
int RunAction(const std::function<int()>& action)
{
    try
    {
        return action ? action() : kExitUsage;
    }
    catch (const Failure& failure)
    {
        // Flushing first keeps whatever the command already printed ahead of the error line when
        // both streams go to the same place.
        std::fflush(stdout);
        // A Failure with no file gives "omtool: reason"; otherwise the file goes between the
        // prefix and the reason.
        if (failure.file.empty())
            std::fprintf(stderr, "omtool: %s\n", failure.what());
        else
            std::fprintf(stderr, "omtool: %s: %s\n", failure.file.c_str(), failure.what());
        return failure.code;
    }
    catch (const std::exception& e)
    {
        // Other standard exceptions count as bad input with exit code 1; exceptions not derived
        // from std::exception are not caught here.
        std::fprintf(stderr, "omtool: %s\n", e.what());
        return kExitBadInput;
    }
}

// argv holds UTF-8 text: file names, as every command passes them on, and options.
int Run(int argc, char** argv)
{
    CLI::App app{"omtool: inspect, analyse and convert WAV, CAF, MIDI, XML and JSON files with OMBase"};
    // "--version" prints "omtool " followed by the library's version string and exits through
    // ParseCommandLine.
    app.set_version_flag("--version", std::string("omtool ") + OM::GetOMBaseVersion());
    // Exactly one subcommand is required; giving none or two is a parse error.
    app.require_subcommand(1, 1);
    // The subcommand callbacks and the stored action refer to this object, which lives until
    // RunAction returns.
    CommandLine commands;
    AddFileCommands(app, commands);
    AddTextAndFolderCommands(app, commands);
    AddAnalysisCommands(app, commands);
    if (const std::optional<int> exitCode = ParseCommandLine(app, argc, argv))
        return *exitCode;
    // Installed only after parsing, so help and usage errors keep the default Ctrl-C behaviour,
    // and before the action, so long commands can poll g_interrupted.
    InstallInterruptHandler();
    return RunAction(commands.action);
}
} // namespace

#ifdef _WIN32
// Windows hands a program its arguments as UTF-16; the narrow argv of main would carry them in
// the ANSI code page, which cannot name every file. They are converted to UTF-8 here.
int wmain(int argc, wchar_t** wideArgv)
{
    // args owns the converted strings; the pointers in argv point into their buffers, so args must
    // not change size after argv is built.
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i)
        args.push_back(StringHelp::ToUTF8(wideArgv[i]));
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    // A terminating null entry matches the layout of the argv that main receives.
    argv.push_back(nullptr);
    return Run(argc, argv.data());
}
#else
int main(int argc, char** argv)
{
    // On POSIX the argument bytes are passed on unchanged.
    return Run(argc, argv);
}
#endif
