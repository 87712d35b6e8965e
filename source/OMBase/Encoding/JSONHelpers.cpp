#include "JSONHelpers.h"

#include "StringHelp.h"
#include "voFileOperation.h"
#include "voPath.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

using namespace OM::VorleAuthoringAPI;

namespace JSONHelpers
{

namespace
{
// The read buffer of ReadFile and the chunk size of the allocator behind printed trees.
constexpr size_t kReadBufferSize = 65536;
constexpr size_t kPrintChunkSize = 65536;

std::wstring Widen(const CString& text)
{
    return StringHelp::ToWide(text);
}

// ---------------------------------------------------------------------------------------------
// Reading.

// Forwards the parser's events to the document and refuses the one that opens a level deeper
// than kMaxDepth, which ends the parse with a termination error.
class DepthLimitedHandler
{
public:
    explicit DepthLimitedHandler(rapidjson::Document& document) : m_document(document) {}

    bool Null() { return m_document.Null(); }
    bool Bool(bool b) { return m_document.Bool(b); }
    bool Int(int i) { return m_document.Int(i); }
    bool Uint(unsigned u) { return m_document.Uint(u); }
    bool Int64(int64_t i) { return m_document.Int64(i); }
    bool Uint64(uint64_t u) { return m_document.Uint64(u); }
    bool Double(double d) { return m_document.Double(d); }
    // The reader hands every number over as text; it is converted here, exactly.
    bool RawNumber(const char* s, rapidjson::SizeType n, bool) { return Number(s, s + n); }
    bool String(const char* s, rapidjson::SizeType n, bool copy) { return m_document.String(s, n, copy); }
    // A member name holding U+0000 cannot become a key of a tree (keys end at their first NUL,
    // so "a\u0000" would stand for "a" and could replace a member a schema already checked):
    // it ends the parse.
    bool Key(const char* s, rapidjson::SizeType n, bool copy)
    {
        if (std::memchr(s, 0, n) != nullptr)
        {
            m_nulInName = true;
            return false;
        }
        return m_document.Key(s, n, copy);
    }
    bool StartObject() { return Enter() && m_document.StartObject(); }
    bool EndObject(rapidjson::SizeType n)
    {
        --m_depth;
        return m_document.EndObject(n);
    }
    bool StartArray() { return Enter() && m_document.StartArray(); }
    bool EndArray(rapidjson::SizeType n)
    {
        --m_depth;
        return m_document.EndArray(n);
    }

    bool TooDeep() const { return m_tooDeep; }
    bool NumberTooBig() const { return m_numberTooBig; }
    bool NulInName() const { return m_nulInName; }

private:
    // Integers go to the narrowest of int32, Uint32, int64 and Uint64 that holds them, as
    // RapidJSON's own reader sorts them; everything else becomes the double nearest to the text
    // (which RapidJSON's reader does not always find), so that printed numbers read back
    // unchanged. A magnitude past the largest double is refused, one below the smallest reads
    // as zero.
    bool Number(const char* begin, const char* end)
    {
        const bool negative = *begin == '-';
        const bool integer =
            std::find_if(begin, end, [](char c) { return c == '.' || c == 'e' || c == 'E'; }) == end;
        if (integer)
        {
            if (negative)
            {
                int64_t v;
                const auto r = std::from_chars(begin, end, v);
                if (r.ec == std::errc() && r.ptr == end)
                    return v >= INT32_MIN ? m_document.Int(int(v)) : m_document.Int64(v);
            }
            else
            {
                uint64_t v;
                const auto r = std::from_chars(begin, end, v);
                if (r.ec == std::errc() && r.ptr == end)
                    return v <= UINT32_MAX ? m_document.Uint(unsigned(v)) : m_document.Uint64(v);
            }
        }
        double d = 0;
        const auto r = std::from_chars(begin, end, d);
        if (r.ec == std::errc::result_out_of_range)
        {
            if (Overflows(begin, end))
            {
                m_numberTooBig = true;
                return false;
            }
            d = negative ? -0.0 : 0.0;
        }
        else if (r.ec != std::errc() || r.ptr != end)
            return false;
        return m_document.Double(d);
    }

    // True when a number text the reader accepted is at least 1 in magnitude: the power of ten
    // of its first non-zero digit plus its exponent is not negative.
    static bool Overflows(const char* p, const char* end)
    {
        if (p < end && *p == '-')
            ++p;
        const char* intEnd = p;
        while (intEnd < end && *intEnd >= '0' && *intEnd <= '9')
            ++intEnd;
        long long digitPower = (intEnd - p) - 1; // the power of ten of the digit at p
        bool found = false;
        for (; p < end && *p != 'e' && *p != 'E'; ++p)
        {
            if (*p == '.')
                continue;
            if (*p != '0')
            {
                found = true;
                break;
            }
            --digitPower;
        }
        if (!found)
            return false;
        while (p < end && *p != 'e' && *p != 'E')
            ++p;
        long long exponent = 0;
        if (p < end)
        {
            ++p;
            const bool negativeExponent = p < end && *p == '-';
            if (p < end && (*p == '-' || *p == '+'))
                ++p;
            for (; p < end && exponent < 1000000000; ++p)
                exponent = exponent * 10 + (*p - '0');
            if (negativeExponent)
                exponent = -exponent;
        }
        return digitPower + exponent >= 0;
    }

    bool Enter()
    {
        if (m_depth >= kMaxDepth)
        {
            m_tooDeep = true;
            return false;
        }
        ++m_depth;
        return true;
    }

    rapidjson::Document& m_document;
    unsigned m_depth = 0;
    bool m_tooDeep = false;
    bool m_numberTooBig = false;
    bool m_nulInName = false;
};

// Runs the parser for GenericDocument::Populate, which moves the root into the document only
// when the parse succeeded.
template <unsigned flags>
struct ParseFile
{
    ParseFile(std::FILE* file, long size) : m_file(file), m_size(size) {}

    bool operator()(rapidjson::Document& document)
    {
        std::unique_ptr<char[]> buffer(new char[kReadBufferSize]);
        rapidjson::FileReadStream stream(m_file, buffer.get(), kReadBufferSize);
        DepthLimitedHandler handler(document);
        rapidjson::Reader reader;
        reader.template Parse<flags>(stream, handler);
        m_tooDeep = handler.TooDeep();
        m_nulInName = handler.NulInName();
        if (reader.HasParseError())
        {
            m_code = handler.NumberTooBig() ? rapidjson::kParseErrorNumberTooBig : reader.GetParseErrorCode();
            m_offset = reader.GetErrorOffset();
            return false;
        }
        // The reader takes a NUL byte for the end of the text, so "1\0garbage" would read as 1.
        // A file that goes on after the point where the reader stopped is refused.
        if (m_size >= 0 && stream.Tell() < size_t(m_size))
        {
            m_code = rapidjson::kParseErrorDocumentRootNotSingular;
            m_offset = stream.Tell();
            return false;
        }
        return true;
    }

    std::FILE* m_file;
    long m_size;
    rapidjson::ParseErrorCode m_code = rapidjson::kParseErrorNone;
    size_t m_offset = 0;
    bool m_tooDeep = false;
    bool m_nulInName = false;
};

// The size of a regular file, or -1 when it cannot be told (a pipe or a device).
long FileSize(std::FILE* file)
{
    if (std::fseek(file, 0, SEEK_END) != 0)
        return -1;
    const long size = std::ftell(file);
    if (std::fseek(file, 0, SEEK_SET) != 0)
        return -1;
    return size;
}

struct FileCloser
{
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Parses the open file; on failure fills reason and offset.
bool ParseOpenFile(std::FILE* file, rapidjson::Document& document, bool allowComments, std::wstring& reason,
                   size_t& offset)
{
    const long size = FileSize(file);
    auto finish = [&](auto& parse)
    {
        document.Populate(parse);
        if (parse.m_code == rapidjson::kParseErrorNone)
            return true;
        offset = parse.m_offset;
        if (parse.m_tooDeep)
            reason = Widen(
                StringHelp::LocalizeMsg("Arrays and objects nest deeper than %1!u! levels.", kMaxDepth));
        else if (parse.m_nulInName)
            reason = Widen(StringHelp::Localize("A member name contains the character U+0000."));
        else
            reason = Widen(StringHelp::Localize(rapidjson::GetParseError_En(parse.m_code)));
        return false;
    };
    // Numbers come as text and are converted by the handler, exactly.
    if (allowComments)
    {
        ParseFile<rapidjson::kParseCommentsFlag | rapidjson::kParseNumbersAsStringsFlag> parse(file, size);
        return finish(parse);
    }
    ParseFile<rapidjson::kParseDefaultFlags | rapidjson::kParseNumbersAsStringsFlag> parse(file, size);
    return finish(parse);
}

template <typename Ch>
bool ReadFileAt(const char* utf8Path, const Ch* shownPath, rapidjson::Document& document, OmError*& error,
                bool allowComments)
{
    // A document that still held a value would be taken for a successful read.
    document.SetNull();
    std::wstring reason;
    size_t offset = 0;
    bool parsed = false;
    if (utf8Path != nullptr)
    {
        // Opened through the file layer, which takes the UTF-8 name as the system wants it
        // (wide on Windows, where a narrow name would be read in the ANSI code page).
        // Only a regular file is read: a FIFO or a device is refused without waiting on it.
        std::unique_ptr<std::FILE, FileCloser> file(
            vo::FileOperation::OpenRegularFile(vo::Path::String(utf8Path)));
        if (file)
            parsed = ParseOpenFile(file.get(), document, allowComments, reason, offset);
    }
    if (parsed && !document.IsNull())
        return true;
    std::wstring message = shownPath
                               ? Widen(StringHelp::LocalizeMsg("Could not read json file %1", shownPath))
                               : Widen(StringHelp::LocalizeMsg("Could not read json file %1", ""));
    // The message is read by callers as it stands, so the position goes into the details.
    OmError* record = new OmError(k_csFileErrorUri, message);
    if (!reason.empty())
    {
        OmJson::Map& details = record->details.MakeMap();
        details[ROString("offset")].MakeValue().SetUint64(offset);
        details[ROString("reason")].MakeValue().SetWString(reason);
    }
    error = record;
    return false;
}

// ---------------------------------------------------------------------------------------------
// Conversion from RapidJSON.

bool IsHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// "{" 8 hex "-" 4 hex "-" 4 hex "-" 4 hex "-" 12 hex "}", digits in either case.
bool IsGuidText(const char* s, size_t n)
{
    if (n != 38 || s[0] != '{' || s[37] != '}')
        return false;
    for (size_t i = 1; i < 37; ++i)
    {
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash ? s[i] != '-' : !IsHex(s[i]))
            return false;
    }
    return true;
}

constexpr rapidjson::SizeType kGuidTextLength = 38;

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with upper-case digits, written without a terminator.
void FormatGuid(const OmGuid& g, char* out)
{
    static const char digits[] = "0123456789ABCDEF";
    size_t n = 0;
    auto hex = [&](uint32_t value, int count)
    {
        for (int i = count - 1; i >= 0; --i)
            out[n++] = digits[(value >> (4 * i)) & 0xF];
    };
    out[n++] = '{';
    hex(g.Data1, 8);
    out[n++] = '-';
    hex(g.Data2, 4);
    out[n++] = '-';
    hex(g.Data3, 4);
    out[n++] = '-';
    hex(g.Data4[0], 2);
    hex(g.Data4[1], 2);
    out[n++] = '-';
    for (int i = 2; i < 8; ++i)
        hex(g.Data4[i], 2);
    out[n++] = '}';
}

int HexValue(char c)
{
    if (c <= '9')
        return c - '0';
    return (c | 0x20) - 'a' + 10;
}

// Reads text that IsGuidText accepted.
OmGuid ParseGuidText(const char* s)
{
    auto hex = [&s](int digits)
    {
        uint32_t v = 0;
        for (int i = 0; i < digits; ++i)
            v = (v << 4) | uint32_t(HexValue(*s++));
        return v;
    };
    OmGuid g;
    ++s; // {
    g.Data1 = hex(8);
    ++s;
    g.Data2 = uint16_t(hex(4));
    ++s;
    g.Data3 = uint16_t(hex(4));
    ++s;
    g.Data4[0] = uint8_t(hex(2));
    g.Data4[1] = uint8_t(hex(2));
    ++s;
    for (int i = 2; i < 8; ++i)
        g.Data4[i] = uint8_t(hex(2));
    return g;
}

// Member names are interned as UTF-8. A name that is not well-formed UTF-8 has what cannot be
// decoded replaced by U+FFFD, so every key of a tree prints as valid JSON.
ROString InternName(const char* name, size_t length)
{
    if (StringHelp::IsValidUTF8(name, length))
        return ROString(name);
    return ROString(StringHelp::WideToUTF8(StringHelp::UTF8ToWide(name, length)));
}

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
                const ROString key = Key(it->name.GetString(), it->name.GetStringLength());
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
    struct CachedName
    {
        const char* text = nullptr; // the name's characters in the document being converted
        size_t length = 0;
        ROString key;
    };
    static constexpr size_t kCacheSize = 256;

    ROString Key(const char* name, size_t length)
    {
        // FNV-1a over the name; names are short.
        uint32_t h = 2166136261u;
        for (size_t i = 0; i < length; ++i)
            h = (h ^ uint8_t(name[i])) * 16777619u;
        CachedName& slot = m_cache[(h ^ (h >> 16)) & (kCacheSize - 1)];
        if (slot.text != nullptr && slot.length == length && std::memcmp(slot.text, name, length) == 0)
            return slot.key;
        slot.key = InternName(name, length);
        slot.text = name;
        slot.length = length;
        return slot.key;
    }

    CachedName m_cache[kCacheSize];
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

bool ConvertToRapidJson(const OmJson& json, rapidjson::Value& out,
                        rapidjson::MemoryPoolAllocator<>& allocator)
{
    switch (json.GetKind())
    {
    case kOmJsonMap:
    {
        out.SetObject();
        for (const auto& entry : *json.GetMap())
        {
            rapidjson::Value value;
            if (!ConvertToRapidJson(entry.second, value, allocator))
                return false;
            const char* key = entry.first.c_str() ? entry.first.c_str() : "";
            rapidjson::Value name(key, rapidjson::SizeType(std::strlen(key)), allocator);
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

// ---------------------------------------------------------------------------------------------
// Printing.

// A RapidJSON output stream that writes straight into the string a printer returns, so the
// text is not copied once more at the end. It grows by half its size, as RapidJSON's own
// string buffer does.
class StringOutput
{
public:
    using Ch = char;

    explicit StringOutput(std::string& out) : m_out(out) { m_out.clear(); }
    StringOutput(const StringOutput&) = delete;
    StringOutput& operator=(const StringOutput&) = delete;

    void Put(char c)
    {
        if (m_cur == m_end)
            Grow(1);
        *m_cur++ = c;
    }
    void Reserve(size_t count)
    {
        if (size_t(m_end - m_cur) < count)
            Grow(count);
    }
    void PutUnchecked(char c) { *m_cur++ = c; }
    void Flush() {}
    // Cuts the string to what was written.
    void Finish() { m_out.resize(Used()); }

private:
    size_t Used() const { return m_cur ? size_t(m_cur - m_out.data()) : 0; }
    void Grow(size_t count)
    {
        const size_t used = Used();
        m_out.resize(std::max(used + count, std::max<size_t>(256, m_out.size() + m_out.size() / 2)));
        m_cur = &m_out[0] + used;
        m_end = &m_out[0] + m_out.size();
    }

    std::string& m_out;
    char* m_cur = nullptr;
    char* m_end = nullptr;
};

// RapidJSON's writers reserve room before a run of characters and then write them unchecked.
inline void PutReserve(StringOutput& stream, size_t count)
{
    stream.Reserve(count);
}
inline void PutUnsafe(StringOutput& stream, char c)
{
    stream.PutUnchecked(c);
}

template <typename W>
std::string Print(const rapidjson::Value& value)
{
    std::string text;
    StringOutput output(text);
    W writer(output);
    value.Accept(writer);
    output.Finish();
    return text;
}

using CompactWriter = rapidjson::Writer<StringOutput>;
using IndentingWriter = rapidjson::PrettyWriter<StringOutput>;

// Writes a tree straight into a RapidJSON writer, giving it the events that converting the tree
// with ToRapidJson and printing the value would give, without building the value.
template <typename W>
class TreeWriter
{
public:
    enum Result
    {
        kWritten,
        kWriterStopped, // the writer refused an event (a NaN or infinite double); output ends there
        kUnknownType,   // a value whose type code is unknown
    };

    explicit TreeWriter(W& writer) : m_writer(writer) {}

    Result Node(const OmJson& json)
    {
        switch (json.GetKind())
        {
        case kOmJsonMap:
        {
            const OmJson::Map& map = *json.GetMap();
            if (!m_writer.StartObject())
                return kWriterStopped;
            for (const auto& entry : map)
            {
                const char* key = entry.first.c_str() ? entry.first.c_str() : "";
                if (!m_writer.Key(key, rapidjson::SizeType(std::strlen(key))))
                    return kWriterStopped;
                const Result r = Node(entry.second);
                if (r != kWritten)
                    return r;
            }
            return m_writer.EndObject(rapidjson::SizeType(map.size())) ? kWritten : kWriterStopped;
        }
        case kOmJsonArray:
        {
            const OmJson::Array& array = *json.GetArray();
            if (!m_writer.StartArray())
                return kWriterStopped;
            for (const OmJson& element : array)
            {
                const Result r = Node(element);
                if (r != kWritten)
                    return r;
            }
            return m_writer.EndArray(rapidjson::SizeType(array.size())) ? kWritten : kWriterStopped;
        }
        case kOmJsonValue:
            return Value(*json.GetValue());
        default:
            return m_writer.Null() ? kWritten : kWriterStopped;
        }
    }

private:
    Result Done(bool ok) { return ok ? kWritten : kWriterStopped; }

    Result Value(const OmVariant& v)
    {
        switch (v.GetType())
        {
        case kOmVariantNone:
            return Done(m_writer.Null());
        case kOmVariantUint8:
            return Done(m_writer.Uint(v.GetUint8()));
        case kOmVariantUint16:
            return Done(m_writer.Uint(v.GetUint16()));
        case kOmVariantUint32:
            return Done(m_writer.Uint(v.GetUint32()));
        case kOmVariantUint64:
            return Done(m_writer.Uint64(v.GetUint64()));
        case kOmVariantInt8:
            return Done(m_writer.Int(v.GetInt8()));
        case kOmVariantInt16:
            return Done(m_writer.Int(v.GetInt16()));
        case kOmVariantInt32:
            return Done(m_writer.Int(v.GetInt32()));
        case kOmVariantInt64:
            return Done(m_writer.Int64(v.GetInt64()));
        case kOmVariantReal32:
            return Done(m_writer.Double(double(v.GetReal32())));
        case kOmVariantReal64:
            return Done(m_writer.Double(v.GetReal64()));
        case kOmVariantBool:
            return Done(m_writer.Bool(v.GetBool()));
        case kOmVariantString:
            return Done(m_writer.String(v.GetString().data(), rapidjson::SizeType(v.GetString().size())));
        case kOmVariantWString:
        {
            const std::wstring& text = v.GetWString();
            m_scratch.resize(text.size() * 4 + 1);
            const int n =
                StringHelp::WCharToUTF8(text.data(), int(text.size()), &m_scratch[0], int(m_scratch.size()));
            return Done(m_writer.String(m_scratch.data(), rapidjson::SizeType(n)));
        }
        case kOmVariantGuid:
        {
            char text[kGuidTextLength];
            FormatGuid(v.GetGuid(), text);
            return Done(m_writer.String(text, kGuidTextLength));
        }
        default:
            return kUnknownType;
        }
    }

    W& m_writer;
    std::string m_scratch;
};

template <typename W>
std::string PrintTree(const OmJson& json)
{
    {
        std::string text;
        StringOutput output(text);
        W writer(output);
        if (TreeWriter<W>(writer).Node(json) != TreeWriter<W>::kUnknownType)
        {
            output.Finish();
            return text;
        }
    }
    // A value that does not convert: print what ToRapidJson converted before it.
    rapidjson::MemoryPoolAllocator<> allocator(kPrintChunkSize);
    rapidjson::Value value;
    ConvertToRapidJson(json, value, allocator);
    return Print<W>(value);
}

// ---------------------------------------------------------------------------------------------
// Hashing.

template <typename P>
class TreeHasher
{
public:
    explicit TreeHasher(OM::FNVHash<P>& hash) : m_hash(hash) {}

    void Node(const OmJson& json)
    {
        switch (json.GetKind())
        {
        case kOmJsonMap:
            for (const auto& entry : *json.GetMap())
            {
                Word(uint64_t(reinterpret_cast<uintptr_t>(entry.first.c_str())));
                Node(entry.second);
            }
            break;
        case kOmJsonArray:
            for (const OmJson& element : *json.GetArray())
                Node(element);
            break;
        case kOmJsonValue:
            Value(*json.GetValue());
            break;
        default:
            break;
        }
    }

private:
    void Word(uint64_t w)
    {
        unsigned char bytes[8];
        for (int i = 0; i < 8; ++i)
            bytes[i] = static_cast<unsigned char>(w >> (8 * i));
        m_hash.Update(bytes, sizeof(bytes));
    }

    // Wide text as UTF-16 code units, two bytes each, little-endian.
    void WideText(const std::wstring& text)
    {
        unsigned char buffer[512];
        size_t n = 0;
        auto unit = [&](uint32_t u)
        {
            buffer[n++] = static_cast<unsigned char>(u);
            buffer[n++] = static_cast<unsigned char>(u >> 8);
        };
        for (wchar_t c : text)
        {
            uint32_t u = uint32_t(c);
            if (u > 0x10FFFF)
                u = 0xFFFD;
            if (u >= 0x10000)
            {
                u -= 0x10000;
                unit(0xD800 + (u >> 10));
                unit(0xDC00 + (u & 0x3FF));
            }
            else
                unit(u);
            if (n + 4 > sizeof(buffer))
            {
                m_hash.Update(buffer, n);
                n = 0;
            }
        }
        if (n > 0)
            m_hash.Update(buffer, n);
    }

    void Value(const OmVariant& v)
    {
        switch (v.GetType())
        {
        case kOmVariantUint8:
            Word(v.GetUint8());
            break;
        case kOmVariantUint16:
            Word(v.GetUint16());
            break;
        case kOmVariantUint32:
            Word(v.GetUint32());
            break;
        case kOmVariantUint64:
            Word(v.GetUint64());
            break;
        case kOmVariantInt8:
            Word(uint64_t(int64_t(v.GetInt8())));
            break;
        case kOmVariantInt16:
            Word(uint64_t(int64_t(v.GetInt16())));
            break;
        case kOmVariantInt32:
            Word(uint64_t(int64_t(v.GetInt32())));
            break;
        case kOmVariantInt64:
            Word(uint64_t(v.GetInt64()));
            break;
        case kOmVariantReal32:
        case kOmVariantReal64:
        {
            const double d = v.GetType() == kOmVariantReal32 ? double(v.GetReal32()) : v.GetReal64();
            uint64_t bits;
            std::memcpy(&bits, &d, sizeof(bits));
            Word(bits);
            break;
        }
        case kOmVariantBool:
        {
            const unsigned char b = v.GetBool() ? 1 : 0;
            m_hash.Update(&b, 1);
            break;
        }
        case kOmVariantString:
            m_hash.Update(v.GetString().data(), v.GetString().size());
            break;
        case kOmVariantWString:
            WideText(v.GetWString());
            break;
        case kOmVariantGuid:
        {
            // The GUID's fields in memory order, as the record is stored.
            const OmGuid& g = v.GetGuid();
            m_hash.Update(&g, sizeof(OmGuid));
            break;
        }
        default:
            break;
        }
    }

    OM::FNVHash<P>& m_hash;
};

// ---------------------------------------------------------------------------------------------
// Schema shapes.

// Writes pointer as a URI fragment. RapidJSON's writer decodes each token as UTF-8 and reads
// past the end of a token that stops inside a sequence, so a token that is not well-formed UTF-8
// (a member name of a document read without checking its encoding) is written with U+FFFD in
// place of what cannot be decoded.
template <typename P>
void WriteUriFragment(const P& pointer, rapidjson::StringBuffer& out)
{
    bool wellFormed = true;
    for (size_t i = 0; i < pointer.GetTokenCount(); ++i)
        wellFormed =
            wellFormed && StringHelp::IsValidUTF8(pointer.GetTokens()[i].name, pointer.GetTokens()[i].length);
    if (wellFormed)
    {
        pointer.StringifyUriFragment(out);
        return;
    }
    P clean;
    for (size_t i = 0; i < pointer.GetTokenCount(); ++i)
    {
        const typename P::Token& token = pointer.GetTokens()[i];
        if (token.index != rapidjson::kPointerInvalidIndex)
            clean = clean.Append(token.index);
        else
        {
            const std::string name =
                StringHelp::IsValidUTF8(token.name, token.length)
                    ? std::string(token.name, token.length)
                    : StringHelp::WideToUTF8(StringHelp::UTF8ToWide(token.name, token.length));
            clean = clean.Append(name.c_str(), rapidjson::SizeType(name.size()));
        }
    }
    clean.StringifyUriFragment(out);
}

// RapidJSON 1.1.0 compiles every object of a schema document as a schema, and neither its
// compiler nor its validator survives every shape a file can hold. SchemaShapeCheck walks the
// document the way the compiler reads it and finds the shapes that would end in unbounded
// recursion or in a schema the validator uses without having made it:
//  - a chain of local "$ref"s that comes back to where it started ({"$ref": "#"}, two
//    definitions that refer to each other), which the compiler follows for ever, or one longer
//    than kMaxDepth, whose recursion could exhaust the stack;
//  - a "$ref" that leads to a value that is not an object (the compiler reads it as one);
//  - schemas that apply one another to the same value ("allOf", "anyOf", "oneOf", "not", schema
//    "dependencies", each through "$ref" or not) in a cycle, which the validator follows for
//    ever, or in a chain longer than kMaxDepth; recursion that steps into a member or an item
//    ("properties", "items", ...) is bounded by the document and stays allowed;
//  - a subschema of "allOf", "anyOf", "oneOf", "not", "dependencies", "patternProperties" or of
//    an "items" list that is not an object, or whose reference leads to no schema: the
//    validator would use a schema that was never made;
//  - "patternProperties" that is not an object, or an object schema that has
//    "patternProperties" and "additionalProperties": false (a member that matches a pattern then
//    has no schema for its value).
// Local references are resolved as the compiler resolves them; references to other documents
// are not followed (no provider is given), so the compiler ignores them and so does the check.
class SchemaShapeCheck
{
public:
    explicit SchemaShapeCheck(const rapidjson::Value& root) : m_root(root) {}

    // False when the document has a shape above; Where() and Reason() then say which.
    bool Run()
    {
        if (!m_root.IsObject())
            return Refuse(&m_root, Widen(StringHelp::Localize("The schema is not an object.")));
        Collect(m_root);
        for (const rapidjson::Value* object : m_objects)
            if (!ResolveChain(object))
                return false;
        for (const rapidjson::Value* object : m_objects)
            if (!HasFollowableRef(*object) && !CheckSlots(*object))
                return false;
        return CheckSameValueCycles();
    }

    // The refused place as a URI fragment ("#/definitions/a").
    std::wstring Where() const
    {
        std::vector<std::pair<const rapidjson::Value*, rapidjson::SizeType>> path;
        rapidjson::Pointer pointer;
        if (FindPath(m_root, m_where, path))
            for (const auto& step : path)
                pointer = step.first ? pointer.Append(*step.first) : pointer.Append(step.second);
        rapidjson::StringBuffer text;
        WriteUriFragment(pointer, text);
        return StringHelp::UTF8ToWide(text.GetString(), text.GetSize());
    }
    const std::wstring& Reason() const { return m_reason; }

private:
    enum State : unsigned char
    {
        kUnvisited,
        kOnPath,
        kDone,
    };
    struct RefInfo
    {
        State state = kUnvisited;
        const rapidjson::Value* target = nullptr; // the schema the chain ends at, or null
        size_t length = 0;                        // references followed from here
    };
    struct SchemaInfo
    {
        State state = kUnvisited;
        size_t length = 0; // the longest chain of schemas applied to the same value from here
    };

    bool Refuse(const rapidjson::Value* where, std::wstring reason)
    {
        m_where = where;
        m_reason = std::move(reason);
        return false;
    }

    // Every object of the document, in document order. Nesting is bounded by ReadFile.
    void Collect(const rapidjson::Value& v)
    {
        if (v.IsObject())
        {
            m_objects.push_back(&v);
            for (const auto& member : v.GetObject())
                Collect(member.value);
        }
        else if (v.IsArray())
            for (const auto& element : v.GetArray())
                Collect(element);
    }

    static bool FindPath(const rapidjson::Value& v, const rapidjson::Value* target,
                         std::vector<std::pair<const rapidjson::Value*, rapidjson::SizeType>>& path)
    {
        if (&v == target)
            return true;
        if (v.IsObject())
            for (const auto& member : v.GetObject())
            {
                path.emplace_back(&member.name, 0);
                if (FindPath(member.value, target, path))
                    return true;
                path.pop_back();
            }
        else if (v.IsArray())
            for (rapidjson::SizeType i = 0; i < v.Size(); ++i)
            {
                path.emplace_back(nullptr, i);
                if (FindPath(v[i], target, path))
                    return true;
                path.pop_back();
            }
        return false;
    }

    // The first member of that name, as the compiler looks keywords up.
    static const rapidjson::Value* Member(const rapidjson::Value& object, const char* name)
    {
        const auto it = object.FindMember(name);
        return it == object.MemberEnd() ? nullptr : &it->value;
    }

    // The local reference the compiler follows: "$ref" holding a JSON pointer that starts with
    // "#". Other references (to other documents, or malformed) are ignored by the compiler.
    static bool LocalRef(const rapidjson::Value& object, rapidjson::Pointer& pointer)
    {
        const rapidjson::Value* ref = Member(object, "$ref");
        if (ref == nullptr || !ref->IsString() || ref->GetStringLength() == 0 || ref->GetString()[0] != '#')
            return false;
        pointer = rapidjson::Pointer(ref->GetString(), ref->GetStringLength());
        return pointer.IsValid();
    }
    static bool HasFollowableRef(const rapidjson::Value& object)
    {
        rapidjson::Pointer pointer;
        return LocalRef(object, pointer);
    }

    // The schema the compiler finds for pointer: its schemas are keyed by the names and indices
    // that lead to them, so a token that reads as an index does not name an object's member.
    const rapidjson::Value* SchemaAt(const rapidjson::Pointer& pointer) const
    {
        const rapidjson::Value* v = &m_root;
        for (size_t i = 0; i < pointer.GetTokenCount(); ++i)
        {
            const rapidjson::Pointer::Token& token = pointer.GetTokens()[i];
            if (v->IsObject())
            {
                if (token.index != rapidjson::kPointerInvalidIndex)
                    return nullptr;
                const auto it = v->FindMember(rapidjson::StringRef(token.name, token.length));
                if (it == v->MemberEnd())
                    return nullptr;
                v = &it->value;
            }
            else if (v->IsArray())
            {
                if (token.index == rapidjson::kPointerInvalidIndex || token.index >= v->Size())
                    return nullptr;
                v = &(*v)[token.index];
            }
            else
                return nullptr;
        }
        return v->IsObject() ? v : nullptr;
    }

    // Follows the references from object as the compiler does, remembering where each chain
    // ends so that every object is followed once.
    bool ResolveChain(const rapidjson::Value* object)
    {
        if (!HasFollowableRef(*object) || m_refs[object].state == kDone)
            return true;
        std::vector<const rapidjson::Value*> chain;
        const rapidjson::Value* current = object;
        const rapidjson::Value* target = nullptr;
        size_t tail = 0; // references followed after the chain joins one already resolved
        for (;;)
        {
            RefInfo& info = m_refs[current];
            if (info.state == kDone)
            {
                target = info.target;
                tail = info.length;
                break;
            }
            if (info.state == kOnPath)
                return Refuse(current, Widen(StringHelp::Localize(
                                           "The reference here leads back to itself without stepping into a "
                                           "member or an item.")));
            info.state = kOnPath;
            chain.push_back(current);
            if (chain.size() > kMaxDepth)
                return Refuse(
                    object,
                    Widen(StringHelp::LocalizeMsg(
                        "The references from here follow one another more than %1!u! times.", kMaxDepth)));
            rapidjson::Pointer pointer;
            LocalRef(*current, pointer);
            const rapidjson::Value* next = pointer.Get(m_root);
            if (next == nullptr)
                break; // leads nowhere: no schema
            if (!next->IsObject())
                return Refuse(current, Widen(StringHelp::Localize(
                                           "The reference here leads to a value that is not a schema.")));
            if (!HasFollowableRef(*next))
            {
                target = SchemaAt(pointer);
                break;
            }
            current = next;
        }
        if (chain.size() + tail > kMaxDepth)
            return Refuse(object, Widen(StringHelp::LocalizeMsg(
                                      "The references from here follow one another more than %1!u! times.",
                                      kMaxDepth)));
        for (size_t i = 0; i < chain.size(); ++i)
        {
            RefInfo& info = m_refs[chain[i]];
            info.state = kDone;
            info.target = target;
            info.length = chain.size() - i + tail;
        }
        return true;
    }

    // The schema the compiler puts in place of v: v itself, or where its references lead.
    const rapidjson::Value* SchemaOf(const rapidjson::Value& v)
    {
        if (!v.IsObject())
            return nullptr;
        if (!HasFollowableRef(v))
            return &v;
        return m_refs[&v].target;
    }

    // A place where the validator uses whatever schema the compiler put there.
    bool CheckSlot(const rapidjson::Value& v)
    {
        if (SchemaOf(v) != nullptr)
            return true;
        return Refuse(&v, Widen(StringHelp::Localize(
                              "The subschema here is not an object, or its reference leads to no schema.")));
    }

    // False for a regular expression that RapidJSON's own regular-expression compiler cannot
    // take safely: a parenthesis left open (evaluated as an operator it does not know), a group
    // or a branch of a group with nothing in it (counted as an operand that is not there), a
    // repetition with nothing before it or right after another repetition ("a**"), an unbounded
    // repetition of something that can match nothing ("(a*)*": the matcher recurses without end
    // on both), or a counted repetition whose bound passes kMaxPatternRepeat (it copies the
    // operand that many times), or text that is not UTF-8. The compiler reads the text up to its
    // first NUL; patterns it refuses itself are harmless.
    static bool IsSafePattern(const char* text, size_t length)
    {
        constexpr unsigned long kMaxPatternRepeat = 1000;
        const size_t n = std::find(text, text + length, '\0') - text;
        // The compiler also stops at the first byte that does not decode as UTF-8, which can leave
        // a group open behind it; such text is refused whole.
        if (!StringHelp::IsValidUTF8(text, n))
            return false;
        // Per open group (the whole pattern first): whether the branch read so far can match
        // nothing, and whether an earlier branch of the group can.
        struct Level
        {
            bool branchEmpty = true;
            bool groupEmpty = false;
        };
        std::vector<Level> levels(1);
        bool operand = false;      // something stands before the current position that can repeat
        bool operandEmpty = false; // and it can match nothing
        bool repeated = false;     // and a repetition has already been applied to it
        const auto settle = [&]()
        {
            if (operand)
                levels.back().branchEmpty = levels.back().branchEmpty && operandEmpty;
            operand = false;
            repeated = false;
        };
        const auto atom = [&]()
        {
            settle();
            operand = true;
            operandEmpty = false;
        };
        for (size_t i = 0; i < n;)
        {
            const char c = text[i++];
            switch (c)
            {
            case '\\':
                if (i < n)
                    ++i;
                atom();
                break;
            case '[':
                while (i < n && text[i] != ']')
                    i += text[i] == '\\' && i + 1 < n ? 2 : 1;
                if (i < n)
                    ++i;
                atom();
                break;
            case '(':
                settle();
                levels.emplace_back();
                break;
            case ')':
            {
                if (levels.size() == 1)
                    return true; // the compiler stops here and refuses the pattern
                if (!operand)
                    return false;
                settle();
                const Level group = levels.back();
                levels.pop_back();
                operand = true;
                operandEmpty = group.groupEmpty || group.branchEmpty;
                break;
            }
            case '|':
                if (levels.size() > 1 && !operand)
                    return false;
                settle();
                levels.back().groupEmpty = levels.back().groupEmpty || levels.back().branchEmpty;
                levels.back().branchEmpty = true;
                break;
            case '^':
            case '$':
                break;
            case '?':
            case '*':
            case '+':
                if (!operand || repeated || (c != '?' && operandEmpty))
                    return false;
                repeated = true;
                operandEmpty = operandEmpty || c != '+';
                break;
            case '{':
            {
                unsigned long bound = 0, number = 0, first = 0;
                bool digits = false, comma = false, upper = false;
                for (; i < n && ((text[i] >= '0' && text[i] <= '9') || text[i] == ','); ++i)
                {
                    if (text[i] == ',')
                    {
                        comma = true;
                        number = 0;
                        continue;
                    }
                    digits = true;
                    number = std::min(number * 10 + unsigned(text[i] - '0'), kMaxPatternRepeat + 1);
                    bound = std::max(bound, number);
                    if (comma)
                        upper = true;
                    else
                        first = number;
                }
                if (!digits)
                    return true; // not a repetition the compiler reads: it refuses the pattern
                if (i < n && text[i] == '}')
                    ++i;
                if (!operand || repeated || bound > kMaxPatternRepeat || (comma && !upper && operandEmpty))
                    return false;
                repeated = true;
                operandEmpty = operandEmpty || first == 0;
                break;
            }
            default:
                atom();
                break;
            }
        }
        return levels.size() == 1;
    }

    bool CheckPattern(const rapidjson::Value& where, const rapidjson::Value& pattern)
    {
        if (!pattern.IsString() || IsSafePattern(pattern.GetString(), pattern.GetStringLength()))
            return true;
        return Refuse(&where,
                      Widen(StringHelp::Localize(
                          "The regular expression here cannot be compiled safely by the validator.")));
    }

    bool CheckSlots(const rapidjson::Value& schema)
    {
        if (const rapidjson::Value* pattern = Member(schema, "pattern"))
            if (!CheckPattern(*pattern, *pattern))
                return false;
        for (const char* keyword : {"allOf", "anyOf", "oneOf"})
            if (const rapidjson::Value* list = Member(schema, keyword))
                if (list->IsArray())
                    for (const auto& element : list->GetArray())
                        if (!CheckSlot(element))
                            return false;
        if (const rapidjson::Value* no = Member(schema, "not"))
            if (!CheckSlot(*no))
                return false;
        if (const rapidjson::Value* items = Member(schema, "items"))
            if (items->IsArray())
                for (const auto& element : items->GetArray())
                    if (!CheckSlot(element))
                        return false;
        if (const rapidjson::Value* dependencies = Member(schema, "dependencies"))
            if (dependencies->IsObject())
                for (const auto& member : dependencies->GetObject())
                    if (member.value.IsObject() && !CheckSlot(member.value))
                        return false;
        if (const rapidjson::Value* patterns = Member(schema, "patternProperties"))
        {
            if (!patterns->IsObject())
                return Refuse(patterns,
                              Widen(StringHelp::Localize("\"patternProperties\" is not an object.")));
            const rapidjson::Value* additional = Member(schema, "additionalProperties");
            if (additional != nullptr && additional->IsFalse())
                return Refuse(&schema,
                              Widen(StringHelp::Localize(
                                  "This schema combines \"patternProperties\" with \"additionalProperties\": "
                                  "false, which the validator cannot check.")));
            for (const auto& member : patterns->GetObject())
                if (!CheckPattern(member.value, member.name) || !CheckSlot(member.value))
                    return false;
        }
        return true;
    }

    // The schemas the validator applies to the same value as schema.
    void SameValueSchemas(const rapidjson::Value& schema, std::vector<const rapidjson::Value*>& out)
    {
        out.clear();
        auto add = [&](const rapidjson::Value& v)
        {
            if (const rapidjson::Value* s = SchemaOf(v))
                out.push_back(s);
        };
        for (const char* keyword : {"allOf", "anyOf", "oneOf"})
            if (const rapidjson::Value* list = Member(schema, keyword))
                if (list->IsArray())
                    for (const auto& element : list->GetArray())
                        add(element);
        if (const rapidjson::Value* no = Member(schema, "not"))
            add(*no);
        if (const rapidjson::Value* dependencies = Member(schema, "dependencies"))
            if (dependencies->IsObject())
                for (const auto& member : dependencies->GetObject())
                    add(member.value);
    }

    // A depth-first walk over the compiled schemas along the same-value edges, with an explicit
    // stack: a chain of definitions can be far longer than the document is deep.
    bool CheckSameValueCycles()
    {
        struct Frame
        {
            const rapidjson::Value* schema;
            std::vector<const rapidjson::Value*> next;
            size_t index;
        };
        std::vector<Frame> stack;
        for (const rapidjson::Value* start : m_objects)
        {
            if (HasFollowableRef(*start) || m_schemas[start].state != kUnvisited)
                continue;
            stack.push_back({start, {}, 0});
            m_schemas[start].state = kOnPath;
            SameValueSchemas(*start, stack.back().next);
            while (!stack.empty())
            {
                Frame& top = stack.back();
                if (top.index < top.next.size())
                {
                    const rapidjson::Value* next = top.next[top.index++];
                    SchemaInfo& info = m_schemas[next];
                    if (info.state == kOnPath)
                        return Refuse(next,
                                      Widen(StringHelp::Localize(
                                          "The schema here applies itself to the same value again without "
                                          "stepping into a member or an item.")));
                    if (info.state == kUnvisited)
                    {
                        info.state = kOnPath;
                        stack.push_back({next, {}, 0});
                        SameValueSchemas(*next, stack.back().next);
                    }
                    continue;
                }
                size_t longest = 0;
                for (const rapidjson::Value* next : top.next)
                    longest = std::max(longest, m_schemas[next].length + 1);
                SchemaInfo& info = m_schemas[top.schema];
                info.state = kDone;
                info.length = longest;
                if (longest > kMaxDepth)
                    return Refuse(top.schema, Widen(StringHelp::LocalizeMsg(
                                                  "The schemas from here apply one another to the "
                                                  "same value more than %1!u! times.",
                                                  kMaxDepth)));
                stack.pop_back();
            }
        }
        return true;
    }

    const rapidjson::Value& m_root;
    std::vector<const rapidjson::Value*> m_objects;
    std::unordered_map<const rapidjson::Value*, RefInfo> m_refs;
    std::unordered_map<const rapidjson::Value*, SchemaInfo> m_schemas;
    const rapidjson::Value* m_where = nullptr;
    std::wstring m_reason;
};

template <typename Ch>
bool ReadSchemaFileAt(const Ch* path, std::unique_ptr<rapidjson::SchemaDocument>& schema, OmError*& error,
                      bool allowComments)
{
    rapidjson::Document document;
    if (!ReadFile(path, document, error, allowComments))
        return false;
    SchemaShapeCheck check(document);
    if (!check.Run())
    {
        OmError* record = new OmError(k_csFileErrorUri,
                                      Widen(StringHelp::LocalizeMsg("Could not use json schema %1", path)));
        OmJson::Map& details = record->details.MakeMap();
        details[ROString("pointer")].MakeValue().SetWString(check.Where());
        details[ROString("reason")].MakeValue().SetWString(check.Reason());
        error = record;
        return false;
    }
    schema = std::make_unique<rapidjson::SchemaDocument>(document);
    return true;
}

} // namespace

// -------------------------------------------------------------------------------------------------

void ToUtf8(const wchar_t* text, size_t count, std::string& out)
{
    if (count == 0)
        return;
    std::string converted = text ? StringHelp::WideToUTF8(text, count) : std::string();
    const size_t nul = converted.find('\0');
    if (nul != std::string::npos)
        converted.resize(nul);
    out = std::move(converted);
}

void FromUtf8(const char* text, size_t count, std::wstring& out)
{
    if (count == 0)
        return;
    std::wstring converted = text ? StringHelp::UTF8ToWide(text, count) : std::wstring();
    const size_t nul = converted.find(L'\0');
    if (nul != std::wstring::npos)
        converted.resize(nul);
    out = std::move(converted);
}

bool FromRapidJson(const rapidjson::Value& value, OmJson& out)
{
    return FromRapidJsonConverter().Convert(value, out, 0);
}

bool ToRapidJson(const OmJson& json, rapidjson::Value& out, rapidjson::MemoryPoolAllocator<>& allocator)
{
    return ConvertToRapidJson(json, out, allocator);
}

std::string ToString(const rapidjson::Value& value)
{
    return Print<CompactWriter>(value);
}

std::string ToPrettyString(const rapidjson::Value& value)
{
    return Print<IndentingWriter>(value);
}

std::wstring ToPrettyWString(const rapidjson::Value& value)
{
    return StringHelp::UTF8ToWide(ToPrettyString(value));
}

std::string ToString(const OmJson& json)
{
    return PrintTree<CompactWriter>(json);
}

std::string ToPrettyString(const OmJson& json)
{
    return PrintTree<IndentingWriter>(json);
}

std::wstring ToPrettyWString(const OmJson& json)
{
    return StringHelp::UTF8ToWide(ToPrettyString(json));
}

std::string ToString(OmError*& error)
{
    if (error == nullptr)
        return "null";
    OmJson record;
    OmJson::Map& map = record.MakeMap();
    map[ROString("uri")].MakeValue().SetWString(error->uri);
    map[ROString("message")].MakeValue().SetWString(error->message);
    map[ROString("details")] = error->details;
    return ToString(record);
}

bool ReadFile(const char* path, rapidjson::Document& document, OmError*& error, bool allowComments)
{
    return ReadFileAt(path, path, document, error, allowComments);
}

bool ReadFile(const wchar_t* path, rapidjson::Document& document, OmError*& error, bool allowComments)
{
    if (path == nullptr)
        return ReadFileAt(nullptr, path, document, error, allowComments);
    const std::string utf8 = StringHelp::WideToUTF8(path, std::wcslen(path));
    return ReadFileAt(utf8.c_str(), path, document, error, allowComments);
}

bool ValidateFile(rapidjson::SchemaValidator& validator, rapidjson::Document& document, OmError*& error)
{
    // A validator keeps its verdict until it is reset; without this a validator reused after
    // one failure would refuse every later document.
    validator.Reset();
    document.Accept(validator);
    if (validator.IsValid())
        return true;
    rapidjson::StringBuffer documentPointer;
    rapidjson::StringBuffer schemaPointer;
    WriteUriFragment(validator.GetInvalidDocumentPointer(), documentPointer);
    WriteUriFragment(validator.GetInvalidSchemaPointer(), schemaPointer);
    const char* keyword = validator.GetInvalidSchemaKeyword();
    std::wstring message = L"Invalid JSON. Document:'";
    message += StringHelp::UTF8ToWide(documentPointer.GetString(), documentPointer.GetSize());
    message += L"'. Schema:'";
    message += StringHelp::UTF8ToWide(schemaPointer.GetString(), schemaPointer.GetSize());
    message += L"'. Keyword:'";
    message += keyword ? StringHelp::UTF8ToWide(keyword, std::strlen(keyword)) : std::wstring();
    message += L"'.";
    error = new OmError(k_csInvalidJsonUri, message);
    return false;
}

bool ReadAndValidateFile(const char* path, rapidjson::SchemaValidator& validator,
                         rapidjson::Document& document, OmError*& error, bool allowComments)
{
    return ReadFile(path, document, error, allowComments) && ValidateFile(validator, document, error);
}

bool ReadAndValidateFile(const wchar_t* path, rapidjson::SchemaValidator& validator,
                         rapidjson::Document& document, OmError*& error, bool allowComments)
{
    return ReadFile(path, document, error, allowComments) && ValidateFile(validator, document, error);
}

bool ReadSchemaFile(const char* path, std::unique_ptr<rapidjson::SchemaDocument>& schema, OmError*& error,
                    bool allowComments)
{
    return ReadSchemaFileAt(path, schema, error, allowComments);
}

bool ReadSchemaFile(const wchar_t* path, std::unique_ptr<rapidjson::SchemaDocument>& schema, OmError*& error,
                    bool allowComments)
{
    return ReadSchemaFileAt(path, schema, error, allowComments);
}

template <typename P>
void GenerateHash(const OmJson& json, OM::FNVHash<P>& hash)
{
    TreeHasher<P>(hash).Node(json);
}

template void GenerateHash<OM::Hash30>(const OmJson&, OM::FNVHash<OM::Hash30>&);
template void GenerateHash<OM::Hash32>(const OmJson&, OM::FNVHash<OM::Hash32>&);
template void GenerateHash<OM::Hash64>(const OmJson&, OM::FNVHash<OM::Hash64>&);

} // namespace JSONHelpers
