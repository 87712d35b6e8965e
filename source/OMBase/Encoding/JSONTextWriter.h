#pragma once

#include "OMBaseExport.h"

// Writes JSON through the XML-writer interface: elements become members, attributes string
// members and text string values; the element type decides whether an element's children form
// an object, an array, or an array of one-member objects.

#include "XmlTextWriterLite.h"

#include <cstdint>
#include <vector>

// The library's JSON writer: UTF-8, one member per line, indented with one space per level, every
// value a string. It writes into a file, or into memory to build a fragment for Append.
class OMBASE_EXPORT JSONTextWriter : public OM::IXmlTextWriter
{
public:
    // One open element.
    struct ElementLevel
    {
        std::int32_t type; // its OM::XmlElementType::ElementType
        // Set once the element's own bracket is written, when its first child starts.
        bool opened;
    };

    // Memory mode.
    JSONTextWriter();
    // Memory mode with an empty path, otherwise file mode; the writer is not ready when the file
    // cannot be opened.
    explicit JSONTextWriter(const vo::Path& path);
    // Switches to file mode (once); false when a file is already open or the open fails.
    bool SetFilePath(const vo::Path& path);
    JSONTextWriter(const JSONTextWriter&) = delete;
    JSONTextWriter& operator=(const JSONTextWriter&) = delete;
    // Writes out the buffer to the file, if any, and closes it. Open elements stay unclosed.
    virtual ~JSONTextWriter() = default;

    // Every byte that reaches the file from now on is fed to hash (null stops hashing).
    void SetHash(OM::FNVHash<OM::Hash32>* hash) { m_out.SetHash(hash); }

    void Destroy() override;
    bool IsReady() const override { return m_out.IsReady(); }
    int GetReadyState() const override;
    // When a value came before, puts a comma, a line feed and the current indentation first; the
    // copied bytes follow as they are.
    bool Append(OM::IXmlTextWriter* other) override;
    int GetWriteState() const override;
    // Writes "{" and a line feed: the document is one object.
    void WriteStartDocument() override;
    // Writes a line feed and "}", with no line feed after it.
    void WriteEndDocument() override;
    // Writes "name": and leaves the value open (inside an Array element the name is left out).
    // The element's bracket follows when its first child starts; an element left without content
    // becomes {} for Object, [] for the other types.
    void WriteStartElement(const CString& name, OM::XmlElementType::ElementType type) override;
    void WriteEndElement() override;
    // Writes the member "name": "value".
    void WriteAttributeString(const CString& name, const CString& value) override;
    // Writes the text as the element's string value; text after a value becomes a member named
    // "#text".
    void WriteString(const CString& text) override;
    // The same as WriteString.
    void WriteCData(const CString& text) override;
    // Writes the text as it is, without a separator; it does not count as a value.
    void WriteRaw(const CString& text) override;

    // Escapes backslash, double quote, backspace, form feed, line feed, carriage return and tab.
    // Other control characters are left as they are.
    static void EscapeJSONCharacters(CString& text);

    // The writer's buffer: in memory mode everything written so far, in file mode what is not yet
    // flushed.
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
