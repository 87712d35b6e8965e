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
#include <string>
#include <vector>

#ifdef _WIN32
#include "StringHelp.h"
#endif

using namespace omtool;

namespace
{
// argv holds UTF-8 text: file names, as every command passes them on, and options.
int Run(int argc, char** argv)
{
    CLI::App app{"omtool: inspect, analyse and convert WAV, CAF, MIDI, XML and JSON files with OMBase"};
    app.set_version_flag("--version", std::string("omtool ") + OM::GetOMBaseVersion());
    app.require_subcommand(1, 1);
    std::function<int()> action;

    std::vector<std::string> infoFiles;
    bool infoJson = false;
    auto* info = app.add_subcommand(
        "info", "Describe audio and MIDI files: format, channels, duration, markers, loop");
    info->add_option("files", infoFiles, "WAV, CAF or MIDI files")->required();
    info->add_flag("--json", infoJson, "print one JSON document per file");
    info->callback([&] { action = [&] { return RunInfo(infoFiles, infoJson); }; });

    RewriteOptions rewrite;
    auto* rw = app.add_subcommand("rewrite", "Rewrite a WAV file through the chunk model");
    rw->add_option("input", rewrite.input, "the WAV file to read")->required();
    rw->add_option("output", rewrite.output, "the WAV file to write")->required();
    auto* rifx = rw->add_flag("--rifx", rewrite.rifx, "write big-endian (RIFX)");
    auto* riff = rw->add_flag("--riff", rewrite.riff, "write little-endian (RIFF)");
    rifx->excludes(riff);
    rw->add_flag("--align", rewrite.align, "insert a JUNK chunk so the audio starts on a 16-byte boundary");
    rw->callback([&] { action = [&] { return RunRewrite(rewrite); }; });

    std::string midiFile, midiConvert;
    bool midiEvents = false;
    auto* midi =
        app.add_subcommand("midi", "Summary of a Standard MIDI File, its events and its converted stream");
    midi->add_option("file", midiFile, "the MIDI file")->required();
    midi->add_flag("--events", midiEvents, "list the events of the converted stream");
    midi->add_option("--convert", midiConvert, "write the converted stream to this file");
    midi->callback([&] { action = [&] { return RunMidi(midiFile, midiEvents, midiConvert); }; });

    std::string xmlFile, xmlSchema;
    auto* vx = app.add_subcommand("validate-xml", "Validate an XML file against an XML Schema");
    vx->add_option("file", xmlFile, "the XML document")->required();
    vx->add_option("schema", xmlSchema, "the XML Schema file")->required();
    vx->callback([&] { action = [&] { return RunValidateXml(xmlFile, xmlSchema); }; });

    std::string jsonFile, jsonSchema;
    auto* vj = app.add_subcommand("validate-json", "Validate a JSON file against a JSON Schema (draft 4)");
    vj->add_option("file", jsonFile, "the JSON document")->required();
    vj->add_option("schema", jsonSchema, "the JSON Schema file")->required();
    vj->callback([&] { action = [&] { return RunValidateJson(jsonFile, jsonSchema); }; });

    std::string watchDir;
    bool watchRecursive = false;
    auto* watch = app.add_subcommand("watch", "Print each batch of changed files in a folder until Ctrl-C");
    watch->add_option("dir", watchDir, "the folder to watch")->required();
    watch->add_flag("--recursive,-r", watchRecursive, "watch the whole tree");
    watch->callback([&] { action = [&] { return RunWatch(watchDir, watchRecursive); }; });

    SpectrumOptions spectrum;
    auto* sp = app.add_subcommand(
        "spectrum", "Peak-hold spectrum of an audio file and its highest significant frequency");
    sp->add_option("file", spectrum.file, "the audio file")->required();
    sp->add_option("--fft", spectrum.fft, "FFT size, a power of two from 16 to 65536")
        ->check(
            [](const std::string& text)
            {
                unsigned long n = 0;
                try
                {
                    n = std::stoul(text);
                }
                catch (...)
                {
                }
                return n >= 16 && n <= 65536 && (n & (n - 1)) == 0 ? std::string()
                                                                   : "not a power of two from 16 to 65536";
            })
        ->capture_default_str();
    sp->add_option("--window", spectrum.window, "window function")
        ->check(CLI::IsMember({"hann", "hamming", "triangular"}))
        ->capture_default_str();
    sp->add_option("--threshold", spectrum.threshold,
                   "level in dB below the loudest bin that counts as significant")
        ->capture_default_str();
    sp->add_option("--svg", spectrum.svg, "write a plot of the spectrum to this SVG file");
    sp->callback([&] { action = [&] { return RunSpectrum(spectrum); }; });

    OnsetOptions onsets;
    auto* on = app.add_subcommand("onsets", "Onset (attack) times of an audio file");
    on->add_option("file", onsets.file, "the audio file")->required();
    on->add_option(
          "--threshold", onsets.threshold,
          "fraction of the prominence range, from the most prominent peak down, whose onsets are kept "
          "(1 keeps every peak)")
        ->check(CLI::Range(0.0, 1.0))
        ->capture_default_str();
    on->add_option("--svg", onsets.svg, "write the waveform envelope with the onsets to this SVG file");
    on->add_option("--write-markers", onsets.writeMarkers,
                   "write a copy of the WAV file with the onsets as labelled cue points");
    on->callback([&] { action = [&] { return RunOnsets(onsets); }; });

    std::string demoDir;
    auto* demo = app.add_subcommand(
        "demo", "Make demo files (a WAV with a sweep, clicks, markers and a loop; a MIDI file) "
                "and run info, spectrum and onsets on them");
    demo->add_option("dir", demoDir, "the folder for the demo files (default: a new temporary folder)");
    demo->callback([&] { action = [&] { return RunDemo(demoDir); }; });

    try
    {
        app.parse(argc, argv);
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
        std::fprintf(stderr, "omtool: usage: %s (see omtool --help)\n", e.what());
        return kExitUsage;
    }

    InstallInterruptHandler();
    try
    {
        return action ? action() : kExitUsage;
    }
    catch (const Failure& failure)
    {
        std::fflush(stdout);
        if (failure.file.empty())
            std::fprintf(stderr, "omtool: %s\n", failure.what());
        else
            std::fprintf(stderr, "omtool: %s: %s\n", failure.file.c_str(), failure.what());
        return failure.code;
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "omtool: %s\n", e.what());
        return kExitBadInput;
    }
}
} // namespace

#ifdef _WIN32
// Windows hands a program its arguments as UTF-16; the narrow argv of main would carry them in
// the ANSI code page, which cannot name every file. They are converted to UTF-8 here.
int wmain(int argc, wchar_t** wideArgv)
{
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i)
        args.push_back(StringHelp::ToUTF8(wideArgv[i]));
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    return Run(argc, argv.data());
}
#else
int main(int argc, char** argv)
{
    return Run(argc, argv);
}
#endif
