/*
 * Wraps a source WAV file together with one chunk object of each kind. Open accepts only a regular
 * file. It first initialises the RIFF and format chunks, which must succeed, then the data chunk,
 * then the cue, list, smpl and junk chunks, whose results are ignored. Each Write method forwards
 * to its chunk and turns the chunk's ErrorCode into a bool. Close resets every chunk and is also
 * run by the destructor.
 */
#include "OmWavFile.h"

OmWavFile::OmWavFile() : m_Junk(16) {}

OmWavFile::~OmWavFile()
{
    Close();
}

void OmWavFile::Close()
{
    if (m_File.IsOpen())
        m_File.Close();
    m_Riff.Reset();
    m_Fmt.Reset();
    m_Data.Reset();
    m_Cue.Reset();
    m_List.Reset();
    m_Smpl.Reset();
    m_Junk.Reset();
}

bool OmWavFile::Open(const vo::Path& path, bool formatOnly)
{
    // Closing first means a reused object never mixes chunks from the previous file with the new
    // one.
    Close();
    if (m_File.Open(path, OmOpenRead, vo::kFileRegularOnly) != OmResultSuccess)
        return false;
    // The RIFF chunk has no parent; every later chunk is initialised with it as its parent.
    if (!m_Riff.Init(m_File, nullptr))
        return false;
    if (!m_Fmt.Init(m_File, &m_Riff))
        return false;
    if (formatOnly)
        return true;
    if (!m_Data.Init(m_File, &m_Riff))
        return false;
    // An optional chunk that fails to initialise stays not valid, so its Write method later
    // succeeds without writing anything.
    m_Cue.Init(m_File, &m_Riff);
    m_List.Init(m_File, &m_Riff);
    m_Smpl.Init(m_File, &m_Riff);
    m_Junk.Init(m_File, &m_Riff);
    return true;
}

bool OmWavFile::GetFormat(WaveFormatExtensible* format)
{
    return m_Fmt.GetFormatInfo(format);
}

void OmWavFile::SetFormat(WaveFormatExtensible* format)
{
    m_Fmt.SetFormatInfo(format);
}

uint32_t OmWavFile::GetFileHeaderSize()
{
    return m_Data.IsValid() ? m_Data.GetDataOffset() : 0;
}

double OmWavFile::GetFileDuration()
{
    if (!m_Fmt.IsValid())
        return 0.0;
    const WaveFormatExtensible& format = m_Fmt.GetFormat();
    // This guards the division below. For example, 176400 data bytes with nBlockAlign 4 at 44100
    // Hz give 44100 frames, which is 1.0 second.
    if (format.nBlockAlign == 0 || format.nSamplesPerSec == 0)
        return 0.0;
    // Integer division drops any trailing partial frame.
    const uint32_t frames = m_Data.GetChunkSize() / format.nBlockAlign;
    return static_cast<double>(frames) / format.nSamplesPerSec;
}

bool OmWavFile::WriteRiffChunk(const vo::File& file, bool swap)
{
    return m_Riff.WriteToFile(file, swap) == OmFormatChunkBase::Success;
}

bool OmWavFile::WriteFormatChunk(const vo::File& file, bool swap)
{
    return m_Fmt.WriteToFile(file, swap) == OmFormatChunkBase::Success;
}

bool OmWavFile::WriteFormatChunkNotExtensible(const vo::File& file, bool swap)
{
    return m_Fmt.WriteToFileNotExtensible(file, swap) == OmFormatChunkBase::Success;
}

bool OmWavFile::WriteDataChunk(const vo::File& file, bool swap)
{
    return m_Data.WriteToFile(file, swap, nullptr) == OmFormatChunkBase::Success;
}

bool OmWavFile::WriteDataChunkConverted(const vo::File& file, bool swap)
{
    // The conversion needs the source format record, so a missing data chunk fails here before any
    // write.
    if (!m_Data.IsValid())
        return false;
    return m_Data.WriteToFileConverted(file, swap, m_Fmt.GetFormat(), nullptr) == OmFormatChunkBase::Success;
}

bool OmWavFile::WriteCueChunk(const vo::File& file, bool swap)
{
    return !m_Cue.IsValid() || m_Cue.WriteToFile(file, swap) == OmFormatChunkBase::Success;
}

bool OmWavFile::WriteListChunk(const vo::File& file, bool swap)
{
    return !m_List.IsValid() || m_List.WriteToFile(file, swap) == OmFormatChunkBase::Success;
}

bool OmWavFile::WriteSmplChunk(const vo::File& file, bool swap)
{
    return !m_Smpl.IsValid() || m_Smpl.WriteToFile(file, swap) == OmFormatChunkBase::Success;
}

bool OmWavFile::WriteJunkChunk(const vo::File& file, bool swap)
{
    return !m_Junk.IsValid() || m_Junk.WriteToFile(file, swap) == OmFormatChunkBase::Success;
}

bool OmWavFile::UpdateRiffChunkSize(const vo::File& file, bool swap)
{
    return m_Riff.UpdateRiffChunkSize(file, swap) == OmFormatChunkBase::Success;
}

void OmWavFile::SortCueChunk()
{
    m_Cue.SortCues();
}
