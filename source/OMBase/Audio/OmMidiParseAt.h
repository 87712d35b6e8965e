#pragma once

#include "OMBaseExport.h"

#include "OmMidiEventEx.h"
#include "OmMidiInfo.h"
#include "OmMidiTrack.h"

#include <cstdint>
#include <list>

// Parses a Standard MIDI File (format 0 or 1, ticks per quarter note) held whole in memory,
// validates its events, merges its tracks into one converted stream at a single tempo, and
// walks that stream event by event.
//
// The converted stream is a 6-byte header (division, big-endian; tempo in beats per minute,
// float32, little-endian) followed by delta-timed events: every channel event (with running
// status), every End of Track of the source, then a sustain-off for every channel whose pedal
// is still down and a note-off for every note still sounding.
class OMBASE_EXPORT OmMidiParseAt
{
public:
    // A sounding note: its key and its channel.
    struct NoteChanPair
    {
        uint8_t m_Note;    // the note number
        uint8_t m_Channel; // the channel, 0 to 15
    };

    // State bits.
    enum : uint8_t
    {
        StateParsed = 0x1,       // the header and the chunk layout were accepted
        StateHeaderParsed = 0x2, // the header parse ran for the current source
        StateConverted = 0x4,    // a converted stream is held; the event cursor refers to it
    };

    // Results of Validate.
    enum : uint32_t
    {
        ValidateOk = 0,
        ValidateError = 2,      // not parsed, or a malformed event
        ValidateNoDivision = 4, // the division is 0
    };

    OmMidiParseAt();
    virtual ~OmMidiParseAt();

    OmMidiParseAt(const OmMidiParseAt&) = delete;
    OmMidiParseAt& operator=(const OmMidiParseAt&) = delete;

    // Sets the source (borrowed, not copied: it must outlive the parser's use of it) and
    // parses its header. A conversion of an earlier source is no longer held.
    void SetBuffer(unsigned char* buffer, unsigned int size);
    // The header and chunk-layout parse; its outcome is in state bits 0 and 1.
    void QuickParse();
    // Walks every event of every track in time order: ValidateOk, ValidateError or
    // ValidateNoDivision.
    uint32_t Validate();
    // Converts into the parser's own buffer when nothing is converted yet, then fills `info`.
    bool GetMidiInfo(OmMidiInfo& info);
    // Converts anew into the parser's own buffer.
    bool _Convert();
    // Writes the converted stream into the caller's buffer. `size` is the capacity on entry
    // and the converted length on success. The parser keeps its own copy, so its event cursor
    // never refers to the caller's buffer and a second call returns the same stream.
    bool Convert(unsigned char* buffer, unsigned int& size);
    // Updates the sounding notes from the track's current event.
    void UpdateActiveNoteList(std::list<NoteChanPair>& notes, OmMidiTrack* track);
    // Puts the event cursor on the first event of the converted stream, converting first
    // when needed.
    bool ResetNextEvent();
    // Gives the event under the cursor and its delta time, then advances.
    bool GetNextEvent(OmMidiEventEx& event, unsigned int& time);
    // Fills the event record from a track's current event.
    void GetMidiEvent(OmMidiTrack* track, OmMidiEventEx& event);

    // The state bits.
    uint8_t GetState() const { return m_State; }
    // The file format from the header (0 or 1 once parsed).
    uint32_t GetFormat() const { return m_Format; }
    // Tracks of the accepted header; 0 until a header parse allocates them.
    uint32_t GetNumTracks() const { return m_NumTracks; }
    // Ticks per quarter note, from the header.
    uint32_t GetDivision() const { return m_Division; }
    // Beats per minute of the last conversion (120 unless a tempo event comes before any tick).
    float GetTempo() const { return m_Tempo; }
    // Total ticks of the last conversion.
    uint64_t GetDuration() const { return m_Duration; }
    // Events of the last conversion (see OmMidiInfo::m_EventCount).
    uint32_t GetEventCount() const { return m_EventCount; }
    // The held converted stream (header included); null when none.
    const unsigned char* GetConvertedData() const
    {
        return (m_State & StateConverted) ? m_pOwnBuffer : nullptr;
    }
    // Bytes of the held converted stream (header included); 0 when none.
    uint32_t GetConvertedLength() const { return (m_State & StateConverted) ? m_OwnLength : 0; }

private:
    bool ResetTracks();
    OmMidiTrack* ChooseNextEvent(uint32_t& delta);
    bool ConvertInto(unsigned char* buffer, uint32_t capacity, uint32_t& written);
    void ClearCursor();
    void FreeOwnBuffer();

    unsigned char* m_pSource = nullptr;
    uint32_t m_SourceSize = 0;
    unsigned char* m_pOwnBuffer = nullptr;
    uint32_t m_OwnLength = 0;
    uint32_t m_EventCount = 0;
    OmMidiTrack m_Cursor;
    uint64_t m_Duration = 0;
    float m_Tempo = 0.0f;
    uint32_t m_Format = 0;
    uint32_t m_NumTracks = 0;
    uint32_t m_Division = 0;
    OmMidiTrack* m_pTracks = nullptr;
    uint8_t m_State = 0;
};
