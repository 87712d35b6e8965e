/*
 * Checks a JSON file against a JSON Schema in three steps: load the schema, read the document,
 * then validate it. Each step that fails hands back an OmError, which becomes a one-line Failure
 * naming whichever file was at fault. Success prints one line to standard output and returns
 * kExitOk.
 */
#include "Commands.h"
#include "Report.h"
#include "ToolSupport.h"

#include "JSONHelpers.h"
#include "OmError.h"

#include <rapidjson/schema.h>

#include <cstdio>
#include <memory>

namespace omtool
{
namespace
{
struct ErrorDeleter
{
    // The library hands back a heap OmError; wrapping it in a unique_ptr with this deleter frees
    // it even when building the reason text throws.
    void operator()(OmError* e) const { delete e; }
};

std::string Narrow(const std::wstring& text)
{
    std::string out;
    JSONHelpers::ToUtf8(text.c_str(), text.size(), out);
    return out;
}

// The message comes first, then the details as JSON text, but only when the details are a
// non-empty map; the whole line then goes through SafeText.
std::string Reason(OmError* error)
{
    std::string reason = Narrow(error->message);
    if (const OmJson::Map* details = error->details.GetMap())
        if (!details->empty())
            reason += " " + JSONHelpers::ToString(error->details);
    return SafeText(reason);
}
} // namespace

int RunValidateJson(const std::string& file, const std::string& schema)
{
    // The library's loader refuses the schemas that the validator cannot check safely.
    std::unique_ptr<rapidjson::SchemaDocument> schemaDocument;
    OmError* raw = nullptr;
    if (!JSONHelpers::ReadSchemaFile(schema.c_str(), schemaDocument, raw))
    {
        std::unique_ptr<OmError, ErrorDeleter> error(raw);
        throw Failure(schema, "not a usable JSON schema: " + Reason(error.get()));
    }
    // The validator reads schemaDocument, which stays alive until this function returns.
    rapidjson::SchemaValidator validator(*schemaDocument);
    rapidjson::Document document;
    // Reset before each call so that any OmError taken afterwards comes from that call alone.
    raw = nullptr;
    if (!JSONHelpers::ReadFile(file.c_str(), document, raw))
    {
        std::unique_ptr<OmError, ErrorDeleter> error(raw);
        throw Failure(file, "not readable JSON: " + Reason(error.get()));
    }
    raw = nullptr;
    if (!JSONHelpers::ValidateFile(validator, document, raw))
    {
        std::unique_ptr<OmError, ErrorDeleter> error(raw);
        // The failure names the document, not the schema, since the document is the input at
        // fault.
        throw Failure(file, "not valid against " + schema + ": " + Reason(error.get()));
    }
    std::printf("%s: valid against %s\n", file.c_str(), schema.c_str());
    return kExitOk;
}
} // namespace omtool
