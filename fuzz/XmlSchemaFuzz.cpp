// Compiles arbitrary bytes as an XML schema and validates an arbitrary document against it, through
// the library's validation functions, with the schema's includes and imports read by the library's
// loader. The input is split at NUL bytes, which XML text cannot hold: the schema, then the
// document, then a second schema that the first may include or import as "part.xsd". An input
// without a NUL is a schema alone, checked against the document "<a/>"; a part missing from the
// input is missing from the disk as well.
//
// Every file lives in a scratch folder of this process. The schema is dropped from the library's
// cache after each input, so that every input is compiled afresh and the cache does not grow.

#include "FuzzQuietXml.h"
#include "XmlGlobals.h"
#include "XmlValidation.h"

#include <libxml/parser.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{

// The scratch folder, in the memory-backed /dev/shm when it can be written, else in /tmp.
class ScratchFolder
{
public:
    ScratchFolder()
    {
        std::string pattern =
            std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/XmlSchemaFuzz-XXXXXX";
        if (::mkdtemp(&pattern[0]))
            m_path = pattern;
    }
    ~ScratchFolder()
    {
        if (m_path.empty())
            return;
        for (const char* name : {kSchema, kDocument, kPart})
            std::remove(File(name).c_str());
        ::rmdir(m_path.c_str());
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool Ok() const { return !m_path.empty(); }
    std::string File(const char* name) const { return m_path + "/" + name; }

    // Replaces the file's content, or removes the file when there is none.
    bool Put(const char* name, const uint8_t* data, size_t size, bool present) const
    {
        const std::string path = File(name);
        if (!present)
            return std::remove(path.c_str()) == 0 || ::access(path.c_str(), F_OK) != 0;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f)
            return false;
        const bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
        return std::fclose(f) == 0 && written;
    }

    static constexpr const char* kSchema = "schema.xsd";
    static constexpr const char* kDocument = "document.xml";
    static constexpr const char* kPart = "part.xsd";

private:
    std::string m_path;
};

struct Section
{
    const uint8_t* data = nullptr;
    size_t size = 0;
    bool present = false;
};

// Takes the bytes up to the next NUL (or the end) and moves past the NUL.
Section Next(const uint8_t*& data, size_t& size, bool present)
{
    Section section;
    if (!present)
        return section;
    section.data = data;
    section.present = true;
    const void* nul = size ? std::memchr(data, 0, size) : nullptr;
    section.size = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - data) : size;
    const size_t used = nul ? section.size + 1 : size;
    data += used;
    size -= used;
    return section;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ScratchFolder s_folder;
    if (!s_folder.Ok() || size > (1u << 20))
        return 0;
    fuzzquiet::QuietXml();

    const bool hasDocument = std::memchr(data, 0, size) != nullptr;
    const Section schema = Next(data, size, true);
    Section document = Next(data, size, hasDocument);
    if (!hasDocument)
    {
        static const uint8_t kDefaultDocument[] = {'<', 'a', '/', '>'};
        document.data = kDefaultDocument;
        document.size = sizeof kDefaultDocument;
        document.present = true;
    }
    const Section part = Next(data, size, hasDocument && size > 0);
    const std::string schemaPath = s_folder.File(ScratchFolder::kSchema);
    const std::string documentPath = s_folder.File(ScratchFolder::kDocument);
    if (!s_folder.Put(ScratchFolder::kSchema, schema.data, schema.size, true) ||
        !s_folder.Put(ScratchFolder::kDocument, document.data, document.size, document.present) ||
        !s_folder.Put(ScratchFolder::kPart, part.data, part.size, part.present))
        return 0;

    // The document parsed here as a caller would. Validating it first compiles the schema even
    // when the document is not well-formed (null is reported as not conforming).
    xmlDocPtr doc =
        xmlReadMemory(reinterpret_cast<const char*>(document.data), static_cast<int>(document.size), "",
                      nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    ValidationErrorInfo fromDoc;
    const bool validDoc = ValidateXmlDoc(doc, schemaPath, fromDoc);
    ValidationErrorInfo fromFile;
    const bool validFile = ValidateXmlFile(documentPath, schemaPath, fromFile);
    // The same bytes get the same verdict from the file and from the caller's document.
    if (doc && fromFile.code != 5 && validFile != validDoc)
        __builtin_trap();
    xmlFreeDoc(doc);
    XmlGlobals::Instance().ForgetSchema(schemaPath);
    return 0;
}
