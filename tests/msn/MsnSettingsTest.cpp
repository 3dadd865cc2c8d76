#include "msn/MsnSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace corvid {
namespace {

TEST(MsnSettingsTest, DefaultsAreTheServicesOwnValues) {
    const MsnSettings settings;
    EXPECT_EQ(settings.productId, "YMDT7766MGBNR@4Y");
    EXPECT_EQ(settings.productKey, "KZP4R@WHNQET@B7V");
    EXPECT_EQ(settings.nexusHost, "nexus.passport.com");
    EXPECT_FALSE(settings.extraCaFile.has_value());
    EXPECT_EQ(settings.maxPassportRedirects, 6);
}

TEST(MsnSettingsTest, SettingsReplaceDefaults) {
    struct Case {
        const char* name;
        const char* value;
        bool taken;
    };
    const Case cases[] = {
        {"msnqryid", "PROD@1", true},
        {"msnqrykey", " KEY@2 ", true},
        {"msnnexus", "127.0.0.1:4443", true},
        {"msncafile", "/tmp/my ca.pem", true}, // a path may hold blanks
        {"msnqryid", "two words", false},      // would add a field to "QRY"
        {"msnnexus", "", false},
        {"msnnexus", "host\r\nx", false},
        {"unknown", "x", false},
    };
    for (const Case& c : cases) {
        MsnSettings settings;
        EXPECT_EQ(ApplyMsnSetting(settings, c.name, c.value), c.taken) << c.name << c.value;
    }
    MsnSettings settings;
    ApplyMsnSetting(settings, "msnqrykey", " KEY@2 ");
    ApplyMsnSetting(settings, "msncafile", "/tmp/my ca.pem");
    EXPECT_EQ(settings.productKey, "KEY@2");
    EXPECT_EQ(settings.extraCaFile, "/tmp/my ca.pem");
}

TEST(MsnSettingsTest, NexusFromTheEnvironment) {
    MsnSettings settings;
    ::setenv(MsnSettings::kNexusVariable, "127.0.0.1:9443", 1);
    ApplyMsnEnvironment(settings);
    ::unsetenv(MsnSettings::kNexusVariable);
    EXPECT_EQ(settings.nexusHost, "127.0.0.1:9443");
    MsnSettings untouched;
    ApplyMsnEnvironment(untouched);
    EXPECT_EQ(untouched.nexusHost, "nexus.passport.com");
}

TEST(MsnSettingsTest, TheEnvironmentBeatsTheSavedCaFileForThisRun) {
    const char* outer = std::getenv(MsnSettings::kCaFileVariable);
    const std::optional<std::string> kept = outer ? std::optional<std::string>(outer) : std::nullopt;
    MsnSettings settings;
    ApplyMsnSetting(settings, "msncafile", "/saved/ca.pem");
    ::setenv(MsnSettings::kCaFileVariable, "/run/ca.pem", 1);
    ApplyMsnEnvironment(settings);
    ::unsetenv(MsnSettings::kCaFileVariable);
    EXPECT_EQ(settings.extraCaFile, "/run/ca.pem");
    MsnSettings saved;
    ApplyMsnSetting(saved, "msncafile", "/saved/ca.pem");
    ApplyMsnEnvironment(saved);
    EXPECT_EQ(saved.extraCaFile, "/saved/ca.pem") << "no variable: the saved file";
    if (kept)
        ::setenv(MsnSettings::kCaFileVariable, kept->c_str(), 1);
}

} // namespace
} // namespace corvid
