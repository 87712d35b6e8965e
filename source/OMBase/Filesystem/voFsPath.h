#pragma once

// The storage of a vo::Path: a Boost.Filesystem path in the platform's native character
// type (narrow UTF-8 on POSIX builds). It adds nothing to the Boost path.

#include <boost/filesystem/path.hpp>

namespace vo
{
class FsPath : public boost::filesystem::path
{
public:
    using boost::filesystem::path::path;
    FsPath() = default;
    FsPath(const boost::filesystem::path& p) : boost::filesystem::path(p) {}
    FsPath(boost::filesystem::path&& p) noexcept : boost::filesystem::path(std::move(p)) {}
};
} // namespace vo
