// Reads arbitrary bytes as a JSON file (with and without comments), converts what was read into
// a tree, prints it every way, hashes it, and checks that every printed form reads back as an
// equal tree.

#include "JSONHelpers.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

const std::string& ScratchPath(const char* suffix)
{
    static std::string paths[2];
    std::string& p = paths[suffix[0] == 'b' ? 1 : 0];
    if (p.empty())
    {
        const char* dir = std::getenv("TMPDIR");
        p = std::string(dir && *dir ? dir : "/tmp") + "/jsonhelpers-fuzz-" + std::to_string(getpid()) +
            suffix;
    }
    return p;
}

bool WriteFile(const std::string& path, const void* data, size_t size)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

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
    const std::string& path = ScratchPath("b.json");
    Check(WriteFile(path, text.data(), text.size()), "cannot write the printed text");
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
    const std::string& path = ScratchPath("a.json");
    if (!WriteFile(path, data, size))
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
