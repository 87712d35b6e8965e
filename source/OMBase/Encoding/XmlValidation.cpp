#include "XmlValidation.h"

#include "StringHelp.h"
#include "XmlGlobals.h"

#include <libxml/xmlschemas.h>

namespace
{

void CopyError(const XmlGlobals::ErrorRecord& error, ValidationErrorInfo& info)
{
    info.message = error.message;
    info.line = error.line;
    info.column = error.column;
}

} // namespace

bool ValidateXmlDoc(xmlDoc* doc, const CString& schema, ValidationErrorInfo& info)
{
    // The errors of this validation are collected here rather than read back from the
    // process-wide record, which another thread or library may have written in between.
    XmlGlobals::ErrorRecord error;
    xmlSchemaPtr compiled = XmlGlobals::Instance().GetSchema(schema, info.code, error);
    if (!compiled)
    {
        CopyError(error, info);
        return false;
    }
    if (!doc)
    {
        // Nothing to validate: report it as a document that does not conform.
        info.code = 7;
        info.message = "no document";
        info.line = 0;
        info.column = 0;
        return false;
    }

    xmlSchemaValidCtxtPtr ctxt = xmlSchemaNewValidCtxt(compiled);
    if (!ctxt)
    {
        info.code = 1;
        CopyError(error, info);
        return false;
    }
    xmlSchemaSetValidStructuredErrors(ctxt, XmlGlobals::StructuredErrorHandler, &error);
    bool valid = false;
    {
        XmlErrorRouting routing(&error);
        valid = xmlSchemaValidateDoc(ctxt, doc) == 0;
    }
    if (!valid)
    {
        info.code = 7;
        CopyError(error, info);
    }
    xmlSchemaFreeValidCtxt(ctxt);
    return valid;
}

bool ValidateXmlFile(const CString& path, const CString& schema, ValidationErrorInfo& info)
{
    XmlGlobals::ErrorRecord error;
    xmlDocPtr doc = XmlGlobals::ReadFile(StringHelp::ToUTF8(path).c_str(), &error);
    if (!doc)
    {
        info.code = 5;
        info.file = path;
        return false;
    }
    const bool valid = ValidateXmlDoc(doc, schema, info);
    xmlFreeDoc(doc);
    return valid;
}
