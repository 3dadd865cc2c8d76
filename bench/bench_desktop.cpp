// The URL-scheme registration that every start runs, once the handler is in place: with the
// system's entries read through their cache, and read one by one where there is none.
#include "desktop/UrlSchemeRegistration.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A home and a system folder holding `entries` desktop entries of other programs.
fs::path MakeTree(int entries, bool cache) {
    const fs::path root = fs::temp_directory_path() /
                          ("corvid-bench-desktop-" + std::to_string(::getpid()) + "-" +
                           std::to_string(entries) + (cache ? "-cache" : ""));
    fs::remove_all(root);
    const fs::path applications = root / "system" / "applications";
    fs::create_directories(applications);
    fs::create_directories(root / "home");
    std::ofstream list(applications / "mimeinfo.cache");
    list << "[MIME Cache]\n";
    for (int i = 0; i < entries; ++i) {
        const std::string name = "program" + std::to_string(i) + ".desktop";
        std::ofstream(applications / name)
            << "[Desktop Entry]\nType=Application\nName=Program\nExec=program %f\n"
               "MimeType=text/plain;image/png;\n";
        list << "text/plain=" << name << ";\n";
    }
    list.close();
    if (!cache)
        fs::remove(applications / "mimeinfo.cache");
    return root;
}

void BM_RegisterUrlSchemeAgain(benchmark::State& state) {
    const fs::path root = MakeTree(static_cast<int>(state.range(0)), state.range(1) != 0);
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("XDG_DATA_DIRS", (root / "system").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (root / "system").c_str(), 1);
    corvid::CShellLinkInfo link;
    link.targetPath = "/opt/corvid/corvid";
    link.name = "Instant Messenger";
    corvid::RegisterUrlScheme("corvid", link, corvid::XdgFolders::FromEnvironment());
    for (auto _ : state) {
        const auto result =
            corvid::RegisterUrlScheme("corvid", link, corvid::XdgFolders::FromEnvironment());
        benchmark::DoNotOptimize(result);
    }
    fs::remove_all(root);
}
BENCHMARK(BM_RegisterUrlSchemeAgain)
    ->ArgsProduct({{10, 300}, {0, 1}})
    ->ArgNames({"entries", "cache"})
    ->Unit(benchmark::kMicrosecond);

} // namespace
