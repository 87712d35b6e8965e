#pragma once

#include "OMBaseExport.h"

// OM::IXmlTextReader: a forward-only pull reader over XML text. Objects are released with
// Destroy(); the node type codes are those of the libxml2 text reader, -1 meaning the reader
// could not be created.

#include "CStdStr.h"

namespace OM
{

class OMBASE_EXPORT IXmlTextReader
{
public:
    virtual void Destroy() = 0;
    virtual CString GetName() const = 0;
    virtual int GetNodeType() const = 0;
    virtual bool IsEmptyElement() const = 0;
    virtual CString GetValue() const = 0;
    virtual bool IsEOF() const = 0;
    virtual int GetLineNumber() const = 0;
    virtual int GetLinePosition() const = 0;
    virtual int MoveToContent() = 0;
    virtual bool Read() = 0;
    virtual CString ReadElementString(const CString& name) = 0;
    virtual bool ReadInnerXml(CString& out) = 0;
    virtual int ReadOuterXml(CString& out) = 0;
    virtual bool Skip() = 0;
    virtual CString GetAttribute(const CString& name) = 0;
    virtual bool GetAttribute(const CString& name, CString& value) = 0;
    virtual ~IXmlTextReader() = default;
};

} // namespace OM
