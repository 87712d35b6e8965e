#pragma once

#include "OMBaseExport.h"

// Writes JSON through the XML-writer interface: elements become members, attributes string
// members and text string values; the element type decides whether an element's children form
// an object, an array, or an array of one-member objects.

#include "XmlTextWriterLite.h"

#include <cstdint>
#include <vector>

class OMBASE_EXPORT JSONTextWriter : public OM::IXmlTextWriter
{
public:
    struct ElementLevel
    {
        std::int32_t type;
        // Set once the element's own bracket is written, when its first child starts.
        bool opened;
    };

    // Memory mode.
    JSONTextWriter();
    // Memory mode with an empty path, otherwise file mode; the writer is not ready when the file
    // cannot be opened.
    explicit JSONTextWriter(const vo::Path& path);
    bool SetFilePath(const vo::Path& path);
    JSONTextWriter(const JSONTextWriter&) = delete;
    JSONTextWriter& operator=(const JSONTextWriter&) = delete;
    // Writes out the buffer to the file, if any, and closes it. Open elements stay unclosed.
    virtual ~JSONTextWriter() = default;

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

    // Escapes backslash, double quote, backspace, form feed, line feed, carriage return and tab.
    static void EscapeJSONCharacters(CString& text);

    const OmTextWriterBuffer& Buffer() const { return m_out; }

private:
    enum State : int
    {
        StateInitial = 0,
        StateDocumentStarted = 1,
        StateValuePending = 2,
        StateAfterValue = 3,
    };

    void NewlineAndIndent();
    void WriteEscaped(const char* text, size_t length);

    OmTextWriterBuffer m_out;
    int m_state = StateInitial;
    std::int32_t m_indent = 0;
    std::vector<ElementLevel> m_levels;
};
