// Reads arbitrary bytes as a JSON file (with and without comments), converts what was read into
// a tree, prints it every way, hashes it, and checks that every printed form reads back as an
// equal tree.

#include "FuzzScratchFile.h"
#include "JSONHelpers.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

void Check(bool condition, const char* what)
{
    if (!condition)
    {
        std::fprintf(stderr, "JSONHelpersFuzz: %s\n", what);
        std::abort();
    }
}

void ReadBack(const std::string& text, const OmJson& tree)
{
    static const fuzzscratch::ScratchFile s_printed("jsonhelpers-fuzz", "b.json");
    const std::string& path = s_printed.Path();
    Check(s_printed.Write(text.data(), text.size()), "cannot write the printed text");
    rapidjson::Document doc;
    OmError* error = nullptr;
    const bool read = JSONHelpers::ReadFile(path.c_str(), doc, error);
    delete error;
    if (!read)
    {
        // Only a tree that is no value at all prints as the null that ReadFile refuses.
        Check(text == "null", "printed text does not read back");
        return;
    }
    OmJson again;
    Check(JSONHelpers::FromRapidJson(doc, again), "printed text does not convert back");
    Check(again == tree, "printed text reads back as another tree");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fuzzscratch::ScratchFile s_input("jsonhelpers-fuzz", "a.json");
    const std::string& path = s_input.Path();
    if (!s_input.Write(data, size))
        return 0;
    for (bool comments : {false, true})
    {
        rapidjson::Document doc;
        OmError* error = nullptr;
        const bool read = JSONHelpers::ReadFile(path.c_str(), doc, error, comments);
        Check(read == (error == nullptr), "result and error record disagree");
        if (!read)
        {
            Check(error->uri == JSONHelpers::k_csFileErrorUri, "wrong error identifier");
            JSONHelpers::ToString(error);
            delete error;
            continue;
        }
        JSONHelpers::ToString(doc);
        JSONHelpers::ToPrettyWString(doc);

        OmJson tree;
        JSONHelpers::FromRapidJson(doc, tree);
        OM::FNVHash<OM::Hash30> h30;
        OM::FNVHash<OM::Hash32> h32;
        OM::FNVHash<OM::Hash64> h64;
        JSONHelpers::GenerateHash(tree, h30);
        JSONHelpers::GenerateHash(tree, h32);
        JSONHelpers::GenerateHash(tree, h64);

        // A partly converted tree (stopped at a null) still prints and reads back whole.
        ReadBack(JSONHelpers::ToString(tree), tree);
        ReadBack(JSONHelpers::ToPrettyString(tree), tree);
        const std::wstring wide = JSONHelpers::ToPrettyWString(tree);
        std::string utf8;
        JSONHelpers::ToUtf8(wide.data(), wide.size(), utf8);
        ReadBack(wide.empty() ? std::string() : utf8, tree);
    }
    return 0;
}
