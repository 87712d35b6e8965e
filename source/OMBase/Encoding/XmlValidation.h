#pragma once

#include "OMBaseExport.h"

// Validation of XML documents against XML Schema files. Compiled schemas are kept in a
// per-process cache keyed by the schema path, so a schema file is read once per process.
//
// Only local files are read: the document, the schema, and the schemas it includes, imports or
// redefines, named by a path or a file: URL (relative ones from the folder of the schema that names
// them). Nothing else is loaded, neither from the network nor as a DTD or an external entity of any
// of these documents. When a schema fails to compile after such a load was refused, the message
// names the refused URL.

#include "CStdStr.h"

#include <cstdint>

// libxml2's document type, declared here so that callers need not include libxml2 headers.
struct _xmlDoc;
typedef struct _xmlDoc xmlDoc; // libxml2's parsed document (xmlDocPtr points to one).

// What went wrong in a failed validation. The validation functions set the fields only on
// failure; callers initialise the record.
struct ValidationErrorInfo
{
    // 1: the schema file cannot be read, or a schema parser or validation context cannot be made;
    // 3: the schema is not a valid XML Schema, or the same schema failed earlier in this process;
    // 5: the XML file to validate cannot be read or is not well-formed (ValidateXmlFile only);
    // 7: the document does not conform to the schema.
    int32_t code = 0;
    int32_t line = 0;   // position of the last error reported while validating
    int32_t column = 0; // column of that error
    CString message;    // text of that error
    CString file;       // the XML file that could not be read (code 5 only)
};

// Reads the XML file at path and validates it against the schema file at schema. True when it
// conforms; otherwise false with info filled.
OMBASE_EXPORT bool ValidateXmlFile(const CString& path, const CString& schema, ValidationErrorInfo& info);

// Validates a document the caller has parsed with libxml2; the document stays the caller's.
// True when it conforms; otherwise false with info filled (a null doc fails with code 7).
OMBASE_EXPORT bool ValidateXmlDoc(xmlDoc* doc, const CString& schema, ValidationErrorInfo& info);
