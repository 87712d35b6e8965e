#include "OmMidiParseAt.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
constexpr uint32_t kNoDelta = 0xFFFFFFFFu;
constexpr float kDefaultTempo = 120.0f;
constexpr uint32_t kHeaderSize = 6;
// Room checked before each event or closing note-off: the longest delta and channel event.
constexpr uint32_t kEventRoom = 10;

uint32_t BE16(const uint8_t* p)
{
    return (uint32_t(p[0]) << 8) | p[1];
}
uint32_t BE32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

bool IsChannelStatus(uint8_t status)
{
    return status >= 0x80 && status <= 0xEF;
}

// A variable-length quantity of 1 to 4 bytes in [p, end). False when it runs out of bytes or
// its fourth byte still has bit 7 set.
bool ReadVlq(const uint8_t* p, const uint8_t* end, uint32_t& value, uint32_t& length)
{
    value = 0;
    for (uint32_t i = 0; i < 4; ++i)
    {
        if (p + i >= end)
            return false;
        const uint8_t b = p[i];
        value = (value << 7) | (b & 0x7Fu);
        if ((b & 0x80u) == 0)
        {
            length = i + 1;
            return true;
        }
    }
    return false;
}

uint32_t VlqSize(uint32_t value)
{
    uint32_t n = 1;
    while (value >>= 7)
        ++n;
    return n;
}

uint8_t* WriteVlq(uint8_t* out, uint32_t value)
{
    const uint32_t n = VlqSize(value);
    for (uint32_t i = n; i-- > 0;)
        *out++ = uint8_t(((value >> (7 * i)) & 0x7Fu) | (i ? 0x80u : 0u));
    return out;
}

// The length of an event from its status, counted from the status byte. False for a status
// outside the table, an invalid length quantity, or a controller byte of 0x80 or more.
bool EventLength(const uint8_t* event, uint32_t& length)
{
    const uint8_t status = event[0];
    const uint8_t* end = event + 6;
    uint32_t value = 0;
    uint32_t size = 0;
    switch (status & 0xF0)
    {
    case 0x80:
    case 0x90:
    case 0xA0:
    case 0xE0:
        length = 3;
        return true;
    case 0xB0:
        length = 3;
        return event[1] < 0x80;
    case 0xC0:
    case 0xD0:
        length = 2;
        return true;
    default:
        break;
    }
    if (status == 0xF0 || status == 0xF7)
    {
        if (!ReadVlq(event + 1, end, value, size))
            return false;
        length = 1 + size + value;
        return true;
    }
    if (status == 0xFF)
    {
        if (!ReadVlq(event + 2, end, value, size))
            return false;
        length = 2 + size + value;
        return true;
    }
    return false;
}

// The current event at `at`: the held status and five bytes when the event uses running
// status, otherwise six bytes; bytes past the end of the data read as 0.
void LoadEvent(OmMidiTrack* track, const uint8_t* at)
{
    std::memset(track->m_CurrentEvent, 0, sizeof track->m_CurrentEvent);
    uint32_t i = 0;
    if (track->m_RunningStatus != 0 && *at < 0x80)
        track->m_CurrentEvent[i++] = track->m_RunningStatus;
    for (const uint8_t* p = at; i < 6 && p < track->m_pDataEnd; ++p)
        track->m_CurrentEvent[i++] = *p;
}

void EndTrack(OmMidiTrack* track)
{
    track->m_pCursor = nullptr;
    track->m_PendingDelta = kNoDelta;
    std::memset(track->m_CurrentEvent, 0, sizeof track->m_CurrentEvent);
    track->m_RunningStatus = 0;
}

bool FailTrack(OmMidiTrack* track)
{
    EndTrack(track);
    return false;
}

// Puts the track on its first event. False when its first delta is invalid or nothing follows it.
bool ResetTrack(OmMidiTrack* track)
{
    track->m_RunningStatus = 0;
    track->m_pCursor = track->m_pDataBegin;
    track->m_PendingDelta = kNoDelta;
    std::memset(track->m_CurrentEvent, 0, sizeof track->m_CurrentEvent);
    if (!track->m_pDataBegin)
        return true;
    uint32_t delta = 0;
    uint32_t size = 0;
    if (!ReadVlq(track->m_pCursor, track->m_pDataEnd, delta, size) ||
        size >= size_t(track->m_pDataEnd - track->m_pCursor))
        return FailTrack(track);
    track->m_pCursor += size;
    track->m_PendingDelta = delta;
    LoadEvent(track, track->m_pCursor);
    return true;
}

// Steps the track past its current event onto the next one.
bool SeekNextEvent(OmMidiTrack* track)
{
    if (!track->m_pCursor)
        return true;
    const uint8_t* event = track->m_CurrentEvent;
    uint32_t length = 0;
    if (!EventLength(event, length))
        return FailTrack(track);
    const bool channel = IsChannelStatus(event[0]);
    // With running status the status byte is not in the data.
    const uint32_t step = (channel && *track->m_pCursor < 0x80) ? length - 1 : length;
    if (step > size_t(track->m_pDataEnd - track->m_pCursor))
        return FailTrack(track);
    const uint8_t* next = track->m_pCursor + step;
    track->m_RunningStatus = channel ? event[0] : 0;
    if (next == track->m_pDataEnd)
    {
        EndTrack(track);
        return true;
    }
    uint32_t delta = 0;
    uint32_t size = 0;
    if (!ReadVlq(next, track->m_pDataEnd, delta, size) || size >= size_t(track->m_pDataEnd - next))
        return FailTrack(track);
    track->m_pCursor = next + size;
    track->m_PendingDelta = delta;
    LoadEvent(track, track->m_pCursor);
    return true;
}

// The tracks that still have an event, in the order the merge takes them: the earliest event
// first and, at equal times, the track that comes first in the file. The order is kept in a
// binary heap of the tracks' absolute times, so choosing an event costs the logarithm of the
// number of tracks rather than a pass over all of them (a file may have 65535 tracks).
class TrackQueue
{
public:
    // The tracks as ResetTrack left them: each pending delta counts from the start.
    TrackQueue(OmMidiTrack* tracks, uint32_t count) : m_pTracks(tracks)
    {
        m_Heap.reserve(count);
        for (uint32_t i = 0; i < count; ++i)
            if (tracks[i].m_pCursor)
                m_Heap.push_back({tracks[i].m_PendingDelta, i});
        std::make_heap(m_Heap.begin(), m_Heap.end(), Later());
    }

    // The track whose current event comes next, with the ticks from the merge's previous event
    // to it; null when no track has an event left. The caller steps the track it was given past
    // that event before asking again; its next pending delta counts from the event it left.
    OmMidiTrack* Next(uint32_t& delta)
    {
        if (m_Chosen != kNone && m_pTracks[m_Chosen].m_pCursor)
        {
            m_Heap.push_back({m_Now + m_pTracks[m_Chosen].m_PendingDelta, m_Chosen});
            std::push_heap(m_Heap.begin(), m_Heap.end(), Later());
        }
        m_Chosen = kNone;
        if (m_Heap.empty())
            return nullptr;
        std::pop_heap(m_Heap.begin(), m_Heap.end(), Later());
        const Entry next = m_Heap.back();
        m_Heap.pop_back();
        delta = uint32_t(next.m_Time - m_Now);
        m_Now = next.m_Time;
        m_Chosen = next.m_Track;
        return &m_pTracks[m_Chosen];
    }

private:
    struct Entry
    {
        uint64_t m_Time; // ticks from the start of the merge to the track's current event
        uint32_t m_Track;
    };
    // True when `a` comes after `b` in the merge; as the heap's order it keeps the earliest entry
    // on top. A function object rather than a function, so that the heap code inlines it.
    struct Later
    {
        bool operator()(const Entry& a, const Entry& b) const
        {
            return a.m_Time != b.m_Time ? a.m_Time > b.m_Time : a.m_Track > b.m_Track;
        }
    };
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    OmMidiTrack* m_pTracks;
    std::vector<Entry> m_Heap;
    uint64_t m_Now = 0;
    uint32_t m_Chosen = kNone;
};

// What a channel event does to the notes that sound.
struct NoteChange
{
    enum Kind
    {
        None,
        Start,   // a Note On with a velocity above 0
        Stop,    // a Note Off, or a Note On with velocity 0: ends the oldest sounding (note, channel)
        StopAll, // All Notes Off or All Sound Off: ends every note of the channel
    } m_Kind;
    uint8_t m_Note;
    uint8_t m_Channel;
};

NoteChange NoteChangeOf(const uint8_t* e)
{
    const uint8_t kind = e[0] & 0xF0;
    const uint8_t channel = e[0] & 0x0F;
    if (!IsChannelStatus(e[0]))
        return {NoteChange::None, 0, 0};
    if (kind == 0x90 && e[2] > 0)
        return {NoteChange::Start, e[1], channel};
    if (kind == 0x80 || kind == 0x90)
        return {NoteChange::Stop, e[1], channel};
    if (kind == 0xB0 && (e[1] == 123 || e[1] == 120))
        return {NoteChange::StopAll, 0, channel};
    return {NoteChange::None, 0, 0};
}

// The notes that sound during a conversion, with the same outcome as the list that
// UpdateActiveNoteList keeps: a start appends, a stop ends the oldest sounding entry of that
// (note, channel), and the notes left are given in the order in which they started. Each
// (note, channel) keeps the start numbers of its own sounding entries, oldest first, so a stop
// (matched or not) costs the same however many notes sound.
class SoundingNotes
{
public:
    void Apply(const uint8_t* event)
    {
        const NoteChange change = NoteChangeOf(event);
        switch (change.m_Kind)
        {
        case NoteChange::Start:
            m_Keys[Key(change.m_Note, change.m_Channel)].Push(m_NextStart++);
            break;
        case NoteChange::Stop:
            m_Keys[Key(change.m_Note, change.m_Channel)].PopOldest();
            break;
        case NoteChange::StopAll:
            for (uint32_t note = 0; note < 256; ++note)
                m_Keys[Key(uint8_t(note), change.m_Channel)].Clear();
            break;
        case NoteChange::None:
            break;
        }
    }

    // The notes still sounding, oldest first.
    std::vector<OmMidiParseAt::NoteChanPair> Remaining() const
    {
        std::vector<std::pair<uint32_t, OmMidiParseAt::NoteChanPair>> started;
        for (uint32_t key = 0; key < m_Keys.size(); ++key)
            for (size_t i = m_Keys[key].m_Oldest; i < m_Keys[key].m_Starts.size(); ++i)
                started.push_back({m_Keys[key].m_Starts[i], {uint8_t(key >> 4), uint8_t(key & 0x0F)}});
        std::sort(started.begin(), started.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<OmMidiParseAt::NoteChanPair> notes;
        notes.reserve(started.size());
        for (const auto& s : started)
            notes.push_back(s.second);
        return notes;
    }

private:
    // The start numbers of one (note, channel), oldest first from m_Oldest on.
    struct Starts
    {
        std::vector<uint32_t> m_Starts;
        size_t m_Oldest = 0;

        void Push(uint32_t start) { m_Starts.push_back(start); }
        void PopOldest()
        {
            if (m_Oldest == m_Starts.size())
                return;
            ++m_Oldest;
            // Ended entries are dropped once they are half of the vector, so the work stays
            // constant per note on average and the memory follows the notes that sound.
            if (m_Oldest == m_Starts.size())
                Clear();
            else if (m_Oldest * 2 >= m_Starts.size())
            {
                m_Starts.erase(m_Starts.begin(), m_Starts.begin() + std::ptrdiff_t(m_Oldest));
                m_Oldest = 0;
            }
        }
        void Clear()
        {
            m_Starts.clear();
            m_Oldest = 0;
        }
    };

    // The source's data bytes are not checked, so a note byte may be 0x80 or more.
    static uint32_t Key(uint8_t note, uint8_t channel) { return (uint32_t(note) << 4) | channel; }

    std::vector<Starts> m_Keys = std::vector<Starts>(256 * 16);
    uint32_t m_NextStart = 0;
};

void WriteTempo(unsigned char* header, float tempo)
{
    uint32_t bits;
    std::memcpy(&bits, &tempo, sizeof bits);
    header[2] = uint8_t(bits);
    header[3] = uint8_t(bits >> 8);
    header[4] = uint8_t(bits >> 16);
    header[5] = uint8_t(bits >> 24);
}

// Writes the converted stream into a buffer of fixed capacity, stage by stage: the header, the
// merged events of the tracks in time order, then the releases of what is still held down at
// the end. Each stage that writes checks the room left first and fails when it is too small.
// The stream's tempo, duration and event count are the parser's own, updated as the stages go.
class StreamWriter
{
public:
    StreamWriter(unsigned char* buffer, uint32_t capacity, float& tempo, uint64_t& duration,
                 uint32_t& eventCount)
        : m_Begin(buffer), m_Out(buffer), m_End(buffer + capacity), m_Tempo(tempo), m_Duration(duration),
          m_EventCount(eventCount)
    {
    }

    // The division, big-endian, and the default tempo, which a tempo event before the first
    // written event replaces.
    bool WriteHeader(uint32_t division)
    {
        if (Room() < kHeaderSize)
            return false;
        m_Out[0] = uint8_t(division >> 8);
        m_Out[1] = uint8_t(division);
        WriteTempo(m_Begin, kDefaultTempo);
        m_Out += kHeaderSize;
        m_Tempo = kDefaultTempo;
        m_Duration = 0;
        m_EventCount = 0;
        return true;
    }

    // Adds the ticks since the previous source event, scaled to the stream's tempo, to the delta
    // of the next written event.
    void AddDelta(uint32_t ticks)
    {
        // ticks * ratio stays below 2^53 because a tempo of 0 is never taken, so the product
        // converts exactly.
        const float scaled = float(ticks) * m_Ratio;
        m_Accumulated += uint32_t(uint64_t(std::floor(double(scaled) + 0.5)));
    }

    // Writes the track's current event when it is a channel event or an End of Track, with its
    // delta and running status; other events only add to the next delta.
    bool CopyEvent(const OmMidiTrack& track)
    {
        const uint8_t* e = track.m_CurrentEvent;
        const bool channel = IsChannelStatus(e[0]);
        const bool endOfTrack = e[0] == 0xFF && e[1] == 0x2F;
        if (!channel && !endOfTrack)
            return true;
        uint32_t length = 0;
        if (Room() < kEventRoom || !EventLength(e, length))
            return false;
        // Running status is only readable when the first data byte is below 0x80; the source
        // parse does not check data bytes, so a larger one keeps its status byte.
        const bool omitStatus = channel && e[0] == m_LastStatus && e[1] < 0x80;
        const uint32_t eventBytes = omitStatus ? length - 1 : length;
        const uint32_t delta = m_Accumulated & 0x0FFFFFFFu;
        if (size_t(VlqSize(delta)) + eventBytes > Room())
            return false;
        m_Out = WriteVlq(m_Out, delta);
        if (channel)
        {
            std::memcpy(m_Out, e + (omitStatus ? 1 : 0), eventBytes);
        }
        else
        {
            // An End of Track is copied whole from the source; its length byte need not be 0,
            // so it may be longer than the six bytes held.
            if (length > size_t(track.m_pDataEnd - track.m_pCursor))
                return false;
            std::memcpy(m_Out, track.m_pCursor, length);
        }
        m_Out += eventBytes;
        m_LastStatus = channel ? e[0] : 0;
        m_Notes.Apply(e);
        m_Duration += m_Accumulated;
        ++m_EventCount;
        m_Accumulated = 0;
        return true;
    }

    // A Set Tempo event: before the first written event it becomes the stream's tempo, later
    // ones scale the deltas that follow. A tempo of 0 microseconds per beat has no beats per
    // minute; it is ignored.
    void TakeTempo(const uint8_t* e)
    {
        if (e[0] != 0xFF || e[1] != 0x51)
            return;
        const uint32_t microseconds = (uint32_t(e[3]) << 16) | (uint32_t(e[4]) << 8) | e[5];
        if (microseconds == 0)
            return;
        const float bpm = 60000000.0f / float(microseconds);
        if (m_Duration == 0)
        {
            m_Tempo = bpm;
            WriteTempo(m_Begin, bpm);
        }
        else
        {
            m_Ratio = m_Tempo / bpm;
        }
    }

    // Which channels have the sustain pedal (controller 64) down.
    void FollowSustain(const uint8_t* e)
    {
        if ((e[0] & 0xF0) != 0xB0 || e[1] != 64)
            return;
        const uint32_t bit = 1u << (e[0] & 0x0F);
        m_Sustain = e[2] >= 64 ? (m_Sustain | bit) : (m_Sustain & ~bit);
    }

    // A sustain-off for every channel whose pedal is still down.
    bool ReleaseSustain()
    {
        for (uint32_t n = 0; n < 16; ++n)
        {
            if (!(m_Sustain & (1u << n)))
                continue;
            if (Room() < 4)
                return false;
            *m_Out++ = 0x00;
            *m_Out++ = uint8_t(0xB0 | n);
            *m_Out++ = 64;
            *m_Out++ = 0x00;
            ++m_EventCount;
        }
        return true;
    }

    // A note-off for every note still sounding, oldest first, with running status per channel.
    bool ReleaseNotes()
    {
        int previousChannel = -1;
        for (const OmMidiParseAt::NoteChanPair& note : m_Notes.Remaining())
        {
            if (Room() < kEventRoom)
                return false;
            *m_Out++ = 0x00;
            if (note.m_Channel != previousChannel || note.m_Note >= 0x80)
                *m_Out++ = uint8_t(0x80 | note.m_Channel);
            *m_Out++ = note.m_Note;
            *m_Out++ = 0x00;
            previousChannel = note.m_Channel;
            ++m_EventCount;
        }
        return true;
    }

    // A stream that lasts no tick gets an End of Track one tick in, so that it has a length.
    bool EndEmptyStream()
    {
        if (m_Duration != 0)
            return true;
        if (Room() < kEventRoom)
            return false;
        *m_Out++ = 0x01;
        *m_Out++ = 0xFF;
        *m_Out++ = 0x2F;
        *m_Out++ = 0x00;
        m_Duration = 1;
        return true;
    }

    uint32_t Written() const { return uint32_t(m_Out - m_Begin); }

private:
    size_t Room() const { return size_t(m_End - m_Out); }

    unsigned char* const m_Begin;
    unsigned char* m_Out;
    unsigned char* const m_End;
    float& m_Tempo;
    uint64_t& m_Duration;
    uint32_t& m_EventCount;
    SoundingNotes m_Notes;
    uint32_t m_Sustain = 0;     // a bit per channel whose pedal is down
    float m_Ratio = 1.0f;       // the stream's tempo over the source's current one
    uint32_t m_Accumulated = 0; // the ticks since the last written event
    uint8_t m_LastStatus = 0;
};
} // namespace

OmMidiParseAt::OmMidiParseAt()
{
    std::memset(&m_Cursor, 0, sizeof m_Cursor);
    m_Cursor.m_PendingDelta = kNoDelta;
}

OmMidiParseAt::~OmMidiParseAt()
{
    std::free(m_pTracks);
    std::free(m_pOwnBuffer);
}

void OmMidiParseAt::ClearCursor()
{
    std::memset(&m_Cursor, 0, sizeof m_Cursor);
    m_Cursor.m_PendingDelta = kNoDelta;
}

void OmMidiParseAt::FreeOwnBuffer()
{
    std::free(m_pOwnBuffer);
    m_pOwnBuffer = nullptr;
    m_OwnLength = 0;
}

void OmMidiParseAt::SetBuffer(unsigned char* buffer, unsigned int size)
{
    m_State = 0;
    ClearCursor();
    m_pSource = nullptr;
    m_SourceSize = 0;
    if (!buffer || size == 0)
        return;
    m_pSource = buffer;
    m_SourceSize = size;
    QuickParse();
    if (!(m_State & StateParsed))
    {
        m_pSource = nullptr;
        m_SourceSize = 0;
    }
}

void OmMidiParseAt::QuickParse()
{
    if ((m_State & StateHeaderParsed) || !m_pSource)
        return;
    m_State = uint8_t((m_State & ~StateParsed) | StateHeaderParsed);
    // A table of an earlier source points into memory that may be gone.
    std::free(m_pTracks);
    m_pTracks = nullptr;
    m_NumTracks = 0;

    const uint8_t* src = m_pSource;
    const uint32_t size = m_SourceSize;
    if (size < 14 || std::memcmp(src, "MThd", 4) != 0 || BE32(src + 4) != 6)
        return;
    m_Format = BE16(src + 8);
    const uint32_t tracks = BE16(src + 10);
    m_Division = BE16(src + 12);
    if (m_Format > 1 || tracks == 0 || (m_Format == 0 && tracks != 1) || (m_Division & 0x8000u))
        return;

    m_pTracks = static_cast<OmMidiTrack*>(std::calloc(tracks, sizeof(OmMidiTrack)));
    if (!m_pTracks)
        return;
    m_NumTracks = tracks;
    uint32_t offset = 14;
    for (uint32_t i = 0; i < tracks; ++i)
    {
        OmMidiTrack& t = m_pTracks[i];
        t.m_TrackNumber = uint8_t(i);
        t.m_PendingDelta = kNoDelta;
        if (size - offset < 8)
            return;
        const uint32_t length = BE32(src + offset + 4);
        const uint32_t begin = offset + 8;
        if (length > size - begin)
            return;
        if (length != 0 && std::memcmp(src + offset, "MTrk", 4) == 0)
        {
            t.m_pDataBegin = src + begin;
            t.m_pDataEnd = src + begin + length;
        }
        offset = begin + length;
    }
    if (offset != size)
        return;
    m_State |= StateParsed;
}

bool OmMidiParseAt::ResetTracks()
{
    for (uint32_t i = 0; i < m_NumTracks; ++i)
        if (!ResetTrack(&m_pTracks[i]))
            return false;
    return true;
}

OmMidiTrack* OmMidiParseAt::ChooseNextEvent(uint32_t& delta)
{
    // Nothing calls this any more: Validate and Convert take their events from a TrackQueue,
    // which gives the same order without a pass over every track per event. It stays only
    // because the library exports its symbol.
    // The smallest pending delta; on equal deltas the track that comes first in the file.
    OmMidiTrack* best = nullptr;
    for (uint32_t i = 0; i < m_NumTracks; ++i)
    {
        OmMidiTrack* t = &m_pTracks[i];
        if (t->m_pCursor && (!best || t->m_PendingDelta < best->m_PendingDelta))
            best = t;
    }
    if (!best)
        return nullptr;
    delta = best->m_PendingDelta;
    for (uint32_t i = 0; i < m_NumTracks; ++i)
        if (m_pTracks[i].m_pCursor)
            m_pTracks[i].m_PendingDelta -= delta;
    return best;
}

uint32_t OmMidiParseAt::Validate()
{
    if ((m_State & (StateParsed | StateHeaderParsed)) != (StateParsed | StateHeaderParsed))
        return ValidateError;
    if (m_Division == 0)
        return ValidateNoDivision;
    if (!ResetTracks())
        return ValidateError;
    TrackQueue queue(m_pTracks, m_NumTracks);
    uint32_t delta = 0;
    while (OmMidiTrack* t = queue.Next(delta))
        if (!SeekNextEvent(t))
            return ValidateError;
    return ValidateOk;
}

void OmMidiParseAt::UpdateActiveNoteList(std::list<NoteChanPair>& notes, OmMidiTrack* track)
{
    const NoteChange change = NoteChangeOf(track->m_CurrentEvent);
    const uint8_t channel = change.m_Channel;
    switch (change.m_Kind)
    {
    case NoteChange::Start:
        notes.push_back({change.m_Note, channel});
        break;
    case NoteChange::Stop:
        for (auto it = notes.begin(); it != notes.end(); ++it)
            if (it->m_Note == change.m_Note && it->m_Channel == channel)
            {
                notes.erase(it);
                break;
            }
        break;
    case NoteChange::StopAll:
        notes.remove_if([channel](const NoteChanPair& p) { return p.m_Channel == channel; });
        break;
    case NoteChange::None:
        break;
    }
}

bool OmMidiParseAt::ConvertInto(unsigned char* buffer, uint32_t capacity, uint32_t& written)
{
    StreamWriter stream(buffer, capacity, m_Tempo, m_Duration, m_EventCount);
    if (!stream.WriteHeader(m_Division))
        return false;
    if (!ResetTracks())
        return false;

    TrackQueue queue(m_pTracks, m_NumTracks);
    uint32_t g = 0;
    while (OmMidiTrack* t = queue.Next(g))
    {
        stream.AddDelta(g);
        if (!stream.CopyEvent(*t))
            return false;
        stream.TakeTempo(t->m_CurrentEvent);
        stream.FollowSustain(t->m_CurrentEvent);
        if (!SeekNextEvent(t))
            return false;
    }

    if (!stream.ReleaseSustain() || !stream.ReleaseNotes() || !stream.EndEmptyStream())
        return false;
    written = stream.Written();
    return true;
}

bool OmMidiParseAt::Convert(unsigned char* buffer, unsigned int& size)
{
    if (!buffer || size == 0)
        return false;
    if (m_State & StateConverted)
    {
        if (size < m_OwnLength)
            return false;
        std::memcpy(buffer, m_pOwnBuffer, m_OwnLength);
        size = m_OwnLength;
        return true;
    }
    QuickParse();
    if (!(m_State & StateParsed))
        return false;

    // The source's span: from the first byte of the active tracks' data to the end of it.
    // Inactive chunks (empty, or with another id) hold no data and are left out.
    const uint8_t* spanBegin = nullptr;
    const uint8_t* spanEnd = nullptr;
    for (uint32_t i = 0; i < m_NumTracks; ++i)
    {
        const OmMidiTrack& t = m_pTracks[i];
        if (!t.m_pDataBegin)
            continue;
        if (!spanBegin || t.m_pDataBegin < spanBegin)
            spanBegin = t.m_pDataBegin;
        if (!spanEnd || t.m_pDataEnd > spanEnd)
            spanEnd = t.m_pDataEnd;
    }
    const uint64_t span = spanBegin ? uint64_t(spanEnd - spanBegin) : 0;
    if (uint64_t(size) < span + 2)
        return false;

    ClearCursor();
    uint32_t written = 0;
    if (!ConvertInto(buffer, size, written))
        return false;

    if (buffer != m_pOwnBuffer)
    {
        // Keep a copy: the cursor must not point into a buffer the caller may free, and a
        // second Convert has to give the same stream.
        unsigned char* copy = static_cast<unsigned char*>(std::malloc(written));
        if (!copy)
        {
            // The caller has its stream; nothing is held, so the next request converts again.
            size = written;
            return true;
        }
        std::memcpy(copy, buffer, written);
        FreeOwnBuffer();
        m_pOwnBuffer = copy;
    }
    m_OwnLength = written;
    m_State |= StateConverted;
    m_Cursor.m_pDataBegin = m_pOwnBuffer + kHeaderSize;
    m_Cursor.m_pDataEnd = m_pOwnBuffer + written;
    size = written;
    return true;
}

bool OmMidiParseAt::_Convert()
{
    ClearCursor();
    m_State &= uint8_t(~StateConverted);
    FreeOwnBuffer();
    const uint64_t capacity = std::min<uint64_t>(uint64_t(m_SourceSize) * 2 + 1024, UINT32_MAX);
    m_pOwnBuffer = static_cast<unsigned char*>(std::malloc(size_t(capacity)));
    if (!m_pOwnBuffer)
        return false;
    m_OwnLength = uint32_t(capacity);
    unsigned int size = uint32_t(capacity);
    if (!Convert(m_pOwnBuffer, size))
    {
        FreeOwnBuffer();
        return false;
    }
    return true;
}

bool OmMidiParseAt::GetMidiInfo(OmMidiInfo& info)
{
    info.m_bValid = false;
    if ((m_State & (StateParsed | StateHeaderParsed)) != (StateParsed | StateHeaderParsed))
        return false;
    if (!(m_State & StateConverted))
        _Convert();
    if (!(m_State & StateConverted))
        return false;
    info.m_bValid = true;
    info.m_Tempo = double(m_Tempo);
    info.m_Division = m_Division;
    info.m_EventCount = m_EventCount;
    info.m_Duration = m_Duration;
    return true;
}

bool OmMidiParseAt::ResetNextEvent()
{
    if (!(m_State & StateParsed))
        return false;
    if (!(m_State & StateConverted) && !_Convert())
        return false;
    ClearCursor();
    m_Cursor.m_pDataBegin = m_pOwnBuffer + kHeaderSize;
    m_Cursor.m_pDataEnd = m_pOwnBuffer + m_OwnLength;
    uint32_t delta = 0;
    uint32_t size = 0;
    if (!ReadVlq(m_Cursor.m_pDataBegin, m_Cursor.m_pDataEnd, delta, size) ||
        size >= size_t(m_Cursor.m_pDataEnd - m_Cursor.m_pDataBegin))
        return true; // an empty stream: no event to give
    m_Cursor.m_pCursor = m_Cursor.m_pDataBegin + size;
    m_Cursor.m_PendingDelta = delta;
    LoadEvent(&m_Cursor, m_Cursor.m_pCursor);
    return true;
}

bool OmMidiParseAt::GetNextEvent(OmMidiEventEx& event, unsigned int& time)
{
    constexpr uint8_t all = StateParsed | StateHeaderParsed | StateConverted;
    if ((m_State & all) != all || !m_Cursor.m_pCursor)
        return false;
    GetMidiEvent(&m_Cursor, event);
    time = m_Cursor.m_PendingDelta;
    SeekNextEvent(&m_Cursor);
    return true;
}

void OmMidiParseAt::GetMidiEvent(OmMidiTrack* track, OmMidiEventEx& event)
{
    const uint8_t* e = track->m_CurrentEvent;
    if (IsChannelStatus(e[0]))
    {
        event.m_Type = uint8_t(e[0] & 0xF0);
        if (event.m_Type == 0x90 && e[2] == 0)
            event.m_Type = 0x80;
    }
    else
    {
        event.m_Type = e[0];
    }
    event.m_Channel = uint8_t(e[0] & 0x0F);
    event.m_Data1 = e[1];
    event.m_Data2 = e[2];
}
