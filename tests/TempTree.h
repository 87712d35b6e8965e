#pragma once

// A temporary folder for a test, removed with everything in it when the object goes out of scope,
// so it is cleaned up even when an assertion ends the test early. Every test that needs files on
// disk makes them here rather than in a folder of its own.

#include "OmTestPrinters.h"

#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

class TempTree
{
public:
    TempTree() : TempTree("/tmp") {}
    // A temporary folder under another parent, such as a second filesystem for moves across
    // devices.
    explicit TempTree(const std::string& parent)
    {
        std::string templ = parent + "/ombase-test.XXXXXX";
        if (::mkdtemp(&templ[0]))
            m_root = templ;
        else
            ADD_FAILURE() << "cannot create a temporary folder in " << parent;
    }
    ~TempTree()
    {
        if (m_root.empty())
            return;
        boost::system::error_code ec;
        boost::filesystem::remove_all(m_root, ec);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::string& Root() const { return m_root; }
    std::string operator()(const std::string& relative) const { return m_root + "/" + relative; }

    // Creates the file (and its missing folders) with the given content.
    std::string File(const std::string& relative, const std::string& content = "") const
    {
        std::string path = (*this)(relative);
        boost::system::error_code ec;
        boost::filesystem::create_directories(boost::filesystem::path(path).parent_path(), ec);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
        return path;
    }
    std::string Dir(const std::string& relative) const
    {
        std::string path = (*this)(relative);
        boost::system::error_code ec;
        boost::filesystem::create_directories(path, ec);
        return path;
    }
    std::string Link(const std::string& relative, const std::string& target) const
    {
        std::string path = (*this)(relative);
        if (::symlink(target.c_str(), path.c_str()) != 0)
            ADD_FAILURE() << "symlink " << path;
        return path;
    }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static bool Exists(const std::string& path)
    {
        struct stat st;
        return ::lstat(path.c_str(), &st) == 0;
    }

private:
    std::string m_root;
};
