#include "OmListChunk.h"

#include "OmRiffChunkWalker.h"
#include "StringHelpPlatform.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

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
    if (header.ckID != OmWavFourCC::LIST || header.ckSize < 4 || !m_pFile)
        return false;
    uint32_t type = 0;
    uint32_t done = 0;
    if (m_pFile->SetFilePointer(position, vo::FilePointerBegin) != position ||
        !m_pFile->Read(&type, 4, done) || done != 4)
        return false;
    return type == OmWavFourCC::ADTL;
}

bool OmListChunk::Init(const vo::File& file, OmFormatChunkBase* parent)
{
    FreeLabels();
    if (!OmFormatChunkBase::Init(file, parent))
        return false;
    m_bValid = false;

    // Every sub-chunk is read inside the bytes the list really has.
    const uint64_t listStart = m_DataOffset;
    OmRiffChunkWalker walker(
        [this, listStart](uint64_t position, void* buffer, uint32_t size, uint32_t& done)
        {
            done = ReadData(buffer, size, static_cast<uint32_t>(position - listStart));
            return true;
        },
        listStart + 4, listStart + GetAvailableSize(), m_bSwap);
    uint32_t size = 4;
    OmRiffChunkWalker::Chunk sub;
    while (walker.Next(sub))
    {
        if (sub.id != OmWavFourCC::LABL || sub.size < 4 || sub.available < 4)
            continue;
        uint32_t cueId = 0;
        const uint32_t at = static_cast<uint32_t>(sub.payload - listStart);
        ReadPayload(&cueId, 4, at);
        if (m_bSwap)
            cueId = WavByteSwapHelpers::Swap32(cueId);
        const uint32_t present = sub.available - 4;
        // One spare byte guarantees the terminating NUL even when the file's text has none.
        char* text = static_cast<char*>(std::calloc(static_cast<size_t>(present) + 1, 1));
        if (text == nullptr)
            break;
        const uint32_t got = ReadPayload(text, present, at + 4);
        uint32_t textSize = got;
        if (textSize == 0 || text[textSize - 1] != '\0')
            ++textSize;
        m_Labels.push_back(LABEL{cueId, textSize, text});
        size += LabelFileSize(textSize);
    }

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
    if (!m_bValid || !WriteChunkHeader(file, swap))
        return Error;
    std::vector<uint8_t> payload;
    payload.reserve(m_Header.ckSize);
    auto put32 = [&payload](uint32_t v)
    {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
        payload.insert(payload.end(), p, p + 4);
    };
    auto order = [swap](uint32_t v) { return swap ? WavByteSwapHelpers::Swap32(v) : v; };
    put32(OmWavFourCC::ADTL);
    for (const LABEL& label : m_Labels)
    {
        put32(OmWavFourCC::LABL);
        put32(order(label.size + 4));
        put32(order(label.cueId));
        payload.insert(payload.end(), label.text, label.text + label.size);
        if (label.size & 1)
            payload.push_back(0);
    }
    return WriteBytes(file, payload.data(), static_cast<uint32_t>(payload.size()));
}
