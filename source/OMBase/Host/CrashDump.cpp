#include "CrashDump.h"

#include "CrashDumpPlatform.h"
#include "StringHelp.h"
#include "voPath.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <random>
#include <type_traits>

namespace
{
const char k_csProductName[] = "Vorle";
const char k_csMakerFolder[] = "Halvenor";
// The build's version text: "v", the release year, the major and the minor number.
const char k_csVersionText[] = "v2026.0.1";
const char k_csReporterFolder[] = "Tools";
const char k_csReporterName[] = "Faultcourier";

// The random bytes of a session GUID. The system's random source is used when it can be
// opened; otherwise a generator seeded from the clock keeps sessions apart.
void RandomBytes(uint8_t (&bytes)[16])
{
    try
    {
        std::random_device device;
        for (size_t i = 0; i < sizeof(bytes); i += 4)
        {
            uint32_t value = device();
            for (size_t k = 0; k < 4; ++k)
                bytes[i + k] = uint8_t(value >> (8 * k));
        }
        return;
    }
    catch (const std::exception&)
    {
    }
    std::mt19937_64 generator(uint64_t(std::chrono::high_resolution_clock::now().time_since_epoch().count()) ^
                              uint64_t(reinterpret_cast<uintptr_t>(&bytes)));
    for (size_t i = 0; i < sizeof(bytes); ++i)
        bytes[i] = uint8_t(generator());
}

// A random (version 4) GUID.
OmGuid NewSessionGuid()
{
    uint8_t bytes[16];
    RandomBytes(bytes);
    OmGuid guid;
    guid.Data1 = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    guid.Data2 = uint16_t(bytes[4] << 8 | bytes[5]);
    guid.Data3 = uint16_t((bytes[6] & 0x0F) << 8 | bytes[7] | 0x4000);
    for (size_t k = 0; k < 8; ++k)
        guid.Data4[k] = bytes[8 + k];
    guid.Data4[0] = uint8_t((guid.Data4[0] & 0x3F) | 0x80);
    return guid;
}
} // namespace

OmGuid CrashDump::m_guidSession = OmGuidNull;

CrashDump::CrashDump(const wchar_t* appName)
{
    Install(StringHelp::StringFromBuffer(appName));
}

CrashDump::CrashDump(const CString& appName)
{
    Install(appName);
}

// Nothing is released: the handler works from its own copy of the settings.
CrashDump::~CrashDump() = default;

void CrashDump::SetIsCommandLine(bool isCommandLine)
{
    CrashDumpPlatform::SetIsCommandLine(isCommandLine);
}

static_assert(std::is_same<CrashDump::LogFunction, CrashDumpPlatform::LogFunction>::value,
              "the platform half takes the log function CrashDump is given");

void CrashDump::SetLogFunction(LogFunction logFunction)
{
    CrashDumpPlatform::SetLogFunction(logFunction);
}

void CrashDump::Install(const CString& appName)
{
    m_guidSession = NewSessionGuid();

    CrashDumpPlatform::Setup setup;
    // The platform side takes UTF-8 text.
    setup.appName = StringHelp::ToUTF8(appName);
    setup.versionText = k_csVersionText;
    setup.sessionText = StringHelp::ToUTF8(StringHelp::ConvertOmGuidToString(m_guidSession));

    CString dumpName, handlesName;
    dumpName.Fmt("%s-%s-%s.dmp", k_csProductName, k_csVersionText, setup.sessionText.c_str());
    handlesName.Fmt("%s-%s-%s.handles.txt", k_csProductName, k_csVersionText, setup.sessionText.c_str());
    const vo::Path::String appData = vo::GetAppDataDirectoryPath().GetFullPath();
    setup.dumpPath =
        StringHelp::ToUTF8(vo::Path::Join({appData, k_csMakerFolder, appName, dumpName}).GetFullPath());
    setup.handlesPath =
        StringHelp::ToUTF8(vo::Path::Join({appData, k_csMakerFolder, appName, handlesName}).GetFullPath());

    // The reporter sits in "Tools" beside the running executable.
    vo::Path executable = vo::GetExecutablePath();
    if (!executable.IsEmpty())
    {
        executable.Canonicalize();
        setup.executablePath = StringHelp::ToUTF8(executable.GetFullPath());
        setup.reporterPath = StringHelp::ToUTF8(
            vo::Path::Join({executable.GetParent(), k_csReporterFolder, k_csReporterName}).GetFullPath());
    }

    CrashDumpPlatform::Install(setup);
}
