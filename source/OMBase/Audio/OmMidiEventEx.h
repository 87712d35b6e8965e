#pragma once

#include <cstdint>

// One event of a converted MIDI stream as callers see it.
struct OmMidiEventEx
{
    // A channel event's status without its channel bits (0x80 ... 0xE0), a Note On of
    // velocity 0 given as 0x80; 0xF0, 0xF7 and 0xFF as they are.
    uint8_t m_Type;
    // The low four bits of the status (15 for a meta event).
    uint8_t m_Channel;
    // The byte after the status (note, controller, program; a meta event's type).
    uint8_t m_Data1;
    // The byte after that (velocity, controller value; a meta event's first length byte).
    uint8_t m_Data2;
};
static_assert(sizeof(OmMidiEventEx) == 4, "OmMidiEventEx is a 4-byte record");
