#include "XmlGlobals.h"

#include "StringHelp.h"
#include "XmlValidation.h"
#include "voFileOperation.h"

#include <libxml/uri.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{

// Builds the record of one libxml2 error. libxml2 ends its messages with a line feed, which a
// caller showing the text does not want.
XmlGlobals::ErrorRecord MakeRecord(const xmlError* error)
{
    XmlGlobals::ErrorRecord record;
    if (error->message)
    {
        record.message = error->message;
        while (!record.message.empty() && (record.message.back() == '\n' || record.message.back() == '\r' ||
                                           record.message.back() == ' '))
        {
            record.message.pop_back();
        }
    }
    record.line = error->line;
    record.column = error->int2;
    record.set = true;
    return record;
}

// Errors of a parser context arrive with the context as user data; the context's _private field
// carries the sink.
#if LIBXML_VERSION >= 21200
void ParserErrorHandler(void* ctx, const xmlError* error)
#else
void ParserErrorHandler(void* ctx, xmlErrorPtr error)
#endif
{
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    XmlGlobals::StructuredErrorHandler(ctxt ? ctxt->_private : nullptr, error);
}

// The innermost XmlErrorRouting alive on this thread.
thread_local XmlErrorRouting* s_activeRouting = nullptr;

// Makes the process-wide set-up happen when the library is loaded.
XmlGlobals& s_xmlGlobalsAtLoad = XmlGlobals::Instance();

} // namespace

XmlGlobals& XmlGlobals::Instance()
{
    static XmlGlobals s_instance;
    return s_instance;
}

XmlGlobals::XmlGlobals()
{
    // Safe to call however many other users of libxml2 the process has: only the first call
    // in the process does the work.
    xmlInitParser();
}

XmlGlobals::~XmlGlobals()
{
    std::lock_guard<std::mutex> lock(m_cacheLock);
    for (auto& entry : m_schemas)
    {
        SchemaHolder& holder = entry.second;
        if (holder.schema)
            xmlSchemaFree(holder.schema);
        if (holder.parserCtxt)
            xmlSchemaFreeParserCtxt(holder.parserCtxt);
        if (holder.doc)
            xmlFreeDoc(holder.doc);
    }
    m_schemas.clear();
}

#if LIBXML_VERSION >= 21200
void XmlGlobals::StructuredErrorHandler(void* ctx, const xmlError* error)
#else
void XmlGlobals::StructuredErrorHandler(void* ctx, xmlErrorPtr error)
#endif
{
    if (!error)
        return;
    ErrorRecord record = MakeRecord(error);
    if (ctx)
        *static_cast<ErrorRecord*>(ctx) = record;
    Instance().SetLastError(record);
}

void XmlGlobals::SetLastError(const ErrorRecord& error)
{
    std::lock_guard<std::mutex> lock(m_errorLock);
    m_lastError = error;
}

XmlGlobals::ErrorRecord XmlGlobals::GetLastError() const
{
    std::lock_guard<std::mutex> lock(m_errorLock);
    return m_lastError;
}

void XmlGlobals::GenericErrorHandler(void* /*ctx*/, const char* format, ...)
{
    // Some libxml2 code passes its own context to the generic handler instead of the one we
    // registered, so the routing in force is looked up per thread.
    XmlErrorRouting* routing = s_activeRouting;
    if (!routing || !format)
        return;
    char text[1024];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (written < 0)
        return;
    routing->AppendGeneric(text);
}

XmlErrorRouting::XmlErrorRouting(XmlGlobals::ErrorRecord* sink)
    : m_sink(sink), m_savedGeneric(xmlGenericError), m_savedGenericContext(xmlGenericErrorContext),
      m_savedStructured(xmlStructuredError), m_savedStructuredContext(xmlStructuredErrorContext),
      m_outer(s_activeRouting)
{
    s_activeRouting = this;
    xmlSetGenericErrorFunc(this, XmlGlobals::GenericErrorHandler);
    xmlSetStructuredErrorFunc(sink, XmlGlobals::StructuredErrorHandler);
}

XmlErrorRouting::~XmlErrorRouting()
{
    FlushGeneric();
    xmlSetStructuredErrorFunc(m_savedStructuredContext, m_savedStructured);
    xmlSetGenericErrorFunc(m_savedGenericContext, m_savedGeneric);
    s_activeRouting = m_outer;
}

void XmlErrorRouting::AppendGeneric(const char* text)
{
    m_generic += text;
    if (!m_generic.empty() && m_generic.back() == '\n')
        FlushGeneric();
}

void XmlErrorRouting::FlushGeneric()
{
    if (m_generic.empty())
        return;
    xmlError error;
    std::memset(&error, 0, sizeof error);
    error.message = &m_generic[0];
    error.level = XML_ERR_ERROR;
    XmlGlobals::StructuredErrorHandler(m_sink, &error);
    m_generic.clear();
}

XmlSafeParserDefaults::XmlSafeParserDefaults()
    : m_substituteEntities(xmlSubstituteEntitiesDefaultValue), m_loadExtDtd(xmlLoadExtDtdDefaultValue),
      m_validate(xmlDoValidityCheckingDefaultValue)
{
    xmlSubstituteEntitiesDefaultValue = 0;
    xmlLoadExtDtdDefaultValue = 0;
    xmlDoValidityCheckingDefaultValue = 0;
}

XmlSafeParserDefaults::~XmlSafeParserDefaults()
{
    xmlSubstituteEntitiesDefaultValue = m_substituteEntities;
    xmlLoadExtDtdDefaultValue = m_loadExtDtd;
    xmlDoValidityCheckingDefaultValue = m_validate;
}

std::FILE* XmlGlobals::OpenInput(const char* path)
{
    return path ? vo::FileOperation::OpenRegularFile(vo::Path::String(path)) : nullptr;
}

int XmlGlobals::ReadInput(void* file, char* buffer, int length)
{
    if (length <= 0)
        return 0;
    std::FILE* stream = static_cast<std::FILE*>(file);
    const size_t done = std::fread(buffer, 1, static_cast<size_t>(length), stream);
    if (done == 0 && std::ferror(stream))
        return -1;
    return static_cast<int>(done);
}

int XmlGlobals::CloseInput(void* file)
{
    return std::fclose(static_cast<std::FILE*>(file)) == 0 ? 0 : -1;
}

xmlDocPtr XmlGlobals::ReadFile(const char* path, ErrorRecord* sink)
{
    std::FILE* file = OpenInput(path);
    if (!file)
    {
        // The warning libxml2 gives for a file it cannot open.
        const std::string text = "failed to load external entity \"" + std::string(path ? path : "") + "\"\n";
        xmlError error;
        std::memset(&error, 0, sizeof error);
        error.domain = XML_FROM_IO;
        error.code = XML_IO_LOAD_ERROR;
        error.level = XML_ERR_WARNING;
        error.message = const_cast<char*>(text.c_str());
        StructuredErrorHandler(sink, &error);
        return nullptr;
    }
    xmlParserCtxtPtr ctxt = nullptr;
    {
        XmlSafeParserDefaults safeDefaults;
        ctxt = xmlNewParserCtxt();
    }
    if (!ctxt)
    {
        CloseInput(file);
        return nullptr;
    }
    ctxt->_private = sink;
    if (ctxt->sax)
        ctxt->sax->serror = ParserErrorHandler;
    XmlErrorRouting routing(sink);
    // The document's address is the one libxml2 gives a file it opens by name: schemas include
    // and import other files relative to it, and errors name it.
    xmlChar* url = xmlCanonicPath(reinterpret_cast<const xmlChar*>(path));
    // libxml2 closes the file, also when the read fails.
    xmlDocPtr doc = xmlCtxtReadIO(ctxt, ReadInput, CloseInput, file,
                                  url ? reinterpret_cast<const char*>(url) : path, nullptr, kXmlReadOptions);
    xmlFree(url);
    xmlFreeParserCtxt(ctxt);
    return doc;
}

xmlSchemaPtr XmlGlobals::GetSchema(const CString& schema, ValidationErrorInfo& info, ErrorRecord& lastError)
{
    std::lock_guard<std::mutex> lock(m_cacheLock);

    auto found = m_schemas.find(schema);
    if (found != m_schemas.end())
    {
        if (!found->second.schema)
        {
            info.code = 3;
            lastError = found->second.error;
        }
        return found->second.schema;
    }

    SchemaHolder& holder = m_schemas[schema];
    ErrorRecord error;
    // libxml2 takes file names as UTF-8 on every platform.
    holder.doc = ReadFile(StringHelp::ToUTF8(schema).c_str(), &error);
    if (holder.doc)
    {
        holder.parserCtxt = xmlSchemaNewDocParserCtxt(holder.doc);
        if (holder.parserCtxt)
        {
            xmlSchemaSetParserStructuredErrors(holder.parserCtxt, StructuredErrorHandler, &error);
            XmlErrorRouting routing(&error);
            holder.schema = xmlSchemaParse(holder.parserCtxt);
            // The context outlives this call in the cache; it must not point at our local record.
            xmlSchemaSetParserStructuredErrors(holder.parserCtxt, nullptr, nullptr);
        }
    }

    if (!holder.schema)
    {
        info.code = (!holder.doc || !holder.parserCtxt) ? 1 : 3;
        holder.error = error;
        lastError = error;
    }
    return holder.schema;
}
