#pragma once

// The storage of a vo::Path: a Boost.Filesystem path in the platform's native character
// type (narrow UTF-8 on POSIX builds). It adds nothing to the Boost path.

#include <boost/filesystem/file_status.hpp>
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

class Path;

// A path text with an embedded NUL cannot be handed to the system: it would be cut at the NUL
// and name a different item. Such a path names nothing.
inline bool IsSystemPath(const FsPath::string_type& text)
{
    return text.find(FsPath::value_type()) == FsPath::string_type::npos;
}

// The status of the item a path names, following links; a path that is no system path gives
// status_error with invalid_argument.
boost::filesystem::file_status PathStatus(const Path& path, boost::system::error_code& ec);
} // namespace vo
