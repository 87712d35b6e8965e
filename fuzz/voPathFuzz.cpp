// Feeds arbitrary text to the path value's text operations and checks the properties they
// promise. The input is split at the first line feed into two texts for the operations
// that take two. Nothing here touches the filesystem beyond reading the status of a path.

#include "voPath.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{
using S = vo::Path::String;

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t cut = input.find('\n');
    S first(input.substr(0, cut));
    S second(cut == std::string::npos ? std::string() : input.substr(cut + 1));

    vo::Path p(first);
    Check(p.GetFullPath() == first);

    // The file name is the end of the text, or "." for a text ending with a separator.
    S name = p.GetFileName();
    Check(EndsWith(first, name) || name == ".");
    // The parent is the start of the text.
    Check(StartsWith(first, p.GetParent()));
    S stem = p.GetStem(), ext = p.GetFileExtension();
    Check(stem + ext == name);

    // Normalising twice changes nothing more, and leaves no run of separators after the
    // opening two of a root name.
    vo::Path normal(p);
    normal.NormalizeFilePath();
    vo::Path again(normal);
    again.NormalizeFilePath();
    Check(again == normal);
    const std::string& n = normal.GetFullPath();
    if (n.find_first_not_of('/') != std::string::npos)
        Check(n.find("//", 1) == std::string::npos);

    vo::Path canonical(p);
    canonical.Canonicalize();
    vo::Path legal(p);
    legal.MakeLegal();
    // The last element becomes a legal name, unless it is "." or ".." (which stand for a
    // folder named elsewhere in the text).
    vo::Path bare(p);
    while (!bare.IsRoot() && !bare.IsEmpty() && bare.GetFullPath().back() == '/')
        bare.RemoveTrailingSeparator();
    if (!bare.IsRoot() && bare.GetFileName() != "." && bare.GetFileName() != "..")
        Check(!vo::FileNameHasInvalidCharacters(legal.GetFileName()));

    vo::Path joined = vo::Path::Join({first, second});
    Check(!joined.IsEmpty());
    vo::Path combined = vo::Path::Combine({first, second});
    vo::Path appended(p);
    appended.Append(second);
    Check(appended == joined);
    vo::Path prepended{second};
    prepended.Prepend(first);
    Check(prepended == joined);

    vo::Path trailing(p);
    trailing.AddTrailingSeparator();
    Check(EndsWith(trailing.GetFullPath(), "/"));
    trailing.RemoveTrailingSeparator();
    vo::Path ext2(p);
    ext2.ReplaceExtension(second);

    (void)p.GetTopFolderPath();
    (void)p.IsRoot();
    (void)p.IsRelative();
    (void)p.IsLegal();
    (void)p.IsLegalDirectoryName();
    (void)p.ContainsReservedName();
    (void)p.GetFileDirectory(true);
    (void)(p < joined);

    vo::Path moved(std::move(p));
    Check(p.IsEmpty());
    Check(moved.GetFullPath() == first);
    return 0;
}
