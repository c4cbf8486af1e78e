// What the core does without libsodium: the users' passwords hashed and checked
// through the password module (libmenudesk-passwords.so), with hashes made before it
// still taken, and the table watcher's digests through Qt Core's BLAKE2b.
#include "TestSupport.h"

#include "Users.h"
#include "host/Failure.h"

#include <QByteArray>
#include <QCryptographicHash>

namespace test {
namespace {

// Made by libsodium 1.0.18's crypto_pwhash_str at its interactive limits, as menudesk
// user add wrote hashes into users tables before they moved into their module.
const std::string kEarlierHash
    = "$argon2id$v=19$m=65536,t=2,p=1$MWHRspFAAICmMUWM2PnWMA$EKyTdxTMVf+g+GU7m+t+4xCK7Jjo7iUcKbTk/1NnJqY";

TEST(PasswordModuleTest, TakesOnlyTheRightPasswordForAHash)
{
    const std::string made = host::hashPassword("correct horse");
    EXPECT_TRUE(made.starts_with("$argon2id$v=19$m=65536,t=2,p=1$")) << made;
    EXPECT_NE(made, host::hashPassword("correct horse")) << "each hash has a salt of its own";
    struct Case {
        const char* name;
        std::string hash;
        std::string password;
        bool matches;
    };
    const std::vector<Case> cases {
        { "made now", made, "correct horse", true },
        { "made now, a wrong password", made, "correct horsf", false },
        { "made now, a password that is longer", made, "correct horse ", false },
        { "made before", kEarlierHash, "correct horse", true },
        { "made before, a wrong password", kEarlierHash, "Correct horse", false },
        { "made before, an empty password", kEarlierHash, "", false },
        // Only an Argon2id hash counts: Argon2i, a cut hash, the password itself.
        { "an Argon2i hash", "$argon2i$" + kEarlierHash.substr(10), "correct horse", false },
        { "a cut hash", kEarlierHash.substr(0, 60), "correct horse", false },
        { "the password in the clear", "correct horse", "correct horse", false },
        { "nothing", "", "", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(host::passwordMatches(c.hash, c.password), c.matches) << c.name;
}

TEST(PasswordModuleTest, AnEmptyPasswordGetsNoHash)
{
    try {
        host::hashPassword("");
        FAIL() << "an empty password was hashed";
    } catch (const host::Failure& failure) {
        EXPECT_EQ(failure.code(), host::ErrorCode::ConversionFailed);
        EXPECT_EQ(failure.message(), "The password is empty.");
    }
}

// The table digest (TableWatcher.cpp) is Qt's Blake2b_256: the unkeyed BLAKE2b with
// 32 bytes of output that libsodium's crypto_generichash gave it before.
TEST(TableDigestTest, QtsBlake2bIsTheUnkeyedOneWith32Bytes)
{
    EXPECT_EQ(QCryptographicHash::hash("abc", QCryptographicHash::Blake2b_256).toHex(),
              QByteArray("bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319"));
    EXPECT_EQ(QCryptographicHash::hash("", QCryptographicHash::Blake2b_256).toHex(),
              QByteArray("0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8"));
}

} // namespace
} // namespace test
