#pragma once

// XmlGlobals: the library's process-wide libxml2 state: one-time parser set-up, the record of
// the last libxml2 error seen by the library, and the cache of compiled XML schemas.
//
// libxml2 is shared by every library in the process. To live beside the others this class never
// takes over process-wide libxml2 hooks: errors are collected through handlers installed on each
// parser, reader and validation context the library creates, libxml2's own per-thread error
// channels are borrowed only while one of our calls runs (XmlErrorRouting), and libxml2 is never
// torn down at unload (xmlCleanupParser would pull its state from under the other users).

#include "CStdStr.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlschemas.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>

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

    // The compiled schema for the path, read and compiled on first use. On failure sets code to a
    // validation error code (1: unreadable, 3: not a valid schema, now or earlier), stores the
    // reason in lastError and returns null.
    xmlSchemaPtr GetSchema(const CString& schema, std::int32_t& code, ErrorRecord& lastError);

    // Drops the schema's entry from the cache and frees it, so that the next lookup reads and
    // compiles the file again. The library never calls it; a fuzz harness that compiles a new
    // schema for every input calls it to keep its memory flat. No validation against the schema
    // may be running.
    void ForgetSchema(const CString& schema);

    // The last error any libxml2 object of this library reported.
    ErrorRecord GetLastError() const;

    // Handler for libxml2's structured errors. ctx is the ErrorRecord that receives the error
    // (may be null); the process-wide last-error record is updated as well.
#if LIBXML_VERSION >= 21200
    static void StructuredErrorHandler(void* ctx, const xmlError* error);
#else
    static void StructuredErrorHandler(void* ctx, xmlErrorPtr error);
#endif

    // Handler for libxml2's generic (printf-style) errors: hands the text to the XmlErrorRouting
    // active on the calling thread, and drops it when there is none.
    static void GenericErrorHandler(void* ctx, const char* format, ...);

    // Reads a local XML file without network access, DTD or entity substitution, whatever entity
    // loader another library installed, routing its errors to sink. Returns null on failure; a
    // path that names no regular file fails as a missing file does.
    static xmlDocPtr ReadFile(const char* path, ErrorRecord* sink);

    // XML files reach libxml2 through these rather than by name, so that only a regular file is
    // read and a FIFO without a writer is never waited on. OpenInput opens the file (UTF-8
    // path) or returns null; ReadInput and CloseInput are libxml2's read and close callbacks,
    // with the opened file as their context.
    static std::FILE* OpenInput(const char* path);
    static int ReadInput(void* file, char* buffer, int length);
    static int CloseInput(void* file);

    XmlGlobals(const XmlGlobals&) = delete;
    XmlGlobals& operator=(const XmlGlobals&) = delete;

private:
    XmlGlobals();
    ~XmlGlobals();

    void SetLastError(const ErrorRecord& error);
    static void FreeSchema(SchemaHolder& holder);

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

// While alive, routes the calling thread's libxml2 error channels into sink (null: the
// process-wide last-error record only), and puts the previous handlers back at the end.
//
// Not every libxml2 error reaches the handler of the parser or reader that caused it: encoding
// and I/O errors ("input conversion failed", "encoder error") and a few parser messages go to
// the thread's structured handler or, when there is none, to the generic handler, which prints
// on standard error. A library must not write to a stream it does not own, so every call into
// libxml2 that reads input runs under this guard. libxml2 keeps these handlers per thread, so
// the guard changes nothing for other threads or for the thread's other users of libxml2 once it
// ends.
class XmlErrorRouting
{
public:
    explicit XmlErrorRouting(XmlGlobals::ErrorRecord* sink);
    ~XmlErrorRouting();
    XmlErrorRouting(const XmlErrorRouting&) = delete;
    XmlErrorRouting& operator=(const XmlErrorRouting&) = delete;

private:
    friend class XmlGlobals;
    // Generic messages arrive in pieces; a record is made once a line is complete.
    void AppendGeneric(const char* text);
    void FlushGeneric();

    XmlGlobals::ErrorRecord* m_sink;
    std::string m_generic;
    xmlGenericErrorFunc m_savedGeneric;
    void* m_savedGenericContext;
    xmlStructuredErrorFunc m_savedStructured;
    void* m_savedStructuredContext;
    XmlErrorRouting* m_outer;
};

// While alive, the libxml2 entity loader lets the calling thread load nothing but whole local
// documents: a schema and the schemas it includes or imports, named by a path or a file: URL. Any
// other URL (http:, ftp:, ...) is refused, and so is every DTD and external entity a document
// refers to, whatever options the parser runs with. libxml2's schema compiler reads included
// schemas with entity substitution on and network access allowed, and no parser option of ours
// reaches it; the loader is the one place where every such load passes.
//
// libxml2 keeps a single loader for the whole process. It is installed while at least one guard is
// alive on any thread and put back when the last one ends; meanwhile other threads, and this thread
// outside the guard, are handed to the loader that was in place before. Each refusal is recorded
// in sink (null: the process-wide last-error record only).
class XmlLocalOnlyLoader
{
public:
    explicit XmlLocalOnlyLoader(XmlGlobals::ErrorRecord* sink);
    ~XmlLocalOnlyLoader();
    XmlLocalOnlyLoader(const XmlLocalOnlyLoader&) = delete;
    XmlLocalOnlyLoader& operator=(const XmlLocalOnlyLoader&) = delete;

    // The first load this guard refused (set false when none was).
    const XmlGlobals::ErrorRecord& FirstRefusal() const { return m_firstRefusal; }

    // The loader libxml2 calls while a guard is installed.
    static xmlParserInputPtr Load(const char* url, const char* id, xmlParserCtxtPtr ctxt);

private:
    xmlParserInputPtr LoadLocal(const char* url, xmlParserCtxtPtr ctxt);
    void Refuse(const char* url, const char* reason, xmlParserCtxtPtr ctxt);

    XmlGlobals::ErrorRecord* m_sink;
    XmlGlobals::ErrorRecord m_firstRefusal;
    XmlLocalOnlyLoader* m_outer;
};

// Parser options for every document the library parses: no network access and full line numbers.
// Entities are never substituted and external DTDs never loaded.
constexpr int kXmlReadOptions = XML_PARSE_NONET | XML_PARSE_BIG_LINES;

// Options of the pull reader. Given explicitly so that the process-wide parser defaults, which any
// other library may change, cannot switch on entity substitution or DTD loading for our readers.
constexpr int kXmlReaderOptions = XML_PARSE_NONET;
