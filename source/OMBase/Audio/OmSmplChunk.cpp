#include "OmSmplChunk.h"

#include "OmCueChunk.h"

namespace
{
constexpr uint32_t kSmplPayloadSize = sizeof(SAMPLER) + sizeof(SAMPLER_LOOP);
}

OmSmplChunk::OmSmplChunk() : m_Sampler{}, m_Loop{} {}

uint32_t OmSmplChunk::GetChunkID()
{
    return OmWavFourCC::SMPL;
}

void OmSmplChunk::Reset()
{
    OmFormatChunkBase::Reset();
    m_Sampler = SAMPLER{};
    m_Loop = SAMPLER_LOOP{};
}

bool OmSmplChunk::Init(const vo::File& file, OmFormatChunkBase* parent)
{
    if (!OmFormatChunkBase::Init(file, parent))
        return false;
    m_bValid = false;
    SAMPLER sampler{};
    if (ReadPayload(&sampler, sizeof(sampler), 0) != sizeof(sampler))
        return false;
    if (m_bSwap)
        WavByteSwapHelpers::Convert(sampler);
    m_Sampler = sampler;
    if (m_Sampler.cSampleLoops == 0)
        return false;
    // A loop count the chunk has no room for is not believed.
    SAMPLER_LOOP loop{};
    if (ReadPayload(&loop, sizeof(loop), sizeof(SAMPLER)) != sizeof(loop))
        return false;
    if (m_bSwap)
        WavByteSwapHelpers::Convert(loop);
    m_Loop = loop;
    m_Sampler.cSampleLoops = 1;
    m_Sampler.cbSamplerData = 0;
    m_Header.ckSize = kSmplPayloadSize;
    m_bValid = true;
    return true;
}

bool OmSmplChunk::WriteSampleInfo(const vo::File& file)
{
    return file.WriteExact(&m_Sampler, sizeof(m_Sampler));
}

bool OmSmplChunk::WriteSampleInfoSwapped(const vo::File& file)
{
    SAMPLER copy = m_Sampler;
    WavByteSwapHelpers::Convert(copy);
    return file.WriteExact(&copy, sizeof(copy));
}

bool OmSmplChunk::WriteLoopInfo(const vo::File& file)
{
    return file.WriteExact(&m_Loop, sizeof(m_Loop));
}

bool OmSmplChunk::WriteLoopInfoSwapped(const vo::File& file)
{
    SAMPLER_LOOP copy = m_Loop;
    WavByteSwapHelpers::Convert(copy);
    return file.WriteExact(&copy, sizeof(copy));
}

OmFormatChunkBase::ErrorCode OmSmplChunk::WriteToFile(const vo::File& file, bool swap)
{
    if (!m_bValid || !WriteChunkHeader(file, swap))
        return Error;
    const bool ok = swap ? WriteSampleInfoSwapped(file) && WriteLoopInfoSwapped(file)
                         : WriteSampleInfo(file) && WriteLoopInfo(file);
    return ok ? Success : Error;
}

bool OmSmplChunk::GetLoopPosition(uint32_t& start, uint32_t& end) const
{
    start = m_Loop.dwStart;
    end = m_Loop.dwEnd;
    return m_bValid;
}

void OmSmplChunk::SetLoopPosition(uint32_t start, uint32_t end)
{
    if (!m_bValid)
        return;
    m_Loop.dwStart = start;
    m_Loop.dwEnd = end;
}

void OmSmplChunk::GetSamplerInfo(SAMPLER& sampler) const
{
    sampler = m_Sampler;
}

void OmSmplChunk::GetLoopInfo(SAMPLER_LOOP& loop) const
{
    loop = m_Loop;
}

OmFormatChunkBase::ErrorCode OmSmplChunk::UpdateLoopInfo(double ratio, unsigned numFrames, bool swap)
{
    if (!m_bValid)
        return Error;
    if (m_Sampler.cSampleLoops != 0)
    {
        const uint32_t e = OmScaleFramePosition(m_Loop.dwEnd, ratio, numFrames);
        uint32_t s = OmScalePosition(m_Loop.dwStart, ratio);
        if (s > e)
            s = 0;
        m_Loop.dwStart = s;
        m_Loop.dwEnd = e;
    }
    return RewriteInPlace(swap);
}

void OmSmplChunk::ForceInitLoop(const vo::File& file, OmFormatChunkBase* parent, uint32_t start, uint32_t end)
{
    if (Init(file, parent))
        return;
    m_Sampler.cSampleLoops = 1;
    m_Sampler.cbSamplerData = 0;
    m_Header.ckID = OmWavFourCC::SMPL;
    m_Header.ckSize = kSmplPayloadSize;
    m_bValid = true;
    m_Loop.dwStart = start;
    m_Loop.dwEnd = end;
}
