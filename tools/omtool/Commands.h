#pragma once

// The omtool subcommands. Each returns an exit code or throws Failure.

#include <string>
#include <vector>

namespace omtool
{
int RunInfo(const std::vector<std::string>& files, bool json);

struct RewriteOptions
{
    std::string input;
    std::string output;
    bool rifx = false;
    bool riff = false;
    bool align = false;
};
int RunRewrite(const RewriteOptions& options);

int RunValidateXml(const std::string& file, const std::string& schema);
int RunWatch(const std::string& dir, bool recursive);
// Makes the demo files in dir (a new temporary folder when empty) and runs the other commands on them.
int RunDemo(std::string dir);
} // namespace omtool
