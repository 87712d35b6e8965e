// The Windows side of the chunk copy: positioned writes always work, and there is no
// system call that copies between two file handles, so copies go through memory.

#include "OmFormatChunkBase.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace
{
// FILE_ACCESS_INFORMATION of NtQueryInformationFile: the access the handle was opened with.
struct AccessInformation
{
    ACCESS_MASK accessFlags;
};
struct IoStatusBlock
{
    union
    {
        LONG status;
        void* pointer;
    };
    ULONG_PTR information;
};
using NtQueryInformationFileFn = LONG(WINAPI*)(HANDLE, IoStatusBlock*, void*, ULONG, int);
const int kFileAccessInformation = 8;

NtQueryInformationFileFn QueryInformationFile()
{
    static const NtQueryInformationFileFn s_query = []() -> NtQueryInformationFileFn
    {
        HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
        if (ntdll == nullptr)
            return nullptr;
        return reinterpret_cast<NtQueryInformationFileFn>(
            reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtQueryInformationFile")));
    }();
    return s_query;
}
} // namespace

bool OmFormatChunkBase::IsAppendOnly(const vo::File& file)
{
    // vo::File never opens a file for appending only, but a handle borrowed from elsewhere may
    // have been: such a handle may append but not write at a position.
    if (!file.IsOpen())
        return false;
    NtQueryInformationFileFn query = QueryInformationFile();
    if (query == nullptr)
        return false;
    IoStatusBlock status = {};
    AccessInformation access = {};
    if (query(static_cast<HANDLE>(file.GetFileHandle()), &status, &access, sizeof(access),
              kFileAccessInformation) < 0)
        return false;
    return (access.accessFlags & FILE_APPEND_DATA) != 0 && (access.accessFlags & FILE_WRITE_DATA) == 0;
}

OmFormatChunkBase::ErrorCode OmFormatChunkBase::CopyRange(const vo::File& /*source*/, uint64_t /*from*/,
                                                          const vo::File& /*target*/, uint32_t /*bytes*/,
                                                          uint32_t& copied, bool& supported)
{
    // Nothing copied: the caller copies through its own buffer.
    copied = 0;
    supported = false;
    return Error;
}
