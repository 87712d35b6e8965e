// Loads arbitrary bytes as a JSON schema through ReadSchemaFile and, when it loads, validates a
// document against it. The input is the schema, a form feed (which no JSON text holds outside a
// string, and no string holds unescaped), then the document; without a form feed the schema is
// validated against itself.

#include "FuzzScratchFile.h"
#include "JSONHelpers.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace
{

void Check(bool condition, const char* what)
{
    if (!condition)
    {
        std::fprintf(stderr, "JSONSchemaFuzz: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fuzzscratch::ScratchFile s_schema("jsonschema-fuzz", "s.json");
    static const fuzzscratch::ScratchFile s_document("jsonschema-fuzz", "d.json");
    const char* text = reinterpret_cast<const char*>(data);
    const void* split = std::memchr(text, '\f', size);
    const size_t schemaSize = split ? size_t(static_cast<const char*>(split) - text) : size;
    const char* documentText = split ? text + schemaSize + 1 : text;
    const size_t documentSize = split ? size - schemaSize - 1 : size;
    if (!s_schema.Write(text, schemaSize) || !s_document.Write(documentText, documentSize))
        return 0;

    std::unique_ptr<rapidjson::SchemaDocument> schema;
    OmError* error = nullptr;
    const bool loaded = JSONHelpers::ReadSchemaFile(s_schema.Path().c_str(), schema, error);
    Check(loaded == (error == nullptr) && loaded == (schema != nullptr), "result, schema and error disagree");
    if (!loaded)
    {
        Check(error->uri == JSONHelpers::k_csFileErrorUri, "wrong error identifier");
        JSONHelpers::ToString(error);
        delete error;
        return 0;
    }

    rapidjson::SchemaValidator validator(*schema);
    bool verdicts[2];
    for (bool& verdict : verdicts)
    {
        rapidjson::Document document;
        error = nullptr;
        verdict = JSONHelpers::ReadAndValidateFile(s_document.Path().c_str(), validator, document, error);
        Check(verdict == (error == nullptr), "result and error record disagree");
        if (verdict)
        {
            OmJson tree;
            JSONHelpers::FromRapidJson(document, tree);
        }
        else
        {
            JSONHelpers::ToString(error);
            delete error;
        }
    }
    // The validator is reset for every document, so reusing it changes nothing.
    Check(verdicts[0] == verdicts[1], "a reused validator gives another verdict");
    return 0;
}
