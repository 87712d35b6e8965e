#include "JSONHelpers.h"
#include "JSONHelpersInternal.h"

#include "StringHelp.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

using namespace OM::VorleAuthoringAPI;

namespace JSONHelpers
{

using namespace Internal;

namespace
{

bool IsNullValue(const OmJson& node)
{
    return node.IsValue() && node.GetValue()->IsNull();
}

// One conversion of a RapidJSON value into a tree. Documents repeat a few member names many
// times, so the names met so far are remembered with their interned keys: a repeated name costs
// a hash and a comparison instead of the process-wide lock and a search of the interning set.
class FromRapidJsonConverter
{
public:
    bool Convert(const rapidjson::Value& value, OmJson& out, unsigned depth)
    {
        switch (value.GetType())
        {
        case rapidjson::kObjectType:
        {
            if (depth >= kMaxDepth)
                return false;
            OmJson::Map& map = out.MakeMap();
            for (auto it = value.MemberBegin(); it != value.MemberEnd(); ++it)
            {
                // A key ends at its first NUL, so a name holding U+0000 would land on another
                // member's key: the conversion stops there instead.
                if (std::memchr(it->name.GetString(), 0, it->name.GetStringLength()) != nullptr)
                    return false;
                const ROString key = m_names.Key(it->name.GetString(), it->name.GetStringLength());
                OmJson& entry = map[key];
                entry.Clear();
                if (!Convert(it->value, entry, depth + 1))
                {
                    // The tree keeps what was converted before the failure, not the null itself.
                    if (IsNullValue(entry))
                        map.erase(key);
                    return false;
                }
            }
            return true;
        }
        case rapidjson::kArrayType:
        {
            if (depth >= kMaxDepth)
                return false;
            OmJson::Array& array = out.MakeArray();
            array.reserve(array.size() + value.Size());
            for (auto it = value.Begin(); it != value.End(); ++it)
            {
                array.emplace_back();
                if (!Convert(*it, array.back(), depth + 1))
                {
                    if (IsNullValue(array.back()))
                        array.pop_back();
                    return false;
                }
            }
            return true;
        }
        default:
            break;
        }

        OmVariant& v = out.MakeValue();
        switch (value.GetType())
        {
        case rapidjson::kFalseType:
        case rapidjson::kTrueType:
            v.SetBool(value.GetBool());
            return true;
        case rapidjson::kNumberType:
            if (value.IsInt())
                v.SetInt32(value.GetInt());
            else if (value.IsUint())
                v.SetUint32(value.GetUint());
            else if (value.IsInt64())
                v.SetInt64(value.GetInt64());
            else if (value.IsUint64())
                v.SetUint64(value.GetUint64());
            else
                v.SetReal64(value.GetDouble());
            return true;
        case rapidjson::kStringType:
        {
            const char* s = value.GetString();
            const size_t n = value.GetStringLength();
            if (IsGuidText(s, n))
                v.SetGuid(ParseGuidText(s));
            else
                v.SetWString(StringHelp::UTF8ToWide(s, n));
            return true;
        }
        default:
            v.SetNull();
            return false;
        }
    }

private:
    MemberNameCache m_names;
};

// ---------------------------------------------------------------------------------------------
// Conversion to RapidJSON.

// Copies wide text as UTF-8 into the allocator's memory, straight into the value (embedded NUL
// characters kept).
void SetWideString(rapidjson::Value& out, const std::wstring& text,
                   rapidjson::MemoryPoolAllocator<>& allocator)
{
    if (text.empty())
    {
        out.SetString("", 0, allocator);
        return;
    }
    const size_t room = text.size() * 4 + 1;
    char* buffer = static_cast<char*>(allocator.Malloc(room));
    const int n = StringHelp::WCharToUTF8(text.data(), int(text.size()), buffer, int(room));
    out.SetString(rapidjson::StringRef(buffer, rapidjson::SizeType(n)));
}

bool ConvertValue(const OmVariant& v, rapidjson::Value& out, rapidjson::MemoryPoolAllocator<>& allocator)
{
    switch (v.GetType())
    {
    case kOmVariantNone:
        out.SetNull();
        return true;
    case kOmVariantUint8:
        out.SetUint(v.GetUint8());
        return true;
    case kOmVariantUint16:
        out.SetUint(v.GetUint16());
        return true;
    case kOmVariantUint32:
        out.SetUint(v.GetUint32());
        return true;
    case kOmVariantUint64:
        out.SetUint64(v.GetUint64());
        return true;
    case kOmVariantInt8:
        out.SetInt(v.GetInt8());
        return true;
    case kOmVariantInt16:
        out.SetInt(v.GetInt16());
        return true;
    case kOmVariantInt32:
        out.SetInt(v.GetInt32());
        return true;
    case kOmVariantInt64:
        out.SetInt64(v.GetInt64());
        return true;
    case kOmVariantReal32:
        out.SetDouble(double(v.GetReal32()));
        return true;
    case kOmVariantReal64:
        out.SetDouble(v.GetReal64());
        return true;
    case kOmVariantBool:
        out.SetBool(v.GetBool());
        return true;
    case kOmVariantString:
    {
        const std::string& s = v.GetString();
        out.SetString(s.data(), rapidjson::SizeType(s.size()), allocator);
        return true;
    }
    case kOmVariantWString:
        SetWideString(out, v.GetWString(), allocator);
        return true;
    case kOmVariantGuid:
    {
        char text[kGuidTextLength];
        FormatGuid(v.GetGuid(), text);
        out.SetString(text, kGuidTextLength, allocator);
        return true;
    }
    default:
        return false;
    }
}

} // namespace

namespace Internal
{

// Member names are interned in the platform's text: UTF-8 as they stand on POSIX builds, UTF-16
// on Windows builds. A name that is not well-formed UTF-8 has what cannot be decoded replaced by
// U+FFFD (a file is no reason to raise the conversion error of ROString's UTF-8 constructor), so
// every key of a tree prints as valid JSON.
ROString InternMemberName(const char* name, size_t length)
{
#if defined(_WIN32)
    return ROString(StringHelp::UTF8ToWide(name, length));
#else
    if (StringHelp::IsValidUTF8(name, length))
        return ROString(name);
    return ROString(StringHelp::WideToUTF8(StringHelp::UTF8ToWide(name, length)));
#endif
}

ROString MemberNameCache::Key(const char* name, size_t length)
{
    // FNV-1a over the name; names are short.
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < length; ++i)
        h = (h ^ uint8_t(name[i])) * 16777619u;
    Slot& slot = m_slots[(h ^ (h >> 16)) & (kSlots - 1)];
    if (!slot.key.IsNull() && slot.text.size() == length && std::memcmp(slot.text.data(), name, length) == 0)
        return slot.key;
    slot.key = InternMemberName(name, length);
    slot.text.assign(name, length);
    return slot.key;
}

// On POSIX builds the interned characters are the UTF-8 already. On Windows builds the UTF-16
// key is converted into scratch, a lone surrogate becoming U+FFFD.
#if defined(_WIN32)
std::string_view MemberNameUtf8(const ROString& key, std::string& scratch)
{
    const wchar_t* text = key.c_str();
    if (!text)
        return std::string_view();
    scratch = StringHelp::WideToUTF8(text, std::char_traits<wchar_t>::length(text));
    return scratch;
}
#else
std::string_view MemberNameUtf8(const ROString& key, std::string&)
{
    const char* text = key.c_str();
    return text ? std::string_view(text) : std::string_view();
}
#endif

bool ConvertToRapidJson(const OmJson& json, rapidjson::Value& out,
                        rapidjson::MemoryPoolAllocator<>& allocator)
{
    switch (json.GetKind())
    {
    case kOmJsonMap:
    {
        out.SetObject();
        std::string scratch;
        for (const auto& entry : *json.GetMap())
        {
            rapidjson::Value value;
            if (!ConvertToRapidJson(entry.second, value, allocator))
                return false;
            const std::string_view key = MemberNameUtf8(entry.first, scratch);
            rapidjson::Value name(key.data(), rapidjson::SizeType(key.size()), allocator);
            out.AddMember(name, value, allocator);
        }
        return true;
    }
    case kOmJsonArray:
    {
        const OmJson::Array& array = *json.GetArray();
        out.SetArray();
        out.Reserve(rapidjson::SizeType(array.size()), allocator);
        for (const OmJson& element : array)
        {
            rapidjson::Value value;
            if (!ConvertToRapidJson(element, value, allocator))
                return false;
            out.PushBack(value, allocator);
        }
        return true;
    }
    case kOmJsonValue:
        return ConvertValue(*json.GetValue(), out, allocator);
    default:
        out.SetNull();
        return true;
    }
}

} // namespace Internal

bool FromRapidJson(const rapidjson::Value& value, OmJson& out)
{
    return FromRapidJsonConverter().Convert(value, out, 0);
}

bool ToRapidJson(const OmJson& json, rapidjson::Value& out, rapidjson::MemoryPoolAllocator<>& allocator)
{
    return ConvertToRapidJson(json, out, allocator);
}

} // namespace JSONHelpers
