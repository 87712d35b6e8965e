// Validates arbitrary bytes against a fixed schema, both as a file and as a document the caller
// parsed itself.

#include "FuzzQuietXml.h"
#include "XmlValidation.h"

#include <libxml/parser.h>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

// The schema requires a root project in namespace urn:p with a decimal version attribute. Its
// children are a name, then a positive integer rate, then any mix of track and note elements. Each
// track needs an int id, and ids must be unique among the tracks.
const char kSchema[] = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:p="urn:p" targetNamespace="urn:p"
           elementFormDefault="qualified">
  <xs:simpleType name="level">
    <xs:restriction base="xs:string">
      <xs:enumeration value="low"/>
      <xs:enumeration value="high"/>
    </xs:restriction>
  </xs:simpleType>
  <xs:element name="project">
    <xs:complexType>
      <xs:sequence>
        <xs:element name="name" type="xs:string"/>
        <xs:element name="rate" type="xs:positiveInteger"/>
        <xs:choice minOccurs="0" maxOccurs="unbounded">
          <xs:element name="track">
            <xs:complexType>
              <xs:simpleContent>
                <xs:extension base="xs:string">
                  <xs:attribute name="id" type="xs:int" use="required"/>
                  <xs:attribute name="gain" type="xs:double"/>
                  <xs:attribute name="level" type="p:level"/>
                </xs:extension>
              </xs:simpleContent>
            </xs:complexType>
          </xs:element>
          <xs:element name="note" type="xs:string"/>
        </xs:choice>
      </xs:sequence>
      <xs:attribute name="version" type="xs:decimal" use="required"/>
    </xs:complexType>
    <xs:unique name="trackId">
      <xs:selector xpath="p:track"/>
      <xs:field xpath="@id"/>
    </xs:unique>
  </xs:element>
</xs:schema>
)";

// Both paths are set once in LLVMFuzzerInitialize and shared by every run; a path is empty when
// its file could not be created.
std::string g_schemaPath;
std::string g_docPath;

// mkstemp replaces the six X's in place and opens the new file. An empty string is returned when
// the open fails or the write is short; the descriptor is closed either way.
std::string WriteTemp(const char* pattern, const void* data, size_t size)
{
    std::string path = std::string("/tmp/") + pattern + "XXXXXX";
    const int fd = mkstemp(&path[0]);
    if (fd < 0)
        return std::string();
    const bool ok = write(fd, data, size) == static_cast<ssize_t>(size);
    close(fd);
    return ok ? path : std::string();
}

void RemoveTemps()
{
    std::remove(g_schemaPath.c_str());
    std::remove(g_docPath.c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_schemaPath = WriteTemp("XmlValidateFuzzSchema", kSchema, sizeof(kSchema) - 1);
    // The document file starts empty and is overwritten with each input.
    g_docPath = WriteTemp("XmlValidateFuzzDoc", "", 0);
    std::atexit(RemoveTemps);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Inputs above 1 MiB are skipped, which also keeps the int cast of size below valid.
    if (size > (1u << 20))
        return 0;
    fuzzquiet::QuietXml();

    ValidationErrorInfo fromFile;
    // If the document file cannot be opened, file validation is skipped and fromFile keeps its
    // default.
    FILE* file = std::fopen(g_docPath.c_str(), "wb");
    if (file)
    {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
        ValidateXmlFile(g_docPath, g_schemaPath, fromFile);
    }

    // Parsing runs with network access disabled and with error and warning output suppressed.
    xmlDocPtr doc = xmlReadMemory(reinterpret_cast<const char*>(data), static_cast<int>(size), "", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (doc)
    {
        ValidationErrorInfo fromDoc;
        // The document is freed right after validation, whatever the result.
        const bool valid = ValidateXmlDoc(doc, g_schemaPath, fromDoc);
        xmlFreeDoc(doc);
        // The same bytes give the same verdict either way.
        if (file && valid != (fromFile.code == 0))
            __builtin_trap();
    }
    return 0;
}
