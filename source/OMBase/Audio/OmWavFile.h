#pragma once

#include "OMBaseExport.h"

#include "OmCueChunk.h"
#include "OmFormatChunkBase.h"
#include "OmJunkChunk.h"
#include "OmListChunk.h"
#include "OmSmplChunk.h"
#include "voFile.h"
#include "voPath.h"

// An existing WAV file opened for reading, with one chunk object of each kind.
// The chunks are inspected and edited, then written one after another into
// another file in the order the caller chooses, the audio copied from the source.
class OMBASE_EXPORT OmWavFile
{
public:
    OmWavFile();
    OmWavFile(const OmWavFile&) = delete;
    OmWavFile& operator=(const OmWavFile&) = delete;
    virtual ~OmWavFile();

    // Opens `path` and initialises the chunks; with `formatOnly`, only the RIFF
    // and format chunks.
    virtual bool Open(const vo::Path& path, bool formatOnly);
    // Closes the source file and resets every chunk.
    virtual void Close();

    OmRiffChunk& GetRiffChunk() { return m_Riff; } // the file header
    OmFmtChunk& GetFmtChunk() { return m_Fmt; }    // the "fmt " chunk
    OmDataChunk& GetDataChunk() { return m_Data; } // the "data" chunk
    OmCueChunk& GetCueChunk() { return m_Cue; }    // the "cue " chunk
    OmListChunk& GetListChunk() { return m_List; } // the label list
    OmSmplChunk& GetSmplChunk() { return m_Smpl; } // the "smpl" chunk
    OmJunkChunk& GetJunkChunk() { return m_Junk; } // the padding written before "data"
    // The open source file, for chunk operations that take the file and the RIFF chunk.
    const vo::File& GetSourceFile() const { return m_File; }

    // The format record of the "fmt " chunk: GetFormat copies it to `format` and returns false
    // when the chunk is not valid; SetFormat replaces it (null is ignored).
    bool GetFormat(WaveFormatExtensible* format);
    void SetFormat(WaveFormatExtensible* format);
    // Bytes in front of the audio in the source; 0 without a data chunk.
    uint32_t GetFileHeaderSize();
    // Seconds of audio; 0.0 when the format or the data chunk is missing or unusable.
    double GetFileDuration();

    // Appends the file header at `file`'s current position, big-endian when `swap`; like every
    // Write...Chunk below, it appends there and returns whether the chunk was written.
    bool WriteRiffChunk(const vo::File& file, bool swap);
    // The "fmt " chunk as the compact 24-byte record.
    bool WriteFormatChunk(const vo::File& file, bool swap);
    // The "fmt " chunk as a plain 16-byte record (PCM, or IEEE float for a float source).
    bool WriteFormatChunkNotExtensible(const vo::File& file, bool swap);
    // Copies the audio bytes exactly as the source holds them; only the chunk header follows
    // `swap`. A caller writing the other byte order converts the samples itself
    // (WavByteSwapHelpers::ConvertData), or uses WriteDataChunkConverted.
    bool WriteDataChunk(const vo::File& file, bool swap);
    // Copies the audio and byte-swaps every sample when the output byte order (`swap`) differs
    // from the source's, so that the output is a correct file in its own order in one pass.
    bool WriteDataChunkConverted(const vo::File& file, bool swap);
    // The "cue " chunk; nothing is written, with success, when the chunk is absent.
    bool WriteCueChunk(const vo::File& file, bool swap);
    // The label list; nothing is written, with success, when it is absent.
    bool WriteListChunk(const vo::File& file, bool swap);
    // The "smpl" chunk; nothing is written, with success, when it is absent.
    bool WriteSmplChunk(const vo::File& file, bool swap);
    // The padding that aligns the data chunk written next; nothing is written, with success,
    // when it is absent or the data chunk is aligned already.
    bool WriteJunkChunk(const vo::File& file, bool swap);
    // Sets the RIFF size of `file` to its length - 8.
    bool UpdateRiffChunkSize(const vo::File& file, bool swap);
    // Sorts the cue points by position (stable).
    void SortCueChunk();

private:
    vo::File m_File;
    OmRiffChunk m_Riff;
    OmFmtChunk m_Fmt;
    OmDataChunk m_Data;
    OmCueChunk m_Cue;
    OmListChunk m_List;
    OmSmplChunk m_Smpl;
    OmJunkChunk m_Junk;
};
