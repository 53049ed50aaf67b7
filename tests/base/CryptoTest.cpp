#include <gtest/gtest.h>

#include <set>

#include "base/Crypto.h"

namespace murmurly::crypto {
namespace {

std::string unhex(std::string_view h) {
    std::string out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
    return out;
}

TEST(Crypto, Sha256AndHmacKnownVectors) {
    EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // RFC 4231, test case 2.
    EXPECT_EQ(hex(hmacSha256("Jefe", "what do ya want for nothing?")),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(Crypto, Base64RoundTripsBothAlphabets) {
    struct Case { std::string in, standard; };
    for (const auto& c : std::vector<Case>{{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
                                           {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}}) {
        EXPECT_EQ(base64(c.in), c.standard);
        EXPECT_EQ(base64Decode(c.standard), c.in);
    }
    std::string bytes = "\xfb\xff\xbf";
    EXPECT_EQ(base64(bytes), "+/+/");
    EXPECT_EQ(base64UrlNoPad("\xfb\xff"), "-_8");
    EXPECT_EQ(base64Decode("-_8"), std::string("\xfb\xff"));
    EXPECT_FALSE(base64Decode("Zm9v!"));
    EXPECT_FALSE(base64Decode("Z"));
}

TEST(Crypto, Ed25519VerifiesRfc8032VectorsAndRejectsTampering) {
    auto pub1 = unhex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    auto sig1 = unhex("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
    EXPECT_TRUE(ed25519Verify(pub1, "", sig1));
    auto pub2 = unhex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
    auto sig2 = unhex("92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
    EXPECT_TRUE(ed25519Verify(pub2, "\x72", sig2));
    EXPECT_FALSE(ed25519Verify(pub2, "\x73", sig2));
    EXPECT_FALSE(ed25519Verify(pub1, "\x72", sig2));
    EXPECT_FALSE(ed25519Verify(pub2.substr(1), "\x72", sig2));
    EXPECT_FALSE(ed25519Verify(pub2, "\x72", sig2.substr(0, 63)));
}

TEST(Crypto, UuidsAreUpperCaseVersion4AndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        auto u = uuidString();
        ASSERT_EQ(u.size(), 36u);
        for (std::size_t k : {8u, 13u, 18u, 23u}) EXPECT_EQ(u[k], '-');
        EXPECT_EQ(u[14], '4');
        EXPECT_NE(std::string("89AB").find(u[19]), std::string::npos);
        for (char c : u) EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << u;
        seen.insert(u);
    }
    EXPECT_EQ(seen.size(), 100u);
    EXPECT_EQ(randomBytes(32).size(), 32u);
}

}  // namespace
}  // namespace murmurly::crypto
