#pragma once

#include "OMBaseExport.h"

// OM::IXmlTextReader: a forward-only pull reader over XML text. Objects are released with
// Destroy(); the node type codes are those of the libxml2 text reader, -1 meaning the reader
// could not be created.

#include "CStdStr.h"

namespace OM
{

// A forward-only pull reader over XML text, used by one thread at a time.
class OMBASE_EXPORT IXmlTextReader
{
public:
    // Deletes the reader; it must not be used afterwards.
    virtual void Destroy() = 0;
    // The local name (without prefix) of the current node; empty when it has none.
    virtual CString GetName() const = 0;
    // The node type code of the current node (0 before the first Read); -1 when the reader could
    // not be created.
    virtual int GetNodeType() const = 0;
    // True when the current node is an element written as an empty-element tag.
    virtual bool IsEmptyElement() const = 0;
    // The value of the current node (text, attribute value, ...); empty when it has none.
    virtual CString GetValue() const = 0;
    // True until a Read succeeds, and again once a Read fails.
    virtual bool IsEOF() const = 0;
    // The parser's current line, from 1; 0 when the reader could not be created.
    virtual int GetLineNumber() const = 0;
    // The parser's current column, from 1; 0 when the reader could not be created.
    virtual int GetLinePosition() const = 0;
    // Moves on, if needed, to the next element, text, CDATA, entity reference, end element or end
    // entity node (from an attribute, back to its element) and returns its type; when the input
    // ends first, returns the type of the node where it stopped.
    virtual int MoveToContent() = 0;
    // Moves to the next node. False at the end of the input or on ill-formed input; the reader
    // then stays at its end.
    virtual bool Read() = 0;
    // Reads an element that holds only text, from the next content node on, and returns its text,
    // leaving the reader after its end tag; name is not checked. An empty element gives an empty
    // string; an element holding anything but text gives an empty string and the reader stays
    // inside it.
    virtual CString ReadElementString(const CString& name) = 0;
    // Sets out to the markup inside the current node (unchanged when there is none), then skips
    // the node as Skip() does and returns its result.
    virtual bool ReadInnerXml(CString& out) = 0;
    // Sets out to the markup of the current node, its own tags included (unchanged when there is
    // none), then moves past the node: 1 moved, 0 no more nodes, -1 error. Unlike Read it does
    // not update IsEOF().
    virtual int ReadOuterXml(CString& out) = 0;
    // Moves past the current element and all its content (from an attribute, past its element);
    // on any other node it just reads on. Returns the result of the last read.
    virtual bool Skip() = 0;
    // The value of the named attribute of the current element; empty when it has none. The
    // reader stays on the element.
    virtual CString GetAttribute(const CString& name) = 0;
    // Stores the value of the named attribute of the current element in value and returns true;
    // false, value untouched, when there is no such attribute. The reader stays on the element.
    virtual bool GetAttribute(const CString& name, CString& value) = 0;
    virtual ~IXmlTextReader() = default;
};

} // namespace OM
