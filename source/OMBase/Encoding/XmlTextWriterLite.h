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
    Object = 0,
    Array = 1,
    ArrayOfObjects = 2,
};
} // namespace XmlElementType

// Ready-state and write-state codes of the writers.
enum XmlWriterReadyState : int
{
    XmlWriterReady = 0,
    XmlWriterNotReady = 3,
};
enum XmlWriterWriteState : int
{
    XmlWriterWriteStateContent = 5,
};

// Writers are released through Destroy(); the interface has no virtual destructor.
class OMBASE_EXPORT IXmlTextWriter
{
public:
    virtual void Destroy() = 0;
    virtual bool IsReady() const = 0;
    virtual int GetReadyState() const = 0;
    // Copies what the other writer holds in its buffer (the whole of it for a memory-mode
    // writer). False when other is not one of the library's buffered writers.
    virtual bool Append(IXmlTextWriter* other) = 0;
    virtual int GetWriteState() const = 0;
    virtual void WriteStartDocument() = 0;
    virtual void WriteEndDocument() = 0;
    virtual void WriteStartElement(const CString& name, XmlElementType::ElementType type) = 0;
    virtual void WriteEndElement() = 0;
    virtual void WriteAttributeString(const CString& name, const CString& value) = 0;
    virtual void WriteString(const CString& text) = 0;
    virtual void WriteCData(const CString& text) = 0;
    virtual void WriteRaw(const CString& text) = 0;

protected:
    ~IXmlTextWriter() = default;
};

// The buffered bytes of one of the library's writers, or null for any other implementation.
OMBASE_EXPORT const OmTextWriterBuffer* GetWriterBuffer(IXmlTextWriter* writer);

} // namespace OM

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
    bool Append(OM::IXmlTextWriter* other) override;
    int GetWriteState() const override;
    void WriteStartDocument() override;
    void WriteEndDocument() override;
    void WriteStartElement(const CString& name, OM::XmlElementType::ElementType type) override;
    void WriteEndElement() override;
    void WriteAttributeString(const CString& name, const CString& value) override;
    void WriteString(const CString& text) override;
    void WriteCData(const CString& text) override;
    void WriteRaw(const CString& text) override;

    // The same with a name that is already UTF-8.
    void WriteStartElement(const char* name, OM::XmlElementType::ElementType type);
    void WriteAttributeString(const char* name, const CString& value);

    // Escapes "&", "<" and ">", and the double quote too when attribute is true.
    static void EscapeXMLCharacters(CString& text, bool attribute);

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
