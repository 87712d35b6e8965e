// Entry point of the setup tool: a windowless program whose exit code is the run result.
#include "OmVorleInstallCore.h"
#include "WindowsInstallSystem.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int)
{
    OmVorleInstall::WindowsInstallSystem system;
    OmVorleInstall::InstallRun run(system);
    return static_cast<int>(run.Run(commandLine ? commandLine : L""));
}
