// A home folder of its own for a test: HOME, the XDG_* folders and PATH point into a temporary
// tree (system folders included), and come back as they were afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include <unistd.h>

namespace corvid::test {

class XdgSandbox {
  public:
    XdgSandbox()
        : root_(std::filesystem::temp_directory_path() /
                ("corvid-xdg-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        std::filesystem::remove_all(root_);
        for (const char* folder : {"home", "bin", "system-data", "system-config"})
            std::filesystem::create_directories(root_ / folder);
        Set("HOME", Home());
        Set("XDG_DATA_HOME", Home() / ".local" / "share");
        Set("XDG_CONFIG_HOME", Home() / ".config");
        Set("XDG_DATA_DIRS", SystemData());
        Set("XDG_CONFIG_DIRS", root_ / "system-config");
        // No xdg-user-dir unless the test puts one there.
        Set("PATH", root_ / "bin");
    }
    ~XdgSandbox() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    XdgSandbox(const XdgSandbox&) = delete;
    XdgSandbox& operator=(const XdgSandbox&) = delete;

    std::filesystem::path Root() const { return root_; }
    std::filesystem::path Home() const { return root_ / "home"; }
    std::filesystem::path DataHome() const { return Home() / ".local" / "share"; }
    std::filesystem::path ConfigHome() const { return Home() / ".config"; }
    std::filesystem::path SystemData() const { return root_ / "system-data"; }

    // A program of that name in PATH: a shell script with the given body.
    void AddProgram(const std::string& name, const std::string& body) {
        const std::filesystem::path file = root_ / "bin" / name;
        std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    }
    // Writes a file below the sandbox, making its folders.
    static void Write(const std::filesystem::path& file, const std::string& text) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }
    static std::string Read(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

  private:
    void Set(const std::string& name, const std::filesystem::path& value) {
        const char* old = std::getenv(name.c_str());
        saved_.emplace(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name.c_str(), value.c_str(), 1);
    }

    std::filesystem::path root_;
    std::map<std::string, std::optional<std::string>> saved_;
};

} // namespace corvid::test
