#include "voVariant.h"

#include "StringHelp.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <cxxabi.h>
#include <string>

namespace vo
{
// -------------------------------------------------------------------------------------------------
// The value itself.

Variant::Variant(const Variant& other) : m_Value(other.m_Value), m_Type(other.m_Type)
{
    if (other.m_pText)
    {
        m_pText = new CString(*other.m_pText);
        if (m_Type == VarTypeString && other.m_Value.text == other.m_pText->c_str())
            m_Value.text = m_pText->c_str();
    }
}

Variant::Variant(Variant&& other) noexcept
    : m_pText(other.m_pText), m_Value(other.m_Value), m_Type(other.m_Type)
{
    other.m_pText = nullptr;
    other.m_Value.bits = 0;
    other.m_Type = VarTypeEmpty;
}

Variant& Variant::operator=(const Variant& other)
{
    if (this != &other)
        *this = Variant(other);
    return *this;
}

Variant& Variant::operator=(Variant&& other) noexcept
{
    if (this != &other)
    {
        delete m_pText;
        m_pText = other.m_pText;
        m_Value = other.m_Value;
        m_Type = other.m_Type;
        other.m_pText = nullptr;
        other.m_Value.bits = 0;
        other.m_Type = VarTypeEmpty;
    }
    return *this;
}

Variant::~Variant()
{
    delete m_pText;
}

void Variant::Clear()
{
    Set(VarTypeEmpty);
}

void Variant::SetText(const CString& text)
{
    // Build the new storage before releasing the old one, so that text taken from this very
    // variant stays readable.
    CString* storage = new CString(text);
    delete m_pText;
    m_pText = storage;
    m_Value.bits = 0;
    m_Value.text = m_pText->c_str();
    m_Type = VarTypeString;
}

Variant::Value& Variant::Set(VariantType type)
{
    delete m_pText;
    m_pText = nullptr;
    m_Value.bits = 0;
    m_Type = type;
    return m_Value;
}

namespace
{
// -------------------------------------------------------------------------------------------------
// Type codes.

// Type codes carrying these flags (by reference, reserved) are never compared.
constexpr uint16_t kTypeFlagByRef = 0x4000;
constexpr uint16_t kTypeFlagReserved = 0x8000;

enum class Kind
{
    Unsupported,
    Empty,
    Bool,
    Signed,
    Unsigned,
    Float32,
    Float64,
    Text,
};

struct TypeInfo
{
    Kind kind;
    int bytes; // the width of the value slot that is used
};

TypeInfo Describe(VariantType type)
{
    switch (type)
    {
    case VarTypeEmpty:
        return {Kind::Empty, 0};
    case VarTypeBool:
        return {Kind::Bool, 1};
    case VarTypeInt8:
        return {Kind::Signed, 1};
    case VarTypeUInt8:
        return {Kind::Unsigned, 1};
    case VarTypeInt16:
        return {Kind::Signed, 2};
    case VarTypeUInt16:
        return {Kind::Unsigned, 2};
    case VarTypeInt32:
        return {Kind::Signed, 4};
    case VarTypeUInt32:
        return {Kind::Unsigned, 4};
    case VarTypeInt64:
        return {Kind::Signed, 8};
    case VarTypeUInt64:
        return {Kind::Unsigned, 8};
    case VarTypeReal32:
        return {Kind::Float32, 4};
    case VarTypeReal64:
        return {Kind::Float64, 8};
    case VarTypeString:
        return {Kind::Text, 0};
    }
    return {Kind::Unsupported, 0};
}

bool IsInteger(Kind k)
{
    return k == Kind::Signed || k == Kind::Unsigned;
}

// The value of a signed integer variant, sign-extended.
int64_t ReadSigned(const Variant::Value& v, int bytes)
{
    switch (bytes)
    {
    case 1:
        return v.i8;
    case 2:
        return v.i16;
    case 4:
        return v.i32;
    default:
        return v.i64;
    }
}

// The value of an unsigned integer or boolean variant, zero-extended. A boolean counts as the
// unsigned byte it is stored in.
uint64_t ReadUnsigned(const Variant::Value& v, int bytes)
{
    switch (bytes)
    {
    case 1:
        return v.u8;
    case 2:
        return v.u16;
    case 4:
        return v.u32;
    default:
        return v.u64;
    }
}

// Stores the low bytes of bits as an integer of the given width.
void StoreBits(Variant::Value& v, int bytes, uint64_t bits)
{
    v.bits = 0;
    switch (bytes)
    {
    case 1:
        v.u8 = uint8_t(bits);
        break;
    case 2:
        v.u16 = uint16_t(bits);
        break;
    case 4:
        v.u32 = uint32_t(bits);
        break;
    default:
        v.u64 = bits;
        break;
    }
}

int64_t SignedMin(int bytes)
{
    return bytes == 8 ? INT64_MIN : -(int64_t(1) << (bytes * 8 - 1));
}

int64_t SignedMax(int bytes)
{
    return bytes == 8 ? INT64_MAX : (int64_t(1) << (bytes * 8 - 1)) - 1;
}

uint64_t UnsignedMax(int bytes)
{
    return bytes == 8 ? UINT64_MAX : (uint64_t(1) << (bytes * 8)) - 1;
}

// The text a text variant holds; a null character pointer reads as the empty text.
CString TextOf(const Variant& v)
{
    return v.m_Value.text ? CString(v.m_Value.text) : CString();
}

// -------------------------------------------------------------------------------------------------
// Conversions. Each takes the source variant and fills a new value (and, for text targets, a
// new text) without touching the source, so that a failure leaves it as it was.

struct Converted
{
    Variant::Value value = {};
    CString text;
};

// An integer (or boolean) source to an integer target: the bits stay as they are between the
// two types of one width; otherwise the mathematical value must fit the target.
bool IntegerToInteger(Kind srcKind, int srcBytes, const Variant::Value& src, Kind dstKind, int dstBytes,
                      Variant::Value& out)
{
    if (srcBytes == dstBytes)
    {
        StoreBits(out, dstBytes, ReadUnsigned(src, srcBytes));
        return true;
    }
    if (srcKind == Kind::Signed)
    {
        const int64_t s = ReadSigned(src, srcBytes);
        const bool fits = dstKind == Kind::Signed ? (s >= SignedMin(dstBytes) && s <= SignedMax(dstBytes))
                                                  : (s >= 0 && uint64_t(s) <= UnsignedMax(dstBytes));
        if (!fits)
            return false;
        StoreBits(out, dstBytes, uint64_t(s));
        return true;
    }
    const uint64_t u = ReadUnsigned(src, srcBytes);
    const uint64_t max = dstKind == Kind::Signed ? uint64_t(SignedMax(dstBytes)) : UnsignedMax(dstBytes);
    if (u > max)
        return false;
    StoreBits(out, dstBytes, u);
    return true;
}

// A floating-point value to an integer target: rounded to nearest with halves away from zero,
// then it must lie within the target's range; a NaN fails.
bool RoundedToInteger(double rounded, Kind dstKind, int dstBytes, Variant::Value& out)
{
    if (std::isnan(rounded))
        return false;
    // Both limits are powers of two, exact in double precision: [low, highExclusive).
    const int valueBits = dstKind == Kind::Signed ? dstBytes * 8 - 1 : dstBytes * 8;
    const double highExclusive = std::ldexp(1.0, valueBits);
    const double low = dstKind == Kind::Signed ? -highExclusive : 0.0;
    if (!(rounded >= low && rounded < highExclusive))
        return false;
    if (dstKind == Kind::Signed)
        StoreBits(out, dstBytes, uint64_t(int64_t(rounded)));
    else
        StoreBits(out, dstBytes, uint64_t(rounded));
    return true;
}

bool ParseInteger(const CString& text, VariantType target, Variant::Value& out)
{
    out.bits = 0;
    switch (target)
    {
    case VarTypeInt8:
        return StringHelp::StringToInt8(text, out.i8);
    case VarTypeUInt8:
        return StringHelp::StringToUInt8(text, out.u8);
    case VarTypeInt16:
        return StringHelp::StringToInt16(text, out.i16);
    case VarTypeUInt16:
        return StringHelp::StringToUInt16(text, out.u16);
    case VarTypeInt32:
        return StringHelp::StringToInt32(text, out.i32);
    case VarTypeUInt32:
        return StringHelp::StringToUInt32(text, out.u32);
    case VarTypeInt64:
        return StringHelp::StringToInt64(text, out.i64);
    case VarTypeUInt64:
        return StringHelp::StringToUInt64(text, out.u64);
    default:
        return false;
    }
}

CString FormatText(const Variant& v, const TypeInfo& src)
{
    switch (src.kind)
    {
    case Kind::Bool:
        return StringHelp::BoolToCapitalizedString(v.m_Value.b);
    case Kind::Signed:
        if (src.bytes == 8)
            return StringHelp::Int64ToString(v.m_Value.i64);
        return StringHelp::Int32ToString(int32_t(ReadSigned(v.m_Value, src.bytes)));
    case Kind::Unsigned:
        if (src.bytes == 8)
            return StringHelp::UInt64ToString(v.m_Value.u64);
        return StringHelp::UInt32ToString(uint32_t(ReadUnsigned(v.m_Value, src.bytes)));
    case Kind::Float32:
        return StringHelp::FloatToString(v.m_Value.r32);
    case Kind::Float64:
        return StringHelp::DoubleToString(v.m_Value.r64);
    default:
        return CString();
    }
}

// Converts v to target (a supported, non-empty type other than v's own) into out.
bool Convert(const Variant& v, const TypeInfo& src, VariantType target, Converted& out)
{
    const TypeInfo dst = Describe(target);
    Variant::Value& r = out.value;
    r.bits = 0;

    if (src.kind == Kind::Empty)
        return true; // the zero value of every type; the empty text for text
    if (dst.kind == Kind::Text)
    {
        out.text = FormatText(v, src);
        return true;
    }
    if (src.kind == Kind::Text)
    {
        const CString text = TextOf(v);
        switch (dst.kind)
        {
        case Kind::Bool:
            return StringHelp::StringToBool(text, r.b);
        case Kind::Float32:
            return StringHelp::StringToFloat(text, r.r32);
        case Kind::Float64:
            return StringHelp::StringToDouble(text, r.r64);
        default:
            return ParseInteger(text, target, r);
        }
    }

    const bool srcIsInteger = IsInteger(src.kind) || src.kind == Kind::Bool;
    switch (dst.kind)
    {
    case Kind::Bool:
        if (src.kind == Kind::Float32)
            r.b = v.m_Value.r32 != 0.0f; // a NaN is true
        else if (src.kind == Kind::Float64)
            r.b = v.m_Value.r64 != 0.0;
        else
            r.b = ReadUnsigned(v.m_Value, src.bytes) != 0;
        return true;
    case Kind::Signed:
    case Kind::Unsigned:
        if (srcIsInteger)
            return IntegerToInteger(src.kind == Kind::Bool ? Kind::Unsigned : src.kind, src.bytes, v.m_Value,
                                    dst.kind, dst.bytes, r);
        if (src.kind == Kind::Float32)
            return RoundedToInteger(double(std::roundf(v.m_Value.r32)), dst.kind, dst.bytes, r);
        return RoundedToInteger(std::round(v.m_Value.r64), dst.kind, dst.bytes, r);
    case Kind::Float32:
        if (src.kind == Kind::Signed)
            r.r32 = float(ReadSigned(v.m_Value, src.bytes));
        else if (srcIsInteger)
            r.r32 = float(ReadUnsigned(v.m_Value, src.bytes));
        else
        {
            const double d = v.m_Value.r64;
            if (std::fabs(d) > double(FLT_MAX)) // false for a NaN, which passes
                return false;
            r.r32 = float(d);
        }
        return true;
    case Kind::Float64:
        if (src.kind == Kind::Signed)
            r.r64 = double(ReadSigned(v.m_Value, src.bytes));
        else if (srcIsInteger)
            r.r64 = double(ReadUnsigned(v.m_Value, src.bytes));
        else
            r.r64 = double(v.m_Value.r32);
        return true;
    default:
        return false;
    }
}

// Converts a copy of v's value without text storage: for the comparisons, which never convert
// text.
bool ConvertValue(const Variant& v, VariantType target, Variant::Value& out)
{
    if (v.m_Type == target)
    {
        out = v.m_Value;
        return true;
    }
    const TypeInfo src = Describe(v.m_Type);
    if (src.kind == Kind::Unsupported || Describe(target).kind == Kind::Unsupported)
        return false;
    Converted c;
    if (!Convert(v, src, target, c))
        return false;
    out = c.value;
    return true;
}

template <typename T>
VariantOrd CompareOrdered(T a, T b)
{
    if (a < b)
        return VarCmpLess;
    return a == b ? VarCmpEqual : VarCmpGreater;
}

// Floats: equal values are equal, a smaller a is less, and everything else (a NaN included) is
// greater.
template <typename T>
VariantOrd CompareFloat(T a, T b)
{
    if (a == b)
        return VarCmpEqual;
    return a < b ? VarCmpLess : VarCmpGreater;
}

VariantOrd CompareTexts(const Variant& a, const Variant& b)
{
    // Texts order by their UTF-16 code units, as the text a variant writes out.
    const std::u16string ua = StringHelp::UTF8ToUTF16(StringHelp::ToUTF8(TextOf(a)));
    const std::u16string ub = StringHelp::UTF8ToUTF16(StringHelp::ToUTF8(TextOf(b)));
    const int c = ua.compare(ub);
    return c < 0 ? VarCmpLess : c == 0 ? VarCmpEqual : VarCmpGreater;
}

VariantOrd CompareSameType(const Variant& a, const Variant& b)
{
    const TypeInfo t = Describe(a.m_Type);
    switch (t.kind)
    {
    case Kind::Empty:
        return VarCmpEqual;
    case Kind::Bool:
    case Kind::Unsigned:
        return CompareOrdered(ReadUnsigned(a.m_Value, t.bytes), ReadUnsigned(b.m_Value, t.bytes));
    case Kind::Signed:
        return CompareOrdered(ReadSigned(a.m_Value, t.bytes), ReadSigned(b.m_Value, t.bytes));
    case Kind::Float32:
        return CompareFloat(a.m_Value.r32, b.m_Value.r32);
    case Kind::Float64:
        return CompareFloat(a.m_Value.r64, b.m_Value.r64);
    default:
        return VarCmpBadType;
    }
}

bool IsNegativeSigned(const Variant& v)
{
    const TypeInfo t = Describe(v.m_Type);
    return t.kind == Kind::Signed && ReadSigned(v.m_Value, t.bytes) < 0;
}

bool IsAtLeast2To63(const Variant& v)
{
    return v.m_Type == VarTypeUInt64 && v.m_Value.u64 >= (uint64_t(1) << 63);
}

template <typename T>
T Add(T a, T b, bool subtract)
{
    return subtract ? T(a - b) : T(a + b);
}

bool AddOrSubtract(const Variant& a, Variant b, Variant& result, bool subtract)
{
    if (!VariantChangeType(b, a.m_Type))
        return false;
    const TypeInfo t = Describe(a.m_Type);
    const Variant::Value& x = a.m_Value;
    const Variant::Value& y = b.m_Value;
    Variant sum;
    switch (t.kind)
    {
    case Kind::Signed:
    case Kind::Unsigned:
        // Unsigned arithmetic wraps modulo 2^width for both signednesses.
        sum.m_Type = a.m_Type;
        StoreBits(sum.m_Value, t.bytes, Add(ReadUnsigned(x, t.bytes), ReadUnsigned(y, t.bytes), subtract));
        break;
    case Kind::Float32:
        sum = Variant(Add(x.r32, y.r32, subtract));
        break;
    case Kind::Float64:
        sum = Variant(Add(x.r64, y.r64, subtract));
        break;
    default:
        return false;
    }
    result = std::move(sum);
    return true;
}

// max(low, min(v, high)), where the minimum takes high unless v is less than high, so that a
// NaN value becomes high.
template <typename T>
T ClampValue(T v, T low, T high)
{
    const T m = v < high ? v : high;
    return low < m ? m : low;
}

bool IsWideCharacterType(const std::type_info& type)
{
    // Pointers to the wide character type, at any depth and with any qualifiers, count as
    // well as arrays of it ("A5_w" in the mangled form, which names no element type through
    // the type information).
    const std::type_info* t = &type;
    while (const auto* p = dynamic_cast<const abi::__pbase_type_info*>(t))
        t = p->__pointee;
    if (*t == typeid(wchar_t))
        return true;
    const char* name = t->name();
    bool array = false;
    while (name[0] == 'A')
    {
        size_t i = 1;
        while (name[i] >= '0' && name[i] <= '9')
            ++i;
        if (name[i] != '_')
            return false;
        name += i + 1;
        array = true;
    }
    return array && std::strcmp(name, "w") == 0;
}
} // namespace

// -------------------------------------------------------------------------------------------------
// Operations.

bool VariantChangeType(Variant& v, VariantType target)
{
    if (v.m_Type == target)
        return true;
    if (target == VarTypeEmpty)
    {
        v.Clear();
        return true;
    }
    const TypeInfo src = Describe(v.m_Type);
    const TypeInfo dst = Describe(target);
    if (src.kind == Kind::Unsupported || dst.kind == Kind::Unsupported)
        return false;

    Converted c;
    if (!Convert(v, src, target, c))
        return false;
    if (dst.kind == Kind::Text)
    {
        // The formatted text replaces the text storage.
        v.SetText(c.text);
        return true;
    }
    // Text converted to another type keeps its storage.
    v.m_Value = c.value;
    v.m_Type = target;
    return true;
}

VariantOrd VariantCmp(const Variant& a, const Variant& b)
{
    const uint16_t flags = kTypeFlagByRef | kTypeFlagReserved;
    if ((a.m_Type & flags) || (b.m_Type & flags))
        return VarCmpBadType;

    const bool aText = a.m_Type == VarTypeString;
    const bool bText = b.m_Type == VarTypeString;
    if (aText && bText)
        return CompareTexts(a, b);
    if (aText)
    {
        if (b.m_Type == VarTypeEmpty)
            return TextOf(a).empty() ? VarCmpEqual : VarCmpGreater;
        return VarCmpGreater;
    }
    if (bText)
    {
        if (a.m_Type == VarTypeEmpty)
            return TextOf(b).empty() ? VarCmpEqual : VarCmpLess;
        return VarCmpLess;
    }

    if (a.m_Type == b.m_Type)
        return CompareSameType(a, b);

    Variant::Value x, y;
    if (a.m_Type == VarTypeReal64 || b.m_Type == VarTypeReal64)
    {
        if (!ConvertValue(a, VarTypeReal64, x) || !ConvertValue(b, VarTypeReal64, y))
            return VarCmpBadType;
        return CompareFloat(x.r64, y.r64);
    }
    if (a.m_Type == VarTypeReal32 || b.m_Type == VarTypeReal32)
    {
        if (!ConvertValue(a, VarTypeReal32, x) || !ConvertValue(b, VarTypeReal32, y))
            return VarCmpBadType;
        return CompareFloat(x.r32, y.r32);
    }
    if (a.m_Type == VarTypeUInt64 || b.m_Type == VarTypeUInt64)
    {
        // A negative value of any signed type is less than every unsigned value. Checked
        // before the conversion to int64 below, which would read an unsigned value of 2^63 or
        // more as negative.
        if (IsNegativeSigned(a))
            return VarCmpLess;
        if (IsNegativeSigned(b))
            return VarCmpGreater;
        if (a.m_Type == VarTypeInt64 && IsAtLeast2To63(b))
            return VarCmpLess;
        if (b.m_Type == VarTypeInt64 && IsAtLeast2To63(a))
            return VarCmpGreater;
        if (ConvertValue(a, VarTypeUInt64, x) && ConvertValue(b, VarTypeUInt64, y))
            return CompareOrdered(x.u64, y.u64);
    }
    if (!ConvertValue(a, VarTypeInt64, x) || !ConvertValue(b, VarTypeInt64, y))
        return VarCmpBadType;
    return CompareOrdered(x.i64, y.i64);
}

bool VariantAdd(const Variant& a, Variant b, Variant& result)
{
    return AddOrSubtract(a, std::move(b), result, false);
}

bool VariantSub(const Variant& a, Variant b, Variant& result)
{
    return AddOrSubtract(a, std::move(b), result, true);
}

bool VariantClamp(Variant& v, Variant low, Variant high)
{
    const TypeInfo t = Describe(v.m_Type);
    if (!IsInteger(t.kind) && t.kind != Kind::Float32 && t.kind != Kind::Float64)
        return false;
    if (!VariantChangeType(low, v.m_Type) || !VariantChangeType(high, v.m_Type))
        return false;
    Variant::Value& x = v.m_Value;
    const Variant::Value& lo = low.m_Value;
    const Variant::Value& hi = high.m_Value;
    switch (t.kind)
    {
    case Kind::Signed:
        StoreBits(
            x, t.bytes,
            uint64_t(ClampValue(ReadSigned(x, t.bytes), ReadSigned(lo, t.bytes), ReadSigned(hi, t.bytes))));
        break;
    case Kind::Unsigned:
        StoreBits(x, t.bytes,
                  ClampValue(ReadUnsigned(x, t.bytes), ReadUnsigned(lo, t.bytes), ReadUnsigned(hi, t.bytes)));
        break;
    case Kind::Float32:
        x.r32 = ClampValue(x.r32, lo.r32, hi.r32);
        break;
    default:
        x.r64 = ClampValue(x.r64, lo.r64, hi.r64);
        break;
    }
    return true;
}

bool VariantToBytes(const Variant& v, OM::IWriteBytes* out)
{
    if (!out)
        return false;
    const TypeInfo t = Describe(v.m_Type);
    int32_t written = 0;
    switch (t.kind)
    {
    case Kind::Bool:
    {
        const uint8_t byte = v.m_Value.b ? 1 : 0;
        out->WriteBytes(&byte, 1, written);
        return true;
    }
    case Kind::Signed:
    case Kind::Unsigned:
    case Kind::Float32:
    case Kind::Float64:
        // The value slot holds the value in its low bytes, in host order.
        out->WriteBytes(&v.m_Value, t.bytes, written);
        return true;
    case Kind::Text:
    {
        const std::u16string units = StringHelp::UTF8ToUTF16(StringHelp::ToUTF8(TextOf(v)));
        if (units.size() > UINT32_MAX)
            return false;
        const uint32_t count = uint32_t(units.size());
        out->WriteBytes(&count, 4, written);
        // Written in pieces, since one write takes a 32-bit signed count of bytes.
        const char* bytes = reinterpret_cast<const char*>(units.data());
        size_t remaining = units.size() * sizeof(char16_t);
        const size_t piece = size_t(1) << 30;
        while (remaining > 0)
        {
            const size_t n = remaining < piece ? remaining : piece;
            out->WriteBytes(bytes, int32_t(n), written);
            bytes += n;
            remaining -= n;
        }
        return true;
    }
    default:
        return false;
    }
}

VariantType TypeInfoToVariantType(const std::type_info& type)
{
    struct Entry
    {
        const std::type_info& type;
        VariantType code;
    };
    // In the order they are tested. On this platform long is the 64-bit integer, so it is
    // found as int64_t before its own entry; long long is the same width and maps alike.
    static const Entry kTable[] = {
        {typeid(bool), VarTypeBool},
        {typeid(signed char), VarTypeInt8},
        {typeid(unsigned char), VarTypeUInt8},
        {typeid(short), VarTypeInt16},
        {typeid(unsigned short), VarTypeUInt16},
        {typeid(int), VarTypeInt32},
        {typeid(unsigned int), VarTypeUInt32},
        {typeid(int64_t), VarTypeInt64},
        {typeid(uint64_t), VarTypeUInt64},
        {typeid(long long), VarTypeInt64},
        {typeid(unsigned long long), VarTypeUInt64},
        {typeid(float), VarTypeReal32},
        {typeid(double), VarTypeReal64},
        {typeid(CStdStr<wchar_t>), VarTypeString},
        {typeid(CString), VarTypeString},
        {typeid(long), sizeof(long) == 8 ? VarTypeInt64 : VarTypeInt32},
        {typeid(unsigned long), sizeof(long) == 8 ? VarTypeUInt64 : VarTypeUInt32},
    };
    for (const Entry& e : kTable)
        if (e.type == type)
            return e.code;
    // The type information of an enumeration is of the ABI's enumeration class, whatever the
    // enumeration's name.
    if (dynamic_cast<const abi::__enum_type_info*>(&type))
        return VarTypeInt32;
    if (IsWideCharacterType(type))
        return VarTypeString;
    return VarTypeEmpty;
}

int BitsInVariantType(VariantType type)
{
    const TypeInfo t = Describe(type);
    switch (t.kind)
    {
    case Kind::Signed:
    case Kind::Unsigned:
    case Kind::Float32:
    case Kind::Float64:
        return t.bytes * 8;
    default:
        return 0;
    }
}
} // namespace vo
