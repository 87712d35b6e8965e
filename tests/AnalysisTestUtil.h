#pragma once

// Helpers shared by the spectrum and onset tests: WAV and CAF files in any stored sample format
// made from float samples, signal generators, and the peer tools the tests call.

#include "CafTestUtil.h"
#include "WavTestUtil.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace analysistest
{
constexpr double kPi = 3.14159265358979323846;

enum class Encoding
{
    UInt8,
    Int16,
    Int24,
    Int32,
    Float32,
};

struct StoredFormat
{
    Encoding encoding;
    bool bigEndian; // "RIFX"
    const char* name;
};

inline uint16_t BitsOf(Encoding e)
{
    switch (e)
    {
    case Encoding::UInt8:
        return 8;
    case Encoding::Int16:
        return 16;
    case Encoding::Int24:
        return 24;
    default:
        return 32;
    }
}

inline int64_t Quantise(float x, int bits)
{
    const double full = double(int64_t(1) << (bits - 1));
    double v = std::nearbyint(double(x) * full);
    if (v > full - 1)
        v = full - 1;
    if (v < -full)
        v = -full;
    return int64_t(v);
}

// The bytes of interleaved samples in the stored format.
inline wavtest::Bytes EncodeSamples(const std::vector<float>& samples, Encoding e, bool big)
{
    wavtest::Bytes b;
    for (float x : samples)
    {
        switch (e)
        {
        case Encoding::UInt8:
            b.push_back(uint8_t(Quantise(x, 8) + 128));
            break;
        case Encoding::Int16:
            wavtest::Put16(b, uint32_t(Quantise(x, 16)) & 0xFFFF, big);
            break;
        case Encoding::Int24:
        {
            const uint32_t v = uint32_t(Quantise(x, 24)) & 0xFFFFFF;
            if (big)
            {
                b.push_back(uint8_t(v >> 16));
                b.push_back(uint8_t(v >> 8));
                b.push_back(uint8_t(v));
            }
            else
            {
                b.push_back(uint8_t(v));
                b.push_back(uint8_t(v >> 8));
                b.push_back(uint8_t(v >> 16));
            }
            break;
        }
        case Encoding::Int32:
            wavtest::Put32(b, uint32_t(Quantise(x, 32)), big);
            break;
        case Encoding::Float32:
        {
            uint32_t u;
            std::memcpy(&u, &x, 4);
            wavtest::Put32(b, u, big);
            break;
        }
        }
    }
    return b;
}

// Writes interleaved samples as a WAV file with a plain PCM (tag 1) or float (tag 3) header.
inline void WriteWav(const std::string& path, const std::vector<float>& interleaved, uint16_t channels,
                     uint32_t rate, Encoding e = Encoding::Float32, bool big = false)
{
    wavtest::WavImage image(big);
    image.Fmt(e == Encoding::Float32 ? 3 : 1, channels, rate, BitsOf(e));
    image.Data(EncodeSamples(interleaved, e, big));
    wavtest::WriteFile(path, image.Build());
}

// Writes interleaved samples as a CAF file holding the same stored samples as WriteWav with the
// same encoding, in CAF's usual big-endian order (CAF keeps no unsigned 8-bit samples).
inline void WriteCaf(const std::string& path, const std::vector<float>& interleaved, uint16_t channels,
                     uint32_t rate, Encoding e = Encoding::Float32)
{
    const wavtest::Bytes samples = EncodeSamples(interleaved, e, true);
    const uint32_t bits = BitsOf(e);
    caftest::CafImage image;
    image.Desc(rate, e == Encoding::Float32 ? caftest::kFloat : 0, bits / 8 * channels, channels, bits)
        .Data(std::string(samples.begin(), samples.end()));
    wavtest::WriteFile(path, wavtest::Bytes(image.Bytes().begin(), image.Bytes().end()));
}

// Every channel carries the same mono signal.
inline std::vector<float> Interleave(const std::vector<float>& mono, unsigned channels)
{
    std::vector<float> out;
    out.reserve(mono.size() * channels);
    for (float v : mono)
        for (unsigned c = 0; c < channels; ++c)
            out.push_back(v);
    return out;
}

inline std::vector<float> Sine(size_t frames, double frequency, double rate, double amplitude,
                               double phase = 0.0)
{
    std::vector<float> s(frames);
    for (size_t i = 0; i < frames; ++i)
        s[i] = float(amplitude * std::sin(2.0 * kPi * frequency * double(i) / rate + phase));
    return s;
}

inline std::vector<float> Noise(size_t frames, double amplitude, uint32_t seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-amplitude, amplitude);
    std::vector<float> s(frames);
    for (float& v : s)
        v = float(dist(gen));
    return s;
}

// A linear sweep from f0 to f1 hertz.
inline std::vector<float> Sweep(size_t frames, double f0, double f1, double rate, double amplitude)
{
    std::vector<float> s(frames);
    const double seconds = double(frames) / rate;
    for (size_t i = 0; i < frames; ++i)
    {
        const double t = double(i) / rate;
        s[i] = float(amplitude * std::sin(2.0 * kPi * (f0 * t + 0.5 * (f1 - f0) / seconds * t * t)));
    }
    return s;
}

// The peer tools are Linux programs, run in the Linux stage only: a Windows build reports them
// as missing.
inline bool CommandSucceeds(const std::string& command)
{
#if defined(_WIN32)
    (void)command;
    return false;
#else
    return std::system(command.c_str()) == 0;
#endif
}

inline bool HaveNumpy()
{
    return CommandSucceeds("/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1");
}

inline std::vector<float> ReadFloats(const std::string& path)
{
    const wavtest::Bytes b = wavtest::ReadFile(path);
    std::vector<float> v(b.size() / 4);
    std::memcpy(v.data(), b.data(), v.size() * 4);
    return v;
}
} // namespace analysistest

namespace analysistest
{
// Headers and payloads that no well-formed writer produces; every analysis must either refuse
// them or run to a defined result, without reading or writing outside its buffers.
struct OddFile
{
    const char* name;
    wavtest::Bytes bytes;
};

inline std::vector<OddFile> OddFiles()
{
    std::vector<OddFile> files;
    const wavtest::Bytes noise = EncodeSamples(Noise(30000, 0.8, 77), Encoding::Int16, false);
    auto add = [&](const char* name, wavtest::WavImage& image) { files.push_back({name, image.Build()}); };
    {
        wavtest::WavImage w;
        w.Fmt(1, 2, 0, 16).Data(noise);
        add("rate 0", w);
    }
    {
        wavtest::WavImage w;
        w.Fmt(1, 2, 50, 16).Data(noise);
        add("rate 50", w);
    }
    {
        wavtest::WavImage w;
        w.Fmt(1, 255, 44100, 16).Data(noise);
        add("255 channels", w);
    }
    {
        wavtest::WavImage w;
        w.Fmt(1, 300, 44100, 16).Data(noise);
        add("300 channels", w);
    }
    {
        wavtest::WavImage w;
        w.Fmt(1, 2, 44100, 16, 1).Data(noise);
        add("block align too small", w);
    }
    {
        wavtest::WavImage w;
        w.Fmt(1, 3, 44100, 16, 7).Data(noise);
        add("odd block align", w);
    }
    {
        wavtest::WavImage w;
        w.Fmt(3, 1, 44100, 64).Data(noise);
        add("64-bit float", w);
    }
    {
        wavtest::WavImage w;
        w.Fmt(1, 1, 44100, 12, 2).Data(noise);
        add("12-bit in 2 bytes", w);
    }
    {
        wavtest::WavImage w;
        w.Fmt(1, 1, 44100, 16).ChunkSized("data", 0x7FFFFFF0u, noise);
        add("data size past the end", w);
    }
    {
        wavtest::WavImage w;
        w.FmtCompact(0, 44100, 16, 0).Data(noise);
        add("compact record without channels", w);
    }
    {
        wavtest::WavImage w;
        w.FmtCompact(6, 44100, 16, 0x002).Data(noise);
        add("compact record: six channels, configuration of two", w);
    }
    {
        wavtest::WavImage w;
        w.FmtCompact(1, 44100, 16, 0x0FF).Data(noise);
        add("compact record: one channel, configuration of 255", w);
    }
    {
        wavtest::WavImage w;
        w.Fmt(3, 2, 48000, 32);
        std::vector<float> nan(20000, std::nanf(""));
        for (size_t i = 0; i < nan.size(); i += 3)
            nan[i] = (i % 2) ? 1e38f : -INFINITY;
        w.Data(EncodeSamples(nan, Encoding::Float32, false));
        add("NaN and infinite samples", w);
    }
    return files;
}
} // namespace analysistest
