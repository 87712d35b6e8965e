#pragma once

#include "OMBaseExport.h"

#include "IProgress.h"
#include "OmWavStructs.h"
#include "voFile.h"

#include <cstdint>
#include <memory>

// A chunk of a RIFF/WAVE file: located in an open file, kept in memory, edited,
// and written to another file in either byte order. A chunk object never owns
// the file: it reads through its own view on the handle of the file it was
// initialised from, so that file must stay open while the chunk is used.
class OMBASE_EXPORT OmFormatChunkBase
{
public:
    // Result of the write operations.
    enum ErrorCode
    {
        Success = 0,  // everything was written
        Error = 1,    // the chunk is not valid, the write was refused or it failed
        DiskFull = 2, // a write failed because the disk is full
    };

    OmFormatChunkBase();
    OmFormatChunkBase(const OmFormatChunkBase&) = delete;
    OmFormatChunkBase& operator=(const OmFormatChunkBase&) = delete;
    virtual ~OmFormatChunkBase();

    // True once Init has found the chunk, or once a subclass has built one to be written (a
    // first cue point, label or forced loop).
    virtual bool IsValid() const;
    // Finds this class's chunk in `file`. `parent` is the file's RIFF chunk
    // (null only for the RIFF chunk itself).
    virtual bool Init(const vo::File& file, OmFormatChunkBase* parent);
    // Forgets the chunk and its content: not valid, size and offset 0, no file view, little-endian.
    virtual void Reset();
    // Bytes the chunk occupies in a file: header, payload and pad byte.
    virtual uint32_t GetFileChunkSize() const;
    // Absolute file position of the first payload byte; 0 until found.
    virtual uint32_t GetDataOffset() const;
    // Reads up to `bytes` bytes at payload offset `offset`. The count is not
    // limited to the payload.
    virtual uint32_t ReadData(void* buffer, uint32_t bytes, uint32_t offset);
    // The chunk identifier this class looks for and writes, as OmMakeFourCC gives it.
    virtual uint32_t GetChunkID() = 0;
    // Appends the chunk (header, payload, pad byte of an odd payload) at `file`'s current
    // position, header and records byte-swapped when `swap` (a big-endian file on a
    // little-endian host). Error when the chunk is not valid.
    virtual ErrorCode WriteToFile(const vo::File& file, bool swap) = 0;

    // Payload size the header gives, in host order: as found, or as the edited chunk will be
    // written; 0 until the chunk is found or built.
    uint32_t GetChunkSize() const;

protected:
    // `position` is the absolute file position of the candidate's payload.
    virtual bool IsValidChunk(const RIFFHEADER& header, uint32_t position);
    // Writes the 8-byte header at `file`'s current position, swapped when `swap`; false when
    // the chunk is not valid or the write fails.
    bool WriteChunkHeader(const vo::File& file, bool swap);
    // True when the source file is big-endian ("RIFX"), so its fields are swapped when read.
    bool NeedSwapRead() const;

    // Payload bytes that really exist: the declared size, cut at the end of the file.
    uint32_t GetAvailableSize() const;
    // ReadData limited to the available payload.
    uint32_t ReadPayload(void* buffer, uint32_t bytes, uint32_t offset);
    // Writes all bytes; a failure is DiskFull or Error.
    static ErrorCode WriteBytes(const vo::File& file, const void* data, uint32_t size);
    // Rewrites the whole chunk where it was found, through the chunk's own view.
    // Refused when the chunk's size differs from the one found in the file (the
    // rewrite would overwrite or orphan the bytes of the next chunk) and when the
    // view cannot write in place.
    ErrorCode RewriteInPlace(bool swap);
    // True when every write through `file` goes to its end (append mode), so a
    // positioned rewrite cannot work.
    static bool IsAppendOnly(const vo::File& file);
    // Copies up to `bytes` bytes from position `from` of `source` to the current
    // position of `target` (vo::File::CopyRange: inside the system where it can),
    // leaving `target` positioned after them. `copied` receives the count, smaller
    // than `bytes` only when the source ends first. `supported` is set to true:
    // a copy that the system cannot make goes through memory.
    static ErrorCode CopyRange(const vo::File& source, uint64_t from, const vo::File& target, uint32_t bytes,
                               uint32_t& copied, bool& supported);

    RIFFHEADER m_Header;               // the chunk header, in host order
    uint32_t m_DataOffset;             // absolute file position of the payload; 0 until found
    std::unique_ptr<vo::File> m_pFile; // the chunk's own view on the source file's handle
    bool m_bValid;                     // see IsValid
    bool m_bSwap;                      // the source file is big-endian (see NeedSwapRead)
    // Payload size as found in the file (0 when the chunk was not found there).
    uint32_t m_SourceSize;
};

// The file header: "RIFF" (little-endian file) or "RIFX" (big-endian file) and the form type.
class OMBASE_EXPORT OmRiffChunk : public OmFormatChunkBase
{
public:
    OmRiffChunk();

    bool Init(const vo::File& file, OmFormatChunkBase* parent) override;
    uint32_t GetFileChunkSize() const override;
    uint32_t GetChunkID() override;
    // Refused (Error) for a 64-bit source: see IsLargeFile.
    ErrorCode WriteToFile(const vo::File& file, bool swap) override;
    // Sets the size in `file`'s header to the file's length - 8. Refused for a 64-bit source.
    virtual ErrorCode UpdateRiffChunkSize(const vo::File& file, bool swap);

    // The form type that follows the file header, as OmMakeFourCC gives it ("WAVE" for a WAV
    // file); 0 when it could not be read.
    uint32_t GetFormType() const { return m_FormType; }
    // True when the file is in a 64-bit form ("RF64", "BW64"). Its chunks are read as in any
    // other file, with the sizes of its "ds64" chunk (a chunk past 4 GiB is not found), but it
    // is not rewritten: the RIFF chunk's write and size update give Error.
    bool IsLargeFile() const;

protected:
    // The file header: "RIFF", "RIFX", or one of the 64-bit forms.
    bool IsValidChunk(const RIFFHEADER& header, uint32_t position) override;

private:
    uint32_t m_FormType;
};

// The "fmt " chunk, decoded into the library's compact format record.
class OMBASE_EXPORT OmFmtChunk : public OmFormatChunkBase
{
public:
    OmFmtChunk();

    bool Init(const vo::File& file, OmFormatChunkBase* parent) override;
    void Reset() override;
    uint32_t GetChunkID() override;
    // Writes "fmt ", size 24 and the compact record.
    ErrorCode WriteToFile(const vo::File& file, bool swap) override;
    // Writes "fmt ", size 16 and a plain record: PCM, or IEEE float when the
    // source's samples were floating point.
    virtual ErrorCode WriteToFileNotExtensible(const vo::File& file, bool swap);
    // Stores `format` and rewrites the chunk in place.
    virtual ErrorCode UpdateFormatInfo(WaveFormatExtensible& format, bool swap);

    // The stored format record.
    const WaveFormatExtensible& GetFormat();
    // Copies the record to `format` when the chunk is valid; returns whether it is.
    bool GetFormatInfo(WaveFormatExtensible* format);
    // Replaces the record with `*format` (null is ignored); the chunk's validity is unchanged.
    void SetFormatInfo(WaveFormatExtensible* format);
    // The file gave no channel mask for a 3-to-8-channel format and a default one was assumed.
    bool HasUnspecifiedChannelMask() const;

private:
    WaveFormatExtensible m_Format;
    bool m_bUnspecifiedMask;
    // The source declared floating-point samples (the compact record cannot say so).
    bool m_bFloat;
};

// The "data" chunk. Its payload stays in the file and is copied block by block.
class OMBASE_EXPORT OmDataChunk : public OmFormatChunkBase
{
public:
    enum : uint32_t
    {
        kCopyBlockSize = 16384 // bytes per block when the payload is copied through memory
    };

    // "data".
    uint32_t GetChunkID() override;
    // WriteToFile with no progress.
    ErrorCode WriteToFile(const vo::File& file, bool swap) override;
    // Writes only the chunk header at `file`'s current position: Success, or Error (also for a
    // full disk).
    virtual ErrorCode WriteChunkHeaderToFile(const vo::File& file, bool swap);
    // Copies header and payload to `file`, unchanged, followed by the pad byte of an odd payload.
    virtual ErrorCode WriteToFile(const vo::File& file, bool swap, OM::Vorle::IProgress* progress);
    // Rewrites the header in place with a new payload size.
    virtual ErrorCode UpdateChunkSize(uint32_t size, bool swap);

    // As WriteToFile, but when the output byte order (`swap`) differs from the
    // source's, every sample of `format` is byte-swapped on the way, so that the
    // audio matches the header that announces its byte order.
    ErrorCode WriteToFileConverted(const vo::File& file, bool swap, const WaveFormatExtensible& format,
                                   OM::Vorle::IProgress* progress);

protected:
    // Sets the payload size to `size` and rewrites the header that lies 8 bytes before
    // `offset` in `file`, leaving the file position where it was. Error for an invalid chunk,
    // an `offset` below 8 or a file opened for appending.
    ErrorCode _UpdateChunkSize(const vo::File& file, uint32_t offset, uint32_t size, bool swap);

private:
    ErrorCode Copy(const vo::File& file, bool swap, uint32_t sampleWidth, OM::Vorle::IProgress* progress);
};
