/*
 * Implements a JSON writer behind the XML-writer interface, writing into the buffer m_out. Each
 * element writes its name and its value is left pending: a string child closes it as "name":
 * "text", while the first child element writes the parent's bracket and indents. m_state records
 * whether a value is pending (no comma yet) or done (the next item needs a comma). m_levels stacks
 * the open elements with their type and whether their bracket is written, and m_indent counts the
 * spaces. Escaping uses a 256-entry table built at compile time.
 */
#include "JSONTextWriter.h"

#include "StringHelp.h"

#include <string>

JSONTextWriter::JSONTextWriter()
{
    m_out.Allocate();
}

JSONTextWriter::JSONTextWriter(const vo::Path& path)
{
    // With a path, a failed open returns before Allocate, so the writer stays not ready and every
    // write below is ignored.
    if (!path.IsEmpty() && !m_out.SetFilePath(path))
        return;
    m_out.Allocate();
}

bool JSONTextWriter::SetFilePath(const vo::Path& path)
{
    return m_out.SetFilePath(path);
}

void JSONTextWriter::Destroy()
{
    // The writer must have been created with new, and it must not be touched after this call.
    delete this;
}

int JSONTextWriter::GetReadyState() const
{
    return IsReady() ? OM::XmlWriterReady : OM::XmlWriterNotReady;
}

int JSONTextWriter::GetWriteState() const
{
    // Always reports content, whatever m_state holds.
    return OM::XmlWriterWriteStateContent;
}

void JSONTextWriter::NewlineAndIndent()
{
    m_out.Put('\n');
    if (m_indent > 0)
        m_out.Repeat(' ', size_t(m_indent));
}

void JSONTextWriter::WriteStartDocument()
{
    if (!IsReady())
        return;
    m_out.PutLiteral("{\n");
    ++m_indent;
    m_out.Repeat(' ', size_t(m_indent));
    // DocumentStarted is neither pending nor after a value, so the first element gets no bracket
    // and no comma.
    m_state = StateDocumentStarted;
}

void JSONTextWriter::WriteEndDocument()
{
    if (!IsReady())
        return;
    m_out.PutLiteral("\n}");
}

void JSONTextWriter::WriteStartElement(const CString& name, OM::XmlElementType::ElementType type)
{
    if (!IsReady())
        return;
    // This points into m_levels and must not be used after the push_back below, which may
    // reallocate.
    ElementLevel* parent = m_levels.empty() ? nullptr : &m_levels.back();
    if (m_state == StateValuePending)
    {
        // The first child of the parent: now the parent's own bracket is due.
        if (parent != nullptr && !parent->opened)
        {
            m_out.Put(parent->type == OM::XmlElementType::Object ? '{' : '[');
            m_out.Put('\n');
            ++m_indent;
            parent->opened = true;
            m_out.Repeat(' ', size_t(m_indent));
        }
    }
    else if (m_state == StateAfterValue)
    {
        m_out.Put(',');
        NewlineAndIndent();
    }
    // An ArrayOfObjects parent wraps each child in its own braces; WriteEndElement closes them
    // after the child is popped.
    if (parent != nullptr && parent->type == OM::XmlElementType::ArrayOfObjects)
    {
        m_out.PutLiteral("{\n");
        ++m_indent;
        m_out.Repeat(' ', size_t(m_indent));
    }
    // Example: in an Array "a" holding strings 1 and 2, the first child writes "[" and a line
    // feed, and the second writes a comma. The end writes a line feed and "]", giving "a": [ "1",
    // "2" ] across lines.
    if (parent == nullptr || parent->type != OM::XmlElementType::Array)
    {
        // Names are escaped like values: a name holding a quote or a backslash must not end
        // the member name early and break the document.
        m_out.Put('"');
        const std::string& utf8 = StringHelp::ToUTF8(name);
        WriteEscaped(utf8.data(), utf8.size());
        m_out.PutLiteral("\": ");
    }
    m_levels.push_back(ElementLevel{std::int32_t(type), false});
    m_state = StateValuePending;
}

void JSONTextWriter::WriteEndElement()
{
    // Without an open element there is nothing to close.
    if (!IsReady() || m_levels.empty())
        return;
    ElementLevel level = m_levels.back();
    // Nothing was written since the start, so the element closes inline as {} or [].
    if (m_state == StateValuePending)
        m_out.PutLiteral(level.type == OM::XmlElementType::Object ? "{}" : "[]");
    // Only an element whose first child wrote its bracket needs the indentation undone and a
    // closing bracket.
    if (level.opened)
    {
        --m_indent;
        NewlineAndIndent();
        m_out.Put(level.type == OM::XmlElementType::Object ? '}' : ']');
    }
    m_levels.pop_back();
    if (!m_levels.empty() && m_levels.back().type == OM::XmlElementType::ArrayOfObjects)
    {
        --m_indent;
        NewlineAndIndent();
        m_out.Put('}');
    }
    m_state = StateAfterValue;
}

void JSONTextWriter::WriteString(const CString& text)
{
    if (!IsReady())
        return;
    if (m_state == StateValuePending)
    {
        m_out.Put('"');
    }
    else if (m_state == StateAfterValue)
    {
        m_out.Put(',');
        NewlineAndIndent();
        // A second value cannot follow the first inside the same element, so it becomes a separate
        // "#text" member.
        m_out.PutLiteral("\"#text\": \"");
    }
    const std::string& utf8 = StringHelp::ToUTF8(text);
    WriteEscaped(utf8.data(), utf8.size());
    m_out.Put('"');
    m_state = StateAfterValue;
}

void JSONTextWriter::WriteCData(const CString& text)
{
    WriteString(text);
}

void JSONTextWriter::WriteAttributeString(const CString& name, const CString& value)
{
    // The attribute becomes an Object element whose pending value the string closes at once.
    WriteStartElement(name, OM::XmlElementType::Object);
    WriteString(value);
    WriteEndElement();
}

void JSONTextWriter::WriteRaw(const CString& text)
{
    if (!IsReady())
        return;
    const std::string& utf8 = StringHelp::ToUTF8(text);
    // m_state is left unchanged, so no comma is added before or after the raw text.
    m_out.Write(utf8.data(), utf8.size());
}

namespace OM
{
// Defined here rather than with the XML writer: this file knows both of the library's writers,
// and the XML writer's file needs to know nothing of the JSON one.
const OmTextWriterBuffer* GetWriterBuffer(IXmlTextWriter* writer)
{
    if (writer == nullptr)
        return nullptr;
    // The XML writer is tried first; any other IXmlTextWriter yields null and Append returns
    // false.
    if (auto* xml = dynamic_cast<XmlTextWriterLite2*>(writer))
        return &xml->Buffer();
    if (auto* json = dynamic_cast<JSONTextWriter*>(writer))
        return &json->Buffer();
    return nullptr;
}
} // namespace OM

bool JSONTextWriter::Append(OM::IXmlTextWriter* other)
{
    const OmTextWriterBuffer* source = OM::GetWriterBuffer(other);
    if (source == nullptr || !IsReady())
        return false;
    if (m_state == StateAfterValue)
    {
        m_out.Put(',');
        NewlineAndIndent();
    }
    // The source bytes are copied as they are. The state after this means the next item is
    // preceded by a comma.
    m_out.AppendBytes(source->Data(), source->Size());
    m_state = StateAfterValue;
    return true;
}

namespace
{

// The two-character escape for a character that needs one, or 0.
constexpr char JsonEscapeLetter(unsigned char c)
{
    switch (c)
    {
    case '\\':
        return '\\';
    case '"':
        return '"';
    case 8:
        return 'b';
    case 12:
        return 'f';
    case 10:
        return 'n';
    case 13:
        return 'r';
    case 9:
        return 't';
    default:
        return 0;
    }
}

struct JsonEscapes
{
    char letter[256];
};

constexpr JsonEscapes MakeJsonEscapes()
{
    JsonEscapes e{};
    for (int c = 0; c < 256; ++c)
        e.letter[c] = JsonEscapeLetter(static_cast<unsigned char>(c));
    return e;
}

// A nonzero entry is the letter that follows the backslash; zero means the byte is copied as it
// is.
constexpr JsonEscapes kJsonEscapes = MakeJsonEscapes();

} // namespace

void JSONTextWriter::WriteEscaped(const char* text, size_t length)
{
    size_t runStart = 0;
    for (size_t i = 0; i < length; ++i)
    {
        char letter = kJsonEscapes.letter[static_cast<unsigned char>(text[i])];
        if (letter == 0)
            continue;
        // Unescaped bytes since the last escape go out in one Write. Example: a"b writes a, then
        // the escape pair, then b.
        m_out.Write(text + runStart, i - runStart);
        char pair[2] = {'\\', letter};
        m_out.Write(pair, 2);
        runStart = i + 1;
    }
    m_out.Write(text + runStart, length - runStart);
}

void JSONTextWriter::EscapeJSONCharacters(CString& escaped)
{
    // Worked on the UTF-8 form: on POSIX builds that is the text itself.
    const std::string& text = StringHelp::ToUTF8(escaped);
    size_t i = 0;
    while (i < text.size() && kJsonEscapes.letter[static_cast<unsigned char>(text[i])] == 0)
        ++i;
    // With nothing to escape, the text is not reassigned.
    if (i == text.size())
        return;
    // The prefix before the first escapable byte is copied whole. Example: "ab" then a tab then
    // "c" gives ab, backslash-t, c.
    std::string out(text, 0, i);
    for (; i < text.size(); ++i)
    {
        char letter = kJsonEscapes.letter[static_cast<unsigned char>(text[i])];
        if (letter != 0)
        {
            out.push_back('\\');
            out.push_back(letter);
        }
        else
        {
            out.push_back(text[i]);
        }
    }
    escaped = std::move(out);
}
