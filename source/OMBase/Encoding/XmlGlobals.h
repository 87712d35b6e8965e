#pragma once

// XmlGlobals: the library's process-wide libxml2 state: one-time parser set-up, the record of
// the last libxml2 error seen by the library, and the cache of compiled XML schemas.
//
// libxml2 is shared by every library in the process. To live beside the others this class never
// takes over process-wide libxml2 hooks: errors are collected through handlers installed on each
// parser, reader and validation context the library creates, and libxml2 is never torn down at
// unload (xmlCleanupParser would pull its state from under the other users).

#include "CStdStr.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlschemas.h>

#include <map>
#include <mutex>

struct ValidationErrorInfo;

class XmlGlobals
{
public:
    // One libxml2 error: its text (without the trailing line feed), line and column.
    struct ErrorRecord
    {
        CString message;
        int line = 0;
        int column = 0;
        bool set = false;
    };

    // The parsed schema document, its parser context and the compiled schema; each may be null.
    struct SchemaHolder
    {
        xmlDocPtr doc = nullptr;
        xmlSchemaParserCtxtPtr parserCtxt = nullptr;
        xmlSchemaPtr schema = nullptr;
        ErrorRecord error; // the error that made the entry fail, reported again on later lookups
    };

    static XmlGlobals& Instance();

    // The compiled schema for the path, read and compiled on first use. On failure sets
    // info.code (1 or 3), stores the reason in lastError and returns null.
    xmlSchemaPtr GetSchema(const CString& schema, ValidationErrorInfo& info, ErrorRecord& lastError);

    // The last error any libxml2 object of this library reported.
    ErrorRecord GetLastError() const;

    // Handler for libxml2's structured errors. ctx is the ErrorRecord that receives the error
    // (may be null); the process-wide last-error record is updated as well.
#if LIBXML_VERSION >= 21200
    static void StructuredErrorHandler(void* ctx, const xmlError* error);
#else
    static void StructuredErrorHandler(void* ctx, xmlErrorPtr error);
#endif

    // Reads an XML file without network access or entity substitution, routing its errors to
    // sink. Returns null on failure.
    static xmlDocPtr ReadFile(const char* path, ErrorRecord* sink);

    XmlGlobals(const XmlGlobals&) = delete;
    XmlGlobals& operator=(const XmlGlobals&) = delete;

private:
    XmlGlobals();
    ~XmlGlobals();

    void SetLastError(const ErrorRecord& error);

    mutable std::mutex m_errorLock;
    ErrorRecord m_lastError;

    std::mutex m_cacheLock;
    std::map<CString, SchemaHolder> m_schemas;
};

// While alive, sets this thread's libxml2 parser defaults (which any library in the process may
// have changed) to values that neither substitute entities, nor load external DTDs, nor validate,
// and puts the previous values back at the end. libxml2 copies these defaults into every parser
// context it creates, and explicit parser options do not fully undo them, so the library creates
// its readers and parser contexts under this guard.
class XmlSafeParserDefaults
{
public:
    XmlSafeParserDefaults();
    ~XmlSafeParserDefaults();
    XmlSafeParserDefaults(const XmlSafeParserDefaults&) = delete;
    XmlSafeParserDefaults& operator=(const XmlSafeParserDefaults&) = delete;

private:
    int m_substituteEntities;
    int m_loadExtDtd;
    int m_validate;
};

// Parser options for every document the library parses: no network access and full line numbers.
// Entities are never substituted and external DTDs never loaded.
constexpr int kXmlReadOptions = XML_PARSE_NONET | XML_PARSE_BIG_LINES;

// Options of the pull reader. Given explicitly so that the process-wide parser defaults, which any
// other library may change, cannot switch on entity substitution or DTD loading for our readers.
constexpr int kXmlReaderOptions = XML_PARSE_NONET;
