#include "JSONHelpersInternal.h"

#include "StringHelp.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

using namespace OM::VorleAuthoringAPI;

namespace JSONHelpers
{

using namespace Internal;

namespace
{

// ---------------------------------------------------------------------------------------------
// Schema shapes.

// Writes pointer as a URI fragment. RapidJSON's writer decodes each token as UTF-8 and reads
// past the end of a token that stops inside a sequence, so a token that is not well-formed UTF-8
// (a member name of a document read without checking its encoding) is written with U+FFFD in
// place of what cannot be decoded.
template <typename P>
void WriteUriFragment(const P& pointer, rapidjson::StringBuffer& out)
{
    bool wellFormed = true;
    for (size_t i = 0; i < pointer.GetTokenCount(); ++i)
        wellFormed =
            wellFormed && StringHelp::IsValidUTF8(pointer.GetTokens()[i].name, pointer.GetTokens()[i].length);
    if (wellFormed)
    {
        pointer.StringifyUriFragment(out);
        return;
    }
    P clean;
    for (size_t i = 0; i < pointer.GetTokenCount(); ++i)
    {
        const typename P::Token& token = pointer.GetTokens()[i];
        if (token.index != rapidjson::kPointerInvalidIndex)
            clean = clean.Append(token.index);
        else
        {
            const std::string name =
                StringHelp::IsValidUTF8(token.name, token.length)
                    ? std::string(token.name, token.length)
                    : StringHelp::WideToUTF8(StringHelp::UTF8ToWide(token.name, token.length));
            clean = clean.Append(name.c_str(), rapidjson::SizeType(name.size()));
        }
    }
    clean.StringifyUriFragment(out);
}

// RapidJSON 1.1.0 compiles every object of a schema document as a schema, and neither its
// compiler nor its validator survives every shape a file can hold. SchemaShapeCheck walks the
// document the way the compiler reads it and finds the shapes that would end in unbounded
// recursion or in a schema the validator uses without having made it:
//  - a chain of local "$ref"s that comes back to where it started ({"$ref": "#"}, two
//    definitions that refer to each other), which the compiler follows for ever, or one longer
//    than kMaxDepth, whose recursion could exhaust the stack;
//  - a "$ref" that leads to a value that is not an object (the compiler reads it as one);
//  - schemas that apply one another to the same value ("allOf", "anyOf", "oneOf", "not", schema
//    "dependencies", each through "$ref" or not) in a cycle, which the validator follows for
//    ever, or in a chain longer than kMaxDepth; recursion that steps into a member or an item
//    ("properties", "items", ...) is bounded by the document and stays allowed;
//  - a subschema of "allOf", "anyOf", "oneOf", "not", "dependencies", "patternProperties" or of
//    an "items" list that is not an object, or whose reference leads to no schema: the
//    validator would use a schema that was never made;
//  - "patternProperties" that is not an object, or an object schema that has
//    "patternProperties" and "additionalProperties": false (a member that matches a pattern then
//    has no schema for its value).
// Local references are resolved as the compiler resolves them; references to other documents
// are not followed (no provider is given), so the compiler ignores them and so does the check.
class SchemaShapeCheck
{
public:
    explicit SchemaShapeCheck(const rapidjson::Value& root) : m_root(root) {}

    // False when the document has a shape above; Where() and Reason() then say which.
    bool Run()
    {
        if (!m_root.IsObject())
            return Refuse(&m_root, StringHelp::ToWide(StringHelp::Localize("The schema is not an object.")));
        Collect(m_root);
        for (const rapidjson::Value* object : m_objects)
            if (!ResolveChain(object))
                return false;
        for (const rapidjson::Value* object : m_objects)
            if (!HasFollowableRef(*object) && !CheckSlots(*object))
                return false;
        return CheckSameValueCycles();
    }

    // The refused place as a URI fragment ("#/definitions/a").
    std::wstring Where() const
    {
        std::vector<std::pair<const rapidjson::Value*, rapidjson::SizeType>> path;
        rapidjson::Pointer pointer;
        if (FindPath(m_root, m_where, path))
            for (const auto& step : path)
                pointer = step.first ? pointer.Append(*step.first) : pointer.Append(step.second);
        rapidjson::StringBuffer text;
        WriteUriFragment(pointer, text);
        return StringHelp::UTF8ToWide(text.GetString(), text.GetSize());
    }
    const std::wstring& Reason() const { return m_reason; }

private:
    enum State : unsigned char
    {
        kUnvisited,
        kOnPath,
        kDone,
    };
    struct RefInfo
    {
        State state = kUnvisited;
        const rapidjson::Value* target = nullptr; // the schema the chain ends at, or null
        size_t length = 0;                        // references followed from here
    };
    struct SchemaInfo
    {
        State state = kUnvisited;
        size_t length = 0; // the longest chain of schemas applied to the same value from here
    };

    bool Refuse(const rapidjson::Value* where, std::wstring reason)
    {
        m_where = where;
        m_reason = std::move(reason);
        return false;
    }

    // Every object of the document, in document order. Nesting is bounded by ReadFile.
    void Collect(const rapidjson::Value& v)
    {
        if (v.IsObject())
        {
            m_objects.push_back(&v);
            for (const auto& member : v.GetObject())
                Collect(member.value);
        }
        else if (v.IsArray())
            for (const auto& element : v.GetArray())
                Collect(element);
    }

    static bool FindPath(const rapidjson::Value& v, const rapidjson::Value* target,
                         std::vector<std::pair<const rapidjson::Value*, rapidjson::SizeType>>& path)
    {
        if (&v == target)
            return true;
        if (v.IsObject())
            for (const auto& member : v.GetObject())
            {
                path.emplace_back(&member.name, 0);
                if (FindPath(member.value, target, path))
                    return true;
                path.pop_back();
            }
        else if (v.IsArray())
            for (rapidjson::SizeType i = 0; i < v.Size(); ++i)
            {
                path.emplace_back(nullptr, i);
                if (FindPath(v[i], target, path))
                    return true;
                path.pop_back();
            }
        return false;
    }

    // The first member of that name, as the compiler looks keywords up.
    static const rapidjson::Value* Member(const rapidjson::Value& object, const char* name)
    {
        const auto it = object.FindMember(name);
        return it == object.MemberEnd() ? nullptr : &it->value;
    }

    // The local reference the compiler follows: "$ref" holding a JSON pointer that starts with
    // "#". Other references (to other documents, or malformed) are ignored by the compiler.
    static bool LocalRef(const rapidjson::Value& object, rapidjson::Pointer& pointer)
    {
        const rapidjson::Value* ref = Member(object, "$ref");
        if (ref == nullptr || !ref->IsString() || ref->GetStringLength() == 0 || ref->GetString()[0] != '#')
            return false;
        pointer = rapidjson::Pointer(ref->GetString(), ref->GetStringLength());
        return pointer.IsValid();
    }
    static bool HasFollowableRef(const rapidjson::Value& object)
    {
        rapidjson::Pointer pointer;
        return LocalRef(object, pointer);
    }

    // The schema the compiler finds for pointer: its schemas are keyed by the names and indices
    // that lead to them, so a token that reads as an index does not name an object's member.
    const rapidjson::Value* SchemaAt(const rapidjson::Pointer& pointer) const
    {
        const rapidjson::Value* v = &m_root;
        for (size_t i = 0; i < pointer.GetTokenCount(); ++i)
        {
            const rapidjson::Pointer::Token& token = pointer.GetTokens()[i];
            if (v->IsObject())
            {
                if (token.index != rapidjson::kPointerInvalidIndex)
                    return nullptr;
                const auto it = v->FindMember(rapidjson::StringRef(token.name, token.length));
                if (it == v->MemberEnd())
                    return nullptr;
                v = &it->value;
            }
            else if (v->IsArray())
            {
                if (token.index == rapidjson::kPointerInvalidIndex || token.index >= v->Size())
                    return nullptr;
                v = &(*v)[token.index];
            }
            else
                return nullptr;
        }
        return v->IsObject() ? v : nullptr;
    }

    // Follows the references from object as the compiler does, remembering where each chain
    // ends so that every object is followed once.
    bool ResolveChain(const rapidjson::Value* object)
    {
        if (!HasFollowableRef(*object) || m_refs[object].state == kDone)
            return true;
        std::vector<const rapidjson::Value*> chain;
        const rapidjson::Value* current = object;
        const rapidjson::Value* target = nullptr;
        size_t tail = 0; // references followed after the chain joins one already resolved
        for (;;)
        {
            RefInfo& info = m_refs[current];
            if (info.state == kDone)
            {
                target = info.target;
                tail = info.length;
                break;
            }
            if (info.state == kOnPath)
                return Refuse(current, StringHelp::ToWide(StringHelp::Localize(
                                           "The reference here leads back to itself without stepping into a "
                                           "member or an item.")));
            info.state = kOnPath;
            chain.push_back(current);
            if (chain.size() > kMaxDepth)
                return Refuse(
                    object,
                    StringHelp::ToWide(StringHelp::LocalizeMsg(
                        "The references from here follow one another more than %1!u! times.", kMaxDepth)));
            rapidjson::Pointer pointer;
            LocalRef(*current, pointer);
            const rapidjson::Value* next = pointer.Get(m_root);
            if (next == nullptr)
                break; // leads nowhere: no schema
            if (!next->IsObject())
                return Refuse(current, StringHelp::ToWide(StringHelp::Localize(
                                           "The reference here leads to a value that is not a schema.")));
            if (!HasFollowableRef(*next))
            {
                target = SchemaAt(pointer);
                break;
            }
            current = next;
        }
        if (chain.size() + tail > kMaxDepth)
            return Refuse(object, StringHelp::ToWide(StringHelp::LocalizeMsg(
                                      "The references from here follow one another more than %1!u! times.",
                                      kMaxDepth)));
        for (size_t i = 0; i < chain.size(); ++i)
        {
            RefInfo& info = m_refs[chain[i]];
            info.state = kDone;
            info.target = target;
            info.length = chain.size() - i + tail;
        }
        return true;
    }

    // The schema the compiler puts in place of v: v itself, or where its references lead.
    const rapidjson::Value* SchemaOf(const rapidjson::Value& v)
    {
        if (!v.IsObject())
            return nullptr;
        if (!HasFollowableRef(v))
            return &v;
        return m_refs[&v].target;
    }

    // A place where the validator uses whatever schema the compiler put there.
    bool CheckSlot(const rapidjson::Value& v)
    {
        if (SchemaOf(v) != nullptr)
            return true;
        return Refuse(&v, StringHelp::ToWide(StringHelp::Localize(
                              "The subschema here is not an object, or its reference leads to no schema.")));
    }

    // False for a regular expression that RapidJSON's own regular-expression compiler cannot
    // take safely: a parenthesis left open (evaluated as an operator it does not know), a group
    // or a branch of a group with nothing in it (counted as an operand that is not there), a
    // repetition with nothing before it or right after another repetition ("a**"), an unbounded
    // repetition of something that can match nothing ("(a*)*": the matcher recurses without end
    // on both), or a counted repetition whose bound passes kMaxPatternRepeat (it copies the
    // operand that many times), or text that is not UTF-8. The compiler reads the text up to its
    // first NUL; patterns it refuses itself are harmless.
    static bool IsSafePattern(const char* text, size_t length)
    {
        constexpr unsigned long kMaxPatternRepeat = 1000;
        const size_t n = std::find(text, text + length, '\0') - text;
        // The compiler also stops at the first byte that does not decode as UTF-8, which can leave
        // a group open behind it; such text is refused whole.
        if (!StringHelp::IsValidUTF8(text, n))
            return false;
        // Per open group (the whole pattern first): whether the branch read so far can match
        // nothing, and whether an earlier branch of the group can.
        struct Level
        {
            bool branchEmpty = true;
            bool groupEmpty = false;
        };
        std::vector<Level> levels(1);
        bool operand = false;      // something stands before the current position that can repeat
        bool operandEmpty = false; // and it can match nothing
        bool repeated = false;     // and a repetition has already been applied to it
        const auto settle = [&]()
        {
            if (operand)
                levels.back().branchEmpty = levels.back().branchEmpty && operandEmpty;
            operand = false;
            repeated = false;
        };
        const auto atom = [&]()
        {
            settle();
            operand = true;
            operandEmpty = false;
        };
        for (size_t i = 0; i < n;)
        {
            const char c = text[i++];
            switch (c)
            {
            case '\\':
                if (i < n)
                    ++i;
                atom();
                break;
            case '[':
                while (i < n && text[i] != ']')
                    i += text[i] == '\\' && i + 1 < n ? 2 : 1;
                if (i < n)
                    ++i;
                atom();
                break;
            case '(':
                settle();
                levels.emplace_back();
                break;
            case ')':
            {
                if (levels.size() == 1)
                    return true; // the compiler stops here and refuses the pattern
                if (!operand)
                    return false;
                settle();
                const Level group = levels.back();
                levels.pop_back();
                operand = true;
                operandEmpty = group.groupEmpty || group.branchEmpty;
                break;
            }
            case '|':
                if (levels.size() > 1 && !operand)
                    return false;
                settle();
                levels.back().groupEmpty = levels.back().groupEmpty || levels.back().branchEmpty;
                levels.back().branchEmpty = true;
                break;
            case '^':
            case '$':
                break;
            case '?':
            case '*':
            case '+':
                if (!operand || repeated || (c != '?' && operandEmpty))
                    return false;
                repeated = true;
                operandEmpty = operandEmpty || c != '+';
                break;
            case '{':
            {
                unsigned long bound = 0, number = 0, first = 0;
                bool digits = false, comma = false, upper = false;
                for (; i < n && ((text[i] >= '0' && text[i] <= '9') || text[i] == ','); ++i)
                {
                    if (text[i] == ',')
                    {
                        comma = true;
                        number = 0;
                        continue;
                    }
                    digits = true;
                    number = std::min(number * 10 + unsigned(text[i] - '0'), kMaxPatternRepeat + 1);
                    bound = std::max(bound, number);
                    if (comma)
                        upper = true;
                    else
                        first = number;
                }
                if (!digits)
                    return true; // not a repetition the compiler reads: it refuses the pattern
                if (i < n && text[i] == '}')
                    ++i;
                if (!operand || repeated || bound > kMaxPatternRepeat || (comma && !upper && operandEmpty))
                    return false;
                repeated = true;
                operandEmpty = operandEmpty || first == 0;
                break;
            }
            default:
                atom();
                break;
            }
        }
        return levels.size() == 1;
    }

    bool CheckPattern(const rapidjson::Value& where, const rapidjson::Value& pattern)
    {
        if (!pattern.IsString() || IsSafePattern(pattern.GetString(), pattern.GetStringLength()))
            return true;
        return Refuse(&where,
                      StringHelp::ToWide(StringHelp::Localize(
                          "The regular expression here cannot be compiled safely by the validator.")));
    }

    bool CheckSlots(const rapidjson::Value& schema)
    {
        if (const rapidjson::Value* pattern = Member(schema, "pattern"))
            if (!CheckPattern(*pattern, *pattern))
                return false;
        for (const char* keyword : {"allOf", "anyOf", "oneOf"})
            if (const rapidjson::Value* list = Member(schema, keyword))
                if (list->IsArray())
                    for (const auto& element : list->GetArray())
                        if (!CheckSlot(element))
                            return false;
        if (const rapidjson::Value* no = Member(schema, "not"))
            if (!CheckSlot(*no))
                return false;
        if (const rapidjson::Value* items = Member(schema, "items"))
            if (items->IsArray())
                for (const auto& element : items->GetArray())
                    if (!CheckSlot(element))
                        return false;
        if (const rapidjson::Value* dependencies = Member(schema, "dependencies"))
            if (dependencies->IsObject())
                for (const auto& member : dependencies->GetObject())
                    if (member.value.IsObject() && !CheckSlot(member.value))
                        return false;
        if (const rapidjson::Value* patterns = Member(schema, "patternProperties"))
        {
            if (!patterns->IsObject())
                return Refuse(patterns, StringHelp::ToWide(
                                            StringHelp::Localize("\"patternProperties\" is not an object.")));
            const rapidjson::Value* additional = Member(schema, "additionalProperties");
            if (additional != nullptr && additional->IsFalse())
                return Refuse(&schema,
                              StringHelp::ToWide(StringHelp::Localize(
                                  "This schema combines \"patternProperties\" with \"additionalProperties\": "
                                  "false, which the validator cannot check.")));
            for (const auto& member : patterns->GetObject())
                if (!CheckPattern(member.value, member.name) || !CheckSlot(member.value))
                    return false;
        }
        return true;
    }

    // The schemas the validator applies to the same value as schema.
    void SameValueSchemas(const rapidjson::Value& schema, std::vector<const rapidjson::Value*>& out)
    {
        out.clear();
        auto add = [&](const rapidjson::Value& v)
        {
            if (const rapidjson::Value* s = SchemaOf(v))
                out.push_back(s);
        };
        for (const char* keyword : {"allOf", "anyOf", "oneOf"})
            if (const rapidjson::Value* list = Member(schema, keyword))
                if (list->IsArray())
                    for (const auto& element : list->GetArray())
                        add(element);
        if (const rapidjson::Value* no = Member(schema, "not"))
            add(*no);
        if (const rapidjson::Value* dependencies = Member(schema, "dependencies"))
            if (dependencies->IsObject())
                for (const auto& member : dependencies->GetObject())
                    add(member.value);
    }

    // A depth-first walk over the compiled schemas along the same-value edges, with an explicit
    // stack: a chain of definitions can be far longer than the document is deep.
    bool CheckSameValueCycles()
    {
        struct Frame
        {
            const rapidjson::Value* schema;
            std::vector<const rapidjson::Value*> next;
            size_t index;
        };
        std::vector<Frame> stack;
        for (const rapidjson::Value* start : m_objects)
        {
            if (HasFollowableRef(*start) || m_schemas[start].state != kUnvisited)
                continue;
            stack.push_back({start, {}, 0});
            m_schemas[start].state = kOnPath;
            SameValueSchemas(*start, stack.back().next);
            while (!stack.empty())
            {
                Frame& top = stack.back();
                if (top.index < top.next.size())
                {
                    const rapidjson::Value* next = top.next[top.index++];
                    SchemaInfo& info = m_schemas[next];
                    if (info.state == kOnPath)
                        return Refuse(next,
                                      StringHelp::ToWide(StringHelp::Localize(
                                          "The schema here applies itself to the same value again without "
                                          "stepping into a member or an item.")));
                    if (info.state == kUnvisited)
                    {
                        info.state = kOnPath;
                        stack.push_back({next, {}, 0});
                        SameValueSchemas(*next, stack.back().next);
                    }
                    continue;
                }
                size_t longest = 0;
                for (const rapidjson::Value* next : top.next)
                    longest = std::max(longest, m_schemas[next].length + 1);
                SchemaInfo& info = m_schemas[top.schema];
                info.state = kDone;
                info.length = longest;
                if (longest > kMaxDepth)
                    return Refuse(top.schema, StringHelp::ToWide(StringHelp::LocalizeMsg(
                                                  "The schemas from here apply one another to the "
                                                  "same value more than %1!u! times.",
                                                  kMaxDepth)));
                stack.pop_back();
            }
        }
        return true;
    }

    const rapidjson::Value& m_root;
    std::vector<const rapidjson::Value*> m_objects;
    std::unordered_map<const rapidjson::Value*, RefInfo> m_refs;
    std::unordered_map<const rapidjson::Value*, SchemaInfo> m_schemas;
    const rapidjson::Value* m_where = nullptr;
    std::wstring m_reason;
};

template <typename Ch>
bool ReadSchemaFileAt(const Ch* path, std::unique_ptr<rapidjson::SchemaDocument>& schema, OmError*& error,
                      bool allowComments)
{
    rapidjson::Document document;
    if (!ReadFile(path, document, error, allowComments))
        return false;
    SchemaShapeCheck check(document);
    if (!check.Run())
    {
        OmError* record =
            new OmError(k_csFileErrorUri,
                        StringHelp::ToWide(StringHelp::LocalizeMsg("Could not use json schema %1", path)));
        OmJson::Map& details = record->details.MakeMap();
        details[ROString("pointer")].MakeValue().SetWString(check.Where());
        details[ROString("reason")].MakeValue().SetWString(check.Reason());
        error = record;
        return false;
    }
    schema = std::make_unique<rapidjson::SchemaDocument>(document);
    return true;
}

} // namespace

bool ValidateFile(rapidjson::SchemaValidator& validator, rapidjson::Document& document, OmError*& error)
{
    // A validator keeps its verdict until it is reset; without this a validator reused after
    // one failure would refuse every later document.
    validator.Reset();
    document.Accept(validator);
    if (validator.IsValid())
        return true;
    rapidjson::StringBuffer documentPointer;
    rapidjson::StringBuffer schemaPointer;
    WriteUriFragment(validator.GetInvalidDocumentPointer(), documentPointer);
    WriteUriFragment(validator.GetInvalidSchemaPointer(), schemaPointer);
    const char* keyword = validator.GetInvalidSchemaKeyword();
    std::wstring message = L"Invalid JSON. Document:'";
    message += StringHelp::UTF8ToWide(documentPointer.GetString(), documentPointer.GetSize());
    message += L"'. Schema:'";
    message += StringHelp::UTF8ToWide(schemaPointer.GetString(), schemaPointer.GetSize());
    message += L"'. Keyword:'";
    message += keyword ? StringHelp::UTF8ToWide(keyword, std::strlen(keyword)) : std::wstring();
    message += L"'.";
    error = new OmError(k_csInvalidJsonUri, message);
    return false;
}

bool ReadAndValidateFile(const char* path, rapidjson::SchemaValidator& validator,
                         rapidjson::Document& document, OmError*& error, bool allowComments)
{
    return ReadFile(path, document, error, allowComments) && ValidateFile(validator, document, error);
}

bool ReadAndValidateFile(const wchar_t* path, rapidjson::SchemaValidator& validator,
                         rapidjson::Document& document, OmError*& error, bool allowComments)
{
    return ReadFile(path, document, error, allowComments) && ValidateFile(validator, document, error);
}

bool ReadSchemaFile(const char* path, std::unique_ptr<rapidjson::SchemaDocument>& schema, OmError*& error,
                    bool allowComments)
{
    return ReadSchemaFileAt(path, schema, error, allowComments);
}

bool ReadSchemaFile(const wchar_t* path, std::unique_ptr<rapidjson::SchemaDocument>& schema, OmError*& error,
                    bool allowComments)
{
    return ReadSchemaFileAt(path, schema, error, allowComments);
}

} // namespace JSONHelpers
