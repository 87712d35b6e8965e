/*
 * XmlTextWriterLite2 writes indented XML into an OmTextWriterBuffer, using m_state to leave a
 * start tag open for attributes and later close it with ">" or collapse it to "/>". The names of
 * open elements sit end to end in m_names, with their offsets in m_nameStarts, so WriteEndElement
 * can write the matching end tag, and the stack's depth gives the tab count. Text is converted to
 * UTF-8 and escaped by WriteEscaped, which scans eight bytes at a time and checks single bytes
 * against a table. Every writing call returns at once when the buffer is not ready.
 */
#include "XmlTextWriterLite.h"

#include "StringHelp.h"

#include <cstdint>
#include <cstring>

XmlTextWriterLite2::XmlTextWriterLite2()
{
    m_out.Allocate();
}

XmlTextWriterLite2::XmlTextWriterLite2(const vo::Path& path)
{
    // Returning before Allocate when the file fails to open leaves the writer not ready, so every
    // later write does nothing.
    if (!path.IsEmpty() && !m_out.SetFilePath(path))
        return;
    m_out.Allocate();
}

bool XmlTextWriterLite2::SetFilePath(const vo::Path& path)
{
    return m_out.SetFilePath(path);
}

void XmlTextWriterLite2::Destroy()
{
    delete this;
}

int XmlTextWriterLite2::GetReadyState() const
{
    return IsReady() ? OM::XmlWriterReady : OM::XmlWriterNotReady;
}

int XmlTextWriterLite2::GetWriteState() const
{
    return OM::XmlWriterWriteStateContent;
}

void XmlTextWriterLite2::WriteStartDocument()
{
    if (!IsReady())
        return;
    m_out.PutLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n");
    m_state = StateAfterMarkup;
}

void XmlTextWriterLite2::WriteEndDocument() {}

void XmlTextWriterLite2::StartElement(const char* name, size_t length)
{
    if (!IsReady())
        return;
    // The parent's open start tag gets its ">" and line feed here, so the child starts on a line
    // of its own.
    if (m_state == StateStartTagOpen)
        m_out.PutLiteral(">\n");
    // The depth is counted before the push: the root gets no tab and its child gets one.
    m_out.Repeat('\t', m_nameStarts.size());
    m_out.Put('<');
    m_out.Write(name, length);
    // The offset is recorded before the name is appended, so WriteEndElement can cut m_names back
    // to exactly this point.
    m_nameStarts.push_back(m_names.size());
    m_names.append(name, length);
    m_state = StateStartTagOpen;
}

void XmlTextWriterLite2::WriteStartElement(const CString& name, OM::XmlElementType::ElementType)
{
    const std::string& utf8 = StringHelp::ToUTF8(name);
    StartElement(utf8.data(), utf8.size());
}

void XmlTextWriterLite2::WriteStartElement(const char* name, OM::XmlElementType::ElementType)
{
    if (name == nullptr)
        name = "";
    StartElement(name, std::strlen(name));
}

void XmlTextWriterLite2::WriteEndElement()
{
    // Without an open element there is no end tag to write.
    if (!IsReady() || m_nameStarts.empty())
        return;
    size_t start = m_nameStarts.back();
    m_nameStarts.pop_back();
    // Nothing was written since the start tag, so the element closes itself.
    if (m_state == StateStartTagOpen)
    {
        m_out.PutLiteral("/>\n");
    }
    else
    {
        // After text the end tag stays on the text's line. After child markup it is indented to
        // the element's own depth, which the pop has already restored, e.g. "<a>\n\t<b/>\n</a>\n".
        if (m_state != StateAfterContent)
            m_out.Repeat('\t', m_nameStarts.size());
        m_out.PutLiteral("</");
        m_out.Write(m_names.data() + start, m_names.size() - start);
        m_out.PutLiteral(">\n");
    }
    // With m_names "rootitem" and starts {0,4}, ending item resizes m_names to 4, leaving "root".
    m_names.resize(start);
    m_state = StateAfterMarkup;
}

void XmlTextWriterLite2::Attribute(const char* name, size_t nameLength, const CString& value)
{
    if (!IsReady())
        return;
    // Written straight after the open start tag; nothing here checks that one is open.
    m_out.Put(' ');
    m_out.Write(name, nameLength);
    m_out.PutLiteral("=\"");
    const std::string& utf8 = StringHelp::ToUTF8(value);
    WriteEscaped(utf8.data(), utf8.size(), true);
    m_out.Put('"');
}

void XmlTextWriterLite2::WriteAttributeString(const CString& name, const CString& value)
{
    const std::string& utf8 = StringHelp::ToUTF8(name);
    Attribute(utf8.data(), utf8.size(), value);
}

void XmlTextWriterLite2::WriteAttributeString(const char* name, const CString& value)
{
    if (name == nullptr)
        name = "";
    Attribute(name, std::strlen(name), value);
}

void XmlTextWriterLite2::CloseStartTagIfOpen()
{
    // No line feed is written, so text follows the start tag directly.
    if (m_state == StateStartTagOpen)
        m_out.Put('>');
}

void XmlTextWriterLite2::WriteString(const CString& text)
{
    if (!IsReady())
        return;
    CloseStartTagIfOpen();
    const std::string& utf8 = StringHelp::ToUTF8(text);
    WriteEscaped(utf8.data(), utf8.size(), false);
    m_state = StateAfterContent;
}

void XmlTextWriterLite2::WriteRaw(const CString& text)
{
    if (!IsReady())
        return;
    CloseStartTagIfOpen();
    const std::string& utf8 = StringHelp::ToUTF8(text);
    m_out.Write(utf8.data(), utf8.size());
    m_state = StateAfterContent;
}

void XmlTextWriterLite2::WriteCData(const CString& text)
{
    if (!IsReady())
        return;
    CloseStartTagIfOpen();
    m_out.PutLiteral("<![CDATA[");
    // A "]]>" in the text would end the section early and leave the rest as broken markup, so
    // the section is split between "]]" and ">"; a parser joins the pieces to the same text.
    const std::string& utf8 = StringHelp::ToUTF8(text);
    const char* p = utf8.data();
    size_t left = utf8.size();
    while (left >= 3)
    {
        // The search stops two bytes short of the end, so q[1] and q[2] are always inside the
        // text.
        const void* hit = std::memchr(p, ']', left - 2);
        if (hit == nullptr)
            break;
        const char* q = static_cast<const char*>(hit);
        if (q[1] == ']' && q[2] == '>')
        {
            // For "a]]>b" this writes "a]]" and a new section opener, then ">b" follows, giving
            // "<![CDATA[a]]]]><![CDATA[>b]]>".
            m_out.Write(p, size_t(q - p) + 2);
            m_out.PutLiteral("]]><![CDATA[");
            left -= size_t(q - p) + 2;
            p = q + 2;
        }
        else
        {
            // A lone "]" is copied and the search resumes after it, so in "]]]>" the "]]>" is
            // still found one byte later.
            m_out.Write(p, size_t(q - p) + 1);
            left -= size_t(q - p) + 1;
            p = q + 1;
        }
    }
    m_out.Write(p, left);
    m_out.PutLiteral("]]>");
    m_state = StateAfterContent;
}

bool XmlTextWriterLite2::Append(OM::IXmlTextWriter* other)
{
    const OmTextWriterBuffer* source = OM::GetWriterBuffer(other);
    if (source == nullptr || !IsReady())
        return false;
    if (m_state == StateStartTagOpen)
        m_out.Put('>');
    // Only the copy's first line is indented here; its later lines keep their own indentation.
    m_out.Repeat('\t', m_nameStarts.size());
    m_out.AppendBytes(source->Data(), source->Size());
    m_state = StateAfterMarkup;
    return true;
}

namespace
{

// The entity for a character that needs one, or null.
inline const char* XmlEntity(char c, bool attribute, size_t& length)
{
    switch (c)
    {
    case '&':
        length = 5;
        return "&amp;";
    case '<':
        length = 4;
        return "&lt;";
    case '>':
        length = 4;
        return "&gt;";
    case '"':
        // The double quote needs an entity only inside attribute values.
        if (!attribute)
            return nullptr;
        length = 6;
        return "&quot;";
    default:
        return nullptr;
    }
}

struct XmlSpecials
{
    bool content[256];
    bool attribute[256];
};

constexpr XmlSpecials MakeXmlSpecials()
{
    // The value-initialisation leaves every other byte false, and the table is built at compile
    // time.
    XmlSpecials s{};
    s.content[size_t('&')] = s.content[size_t('<')] = s.content[size_t('>')] = true;
    s.attribute[size_t('&')] = s.attribute[size_t('<')] = s.attribute[size_t('>')] = true;
    s.attribute[size_t('"')] = true;
    return s;
}

constexpr XmlSpecials kXmlSpecials = MakeXmlSpecials();

// True when one of the eight bytes at p is "&", "<", ">" or, for attributes, the double quote.
// Each test marks a byte that equals the character by setting its top bit (the usual
// has-zero-byte trick on the word exclusive-ored with the character repeated).
inline bool HasXmlSpecial(const char* p, bool attribute)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
    std::uint64_t w;
    // memcpy reads the eight bytes whatever their alignment.
    std::memcpy(&w, p, 8);
    auto zero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
    std::uint64_t hit = zero(w ^ (kOnes * '&')) | zero(w ^ (kOnes * '<')) | zero(w ^ (kOnes * '>'));
    if (attribute)
        hit |= zero(w ^ (kOnes * '"'));
    return hit != 0;
}

} // namespace

void XmlTextWriterLite2::WriteEscaped(const char* text, size_t length, bool attribute)
{
    const bool* special = attribute ? kXmlSpecials.attribute : kXmlSpecials.content;
    size_t runStart = 0;
    size_t i = 0;
    for (;;)
    {
        // Skip eight bytes at a time while none of them needs an entity.
        while (length - i >= 8 && !HasXmlSpecial(text + i, attribute))
            i += 8;
        if (i >= length)
            break;
        // After a word hit, only this byte is checked before the word skip is tried again. For
        // "ab&c", "ab" is flushed at i = 2, then "&amp;" is written and runStart becomes 3.
        if (special[static_cast<unsigned char>(text[i])])
        {
            m_out.Write(text + runStart, i - runStart);
            size_t n = 0;
            const char* entity = XmlEntity(text[i], attribute, n);
            m_out.Write(entity, n);
            runStart = i + 1;
        }
        ++i;
    }
    // This flushes the run after the last entity, or the whole text when there was none.
    m_out.Write(text + runStart, length - runStart);
}

void XmlTextWriterLite2::EscapeXMLCharacters(CString& escaped, bool attribute)
{
    // Worked on the UTF-8 form: on POSIX builds that is the text itself.
    const std::string& text = StringHelp::ToUTF8(escaped);
    const bool* special = attribute ? kXmlSpecials.attribute : kXmlSpecials.content;
    size_t i = 0;
    // A text with no special byte returns here and escaped is left as it was.
    while (i < text.size() && !special[static_cast<unsigned char>(text[i])])
        ++i;
    if (i == text.size())
        return;
    // The prefix up to the first special byte is copied in one step.
    std::string out(text, 0, i);
    for (; i < text.size(); ++i)
    {
        size_t n = 0;
        const char* entity =
            special[static_cast<unsigned char>(text[i])] ? XmlEntity(text[i], attribute, n) : nullptr;
        if (entity != nullptr)
            out.append(entity, n);
        else
            out.push_back(text[i]);
    }
    escaped = std::move(out);
}
