/*
 * Prints JSON as compact or indented UTF-8 text, either from a RapidJSON value or from an OmJson
 * tree. All text goes through StringOutput, which fills the returned string directly and trims it
 * to the written length once the writer is done. An OmJson tree is first streamed into the writer
 * by TreeWriter. Only if that walk meets a variant type it cannot print does PrintTree drop the
 * text and print through a converted RapidJSON value instead. The wide-string forms convert the
 * UTF-8 result, and an error is printed as an OmJson map of its uri, message and details.
 */
#include "JSONHelpersInternal.h"

#include "StringHelp.h"

#include <algorithm>
#include <string>
#include <string_view>

using namespace OM::VorleAuthoringAPI;

namespace JSONHelpers
{

using namespace Internal;

namespace
{

// ---------------------------------------------------------------------------------------------
// Printing.

// The chunk size of the allocator behind a tree printed through a RapidJSON value.
constexpr size_t kPrintChunkSize = 65536;

// A RapidJSON output stream that writes straight into the string a printer returns, so the
// text is not copied once more at the end. It grows by half its size, as RapidJSON's own
// string buffer does.
class StringOutput
{
public:
    using Ch = char;

    // Both cursors start null, so the first Put or Reserve always calls Grow.
    explicit StringOutput(std::string& out) : m_out(out) { m_out.clear(); }
    StringOutput(const StringOutput&) = delete;
    StringOutput& operator=(const StringOutput&) = delete;

    void Put(char c)
    {
        // This is also true before anything is written, because both pointers are null.
        if (m_cur == m_end)
            Grow(1);
        *m_cur++ = c;
    }
    void Reserve(size_t count)
    {
        // After this call, count bytes can be written with PutUnchecked without a bound check.
        if (size_t(m_end - m_cur) < count)
            Grow(count);
    }
    // Has no bound check, so it is only valid within a run reserved by Reserve.
    void PutUnchecked(char c) { *m_cur++ = c; }
    void Flush() {}
    // Cuts the string to what was written.
    void Finish() { m_out.resize(Used()); }

private:
    // A null cursor means nothing has been written yet.
    size_t Used() const { return m_cur ? size_t(m_cur - m_out.data()) : 0; }
    void Grow(size_t count)
    {
        const size_t used = Used();
        // The new size is at least used plus count, at least 256, and at least one and a half
        // times the current size. For example, the first Grow(1) sizes the string to 256. A later
        // Grow(1) with all 256 bytes used sizes it to max(257, 384) = 384.
        m_out.resize(std::max(used + count, std::max<size_t>(256, m_out.size() + m_out.size() / 2)));
        // resize may move the buffer, so both cursors are rebuilt from the new data.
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
    // Without this, the string would keep the unwritten tail left by the last Grow.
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

    // Recurses through maps and arrays and stops at the first result other than kWritten. The
    // output is then cut off at that point.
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
                // The key is passed to the writer before the child is visited, because the child
                // may reuse m_scratch.
                const std::string_view key = MemberNameUtf8(entry.first, m_scratch);
                if (!m_writer.Key(key.data(), rapidjson::SizeType(key.size())))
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
            // Any other node kind is written as null.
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
            // Room for four UTF-8 bytes per wide character plus one. For example, a 3-character
            // string gets 13 bytes, and only the n bytes the conversion reports are written.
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
            // Leaves the writer partway through the document. PrintTree handles this case with its
            // fallback.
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
        // A kWriterStopped result is returned as is, holding the text up to the refused double.
        // Only kUnknownType throws this text away.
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

} // namespace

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
    // Pretty-printed UTF-8 converted to a wide string.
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
    // Same conversion as the RapidJSON-value overload, applied to the printed tree.
    return StringHelp::UTF8ToWide(ToPrettyString(json));
}

std::string ToString(OmError*& error)
{
    // A null error prints as the JSON literal null.
    if (error == nullptr)
        return "null";
    OmJson record;
    OmJson::Map& map = record.MakeMap();
    // The uri and message become string values. The details tree is copied in as it is, under its
    // own key.
    map[ROString("uri")].MakeValue().SetWString(error->uri);
    map[ROString("message")].MakeValue().SetWString(error->message);
    map[ROString("details")] = error->details;
    // Printed compactly through the OmJson path, so it goes through TreeWriter.
    return ToString(record);
}

} // namespace JSONHelpers
