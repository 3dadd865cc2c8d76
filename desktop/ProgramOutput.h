// Runs a helper program (looked up in PATH, never through a shell) and takes what it prints.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace corvid {

// The standard output of a program that ends with status 0 within the limit; nullopt when it
// is not there, fails, or takes longer (it is then killed). At most 64 KiB are kept.
std::optional<std::string> ProgramOutput(const std::string& program,
                                         const std::vector<std::string>& arguments,
                                         std::chrono::milliseconds limit);

} // namespace corvid
