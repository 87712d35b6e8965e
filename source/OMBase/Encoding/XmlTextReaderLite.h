#pragma once

#include "OMBaseExport.h"

// XmlTextReaderLite: the library's forward-only XML reader, a thin layer over the libxml2 text
// reader. It skips significant-whitespace nodes, offers .NET-style navigation helpers
// (MoveToContent, ReadElementString, Skip) and never expands entities or reaches the network.

#include "IXmlTextReader.h"
#include "XmlValidation.h"

struct _xmlTextReader;

class OMBASE_EXPORT XmlTextReaderLite : public OM::IXmlTextReader
{
public:
    // A fixed underlying type, so that any value a caller passes is a valid XmlSource.
    enum XmlSource : int
    {
        File = 0,  // the source string is a file path
        Memory = 1 // the source string is the XML text itself (any non-zero value)
    };

    // Reads the file named by source, or the text source itself, as kind says. Nothing is
    // reported here: a file that is missing or not a regular file, or a reader that cannot be
    // made, gives a reader that behaves as an empty document (GetNodeType() -1).
    XmlTextReaderLite(const CString& source, XmlSource kind);
    // The same from UTF-8 text (a file path, or the XML text); a null source gives an empty reader.
    XmlTextReaderLite(const char* source, XmlSource kind);
    ~XmlTextReaderLite() override;

    XmlTextReaderLite(const XmlTextReaderLite&) = delete;
    XmlTextReaderLite& operator=(const XmlTextReaderLite&) = delete;

    void Destroy() override;
    CString GetName() const override;
    int GetNodeType() const override;
    bool IsEmptyElement() const override;
    CString GetValue() const override;
    bool IsEOF() const override;
    int GetLineNumber() const override;
    int GetLinePosition() const override;
    int MoveToContent() override;
    // Moves to the next node, passing over significant-whitespace nodes.
    bool Read() override;
    CString ReadElementString(const CString& name) override;
    bool ReadInnerXml(CString& out) override;
    int ReadOuterXml(CString& out) override;
    bool Skip() override;
    CString GetAttribute(const CString& name) override;
    bool GetAttribute(const CString& name, CString& value) override;

    // Appends the current run of text, CDATA and white space to out.
    void ReadString(CString& out);

private:
    void Open(const char* source, size_t length, XmlSource kind);
    void MoveToOwningElement();
    // Appends the text, CDATA and white-space nodes from the current one on, reading past them.
    void AppendText(CString& out);

    _xmlTextReader* m_pReader = nullptr;
    char* m_pMemoryText = nullptr; // the reader's own copy of a memory source
    bool m_bEOF = true;
};
