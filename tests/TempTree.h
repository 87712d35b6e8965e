#pragma once

// A temporary folder for a test, removed with everything in it when the object goes out of scope,
// so it is cleaned up even when an assertion ends the test early. Every test that needs files on
// disk makes them here rather than in a folder of its own.

#include "OmTestPrinters.h"

#if defined(_WIN32)
#include "StringHelp.h"
#endif

#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <string>

class TempTree
{
public:
    // Paths are UTF-8 text on every build; Boost takes them as UTF-16 on Windows, where its
    // narrow paths would be read in the system's 8-bit code page.
    static boost::filesystem::path FsPath(const std::string& utf8)
    {
#if defined(_WIN32)
        return boost::filesystem::path(StringHelp::UTF8ToWide(utf8.data(), utf8.size()));
#else
        return boost::filesystem::path(utf8);
#endif
    }

#if defined(_WIN32)
    TempTree() : TempTree(StringHelp::WideToUTF8(boost::filesystem::temp_directory_path().generic_wstring()))
    {
    }
#else
    TempTree() : TempTree("/tmp") {}
#endif
    // A temporary folder under another parent, such as a second filesystem for moves across
    // devices.
    explicit TempTree(const std::string& parent)
    {
        boost::system::error_code ec;
        for (int attempt = 0; attempt < 100 && m_root.empty(); ++attempt)
        {
            const boost::filesystem::path candidate =
                FsPath(parent) / boost::filesystem::unique_path("ombase-test.%%%%%%%%%%%%", ec);
            if (!ec && boost::filesystem::create_directory(candidate, ec) && !ec)
                m_root = parent + "/" + candidate.filename().string();
        }
        if (m_root.empty())
            ADD_FAILURE() << "cannot create a temporary folder in " << parent;
    }
    ~TempTree()
    {
        if (m_root.empty())
            return;
        boost::system::error_code ec;
        boost::filesystem::remove_all(FsPath(m_root), ec);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::string& Root() const
    {
        return m_root;
    }
    std::string operator()(const std::string& relative) const
    {
        return m_root + "/" + relative;
    }

    // Creates the file (and its missing folders) with the given content.
    std::string File(const std::string& relative, const std::string& content = "") const
    {
        std::string path = (*this)(relative);
        boost::system::error_code ec;
        boost::filesystem::create_directories(FsPath(path).parent_path(), ec);
        boost::filesystem::ofstream out(FsPath(path), std::ios::binary | std::ios::trunc);
        out << content;
        return path;
    }
    std::string Dir(const std::string& relative) const
    {
        std::string path = (*this)(relative);
        boost::system::error_code ec;
        boost::filesystem::create_directories(FsPath(path), ec);
        return path;
    }
    std::string Link(const std::string& relative, const std::string& target) const
    {
        std::string path = (*this)(relative);
        boost::system::error_code ec;
        boost::filesystem::create_symlink(FsPath(target), FsPath(path), ec);
        if (ec)
            ADD_FAILURE() << "symlink " << path << ": " << ec.message();
        return path;
    }
    static std::string Read(const std::string& path)
    {
        boost::filesystem::ifstream in(FsPath(path), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // True for anything at the path, a dangling link included.
    static bool Exists(const std::string& path)
    {
        boost::system::error_code ec;
        return boost::filesystem::symlink_status(FsPath(path), ec).type() !=
                   boost::filesystem::file_not_found &&
               !ec;
    }

private:
    std::string m_root;
};
