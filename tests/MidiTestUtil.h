/*
 * Builds Standard MIDI File images as byte strings for the tests: fixed-width big-endian fields,
 * an MThd header, chunks with a four-character ID and a length, and whole files from track bodies.
 * Smf sets the header's track count from the number of bodies it is given.
 */
#pragma once

// Builders of Standard MIDI File images for the MIDI tests.

#include <cstdint>
#include <initializer_list>
#include <string>

namespace miditest
{
inline std::string Bytes(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s.push_back(char(b));
    return s;
}

// Writes the low n bytes of v, most significant first: BE(6, 4) gives 00 00 00 06.
inline std::string BE(uint32_t v, int n)
{
    std::string s;
    for (int i = n - 1; i >= 0; --i)
        s.push_back(char((v >> (8 * i)) & 0xFF));
    return s;
}

inline std::string Header(uint32_t format, uint32_t tracks, uint32_t division, uint32_t length = 6)
{
    return "MThd" + BE(length, 4) + BE(format, 2) + BE(tracks, 2) + BE(division, 2);
}

inline std::string Chunk(const std::string& data, const char* id = "MTrk")
{
    return std::string(id, 4) + BE(uint32_t(data.size()), 4) + data;
}

// A file whose header counts the given chunks.
inline std::string Smf(uint32_t format, uint32_t division, std::initializer_list<std::string> tracks)
{
    std::string s = Header(format, uint32_t(tracks.size()), division);
    for (const std::string& t : tracks)
        s += Chunk(t);
    return s;
}

const std::string kEndOfTrack = Bytes({0x00, 0xFF, 0x2F, 0x00});
} // namespace miditest
