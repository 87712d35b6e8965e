#pragma once

#include <cstdint>

// One track of a Standard MIDI File as the parser walks it; the cursor over a converted
// stream is one too.
struct OmMidiTrack
{
    uint8_t m_TrackNumber; // index of the track in the file, from 0
    // The track's data; both null for an inactive track (an empty chunk or another id).
    const uint8_t* m_pDataBegin;
    const uint8_t* m_pDataEnd; // one past the track's last byte; null with m_pDataBegin
    // The first byte of the current event, after its delta; null once the track is finished,
    // failed or inactive.
    const uint8_t* m_pCursor;
    // Ticks from the track's previous event (from the start, for its first) to the current
    // event; all bits set without one.
    uint32_t m_PendingDelta;
    // The current event's status and the next five bytes (the held status first when the
    // event uses running status); bytes past the end of the data read as 0.
    uint8_t m_CurrentEvent[6];
    // The running status held for the next event; 0 when none.
    uint8_t m_RunningStatus;
};
