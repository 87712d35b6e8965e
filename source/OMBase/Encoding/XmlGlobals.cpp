#include "XmlGlobals.h"

#include "StringHelp.h"
#include "voFileOperation.h"

#include <libxml/uri.h>

#include <libxml/parserInternals.h>

#include <atomic>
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

// The innermost XmlLocalOnlyLoader alive on this thread.
thread_local XmlLocalOnlyLoader* s_activeLoader = nullptr;

// How many XmlLocalOnlyLoader guards are alive in the process, and the loader that was installed
// before the first of them. The loader stays readable without the lock: other threads call it
// whenever libxml2 loads something for them while our loader is installed.
std::mutex s_loaderLock;
int s_loaderUsers = 0;
std::atomic<xmlExternalEntityLoader> s_outsideLoader{nullptr};

bool IsAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// True when the text starts with a URL scheme other than file:. A single letter before the colon
// is a Windows drive, not a scheme.
bool HasForeignScheme(const char* url)
{
    if (!IsAsciiLetter(url[0]))
        return false;
    size_t length = 1;
    for (char c = url[length]; IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
         c = url[++length])
    {
    }
    if (url[length] != ':' || length == 1)
        return false;
    static const char kFile[] = "file";
    if (length != sizeof kFile - 1)
        return true;
    for (size_t i = 0; i < length; ++i)
    {
        if ((url[i] | 0x20) != kFile[i])
            return true;
    }
    return false;
}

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
        FreeSchema(entry.second);
    m_schemas.clear();
}

void XmlGlobals::FreeSchema(SchemaHolder& holder)
{
    if (holder.schema)
        xmlSchemaFree(holder.schema);
    if (holder.parserCtxt)
        xmlSchemaFreeParserCtxt(holder.parserCtxt);
    if (holder.doc)
        xmlFreeDoc(holder.doc);
    holder = SchemaHolder();
}

void XmlGlobals::ForgetSchema(const CString& schema)
{
    std::lock_guard<std::mutex> lock(m_cacheLock);
    auto found = m_schemas.find(schema);
    if (found == m_schemas.end())
        return;
    FreeSchema(found->second);
    m_schemas.erase(found);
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
    XmlLocalOnlyLoader localOnly(sink);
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

xmlSchemaPtr XmlGlobals::GetSchema(const CString& schema, std::int32_t& code, ErrorRecord& lastError)
{
    std::lock_guard<std::mutex> lock(m_cacheLock);

    auto found = m_schemas.find(schema);
    if (found != m_schemas.end())
    {
        if (!found->second.schema)
        {
            code = 3;
            lastError = found->second.error;
        }
        return found->second.schema;
    }

    SchemaHolder& holder = m_schemas[schema];
    ErrorRecord error;
    // The schema and whatever it includes or imports are read as local files only.
    XmlLocalOnlyLoader localOnly(&error);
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
        code = (!holder.doc || !holder.parserCtxt) ? 1 : 3;
        // A refused include is what the schema's author needs to hear of, rather than the errors
        // that follow from the missing definitions.
        if (localOnly.FirstRefusal().set)
            error = localOnly.FirstRefusal();
        holder.error = error;
        lastError = error;
    }
    return holder.schema;
}

XmlLocalOnlyLoader::XmlLocalOnlyLoader(XmlGlobals::ErrorRecord* sink) : m_sink(sink), m_outer(s_activeLoader)
{
    {
        std::lock_guard<std::mutex> lock(s_loaderLock);
        if (s_loaderUsers++ == 0)
        {
            const xmlExternalEntityLoader current = xmlGetExternalEntityLoader();
            // A loader left installed by an earlier guard (another library took over in between
            // and gave it back) must not become its own fallback.
            if (current != &XmlLocalOnlyLoader::Load)
                s_outsideLoader.store(current);
            xmlSetExternalEntityLoader(&XmlLocalOnlyLoader::Load);
        }
    }
    s_activeLoader = this;
}

XmlLocalOnlyLoader::~XmlLocalOnlyLoader()
{
    s_activeLoader = m_outer;
    std::lock_guard<std::mutex> lock(s_loaderLock);
    // Another library that installed its own loader meanwhile keeps it.
    if (--s_loaderUsers == 0 && xmlGetExternalEntityLoader() == &XmlLocalOnlyLoader::Load)
        xmlSetExternalEntityLoader(s_outsideLoader.load());
}

xmlParserInputPtr XmlLocalOnlyLoader::Load(const char* url, const char* id, xmlParserCtxtPtr ctxt)
{
    XmlLocalOnlyLoader* active = s_activeLoader;
    if (active)
        return active->LoadLocal(url, ctxt);
    // Not one of our calls: whoever asks is served as before our loader was installed.
    const xmlExternalEntityLoader outside = s_outsideLoader.load();
    return outside ? outside(url, id, ctxt) : nullptr;
}

xmlParserInputPtr XmlLocalOnlyLoader::LoadLocal(const char* url, xmlParserCtxtPtr ctxt)
{
    if (!url || !ctxt)
    {
        Refuse(url, "nothing is loaded outside a parser", ctxt);
        return nullptr;
    }
    // A whole document is asked for on a fresh parser context, before it has made any input
    // (libxml2 numbers a context's inputs from 1). A DTD or a parameter entity is asked for while
    // a document is being read, so with inputs open; an external general entity is read by a
    // context of its own, whose input numbers continue those of the document that refers to it.
    if (ctxt->inputNr > 0 || ctxt->input_id > 1)
    {
        Refuse(url, "DTDs and external entities are not loaded", ctxt);
        return nullptr;
    }
    if (HasForeignScheme(url))
    {
        Refuse(url, "only local files are read", ctxt);
        return nullptr;
    }
    return xmlNewInputFromFile(ctxt, url);
}

void XmlLocalOnlyLoader::Refuse(const char* url, const char* reason, xmlParserCtxtPtr ctxt)
{
    std::string text = "refused to load \"";
    text += url ? url : "";
    text += "\": ";
    text += reason;
    xmlError error;
    std::memset(&error, 0, sizeof error);
    error.message = &text[0];
    error.level = XML_ERR_ERROR;
    if (ctxt && ctxt->input)
    {
        error.line = ctxt->input->line;
        error.int2 = ctxt->input->col;
    }
    XmlGlobals::StructuredErrorHandler(m_sink, &error);
    if (!m_firstRefusal.set)
        m_firstRefusal = MakeRecord(&error);
}
