#include "PasswordHasher.h"

#include <gtest/gtest.h>

namespace corvidserver {
namespace {

TEST(PasswordHasherTest, VerifiesOnlyTheRightPasswordAndSaltsEveryHash) {
    PasswordHasher hasher(1000);
    std::string a = hasher.Hash("secret");
    std::string b = hasher.Hash("secret");
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b) << "same password must get a fresh salt";
    EXPECT_EQ(a.find("secret"), std::string::npos);
    EXPECT_TRUE(PasswordHasher::Verify("secret", a));
    EXPECT_TRUE(PasswordHasher::Verify("secret", b));
    EXPECT_FALSE(PasswordHasher::Verify("Secret", a));
    EXPECT_FALSE(PasswordHasher::Verify("", a));
    EXPECT_FALSE(PasswordHasher::Verify("secret ", a));
}

TEST(PasswordHasherTest, DefaultCostIsSlowEnoughAndRecorded) {
    std::string stored = PasswordHasher().Hash("pw");
    EXPECT_EQ(stored.rfind("pbkdf2-sha256$100000$", 0), 0u) << stored;
    EXPECT_TRUE(PasswordHasher::Verify("pw", stored));
}

TEST(PasswordHasherTest, MalformedStoredFormsNeverVerify) {
    std::string good = PasswordHasher(1000).Hash("pw");
    ASSERT_TRUE(PasswordHasher::Verify("pw", good));
    auto salt = good.substr(good.find('$', 14) + 1, 32);
    auto hash = good.substr(good.rfind('$') + 1);
    const std::string bad[] = {
        "",
        "pw",
        "md5$1000$" + salt + "$" + hash,
        "pbkdf2-sha256$0$" + salt + "$" + hash,
        "pbkdf2-sha256$-5$" + salt + "$" + hash,
        "pbkdf2-sha256$99999999999$" + salt + "$" + hash,
        "pbkdf2-sha256$1000$$" + hash,
        "pbkdf2-sha256$1000$" + salt + "$" + hash.substr(2),
        "pbkdf2-sha256$1000$" + salt + "$" + hash + "$",
        "pbkdf2-sha256$1000$zz" + salt.substr(2) + "$" + hash,
    };
    for (const auto& stored : bad) {
        EXPECT_FALSE(PasswordHasher::Verify("pw", stored)) << stored;
    }
}

} // namespace
} // namespace corvidserver
