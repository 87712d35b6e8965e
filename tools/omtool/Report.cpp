/*
 * Report is a tree whose nodes are scalars, objects or arrays. Add appends named members in order,
 * and Append appends unnamed items. ToText renders the tree recursively as indented lines,
 * aligning each object's scalar values. ToJson walks the same tree through WriteValue into the
 * library's JSON writer. SafeText cleans strings before they go into a report, replacing bad UTF-8
 * and dropping control characters.
 */
#include "Report.h"

#include "ToolSupport.h"

#include "JSONTextWriter.h"

#include <cstring>

namespace omtool
{
// Names are not checked, so adding the same name twice keeps both members in order.
Report& Report::Add(const std::string& name, Report value)
{
    m_members.emplace_back(name, std::move(value));
    return *this;
}

Report& Report::Add(const std::string& name, double number, int decimals)
{
    return Add(name, Text(Fixed(number, decimals)));
}

Report& Report::Add(const std::string& name, unsigned long long number)
{
    return Add(name, Text(std::to_string(number)));
}

Report& Report::Append(Report item)
{
    m_items.push_back(std::move(item));
    return *this;
}

// A scalar prints as its text on one line, an array as its items, and an object as its members.
// Nested values are indented two more spaces per level.
std::string Report::ToText(int indent) const
{
    const std::string pad(indent, ' ');
    std::string out;
    if (m_kind == Scalar)
        return pad + m_text + "\n";
    if (m_kind == Array)
    {
        for (const Report& item : m_items)
        {
            // An object inside an array collapses to one line; any member of it that is not a
            // scalar shows as "...".
            if (item.m_kind == Object)
            {
                // One line per object item: "name: value, name: value".
                std::string line;
                for (const auto& member : item.m_members)
                {
                    if (!line.empty())
                        line += ", ";
                    line +=
                        member.first + " " + (member.second.m_kind == Scalar ? member.second.m_text : "...");
                }
                out += pad + "- " + line + "\n";
            }
            else
                out += item.ToText(indent);
        }
        return out;
    }
    // The width counts only scalar member names. For example, with "file" and "sample rate" the
    // width is 11, so "file:" is followed by 8 spaces and "sample rate:" by 1.
    size_t width = 0;
    for (const auto& member : m_members)
        if (member.second.m_kind == Scalar)
            width = std::max(width, member.first.size());
    for (const auto& member : m_members)
    {
        if (member.second.m_kind == Scalar)
            out += pad + member.first + ":" + std::string(width - member.first.size() + 1, ' ') +
                   member.second.m_text + "\n";
        else if (member.second.m_kind == Array && member.second.m_items.empty())
            out += pad + member.first + ": none\n";
        else
            out += pad + member.first + ":\n" + member.second.ToText(indent + 2);
    }
    return out;
}

namespace
{
// Scalars become string values. Every array item is written under the name "item".
void WriteValue(JSONTextWriter& writer, const std::string& name, const Report& value)
{
    switch (value.GetKind())
    {
    case Report::Scalar:
        writer.WriteStartElement(CString(name.c_str()), OM::XmlElementType::Object);
        writer.WriteString(CString(value.GetText().c_str()));
        writer.WriteEndElement();
        break;
    case Report::Object:
        writer.WriteStartElement(CString(name.c_str()), OM::XmlElementType::Object);
        for (const auto& member : value.Members())
            WriteValue(writer, member.first, member.second);
        writer.WriteEndElement();
        break;
    case Report::Array:
        writer.WriteStartElement(CString(name.c_str()), OM::XmlElementType::Array);
        for (const Report& item : value.Items())
            WriteValue(writer, "item", item);
        writer.WriteEndElement();
        break;
    }
}
} // namespace

// Only the root's members are written, so the root is treated as an object.
std::string Report::ToJson() const
{
    JSONTextWriter writer;
    writer.WriteStartDocument();
    for (const auto& member : m_members)
        WriteValue(writer, member.first, member.second);
    writer.WriteEndDocument();
    const OmTextWriterBuffer& buffer = writer.Buffer();
    return std::string(buffer.Data(), buffer.Size()) + "\n";
}

std::string SafeText(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
    while (p < end)
    {
        const unsigned char c = *p;
        // The lead byte gives the sequence length: 0xxxxxxx is 1 byte, 110xxxxx 2, 1110xxxx 3 and
        // 11110xxx 4. A continuation byte or a byte of F8 or above gives 0, which counts as
        // invalid.
        int length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool valid = length > 0 && end - p >= length;
        // Keeps only the payload bits of the lead byte; each continuation byte then adds six more
        // bits.
        uint32_t cp = length == 1 ? c : length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
        for (int i = 1; valid && i < length; ++i)
        {
            valid = (p[i] & 0xC0) == 0x80;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8 either.
        if (valid &&
            ((length == 2 && cp < 0x80) || (length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
             (length == 4 && (cp < 0x10000 || cp > 0x10FFFF))))
            valid = false;
        // Only one byte is consumed, so the next byte is checked again as a possible start. For
        // example, a lone C3 at the end needs 2 bytes but has 1, and becomes U+FFFD.
        if (!valid)
        {
            out += "\xEF\xBF\xBD";
            ++p;
            continue;
        }
        // Single bytes below 0x20 and 0x7F are dropped. Every valid multi-byte sequence is kept.
        if (length > 1 || (c >= 0x20 && c != 0x7F))
            out.append(reinterpret_cast<const char*>(p), length);
        p += length;
    }
    return out;
}
} // namespace omtool
