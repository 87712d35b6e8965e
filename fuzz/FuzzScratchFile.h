#pragma once

// Fuzz targets whose code under test reads files write each input to one scratch file per
// process: in the memory-backed /dev/shm when it can be written, else in /tmp. The file is
// removed when the object is destroyed, which for a function-local static is at exit.

#include <cstddef>
#include <cstdio>
#include <string>

#include <unistd.h>

namespace fuzzscratch
{
class ScratchFile
{
public:
    ScratchFile(const char* name, const char* suffix)
    {
        const char* dir = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        m_path = std::string(dir) + "/" + name + "-" + std::to_string(::getpid()) + suffix;
    }
    ~ScratchFile() { ::unlink(m_path.c_str()); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::string& Path() const { return m_path; }

    // Replaces the file's content; false when it cannot be written whole.
    bool Write(const void* data, size_t size) const
    {
        std::FILE* f = std::fopen(m_path.c_str(), "wb");
        if (!f)
            return false;
        const bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
        return std::fclose(f) == 0 && written;
    }

private:
    std::string m_path;
};
} // namespace fuzzscratch
