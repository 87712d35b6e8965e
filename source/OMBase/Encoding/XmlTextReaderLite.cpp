#include "XmlTextReaderLite.h"

#include "StringHelp.h"
#include "XmlGlobals.h"
#include "XmlTextBuffer.h"

#include <libxml/xmlreader.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{

// libxml2 hands out UTF-8 text, null meaning none.
CString FromUtf8(const xmlChar* text)
{
    return StringHelp::StringFromBuffer(reinterpret_cast<const char*>(text));
}

enum NodeType
{
    kNone = XML_READER_TYPE_NONE,
    kElement = XML_READER_TYPE_ELEMENT,
    kAttribute = XML_READER_TYPE_ATTRIBUTE,
    kText = XML_READER_TYPE_TEXT,
    kCData = XML_READER_TYPE_CDATA,
    kEntityReference = XML_READER_TYPE_ENTITY_REFERENCE,
    kWhitespace = XML_READER_TYPE_WHITESPACE,
    kSignificantWhitespace = XML_READER_TYPE_SIGNIFICANT_WHITESPACE,
    kEndElement = XML_READER_TYPE_END_ELEMENT,
    kEndEntity = XML_READER_TYPE_END_ENTITY
};

} // namespace

XmlTextReaderLite::XmlTextReaderLite(const CString& source, XmlSource kind)
{
    const std::string& utf8 = StringHelp::ToUTF8(source);
    Open(utf8.c_str(), utf8.size(), kind);
}

XmlTextReaderLite::XmlTextReaderLite(const char* source, XmlSource kind)
{
    if (source)
        Open(source, std::strlen(source), kind);
}

XmlTextReaderLite::~XmlTextReaderLite()
{
    if (m_pReader)
    {
        XmlErrorRouting routing(nullptr);
        xmlFreeTextReader(m_pReader);
    }
    std::free(m_pMemoryText);
}

void XmlTextReaderLite::Open(const char* source, size_t length, XmlSource kind)
{
    // Make sure libxml2 is set up even when a reader is built by another library's static
    // initialiser before ours ran.
    XmlGlobals::Instance();
    XmlSafeParserDefaults safeDefaults;
    // The reader's errors, the ones libxml2 sends through its generic channels included, go to
    // the library's last-error record; nothing is printed.
    XmlErrorRouting routing(nullptr);

    if (kind == File)
    {
        // Only a regular file is read, and a FIFO is never waited on; a file that cannot be read
        // gives no reader, as a missing one always did. libxml2 closes the file, also when it
        // cannot make the reader.
        std::FILE* file = XmlGlobals::OpenInput(source);
        if (file)
            m_pReader = xmlReaderForIO(XmlGlobals::ReadInput, XmlGlobals::CloseInput, file, source, nullptr,
                                       kXmlReaderOptions);
    }
    else
    {
        // libxml2 takes the length as an int; larger texts cannot be read from memory.
        if (length > static_cast<size_t>(INT32_MAX))
            return;
        m_pMemoryText = static_cast<char*>(AllocateXmlTextBuffer(length));
        if (!m_pMemoryText)
            return;
        std::memcpy(m_pMemoryText, source, length);
        m_pReader =
            xmlReaderForMemory(m_pMemoryText, static_cast<int>(length), "", nullptr, kXmlReaderOptions);
    }
    if (m_pReader)
        xmlTextReaderSetStructuredErrorHandler(m_pReader, XmlGlobals::StructuredErrorHandler, nullptr);
}

void XmlTextReaderLite::Destroy()
{
    delete this;
}

CString XmlTextReaderLite::GetName() const
{
    return m_pReader ? FromUtf8(xmlTextReaderConstLocalName(m_pReader)) : CString();
}

int XmlTextReaderLite::GetNodeType() const
{
    return m_pReader ? xmlTextReaderNodeType(m_pReader) : -1;
}

bool XmlTextReaderLite::IsEmptyElement() const
{
    return m_pReader && xmlTextReaderIsEmptyElement(m_pReader) > 0;
}

CString XmlTextReaderLite::GetValue() const
{
    return m_pReader ? FromUtf8(xmlTextReaderConstValue(m_pReader)) : CString();
}

bool XmlTextReaderLite::IsEOF() const
{
    return m_bEOF;
}

int XmlTextReaderLite::GetLineNumber() const
{
    return m_pReader ? xmlTextReaderGetParserLineNumber(m_pReader) : 0;
}

int XmlTextReaderLite::GetLinePosition() const
{
    return m_pReader ? xmlTextReaderGetParserColumnNumber(m_pReader) : 0;
}

bool XmlTextReaderLite::Read()
{
    if (!m_pReader)
        return false;
    XmlErrorRouting routing(nullptr);
    do
    {
        m_bEOF = xmlTextReaderRead(m_pReader) != 1;
    } while (!m_bEOF && xmlTextReaderNodeType(m_pReader) == kSignificantWhitespace);
    return !m_bEOF;
}

void XmlTextReaderLite::MoveToOwningElement()
{
    if (m_pReader && xmlTextReaderNodeType(m_pReader) == kAttribute)
        xmlTextReaderMoveToElement(m_pReader);
}

int XmlTextReaderLite::MoveToContent()
{
    for (;;)
    {
        const int type = GetNodeType();
        switch (type)
        {
        case kElement:
        case kText:
        case kCData:
        case kEntityReference:
        case kEndElement:
        case kEndEntity:
            return type;
        case kAttribute:
            xmlTextReaderMoveToElement(m_pReader);
            return GetNodeType();
        default:
            if (!Read())
                return type;
        }
    }
}

void XmlTextReaderLite::ReadString(CString& out)
{
    MoveToOwningElement();
    if (GetNodeType() == kElement)
    {
        if (IsEmptyElement())
            return;
        if (!Read() || GetNodeType() == kEndElement)
            return;
    }
    AppendText(out);
}

void XmlTextReaderLite::AppendText(CString& out)
{
    for (;;)
    {
        const int type = GetNodeType();
        if (type != kText && type != kCData && type != kWhitespace && type != kSignificantWhitespace)
            return;
        const xmlChar* value = xmlTextReaderConstValue(m_pReader);
        if (value)
            out += reinterpret_cast<const char*>(value);
        if (!Read())
            return;
    }
}

CString XmlTextReaderLite::ReadElementString(const CString& /*name*/)
{
    if (MoveToContent() != kElement)
        return CString();
    if (IsEmptyElement())
    {
        Read();
        return CString();
    }
    // Only the text directly inside the element counts. The text is collected without
    // descending into a child element, so an element with child elements yields an empty
    // string and the reader stays on the child.
    Read();
    CString text;
    AppendText(text);
    if (GetNodeType() == kWhitespace)
        Read();
    if (GetNodeType() != kEndElement)
        return CString();
    Read();
    return text;
}

bool XmlTextReaderLite::Skip()
{
    MoveToOwningElement();
    if (GetNodeType() != kElement || IsEmptyElement())
        return Read();

    bool ok = Read();
    int depth = 1;
    while (ok)
    {
        const int type = GetNodeType();
        if (type == kElement && !IsEmptyElement())
            ++depth;
        else if (type == kEndElement)
            --depth;
        ok = Read();
        if (depth == 0)
            break;
    }
    return ok;
}

bool XmlTextReaderLite::ReadInnerXml(CString& out)
{
    if (m_pReader)
    {
        XmlErrorRouting routing(nullptr);
        xmlChar* inner = xmlTextReaderReadInnerXml(m_pReader);
        if (inner)
        {
            out = FromUtf8(inner);
            xmlFree(inner);
        }
    }
    return Skip();
}

int XmlTextReaderLite::ReadOuterXml(CString& out)
{
    if (!m_pReader)
        return -1;
    XmlErrorRouting routing(nullptr);
    // After a failed move libxml2 may leave the reader on the document node, and its outer-XML
    // copy of a whole document leaks; such a position yields no text.
    if (xmlTextReaderNodeType(m_pReader) == XML_READER_TYPE_DOCUMENT)
        return xmlTextReaderNext(m_pReader);
    xmlChar* outer = xmlTextReaderReadOuterXml(m_pReader);
    if (outer)
    {
        out = FromUtf8(outer);
        xmlFree(outer);
    }
    return xmlTextReaderNext(m_pReader);
}

CString XmlTextReaderLite::GetAttribute(const CString& name)
{
    CString value;
    GetAttribute(name, value);
    return value;
}

bool XmlTextReaderLite::GetAttribute(const CString& name, CString& value)
{
    if (!m_pReader)
        return false;
    // libxml2 names attributes in UTF-8; a wide name is converted whole, whatever its length.
    const std::string& utf8 = StringHelp::ToUTF8(name);
    if (xmlTextReaderMoveToAttribute(m_pReader, reinterpret_cast<const xmlChar*>(utf8.c_str())) != 1)
        return false;
    value = GetValue();
    xmlTextReaderMoveToElement(m_pReader);
    return true;
}
