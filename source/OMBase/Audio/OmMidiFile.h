#pragma once

#include "OMBaseExport.h"

#include "OMResult.h"
#include "OmMidiEventEx.h"
#include "OmMidiInfo.h"
#include "OmMidiParseAt.h"
#include "voFileBase.h"

#include <cstdint>
#include <vector>

// A Standard MIDI File: reads it whole, validates it, and gives its converted stream as a
// summary, as a list of events or as a file.
class OMBASE_EXPORT OmMidiFile
{
public:
    // One element of the event list: the event and the ticks since the previous event of the
    // converted stream.
    struct OmMidiFileEvent
    {
        OmMidiEventEx m_Event; // the event
        uint32_t m_Time;       // ticks since the previous event
    };

    OmMidiFile();
    virtual ~OmMidiFile();

    OmMidiFile(const OmMidiFile&) = delete;
    OmMidiFile& operator=(const OmMidiFile&) = delete;

    // Opens the file for reading and takes its size: 1, or 66 when it cannot be opened or
    // its size cannot be had. Buffers and results of an earlier file are dropped.
    OMRESULT Open(const vo::Path& path);
    // Closes the file; buffers and results stay.
    void Close();
    // Frees the file and conversion buffers; the file stays open with a size of 0, so
    // Validate and Convert fail until the next Open.
    void Release();
    // Reads the whole file into a new buffer: 1; 52 when it cannot be held; 66 when the read
    // fails or is short.
    OMRESULT Read();
    // Reads and validates the file and converts it for the summary: 1, or 7 (GetLastError
    // tells why).
    OMRESULT Validate();
    // False unless validated; otherwise the summary.
    bool GetMidiInfo(OmMidiInfo& info);
    // The converted stream's events: 1, or 2 when not validated.
    OMRESULT GetEvents(std::vector<OmMidiFileEvent>& events);
    // Writes the converted stream to `path`, creating its folder: 1, or 2 when it cannot be
    // converted or not every byte reached the file (the close included). Validate is not
    // needed first.
    OMRESULT Convert(const vo::Path& path);
    // After Validate: 0 valid; 1 the file was not open or could not be read; 2 the header,
    // the chunk layout or an event was not accepted; 4 the division is 0.
    uint32_t GetLastError() { return m_LastError; }
    // True after a successful Validate, until the next Open, Validate or Release.
    bool IsValidateOk() const { return m_bValidated; }

private:
    void FreeBuffers();

    vo::File m_File;
    unsigned char* m_pFileBuffer = nullptr;
    unsigned char* m_pConvertBuffer = nullptr;
    uint64_t m_FileSize = 0;
    bool m_bValidated = false;
    OmMidiInfo m_Info;
    OmMidiParseAt m_Parser;
    uint32_t m_LastError = 0;
};
