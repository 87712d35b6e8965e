#pragma once

#include <cstdint>

// The summary of a converted MIDI stream.
struct OmMidiInfo
{
    bool m_bValid = false; // the other fields hold a summary
    // Beats per minute of the converted stream.
    double m_Tempo = 0.0;
    // Ticks per quarter note, from the file header.
    uint32_t m_Division = 0;
    // Events written to the converted stream; the End of Track that closes a stream of zero
    // duration is not counted.
    uint32_t m_EventCount = 0;
    // Total ticks of the converted stream.
    uint64_t m_Duration = 0;
};
