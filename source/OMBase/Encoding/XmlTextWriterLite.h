#pragma once

#include "OMBaseExport.h"

// Forward-only writers of structured text behind one interface: XmlTextWriterLite2 writes XML
// with one element per line, indented with tabs; the JSON text writer implements the same
// interface (JSONTextWriter.h).

#include "CStdStr.h"
#include "FNVHash.h"
#include "OmTextWriterBuffer.h"

#include <cstddef>
#include <string>
#include <vector>

namespace OM
{

namespace XmlElementType
{
// What the children of an element form. The XML writer ignores it; the JSON writer makes an
// object, an array, or an array of one-member objects of them.
enum ElementType : int
{
    Object = 0,         // the children are members of an object
    Array = 1,          // the children are the items of an array, without their names
    ArrayOfObjects = 2, // the children are items of an array, each in an object of its own
};
} // namespace XmlElementType

// Ready-state codes of the writers (GetReadyState).
enum XmlWriterReadyState : int
{
    XmlWriterReady = 0,    // the writer has its buffer and accepts output
    XmlWriterNotReady = 3, // the writer's file could not be opened; nothing is written
};
// Write-state codes of the writers (GetWriteState).
enum XmlWriterWriteState : int
{
    XmlWriterWriteStateContent = 5, // the only state the writers report
};

// A forward-only writer of structured text, used by one thread at a time. Writers are released
// through Destroy(); the interface has no virtual destructor. Nothing checks that the calls
// balance: a caller that ends elements it never started, or writes attributes after content, gets
// text that is not well-formed, without any report. Every writing operation does nothing on a
// writer that is not ready.
class OMBASE_EXPORT IXmlTextWriter
{
public:
    // Deletes the writer, which first writes out its buffer and closes its file; open elements
    // stay unclosed.
    virtual void Destroy() = 0;
    // True when the writer has its buffer and accepts output; false when its file failed to open.
    virtual bool IsReady() const = 0;
    // XmlWriterReady when ready, otherwise XmlWriterNotReady.
    virtual int GetReadyState() const = 0;
    // Copies what the other writer holds in its buffer (the whole of it for a memory-mode
    // writer). False when other is not one of the library's buffered writers.
    virtual bool Append(IXmlTextWriter* other) = 0;
    // Always XmlWriterWriteStateContent.
    virtual int GetWriteState() const = 0;
    // Writes what opens a document; call it first.
    virtual void WriteStartDocument() = 0;
    // Writes what closes a document; open elements are not closed by it.
    virtual void WriteEndDocument() = 0;
    // Opens an element inside the current one; type tells what its children form (see
    // XmlElementType).
    virtual void WriteStartElement(const CString& name, XmlElementType::ElementType type) = 0;
    // Closes the innermost open element; does nothing when none is open.
    virtual void WriteEndElement() = 0;
    // Writes an attribute of the element just started (before any content of it), the value
    // escaped.
    virtual void WriteAttributeString(const CString& name, const CString& value) = 0;
    // Writes text content, escaped.
    virtual void WriteString(const CString& text) = 0;
    // Writes text content as a CDATA section where the format has one.
    virtual void WriteCData(const CString& text) = 0;
    // Writes the text as it is, without escaping; the caller answers for its syntax.
    virtual void WriteRaw(const CString& text) = 0;

protected:
    ~IXmlTextWriter() = default;
};

// The buffered bytes of one of the library's writers, or null for any other implementation.
OMBASE_EXPORT const OmTextWriterBuffer* GetWriterBuffer(IXmlTextWriter* writer);

} // namespace OM

// The library's XML writer: UTF-8, one element per line, indented with tabs, line feeds only, no
// byte-order mark. It writes into a file, or into memory to build a fragment for Append.
class OMBASE_EXPORT XmlTextWriterLite2 : public OM::IXmlTextWriter
{
public:
    // Memory mode.
    XmlTextWriterLite2();
    // Memory mode with an empty path, otherwise file mode; the writer is not ready when the file
    // cannot be opened.
    explicit XmlTextWriterLite2(const vo::Path& path);
    // Switches to file mode (once); false when a file is already open or the open fails.
    bool SetFilePath(const vo::Path& path);
    XmlTextWriterLite2(const XmlTextWriterLite2&) = delete;
    XmlTextWriterLite2& operator=(const XmlTextWriterLite2&) = delete;
    // Writes out the buffer to the file, if any, and closes it. Open elements stay unclosed.
    virtual ~XmlTextWriterLite2() = default;

    // Every byte that reaches the file from now on is fed to hash (null stops hashing).
    void SetHash(OM::FNVHash<OM::Hash32>* hash) { m_out.SetHash(hash); }

    void Destroy() override;
    bool IsReady() const override { return m_out.IsReady(); }
    int GetReadyState() const override;
    // Closes an open start tag (without a line feed), then indents the copy with one tab per open
    // element; the copied lines after its first keep their own indentation.
    bool Append(OM::IXmlTextWriter* other) override;
    int GetWriteState() const override;
    // Writes the XML declaration (version 1.0, encoding utf-8) and a line feed.
    void WriteStartDocument() override;
    // Writes nothing.
    void WriteEndDocument() override;
    // Starts the element on a new line indented with one tab per open element; type is ignored.
    void WriteStartElement(const CString& name, OM::XmlElementType::ElementType type) override;
    // Writes "/>" for an element without content; the end tag follows text content on its line.
    void WriteEndElement() override;
    // Escapes "&", "<", ">" and the double quote in the value.
    void WriteAttributeString(const CString& name, const CString& value) override;
    // Escapes "&", "<" and ">".
    void WriteString(const CString& text) override;
    // A "]]>" in the text splits the section in two, so that a parser reads the same text back.
    void WriteCData(const CString& text) override;
    void WriteRaw(const CString& text) override;

    // The same with a name that is already UTF-8 (null counts as empty).
    void WriteStartElement(const char* name, OM::XmlElementType::ElementType type);
    // WriteAttributeString with a name that is already UTF-8 (null counts as empty).
    void WriteAttributeString(const char* name, const CString& value);

    // Escapes "&", "<" and ">", and the double quote too when attribute is true.
    static void EscapeXMLCharacters(CString& text, bool attribute);

    // The writer's buffer: in memory mode everything written so far, in file mode what is not yet
    // flushed.
    const OmTextWriterBuffer& Buffer() const { return m_out; }

private:
    enum State : int
    {
        StateInitial = 0,
        StateAfterMarkup = 1,
        StateStartTagOpen = 2,
        StateAfterContent = 3,
    };

    void StartElement(const char* name, size_t length);
    void Attribute(const char* name, size_t nameLength, const CString& value);
    void CloseStartTagIfOpen();
    void WriteEscaped(const char* text, size_t length, bool attribute);

    OmTextWriterBuffer m_out;
    int m_state = StateInitial;
    // The names of the open elements, end to end, and where each starts; names of any length.
    std::string m_names;
    std::vector<size_t> m_nameStarts;
};
