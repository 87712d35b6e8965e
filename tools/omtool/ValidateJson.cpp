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
    void operator()(OmError* e) const { delete e; }
};

std::string Narrow(const std::wstring& text)
{
    std::string out;
    JSONHelpers::ToUtf8(text.c_str(), text.size(), out);
    return out;
}

std::string Reason(OmError* error)
{
    std::string reason = Narrow(error->message);
    if (const OmJson::Map* details = error->details.GetMap())
        if (!details->empty())
            reason += " " + JSONHelpers::ToString(error->details);
    return SafeText(reason);
}

// This build's schema validator fails on an object schema that has both "patternProperties"
// and "additionalProperties": false when a member matches a pattern; such a schema is refused
// with a clear message instead.
bool HasPatternWithClosedObject(const rapidjson::Value& value)
{
    if (value.IsObject())
    {
        const auto patterns = value.FindMember("patternProperties");
        const auto additional = value.FindMember("additionalProperties");
        if (patterns != value.MemberEnd() && additional != value.MemberEnd() && additional->value.IsFalse())
            return true;
        for (const auto& member : value.GetObject())
            if (HasPatternWithClosedObject(member.value))
                return true;
    }
    else if (value.IsArray())
        for (const auto& item : value.GetArray())
            if (HasPatternWithClosedObject(item))
                return true;
    return false;
}
} // namespace

int RunValidateJson(const std::string& file, const std::string& schema)
{
    rapidjson::Document schemaJson;
    OmError* raw = nullptr;
    if (!JSONHelpers::ReadFile(schema.c_str(), schemaJson, raw))
    {
        std::unique_ptr<OmError, ErrorDeleter> error(raw);
        throw Failure(schema, "not a readable JSON schema: " + Reason(error.get()));
    }
    if (!schemaJson.IsObject())
        throw Failure(schema, "not a JSON schema (the document is not an object)");
    if (HasPatternWithClosedObject(schemaJson))
        throw Failure(schema,
                      "schemas that combine \"patternProperties\" with \"additionalProperties\": false "
                      "cannot be checked by this build's validator");
    rapidjson::SchemaDocument schemaDocument(schemaJson);
    rapidjson::SchemaValidator validator(schemaDocument);
    rapidjson::Document document;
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
        throw Failure(file, "not valid against " + schema + ": " + Reason(error.get()));
    }
    std::printf("%s: valid against %s\n", file.c_str(), schema.c_str());
    return kExitOk;
}
} // namespace omtool
