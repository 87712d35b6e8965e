/*
 * Reads and writes the label list. Init decodes each labl sub-chunk through OmLabelCodec into a
 * calloc'd text block, and AddLabel and RemoveLabel keep m_Header.ckSize in step with m_Labels.
 * WriteToFile re-encodes every label. The chunk owns every text block, which FreeLabels releases
 * on Reset, on re-Init and on destruction.
 */
#include "OmListChunk.h"

#include "OmChunkCodecs.h"
#include "StringHelpPlatform.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace
{
// The bytes a label takes in the list; the payload size is kept in the header's 32 bits.
uint32_t LabelFileSize(uint32_t textSize)
{
    return static_cast<uint32_t>(OmLabelCodec::SubChunkSize(textSize));
}
} // namespace

OmListChunk::OmListChunk() = default;

OmListChunk::~OmListChunk()
{
    FreeLabels();
}

void OmListChunk::FreeLabels()
{
    for (LABEL& label : m_Labels)
        std::free(label.text);
    m_Labels.clear();
}

uint32_t OmListChunk::GetChunkID()
{
    return OmWavFourCC::LIST;
}

void OmListChunk::Reset()
{
    OmFormatChunkBase::Reset();
    FreeLabels();
}

bool OmListChunk::IsValidChunk(const RIFFHEADER& header, uint32_t position)
{
    // A header too small to hold the list type, or a chunk with no file, is rejected without
    // reading. Otherwise the four type bytes at `position` decide whether this is a label list.
    if (header.ckID != OmWavFourCC::LIST || header.ckSize < OmLabelCodec::kListTypeSize || !m_pFile)
        return false;
    uint8_t type[OmLabelCodec::kListTypeSize];
    uint32_t done = 0;
    if (m_pFile->SetFilePointer(position, vo::FilePointerBegin) != position ||
        !m_pFile->Read(type, sizeof type, done) || done != sizeof type)
        return false;
    return OmLabelCodec::IsLabelList(type);
}

bool OmListChunk::Init(const vo::File& file, OmFormatChunkBase* parent)
{
    FreeLabels();
    if (!OmFormatChunkBase::Init(file, parent))
        return false;
    // The chunk stays invalid unless at least one label is decoded.
    m_bValid = false;

    // Every sub-chunk is read inside the bytes the list really has; a label cut short by the
    // end of the list keeps the text that is there.
    const uint64_t listStart = m_DataOffset;
    // The payload size starts with the list type bytes, and each decoded label adds its sub-chunk
    // size below.
    uint32_t size = OmLabelCodec::kListTypeSize;
    OmLabelCodec::Decode(
        [this, listStart](uint64_t position, void* buffer, uint32_t bytes, uint32_t& done)
        {
            // Turns the codec's absolute position into an offset in the chunk's data; a short read
            // shows only through `done`.
            done = ReadData(buffer, bytes, static_cast<uint32_t>(position - listStart));
            return true;
        },
        listStart + OmLabelCodec::kListTypeSize, listStart + GetAvailableSize(), m_bSwap,
        [this, &size](const OmLabelCodec::Label& label)
        {
            // One spare byte guarantees the terminating NUL even when the file's text has none.
            char* text = static_cast<char*>(std::calloc(static_cast<size_t>(label.size) + 1, 1));
            if (text == nullptr)
                return false;
            std::memcpy(text, label.text, label.size);
            uint32_t textSize = label.size;
            // The stored size always counts one NUL. "abc" of size 3 becomes 4 using the spare
            // calloc byte, "abc\0" stays 4, and empty text becomes 1.
            if (textSize == 0 || text[textSize - 1] != '\0')
                ++textSize;
            m_Labels.push_back(LABEL{label.cueId, textSize, text});
            size += LabelFileSize(textSize);
            return true;
        });

    // A list with no labels is left invalid with a size of 0, so Init reports failure.
    if (m_Labels.empty())
    {
        m_Header.ckSize = 0;
        return false;
    }
    m_Header.ckSize = size;
    m_bValid = true;
    return true;
}

OmFormatChunkBase::ErrorCode OmListChunk::AddLabel(uint32_t cueId, CString text)
{
    // Labels are stored in the system's 8-bit text, with their NUL.
    const std::string record = StringHelp::Platform::ToSystemNarrowRecord(text);
    const uint32_t size = static_cast<uint32_t>(record.size());
    char* bytes = static_cast<char*>(std::malloc(size));
    if (bytes == nullptr)
        return Error;
    std::memcpy(bytes, record.data(), size);
    m_Labels.push_back(LABEL{cueId, size, bytes});
    // The first label added to an invalid chunk starts a fresh LIST header whose size of 4 covers
    // the list type.
    if (!m_bValid)
    {
        m_Header.ckID = OmWavFourCC::LIST;
        m_Header.ckSize = 4;
        m_bValid = true;
    }
    m_Header.ckSize += LabelFileSize(size);
    return Success;
}

OmFormatChunkBase::ErrorCode OmListChunk::RemoveLabel(uint32_t cueId)
{
    bool removed = false;
    for (size_t i = 0; i < m_Labels.size();)
    {
        if (m_Labels[i].cueId == cueId)
        {
            // Subtracts the same sub-chunk size that was added, keeping ckSize matched. Since i
            // does not advance after an erase, adjacent labels of the same cue are all removed.
            m_Header.ckSize -= LabelFileSize(m_Labels[i].size);
            std::free(m_Labels[i].text);
            m_Labels.erase(m_Labels.begin() + static_cast<std::ptrdiff_t>(i));
            removed = true;
        }
        else
        {
            ++i;
        }
    }
    return removed ? Success : Error;
}

OmFormatChunkBase::ErrorCode OmListChunk::WriteToFile(const vo::File& file, bool swap)
{
    // A chunk that never held a label writes nothing and reports Error.
    if (!m_bValid || !WriteChunkHeader(file, swap))
        return Error;
    std::vector<OmLabelCodec::Label> labels;
    labels.reserve(m_Labels.size());
    for (const LABEL& label : m_Labels)
        labels.push_back(OmLabelCodec::Label{label.cueId, label.text, label.size, true});
    OmChunkBytes payload(swap);
    OmLabelCodec::Encode(labels, payload);
    // The payload is encoded in the byte order `swap` asks for and follows the header just
    // written.
    return WriteBytes(file, payload.Data(), static_cast<uint32_t>(payload.Size()));
}
