/*
 * Tests command-line and server-address handling: ParseServerAddress and FormatServerAddress
 * convert between host:port text and ServerAddress, ParseCommandLine reads options and the first
 * plain argument, ApplyEnvironment fills servers left unset, and ApplyServerOverrides copies
 * chosen servers into a CTextTable. The rest cover the host check, the order in which a server is
 * chosen, the conversation name taken from a scheme argument, and the usage text.
 */
#include "core/CommandLine.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace corvid {
namespace {

struct AddressCase {
    std::string text;
    bool valid;
    std::string host;
    std::string port;
};

TEST(CommandLineTest, ServerAddresses) {
    // Ports must be plain digits from 1 to 65535, with leading zeros dropped, so 02002 reads as
    // 2002; IPv6 hosts need brackets, and spaces or ';' in the host are refused.
    const std::vector<AddressCase> cases = {
        {"127.0.0.1:2002", true, "127.0.0.1", "2002"},
        {"im.example.org:5190", true, "im.example.org", "5190"},
        {"[::1]:9898", true, "::1", "9898"},
        {"localhost:02002", true, "localhost", "2002"},
        {"host:65535", true, "host", "65535"},
        {"host:1", true, "host", "1"},
        {"host:0", false, "", ""},
        {"host:65536", false, "", ""},
        {"host:", false, "", ""},
        {":2002", false, "", ""},
        {"host", false, "", ""},
        {"host:20x2", false, "", ""},
        {"host:-1", false, "", ""},
        {"host:+80", false, "", ""},
        {"::1:2002", false, "", ""}, // IPv6 needs brackets
        {"[::1]2002", false, "", ""},
        {"[::1]:", false, "", ""},
        {"[]:2002", false, "", ""},
        {"ho st:2002", false, "", ""},
        {"host;rm:2002", false, "", ""},
        {"", false, "", ""},
    };
    for (const AddressCase& c : cases) {
        // Prefilled so a failed parse can be shown to leave the address exactly as it was.
        ServerAddress address{"before", "1"};
        EXPECT_EQ(ParseServerAddress(c.text, address), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(address.host, c.host) << c.text;
            EXPECT_EQ(address.port, c.port) << c.text;
        } else {
            EXPECT_EQ(address, (ServerAddress{"before", "1"}))
                << "untouched on failure: " << c.text;
        }
    }
}

TEST(CommandLineTest, OptionsInBothFormsAndTheFirstPlainArgument) {
    const CommandLine line =
        ParseCommandLine({"--home", "10.1.2.3:2002", "corvid:alice", "--aim=[::1]:9898",
                          "corvid:bob", "--msn", "msn.test:1863"});
    // Both --opt value and --opt=value work; only the first plain argument is kept, so corvid:bob
    // is dropped.
    EXPECT_TRUE(line.error.empty()) << line.error;
    EXPECT_FALSE(line.help);
    EXPECT_EQ(line.home, (ServerAddress{"10.1.2.3", "2002"}));
    EXPECT_EQ(line.aim, (ServerAddress{"::1", "9898"}));
    EXPECT_EQ(line.msn, (ServerAddress{"msn.test", "1863"}));
    EXPECT_EQ(line.argument, "corvid:alice");
}

TEST(CommandLineTest, NothingGivenLeavesEverythingOpen) {
    const CommandLine line = ParseCommandLine({});
    EXPECT_TRUE(line.error.empty());
    // An unset server is an empty optional, which tests as false.
    EXPECT_FALSE(line.home || line.aim || line.msn);
    EXPECT_TRUE(line.argument.empty());
}

TEST(CommandLineTest, MistakesAreReported) {
    // A missing or portless value, a port over 65535, an unknown long or short option and an empty
    // value after = each set error and leave home and aim unset.
    const std::vector<std::vector<std::string>> mistakes = {
        {"--home"}, {"--home", "nowhere"}, {"--home=host:99999"}, {"--frobnicate"}, {"-x"},
        {"--aim="},
    };
    for (const auto& arguments : mistakes) {
        const CommandLine line = ParseCommandLine(arguments);
        EXPECT_FALSE(line.error.empty()) << arguments.front();
        EXPECT_FALSE(line.home || line.aim) << arguments.front();
    }
}

TEST(CommandLineTest, HelpAndTheEndOfOptions) {
    EXPECT_TRUE(ParseCommandLine({"--help"}).help);
    EXPECT_TRUE(ParseCommandLine({"-h"}).help);
    // -- ends option parsing, so a following --home is taken as the plain argument.
    const CommandLine line = ParseCommandLine({"--", "--home"});
    EXPECT_TRUE(line.error.empty());
    EXPECT_FALSE(line.home);
    EXPECT_EQ(line.argument, "--home");
}

TEST(CommandLineTest, EnvironmentFillsOnlyWhatTheOptionsLeftOpen) {
    const std::map<std::string, std::string> environment = {
        {"CORVID_HOME_SERVER", "env.home:1111"},
        {"CORVID_AIM_SERVER", "env.aim:2222"},
        {"CORVID_MSN_SERVER", ""},
    };
    // Answers from the map, with null for a name it lacks.
    const auto lookup = [&](const char* name) -> const char* {
        const auto found = environment.find(name);
        return found == environment.end() ? nullptr : found->second.c_str();
    };
    CommandLine line = ParseCommandLine({"--home", "cli.home:3333"});
    // The command-line home wins over the environment, AIM comes from the environment, and the
    // empty MSN value leaves MSN unset with no error.
    ApplyEnvironment(line, lookup);
    EXPECT_TRUE(line.error.empty());
    EXPECT_EQ(line.home, (ServerAddress{"cli.home", "3333"}));
    EXPECT_EQ(line.aim, (ServerAddress{"env.aim", "2222"}));
    EXPECT_FALSE(line.msn);

    CommandLine bad;
    // An unparsable environment value sets error rather than a server.
    ApplyEnvironment(bad, [](const char* name) -> const char* {
        return std::string(name) == "CORVID_MSN_SERVER" ? "no port here" : nullptr;
    });
    EXPECT_FALSE(bad.error.empty());
    EXPECT_FALSE(bad.msn);
}

TEST(CommandLineTest, OverridesReplaceOnlyTheGivenServers) {
    CTextTable texts;
    const CTextTable defaults;
    CommandLine line;
    line.home = ServerAddress{"192.0.2.7", "4000"};
    line.msn = ServerAddress{"::1", "1864"};
    // Only home and MSN were given, so only their host and port slots change.
    ApplyServerOverrides(line, texts);
    EXPECT_EQ(texts.HomeHost(), "192.0.2.7");
    EXPECT_EQ(texts.HomePort(), "4000");
    EXPECT_EQ(texts.AimHost(), defaults.AimHost());
    EXPECT_EQ(texts.AimPort(), defaults.AimPort());
    EXPECT_EQ(texts.MsnHost(), "::1");
    EXPECT_EQ(texts.MsnPort(), "1864");
    EXPECT_EQ(texts.Text(7), defaults.Text(7)) << "neighbouring slots stay";
}

TEST(CommandLineTest, FormattedAddressesReadBack) {
    for (const ServerAddress& address :
         {ServerAddress{"127.0.0.1", "2002"}, ServerAddress{"im.example.org", "5190"},
          ServerAddress{"::1", "9898"}, ServerAddress{"fe80::2", "1"},
          ServerAddress{"im.example.org", "2003", true}, ServerAddress{"::1", "2003", true}}) {
        const std::string text = FormatServerAddress(address);
        ServerAddress back;
        ASSERT_TRUE(ParseServerAddress(text, back)) << text;
        EXPECT_EQ(back, address) << text;
    }
    EXPECT_EQ(FormatServerAddress({"::1", "9898"}), "[::1]:9898");
    EXPECT_EQ(FormatServerAddress({"host", "5190"}), "host:5190");
    EXPECT_EQ(FormatServerAddress({"::1", "2003", true}), "tls://[::1]:2003");
}

TEST(CommandLineTest, TlsIsChosenForTheHomeServerOnly) {
    const CommandLine line = ParseCommandLine({"--home", "tls://im.example.org:2003"});
    ASSERT_TRUE(line.error.empty()) << line.error;
    EXPECT_EQ(line.home, (ServerAddress{"im.example.org", "2003", true}));
    for (const char* option : {"--aim", "--msn"}) {
        EXPECT_FALSE(ParseCommandLine({option, "tls://host:1"}).error.empty()) << option;
    }
    // The prefix must be lowercase with both slashes, and a port is still required.
    for (const char* text : {"tls://", "tls:/host:1", "TLS://host:1", "tls://host"}) {
        ServerAddress address;
        EXPECT_FALSE(ParseServerAddress(text, address)) << text;
    }
}

TEST(CommandLineTest, HostWithOptionalPort) {
    const std::pair<const char*, bool> cases[] = {
        {"nexus.passport.com", true}, {"127.0.0.1:1864", true}, {"[::1]", true},
        {"[::1]:443", true},          {"host:0", false},        {"host:", false},
        {"::1", false},               {"", false},              {"a b", false},
        {"host:443:1", false},        {"[::1", false},          {"host/path", false},
    };
    // Unlike ParseServerAddress the port may be left out, but a bare IPv6 host, a second colon, a
    // path or an unclosed bracket fails.
    for (const auto& [text, valid] : cases)
        EXPECT_EQ(IsHostWithOptionalPort(text), valid) << text;
}

TEST(CommandLineTest, RunServerBeatsSavedBeatsBuiltIn) {
    const ServerAddress builtIn{"im.example.org", "2002"};
    const ServerAddress run{"127.0.0.9", "4000"};
    // A run-time address is used as given; otherwise the saved text is parsed, and the built-in
    // address covers an empty or unparsable saved value.
    EXPECT_EQ(ChooseServer(run, "10.0.0.1:3000", builtIn), run);
    EXPECT_EQ(ChooseServer(std::nullopt, "10.0.0.1:3000", builtIn),
              (ServerAddress{"10.0.0.1", "3000"}));
    EXPECT_EQ(ChooseServer(std::nullopt, "[::1]:3000", builtIn), (ServerAddress{"::1", "3000"}));
    EXPECT_EQ(ChooseServer(std::nullopt, "", builtIn), builtIn);
    EXPECT_EQ(ChooseServer(std::nullopt, "no port here", builtIn), builtIn)
        << "a saved value edited by hand into nonsense is not used";
}

TEST(CommandLineTest, PendingConversationNameFollowsTheSchemePrefix) {
    EXPECT_EQ(PendingConversationName("corvid:alice", "corvid"), "alice");
    EXPECT_EQ(PendingConversationName("raven:bob", "raven"), "bob");
    EXPECT_EQ(PendingConversationName("raven:bob", "corvid"), "");
    EXPECT_EQ(PendingConversationName("corvid", "corvid"), "");
    EXPECT_EQ(PendingConversationName("corvid:", "corvid"), "");
    // The scheme must match the whole prefix, so xcorvid doesn't count, though its case doesn't
    // matter.
    EXPECT_EQ(PendingConversationName("xcorvid:alice", "corvid"), "");
    EXPECT_EQ(PendingConversationName("/tmp/file.txt", "corvid"), "");
    EXPECT_EQ(PendingConversationName("CORVID://alice/", "corvid"), "alice");
    // Escapes are decoded, and the name is capped at 255 bytes.
    EXPECT_EQ(PendingConversationName("corvid:al%69ce", "corvid"), "alice");
    const std::string longName(300, 'n');
    EXPECT_EQ(PendingConversationName("corvid:" + longName, "corvid"), std::string(255, 'n'));
    // Cut on a character boundary: 254 letters and a two-byte letter are 256 bytes.
    const std::string accented = std::string(254, 'a') + "\xC3\xA9";
    EXPECT_EQ(PendingConversationName("corvid:" + accented, "corvid"), std::string(254, 'a'));
}

TEST(CommandLineTest, UsageNamesEveryOptionAndTheScheme) {
    // The scheme in the usage text comes from the second argument, raven.
    const std::string usage = UsageText("corvid", "raven");
    for (const char* word : {"--home", "--aim", "--msn", "raven:NAME", "CORVID_HOME",
                             "CORVID_DEBUG", "CORVID_HOME_SERVER"})
        EXPECT_NE(usage.find(word), std::string::npos) << word;
}

} // namespace
} // namespace corvid
