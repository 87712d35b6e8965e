#include "JSONHelpers.h"
#include "JSONHelpersInternal.h"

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
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

using namespace OM::VorleAuthoringAPI;

namespace JSONHelpers
{

using namespace Internal;

namespace
{

// The read buffer of ReadFile.
constexpr size_t kReadBufferSize = 65536;

// ---------------------------------------------------------------------------------------------
// Reading.

// Forwards the parser's events to a document (or a TreeBuilder) and refuses the one that opens a
// level deeper than kMaxDepth, which ends the parse with a termination error.
template <typename Sink>
class DepthLimitedHandler
{
public:
    explicit DepthLimitedHandler(Sink& document) : m_document(document) {}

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

    Sink& m_document;
    unsigned m_depth = 0;
    bool m_tooDeep = false;
    bool m_numberTooBig = false;
    bool m_nulInName = false;
};

// Builds a tree straight from the parser's events, as FromRapidJson would from the document:
// no document is built, so a file costs its tree and no more. Arrays collect their elements in
// a buffer per level and take them over at their end, so each array is allocated once at its
// size. A null ends the read (a tree cannot hold it); what was read before it stays.
class TreeBuilder
{
public:
    explicit TreeBuilder(OmJson& root) : m_root(root) { m_root.Clear(); }

    bool Null()
    {
        m_null = true;
        // The member whose value the null is stays out of the tree.
        if (!m_frames.empty() && m_frames.back().map != nullptr)
            m_frames.back().map->erase(m_frames.back().key);
        return false;
    }
    bool Bool(bool b) { return Set().SetBool(b), true; }
    // Integers take the first of int32, Uint32, int64 and Uint64 that holds them, as
    // FromRapidJson sorts a document's numbers.
    bool Int(int i) { return Set().SetInt32(i), true; }
    bool Uint(unsigned u)
    {
        OmVariant& v = Set();
        if (u <= unsigned(INT32_MAX))
            v.SetInt32(int32_t(u));
        else
            v.SetUint32(u);
        return true;
    }
    bool Int64(int64_t i)
    {
        OmVariant& v = Set();
        if (i >= INT32_MIN && i <= INT32_MAX)
            v.SetInt32(int32_t(i));
        else
            v.SetInt64(i);
        return true;
    }
    bool Uint64(uint64_t u)
    {
        OmVariant& v = Set();
        if (u <= uint64_t(INT32_MAX))
            v.SetInt32(int32_t(u));
        else if (u <= UINT32_MAX)
            v.SetUint32(uint32_t(u));
        else if (u <= uint64_t(INT64_MAX))
            v.SetInt64(int64_t(u));
        else
            v.SetUint64(u);
        return true;
    }
    bool Double(double d) { return Set().SetReal64(d), true; }
    bool String(const char* s, rapidjson::SizeType n, bool)
    {
        OmVariant& v = Set();
        if (IsGuidText(s, n))
            v.SetGuid(ParseGuidText(s));
        else
            v.SetWString(StringHelp::UTF8ToWide(s, n));
        return true;
    }
    // The reader ends every name with a NUL of its own; names holding U+0000 never get here.
    bool Key(const char* s, rapidjson::SizeType n, bool)
    {
        Frame& frame = m_frames.back();
        frame.key = m_names.Key(s, n);
        frame.entry = &(*frame.map)[frame.key];
        frame.entry->Clear();
        return true;
    }
    bool StartObject()
    {
        OmJson& node = NewNode();
        Frame frame;
        frame.map = &node.MakeMap();
        m_frames.push_back(frame);
        return true;
    }
    bool EndObject(rapidjson::SizeType)
    {
        m_frames.pop_back();
        return true;
    }
    bool StartArray()
    {
        OmJson& node = NewNode();
        node.MakeArray();
        Frame frame;
        frame.entry = &node;
        frame.level = m_levels++;
        if (m_buffers.size() < m_levels)
            m_buffers.emplace_back();
        m_frames.push_back(frame);
        return true;
    }
    bool EndArray(rapidjson::SizeType)
    {
        CloseArray(m_frames.back());
        m_frames.pop_back();
        return true;
    }

    // Gives the arrays still open (after a refused event) the elements read so far.
    void Finish()
    {
        while (!m_frames.empty())
        {
            if (m_frames.back().map == nullptr)
                CloseArray(m_frames.back());
            m_frames.pop_back();
        }
    }
    bool HitNull() const { return m_null; }

private:
    struct Frame
    {
        OmJson::Map* map = nullptr; // the object being read, or null for an array
        ROString key;               // an object's current member
        OmJson* entry = nullptr;    // its value's node; for an array, the array's own node
        size_t level = 0;           // an array's element buffer
    };

    // The node the next value goes into: the root, the current member's value or a new
    // element. Nodes stay where they are while values are read into them (a buffer only grows
    // while its own array is the innermost one open).
    OmJson& NewNode()
    {
        if (m_frames.empty())
            return m_root;
        Frame& frame = m_frames.back();
        if (frame.map != nullptr)
            return *frame.entry;
        std::vector<OmJson>& buffer = m_buffers[frame.level];
        buffer.emplace_back();
        return buffer.back();
    }
    OmVariant& Set() { return NewNode().MakeValue(); }

    void CloseArray(const Frame& frame)
    {
        std::vector<OmJson>& buffer = m_buffers[frame.level];
        OmJson::Array& array = *frame.entry->GetArray();
        array.reserve(buffer.size());
        for (OmJson& element : buffer)
            array.push_back(std::move(element));
        buffer.clear();
        --m_levels;
    }

    OmJson& m_root;
    std::vector<Frame> m_frames;
    std::vector<std::vector<OmJson>> m_buffers;
    size_t m_levels = 0;
    Internal::MemberNameCache m_names;
    bool m_null = false;
};

// Runs the parser into a document (through GenericDocument::Populate, which moves the root into
// the document only when the parse succeeded) or into a TreeBuilder.
template <unsigned flags>
struct ParseFile
{
    ParseFile(std::FILE* file, long size) : m_file(file), m_size(size) {}

    template <typename Sink>
    bool operator()(Sink& document)
    {
        std::unique_ptr<char[]> buffer(new char[kReadBufferSize]);
        rapidjson::FileReadStream stream(m_file, buffer.get(), kReadBufferSize);
        DepthLimitedHandler<Sink> handler(document);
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

// Parses the open file into a document or a TreeBuilder; on failure fills reason and offset.
template <typename Target>
bool ParseOpenFile(std::FILE* file, Target& target, bool allowComments, std::wstring& reason, size_t& offset)
{
    const long size = FileSize(file);
    auto finish = [&](auto& parse)
    {
        bool nullInTree = false;
        if constexpr (std::is_same_v<Target, TreeBuilder>)
        {
            parse(target);
            target.Finish();
            nullInTree = target.HitNull();
        }
        else
            target.Populate(parse);
        if (parse.m_code == rapidjson::kParseErrorNone)
            return true;
        offset = parse.m_offset;
        if (nullInTree)
            reason = StringHelp::ToWide(StringHelp::Localize("A value is null, which a tree cannot hold."));
        else if (parse.m_tooDeep)
            reason = StringHelp::ToWide(
                StringHelp::LocalizeMsg("Arrays and objects nest deeper than %1!u! levels.", kMaxDepth));
        else if (parse.m_nulInName)
            reason = StringHelp::ToWide(StringHelp::Localize("A member name contains the character U+0000."));
        else
            reason = StringHelp::ToWide(StringHelp::Localize(rapidjson::GetParseError_En(parse.m_code)));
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

// Whether a read has given its target a value: a document's root is not null, a tree's is
// something.
bool HasValue(const rapidjson::Document& document)
{
    return !document.IsNull();
}
bool HasValue(const TreeBuilder& builder)
{
    return !builder.HitNull();
}

template <typename Ch, typename Target>
bool ReadFileAt(const char* utf8Path, const Ch* shownPath, Target& document, OmError*& error,
                bool allowComments)
{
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
    if (parsed && HasValue(document))
        return true;
    std::wstring message =
        shownPath ? StringHelp::ToWide(StringHelp::LocalizeMsg("Could not read json file %1", shownPath))
                  : StringHelp::ToWide(StringHelp::LocalizeMsg("Could not read json file %1", ""));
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

} // namespace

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

bool ReadFile(const char* path, rapidjson::Document& document, OmError*& error, bool allowComments)
{
    // A document that still held a value would be taken for a successful read.
    document.SetNull();
    return ReadFileAt(path, path, document, error, allowComments);
}

bool ReadFile(const wchar_t* path, rapidjson::Document& document, OmError*& error, bool allowComments)
{
    document.SetNull();
    if (path == nullptr)
        return ReadFileAt(nullptr, path, document, error, allowComments);
    const std::string utf8 = StringHelp::WideToUTF8(path, std::wcslen(path));
    return ReadFileAt(utf8.c_str(), path, document, error, allowComments);
}

bool ReadFileIntoTree(const char* path, OmJson& tree, OmError*& error, bool allowComments)
{
    TreeBuilder builder(tree);
    return ReadFileAt(path, path, builder, error, allowComments);
}

bool ReadFileIntoTree(const wchar_t* path, OmJson& tree, OmError*& error, bool allowComments)
{
    TreeBuilder builder(tree);
    if (path == nullptr)
        return ReadFileAt(nullptr, path, builder, error, allowComments);
    const std::string utf8 = StringHelp::WideToUTF8(path, std::wcslen(path));
    return ReadFileAt(utf8.c_str(), path, builder, error, allowComments);
}

} // namespace JSONHelpers
