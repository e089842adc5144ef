/*
 * Checks the digest login header, the client nonce text, and the MD5 and Base64 helpers. Fixed
 * vectors pin the exact output, while a separate checker in TestSupport recomputes digests from
 * the plain credentials, so an error in the tested code cannot confirm itself. The authenticator
 * keeps a request count between calls, so each test builds its own and the order of calls within a
 * test decides the expected nc value.
 */
#include "http/DigestAuthenticator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>
#include <string>

#include "DigestCheck.h"
#include "http/Base64.h"
#include "http/Http.h"
#include "http/Md5.h"
#include "http/ServiceRealm.h"

namespace {

const std::string kRealm = Http::ServiceRealm;
// Built from kRealm, so it has to stay below it: namespace-scope strings in one file are
// initialized in order of definition.
const std::string kParams = "realm=\"" + kRealm + "\", qop=auth";

TEST(Digest, HeaderOfAKnownCase) {
    // A fixed vector with a realm of its own: cnonce = MD5("02/01/2024 03:04:05"), response
    // worked out apart from this code from RFC 2617.
    Http::TDigestAuthenticator auth("mirdeva", "segredo", R"(realm="loja01", qop=auth)");
    EXPECT_EQ(auth.Realm(), "loja01");
    // The parameters carry no nonce, so the header shows an empty one and the response is computed
    // over it. The first request is numbered 00000000.
    EXPECT_EQ(auth.Authentication("GET", "standard/loja01/produtos/42", "02/01/2024 03:04:05"),
              "Digest username=\"mirdeva\", realm=\"loja01\", nonce=\"\", algorithm=\"MD5\", "
              "uri=\"standard/loja01/produtos/42\", qop=\"auth\", nc=00000000, "
              "cnonce=\"407e00c43e7d4b736caba945a7f3463e\", "
              "response=\"3a4fe8b36a1ad98b9228260c9440de34\"");
}

// Two clients in other processes ask in the same microsecond with the same count: only the
// random part of the text keeps their nonces, and so their headers, apart.
TEST(Digest, ClientNoncesOfOneMicrosecondDiffer) {
    // Read once and passed to every call, so the time part cannot tell two texts apart.
    const auto now = std::chrono::system_clock::now();
    const std::regex form(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d\.\d{6} [0-9a-f]{32})");
    const std::string first = Http::ClientNonceText(now);
    EXPECT_TRUE(std::regex_match(first, form)) << first;
    constexpr int kNonces = 1000;
    std::set<std::string> cnonces;
    for (int i = 0; i < kNonces; ++i) {
        const std::string text = Http::ClientNonceText(now);
        // 27 characters cover the date, the time with its six decimals and the space after it; the
        // 32 hex digits that follow are the random part.
        EXPECT_EQ(text.substr(0, 27), first.substr(0, 27));
        cnonces.insert(Http::Md5Hex(text));
    }
    // The set drops duplicates, so it reaches 1000 only if no two hashed texts are equal.
    EXPECT_EQ(cnonces.size(), std::size_t{kNonces});
}

TEST(Digest, CountRisesByOneAcrossRoutesAndMethods) {
    Http::TDigestAuthenticator auth("u", "p", kParams);
    const char* methods[] = {"GET", "POST", "OPTIONS"};
    const char* expected[] = {"nc=00000000,", "nc=00000001,", "nc=00000002,"};
    for (int i = 0; i < 3; ++i) {
        const std::string header = auth.Authentication(methods[i], "r" + std::to_string(i), "t");
        EXPECT_NE(header.find(expected[i]), std::string::npos) << header;
    }
    // The count is one ahead of the last nc sent: three headers went out as 0, 1 and 2.
    EXPECT_EQ(auth.RequestCount(), 3u);
}

TEST(Digest, EmptyUserGivesTheBareSchemeAndKeepsTheCount) {
    Http::TDigestAuthenticator auth("", "secret", kParams);
    EXPECT_EQ(auth.Authentication("GET", "/", "t"), "Digest");
    EXPECT_EQ(auth.Authentication("GET", "/", "t"), "Digest");
    EXPECT_EQ(auth.RequestCount(), 0u);
}

TEST(Digest, IndependentCheckAgreesAndCatchesAWrongPassword) {
    // The two escaped bytes are é in UTF-8. The g after them is no hex digit, so it ends the
    // escape; a letter from a to f there would be read as part of it.
    Http::TDigestAuthenticator auth("mirdeva", "s\xC3\xA9gredo", kParams);
    const std::string header = auth.Authentication("PATCH", "/", "10/05/2024 11:12:13");
    EXPECT_TRUE(
        TestSupport::CheckDigest(header, "PATCH", "/", "mirdeva", kRealm, "s\xC3\xA9gredo"));
    EXPECT_FALSE(TestSupport::CheckDigest(header, "PATCH", "/", "mirdeva", kRealm, "segredo"));
    // The method is hashed into the response, so a header made for PATCH must not pass for GET.
    EXPECT_FALSE(TestSupport::CheckDigest(header, "GET", "/", "mirdeva", kRealm, "s\xC3\xA9gredo"));
}

TEST(Digest, QuotesInTheUserNameAreEscaped) {
    Http::TDigestAuthenticator auth("a\"b", "p", kParams);
    const std::string header = auth.Authentication("GET", "x", "t");
    EXPECT_NE(header.find(R"(username="a\"b")"), std::string::npos) << header;
    // The checker gets the plain name, without the backslash that the header carries.
    EXPECT_TRUE(TestSupport::CheckDigest(header, "GET", "x", "a\"b", kRealm, "p"));
}

TEST(Digest, Rfc2617Example) {
    const std::string ha1 = Http::DigestHA1("Mufasa", "testrealm@host.com", "Circle Of Life");
    EXPECT_EQ(ha1, "939e7578ed9e3c518a452acee763bce9");
    // Takes the hash from the step above instead of the password, so both halves of the
    // calculation are tied together.
    EXPECT_EQ(Http::DigestResponse(ha1, "dcd98b7102dd2f0e8b11d0f600bfb0c093", "00000001",
                                   "0a4f113b", "auth", "GET", "/dir/index.html"),
              "6629fae49393a05397450978507c4ef1");
}

TEST(Md5, KnownDigests) {
    EXPECT_EQ(Http::Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Http::Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    // The explicit length keeps the zero byte and the b; without it the string would end after the
    // a.
    EXPECT_EQ(Http::Md5Hex(std::string("a\0b", 3)), TestSupport::Md5HexOf(std::string("a\0b", 3)));
}

TEST(Base64, EncodesWithPaddingAndRoundTrips) {
    struct {
        const char* plain;
        const char* encoded;
    } rows[] = {
        {"", ""},
        {"f", "Zg=="},          // two pad characters
        {"fo", "Zm8="},         // one
        {"foo", "Zm9v"},        // none
        {"user:", "dXNlcjo="},  // empty password keeps the user and the colon
        {"mirdeva:segredo", "bWlyZGV2YTpzZWdyZWRv"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.plain);
        EXPECT_EQ(Http::Base64Encode(row.plain), row.encoded);
        std::string back;
        // Stops the test on failure, since comparing the output of a refused decode would mean
        // nothing.
        ASSERT_TRUE(Http::Base64Decode(row.encoded, back));
        EXPECT_EQ(back, row.plain);
    }
    // Starts with a zero byte and has bytes above 0x7F, which catches code that stops at a
    // terminator or mishandles signed chars. Four bytes also leave one over after a full group of
    // three.
    const std::string binary("\x00\xFF\x10\x80", 4);
    std::string back;
    ASSERT_TRUE(Http::Base64Decode(Http::Base64Encode(binary), back));
    EXPECT_EQ(back, binary);
}

TEST(Base64, DecodeIsStrict) {
    // Only the first entry has a bad length. The others are four or eight characters long, so a
    // length check alone would let them through.
    const char* bad[] = {
        "Zg=",        // length not a multiple of four
        "Zg=a",       // data after padding
        "Z===",       // three pad characters
        "====",       // padding only: the Basic check refuses it with a 401
        "Zg==Zm9v",   // padding before the last group
        "=Zm9",       // padding first
        "Zm9v!AAA",   // outside the alphabet
        "Zm9\nZm9v",  // line break
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        std::string out = "previous";
        EXPECT_FALSE(Http::Base64Decode(text, out));
    }
}

}  // namespace
