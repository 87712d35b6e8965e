/*
 * Reads, edits and writes a WAV "smpl" chunk that holds a sampler header and a single loop, both
 * kept in host order. Init decodes the payload through OmSamplerCodec. It marks the chunk valid
 * only when one complete loop is present, and then reduces the chunk to that one loop with no
 * sampler-specific data. ForceInitLoop falls back to building such a loop from frames the caller
 * gives. The loop setters and UpdateLoopInfo act only on a valid chunk, and WriteToFile emits the
 * chunk header, the sampler record and the loop record, in the byte order the caller picks.
 */
#include "OmSmplChunk.h"

#include "OmChunkCodecs.h"
#include "OmCueChunk.h"

namespace
{
bool WriteEncoded(const vo::File& file, const OmChunkBytes& bytes)
{
    return file.WriteExact(bytes.Data(), static_cast<uint32_t>(bytes.Size()));
}
} // namespace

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
    // From here on, every early return leaves the chunk marked not valid, so WriteToFile and the
    // loop setters skip it.
    m_bValid = false;
    uint8_t bytes[OmSamplerCodec::kPayloadSize];
    const uint32_t got = ReadPayload(bytes, sizeof bytes, 0);
    if (got < OmSamplerCodec::kSamplerSize)
        return false;
    // The sampler header is kept even without a loop: a loop built later keeps its fields.
    m_Sampler = OmSamplerCodec::DecodeSampler(bytes, m_bSwap);
    // A header with no loops is kept decoded, but the chunk stays not valid.
    if (m_Sampler.cSampleLoops == 0)
        return false;
    // A loop count the chunk has no room for is not believed.
    if (got < OmSamplerCodec::kPayloadSize)
        return false;
    m_Loop = OmSamplerCodec::DecodeLoop(bytes + OmSamplerCodec::kSamplerSize, m_bSwap);
    // The chunk is kept as exactly one loop with no sampler-specific data, so its size becomes the
    // fixed payload size. A chunk declaring 3 loops keeps only the first.
    m_Sampler.cSampleLoops = 1;
    m_Sampler.cbSamplerData = 0;
    m_Header.ckSize = OmSamplerCodec::kPayloadSize;
    m_bValid = true;
    return true;
}

bool OmSmplChunk::WriteSampleInfo(const vo::File& file)
{
    OmChunkBytes bytes(false);
    OmSamplerCodec::EncodeSampler(m_Sampler, bytes);
    return WriteEncoded(file, bytes);
}

bool OmSmplChunk::WriteSampleInfoSwapped(const vo::File& file)
{
    OmChunkBytes bytes(true);
    OmSamplerCodec::EncodeSampler(m_Sampler, bytes);
    return WriteEncoded(file, bytes);
}

bool OmSmplChunk::WriteLoopInfo(const vo::File& file)
{
    OmChunkBytes bytes(false);
    OmSamplerCodec::EncodeLoop(m_Loop, bytes);
    return WriteEncoded(file, bytes);
}

bool OmSmplChunk::WriteLoopInfoSwapped(const vo::File& file)
{
    OmChunkBytes bytes(true);
    OmSamplerCodec::EncodeLoop(m_Loop, bytes);
    return WriteEncoded(file, bytes);
}

OmFormatChunkBase::ErrorCode OmSmplChunk::WriteToFile(const vo::File& file, bool swap)
{
    if (!m_bValid || !WriteChunkHeader(file, swap))
        return Error;
    // The header goes first, then the sampler record, then the loop record; && stops at the first
    // write that fails.
    const bool ok = swap ? WriteSampleInfoSwapped(file) && WriteLoopInfoSwapped(file)
                         : WriteSampleInfo(file) && WriteLoopInfo(file);
    return ok ? Success : Error;
}

bool OmSmplChunk::GetLoopPosition(uint32_t& start, uint32_t& end) const
{
    // The outputs are filled even for a chunk that is not valid, so callers must check the result.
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
        // A start that scales past the end moves to frame 0 rather than leaving an inverted loop.
        if (s > e)
            s = 0;
        m_Loop.dwStart = s;
        m_Loop.dwEnd = e;
    }
    // The scaled loop is written back through the base class's in-place rewrite.
    return RewriteInPlace(swap);
}

void OmSmplChunk::ForceInitLoop(const vo::File& file, OmFormatChunkBase* parent, uint32_t start, uint32_t end)
{
    // A usable loop in the file wins, and `start` and `end` are then ignored.
    if (Init(file, parent))
        return;
    // Whatever sampler fields Init decoded before it failed are kept; only the loop count, the
    // sampler-data size, the chunk id and the chunk size are set here.
    m_Sampler.cSampleLoops = 1;
    m_Sampler.cbSamplerData = 0;
    m_Header.ckID = OmWavFourCC::SMPL;
    m_Header.ckSize = OmSamplerCodec::kPayloadSize;
    m_bValid = true;
    m_Loop.dwStart = start;
    m_Loop.dwEnd = end;
}
