/*
 * Implements the owning variant: the base's deep copy and release of string and GUID payloads, and
 * OmVariant's moves, setters, accessors and equality. Every setter goes through Reset, which runs
 * Clear so the old payload is released before the new type code is stored. Moves hand over the raw
 * 8-byte payload and leave the source null with a zero payload, so only the destination later
 * deletes an owned pointer.
 */
#include "OmVariant.h"

#include <cstring>
#include <utility>

namespace OM
{
namespace VorleAuthoringAPI
{

void OmVariantBase::CopyFrom(const OmVariantBase& other)
{
    m_type = other.m_type;
    // A string or GUID source whose pointer is null still yields an owned empty string or all-zero
    // GUID here, so the copy never shares or lacks storage.
    switch (other.m_type)
    {
    // Int8 and Bool live in the same first byte as Uint8, so copying u8 carries their bits
    // unchanged.
    case kOmVariantUint8:
    case kOmVariantInt8:
    case kOmVariantBool:
        m_value.u8 = other.m_value.u8;
        break;
    case kOmVariantUint16:
    case kOmVariantInt16:
        m_value.u16 = other.m_value.u16;
        break;
    case kOmVariantUint32:
    case kOmVariantInt32:
    case kOmVariantReal32:
        m_value.u32 = other.m_value.u32;
        break;
    case kOmVariantUint64:
    case kOmVariantInt64:
    case kOmVariantReal64:
        m_value.u64 = other.m_value.u64;
        break;
    case kOmVariantString:
        m_value.str = new std::string(other.m_value.str ? *other.m_value.str : std::string());
        break;
    case kOmVariantWString:
        m_value.wstr = new std::wstring(other.m_value.wstr ? *other.m_value.wstr : std::wstring());
        break;
    case kOmVariantGuid:
        m_value.guid = new OmGuid(other.m_value.guid ? *other.m_value.guid : OmGuidNull);
        break;
    // For code 0 or an unknown code the payload bytes of this variant are left as they were.
    default:
        break;
    }
}

void OmVariantBase::Clear()
{
    switch (m_type)
    {
    case kOmVariantString:
        delete m_value.str;
        break;
    case kOmVariantWString:
        delete m_value.wstr;
        break;
    case kOmVariantGuid:
        delete m_value.guid;
        break;
    // Number payloads return before the zeroing below, keeping their bits; only owned pointers are
    // nulled.
    default:
        return;
    }
    // The code stays; a null pointer keeps a second Clear harmless.
    m_value.u64 = 0;
}

} // namespace VorleAuthoringAPI
} // namespace OM

using namespace OM::VorleAuthoringAPI;

OmVariant::OmVariant(OmVariant&& other) noexcept
{
    m_type = other.m_type;
    // One union assignment copies all 8 bytes, whatever the type.
    m_value = other.m_value;
    // The source's later Clear then finds type none and deletes nothing, so the pointer now held
    // here has a single owner.
    other.m_type = kOmVariantNone;
    other.m_value.u64 = 0;
}

OmVariant& OmVariant::operator=(const OmVariant& other)
{
    if (this != &other)
    {
        // Copied before the old payload goes, so that a failed allocation leaves this intact.
        OmVariant copy(other);
        *this = std::move(copy);
    }
    return *this;
}

OmVariant& OmVariant::operator=(OmVariant&& other) noexcept
{
    if (this != &other)
    {
        // The this != &other check is what keeps Clear from deleting the very payload about to be
        // taken.
        Clear();
        m_type = other.m_type;
        m_value = other.m_value;
        other.m_type = kOmVariantNone;
        other.m_value.u64 = 0;
    }
    return *this;
}

void OmVariant::Reset(std::int32_t type)
{
    Clear();
    m_type = type;
    // Zeroing all 8 bytes gives narrow setters a clean slot, and leaves a pointer type null until
    // its setter stores the pointer.
    m_value.u64 = 0;
}

void OmVariant::SetNull()
{
    Reset(kOmVariantNone);
}

void OmVariant::SetUint8(std::uint8_t v)
{
    Reset(kOmVariantUint8);
    m_value.u8 = v;
}

void OmVariant::SetUint16(std::uint16_t v)
{
    Reset(kOmVariantUint16);
    m_value.u16 = v;
}

void OmVariant::SetUint32(std::uint32_t v)
{
    Reset(kOmVariantUint32);
    m_value.u32 = v;
}

void OmVariant::SetUint64(std::uint64_t v)
{
    Reset(kOmVariantUint64);
    m_value.u64 = v;
}

void OmVariant::SetInt8(std::int8_t v)
{
    Reset(kOmVariantInt8);
    m_value.i8 = v;
}

void OmVariant::SetInt16(std::int16_t v)
{
    Reset(kOmVariantInt16);
    m_value.i16 = v;
}

void OmVariant::SetInt32(std::int32_t v)
{
    Reset(kOmVariantInt32);
    m_value.i32 = v;
}

void OmVariant::SetInt64(std::int64_t v)
{
    Reset(kOmVariantInt64);
    m_value.i64 = v;
}

void OmVariant::SetReal32(float v)
{
    Reset(kOmVariantReal32);
    m_value.r32 = v;
}

void OmVariant::SetReal64(double v)
{
    Reset(kOmVariantReal64);
    m_value.r64 = v;
}

void OmVariant::SetBool(bool v)
{
    Reset(kOmVariantBool);
    m_value.b = v;
}

void OmVariant::SetString(const std::string& v)
{
    // The copy is made before Reset: a throwing allocation leaves the old value intact, and v may
    // be this variant's own text, as in x.SetString(x.GetString()), which Clear would delete.
    std::string* copy = new std::string(v);
    Reset(kOmVariantString);
    m_value.str = copy;
}

void OmVariant::SetWString(const std::wstring& v)
{
    std::wstring* copy = new std::wstring(v);
    Reset(kOmVariantWString);
    m_value.wstr = copy;
}

void OmVariant::SetString(std::string&& v)
{
    // Moving into the new string before Reset keeps v readable even when it refers to this
    // variant's own text.
    std::string* taken = new std::string(std::move(v));
    Reset(kOmVariantString);
    m_value.str = taken;
}

void OmVariant::SetWString(std::wstring&& v)
{
    std::wstring* taken = new std::wstring(std::move(v));
    Reset(kOmVariantWString);
    m_value.wstr = taken;
}

void OmVariant::SetGuid(const OmGuid& v)
{
    OmGuid* copy = new OmGuid(v);
    Reset(kOmVariantGuid);
    m_value.guid = copy;
}

const std::string& OmVariant::GetString() const
{
    static const std::string empty;
    // A null owned pointer also reads as the empty string.
    return m_type == kOmVariantString && m_value.str ? *m_value.str : empty;
}

const std::wstring& OmVariant::GetWString() const
{
    static const std::wstring empty;
    return m_type == kOmVariantWString && m_value.wstr ? *m_value.wstr : empty;
}

const OmGuid& OmVariant::GetGuid() const
{
    return m_type == kOmVariantGuid && m_value.guid ? *m_value.guid : OmGuidNull;
}

bool OmVariant::operator==(const OmVariant& other) const
{
    if (m_type != other.m_type)
        return false;
    switch (m_type)
    {
    case kOmVariantUint8:
    case kOmVariantInt8:
        // Signed 8-bit values compare by their bits: -1 is stored as 0xFF in both.
        return m_value.u8 == other.m_value.u8;
    case kOmVariantBool:
        return m_value.b == other.m_value.b;
    case kOmVariantUint16:
    case kOmVariantInt16:
        return m_value.u16 == other.m_value.u16;
    case kOmVariantUint32:
    case kOmVariantInt32:
        return m_value.u32 == other.m_value.u32;
    case kOmVariantUint64:
    case kOmVariantInt64:
        return m_value.u64 == other.m_value.u64;
    case kOmVariantReal32:
        // Compared as floats: 0.0 equals -0.0 though their bits differ.
        return m_value.r32 == other.m_value.r32;
    case kOmVariantReal64:
        return m_value.r64 == other.m_value.r64;
    case kOmVariantString:
        // Text compares by content, and a null pointer equals an empty string.
        return GetString() == other.GetString();
    case kOmVariantWString:
        return GetWString() == other.GetWString();
    case kOmVariantGuid:
        return GetGuid() == other.GetGuid();
    default:
        return true;
    }
}
