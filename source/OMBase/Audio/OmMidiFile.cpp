#include "OmMidiFile.h"

#include "voPath.h"

#include <algorithm>
#include <cstdlib>

namespace
{
// A conversion never needs more than twice the source and a little for the closing events.
uint32_t ConversionCapacity(uint64_t sourceSize)
{
    return uint32_t(std::min<uint64_t>(sourceSize * 2 + 1024, UINT32_MAX));
}
} // namespace

OmMidiFile::OmMidiFile() = default;

OmMidiFile::~OmMidiFile()
{
    m_File.Close();
    m_Parser.SetBuffer(nullptr, 0);
    std::free(m_pFileBuffer);
    std::free(m_pConvertBuffer);
}

void OmMidiFile::FreeBuffers()
{
    // The parser borrows the file buffer; it lets go of it first.
    m_Parser.SetBuffer(nullptr, 0);
    std::free(m_pFileBuffer);
    m_pFileBuffer = nullptr;
    std::free(m_pConvertBuffer);
    m_pConvertBuffer = nullptr;
}

OMRESULT OmMidiFile::Open(const vo::Path& path)
{
    m_File.Close();
    FreeBuffers();
    m_FileSize = 0;
    m_bValidated = false;
    if (m_File.Open(path, OmOpenRead, vo::kFileRegularOnly) != OmResultSuccess)
        return OmResultFileNotFound;
    const uint64_t size = m_File.GetFileSize();
    if (size == UINT64_MAX)
    {
        m_File.Close();
        return OmResultFileNotFound;
    }
    m_FileSize = size;
    return OmResultSuccess;
}

void OmMidiFile::Close()
{
    m_File.Close();
}

void OmMidiFile::Release()
{
    FreeBuffers();
    m_FileSize = 0;
    m_bValidated = false;
}

OMRESULT OmMidiFile::Read()
{
    if (!m_File.IsOpen())
        return OmResultFileNotFound;
    // The parser addresses the source with 32-bit sizes.
    if (m_FileSize > UINT32_MAX)
        return OmResultOutOfMemory;
    m_Parser.SetBuffer(nullptr, 0);
    std::free(m_pFileBuffer);
    m_pFileBuffer = static_cast<unsigned char*>(std::malloc(m_FileSize ? size_t(m_FileSize) : 1));
    if (!m_pFileBuffer)
        return OmResultOutOfMemory;
    if (m_File.SetFilePointer(0, vo::FilePointerBegin) != 0 ||
        (m_FileSize && !m_File.ReadExact(m_pFileBuffer, uint32_t(m_FileSize))))
    {
        // A buffer that was not filled must not pass for the file's bytes.
        std::free(m_pFileBuffer);
        m_pFileBuffer = nullptr;
        return OmResultFileNotFound;
    }
    return OmResultSuccess;
}

OMRESULT OmMidiFile::Validate()
{
    m_bValidated = false;
    m_LastError = 1;
    if (!m_File.IsOpen() || Read() != OmResultSuccess)
        return OmResultInvalidContent;
    m_Parser.SetBuffer(m_pFileBuffer, uint32_t(m_FileSize));
    m_LastError = m_Parser.Validate();
    if (m_LastError != OmMidiParseAt::ValidateOk)
        return OmResultInvalidContent;
    if (!m_Parser.GetMidiInfo(m_Info))
        return OmResultInvalidContent;
    m_bValidated = true;
    return OmResultSuccess;
}

bool OmMidiFile::GetMidiInfo(OmMidiInfo& info)
{
    if (!m_bValidated)
        return false;
    info = m_Info;
    return true;
}

OMRESULT OmMidiFile::GetEvents(std::vector<OmMidiFileEvent>& events)
{
    if (!m_bValidated || !m_Parser.ResetNextEvent())
        return OmResultFailure;
    events.clear();
    if (m_Info.m_EventCount == 0)
        return OmResultSuccess;
    events.reserve(m_Info.m_EventCount);
    OmMidiFileEvent item;
    unsigned int time = 0;
    while (m_Parser.GetNextEvent(item.m_Event, time))
    {
        item.m_Time = time;
        events.push_back(item);
    }
    return OmResultSuccess;
}

OMRESULT OmMidiFile::Convert(const vo::Path& path)
{
    if (m_FileSize == 0)
        return OmResultFailure;
    if (!m_pFileBuffer)
    {
        if (Read() != OmResultSuccess)
            return OmResultFailure;
        m_Parser.SetBuffer(m_pFileBuffer, uint32_t(m_FileSize));
    }
    std::free(m_pConvertBuffer);
    const uint32_t capacity = ConversionCapacity(m_FileSize);
    m_pConvertBuffer = static_cast<unsigned char*>(std::malloc(capacity));
    if (!m_pConvertBuffer)
        return OmResultFailure;
    unsigned int length = capacity;
    if (!m_Parser.Convert(m_pConvertBuffer, length))
        return OmResultFailure;

    vo::EnsureDirectoryExists(path.GetParent());
    vo::File out;
    if (out.Open(path, OmOpenOverwrite) != OmResultSuccess)
        return OmResultFailure;
    // A small stream stays in the file's buffer until the close writes it, so only a checked
    // close says that it reached the file (a full disk shows there).
    const bool written = out.WriteExact(m_pConvertBuffer, length);
    return out.Close() == OmResultSuccess && written ? OmResultSuccess : OmResultFailure;
}
