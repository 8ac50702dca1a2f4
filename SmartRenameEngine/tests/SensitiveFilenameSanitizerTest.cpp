// SPDX-License-Identifier: GPL-3.0-or-later
#include "SensitiveFilenameSanitizer.h"

#include <gtest/gtest.h>

#include <chrono>

namespace quillory {
namespace {

using Sanitizer = SensitiveFilenameSanitizer;

// Synthetic credentials, assembled at run time so that no literal token shape sits in the source.
std::string token(std::string_view prefix, std::string_view body) { return std::string(prefix) + std::string(body); }

TEST(SensitiveFilenameSanitizerTest, RuleListsAndOrder) {
    ASSERT_EQ(Sanitizer::rules().size(), 21U);
    ASSERT_EQ(Sanitizer::tokenRules().size(), 2U);
    EXPECT_EQ(Sanitizer::tokenRules()[0], &Sanitizer::rules()[1]);
    EXPECT_EQ(Sanitizer::tokenRules()[1], &Sanitizer::rules()[5]);
}

TEST(SensitiveFilenameSanitizerTest, CredentialShapesAreRemoved) {
    const std::string body20 = "A1b2C3d4E5f6G7h8J9k0";
    struct Case {
        const char* rule;
        std::string secret;
    };
    const Case cases[] = {
        {"ai-service secret key", token("sk-", "proj-" + body20)},
        {"ai-service secret key", token("sk-", body20)},
        {"code-hosting token", token("gh", "p_" + body20 + "xyzXYZ1234567890")},
        {"code-hosting token", token("github", "_pat_" + body20 + "_ab")},
        {"cloud access key id", token("AK", "IAABCDEFGHIJ234567")},
        {"web api key", token("AI", "za" + body20 + "-_abcdefghijklmno")},
        {"chat workspace token", token("xo", "xb-1234567890-abcdef")},
        {"payment service key", token("sk", "_live_" + body20)},
        {"payment service key", token("rk", "_test_" + body20)},
        {"json web token", token("ey", "JhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.abc-_DEF")},
        {"bearer credential", "bearer abcdef1234"},
    };
    for (const Case& c : cases) {
        const std::string text = "token " + c.secret + " end";
        EXPECT_EQ(Sanitizer::sanitize(text), "token end") << c.rule << ": " << c.secret;
        EXPECT_TRUE(Sanitizer::containsSensitiveContent(text)) << c.rule;
    }
}

TEST(SensitiveFilenameSanitizerTest, CredentialLookalikesStay) {
    const char* kept[] = {
        "Bearer abc",                      // too short for a bearer credential
        "AKIAABCDEFGHIJKLMNOPQ",           // a 17th upper-case character: no access key id
        "task-manager settings",           // "sk-" inside a word
        "ghp_short",                       // token body under 20 characters
    };
    for (const char* text : kept) {
        EXPECT_EQ(Sanitizer::sanitize(text), text);
    }
}

TEST(SensitiveFilenameSanitizerTest, PersonalDataAndNumbers) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"", ""},
        {"  Hello   world \t", "Hello world"},
        {"mail me at ana.lopez@example.com today", "mail me at today"},
        {"id 11010519491231002X ok", "id ok"},
        {"id 110105 19491231 002x ok", "id ok"},
        {"card 4111 1111 1111 1111 end", "card end"},
        {"card 4111111111111111 end", "card end"},
        {"amex 3782-822463-10005 end", "amex end"},
        {"tel +86 138 0013 8000 ok", "tel ok"},
        {"call (415) 555-2671 now", "call now"},
        {"call 415-555-2671 now", "call now"},
        {"call 4155552671 now", "call now"},
        {"Your VERIFICATION CODE: 123456 ok", "Your ok"},
        {"otp 4821 ok", "ok"},
        {"123456 is your login code", "is your login code"},
        {"您的验证码：123456。", "您的 。"},
        {"date 20240315 ok", "date ok"},
        {"id 2024031 ok", "id 2024031 ok"},
        {"sha 3f786850e387550fdab836ed7e6dc881de23001b x", "sha x"},
        {"abcdefghijklmnopqrstuvwxyzabcdefgh", "abcdefghijklmnopqrstuvwxyzabcdefgh"},
        {"run abcdefghijklmnopqrstuvwxyz1bcdefgh x", "run x"},
        {"a  b\n   \nc", "a b\n\nc"},
        {"x 12345678901234567890123456789012345678901 y", "x y"},
        // Digits of other scripts are digits too (full-width, then Arabic-Indic).
        {"code \xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93\xEF\xBC\x94\xEF\xBC\x95\xEF\xBC\x96\xEF\xBC\x97\xEF\xBC\x98 end", "code end"},
        {"n \xD9\xA1\xD9\xA2\xD9\xA3\xD9\xA4\xD9\xA5\xD9\xA6\xD9\xA7\xD9\xA8\xD9\xA9 end", "n end"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sanitizer::sanitize(c.text), c.expected) << c.text;
    }
}

TEST(SensitiveFilenameSanitizerTest, DetectionAndTheLetterAndNumberCheck) {
    EXPECT_FALSE(Sanitizer::containsSensitiveContent(""));
    EXPECT_TRUE(Sanitizer::containsSensitiveContent("abcdefghijklmnopqrstuvwxyz1234567"));
    EXPECT_FALSE(Sanitizer::containsSensitiveContent("abcdefghijklmnopqrstuvwxyzabcdefg"));
    EXPECT_FALSE(Sanitizer::containsSensitiveContent("Quarterly report 2024"));

    EXPECT_TRUE(Sanitizer::hasLetterAndNumber("abc1"));
    EXPECT_FALSE(Sanitizer::hasLetterAndNumber("abcd"));
    EXPECT_FALSE(Sanitizer::hasLetterAndNumber("1234"));
    EXPECT_TRUE(Sanitizer::hasLetterAndNumber("发票2"));
}

TEST(SensitiveFilenameSanitizerTest, HugeInputEndsInBoundedTimeAndFailsClosed) {
    // A megabyte of one e-mail-like token: the address pattern cannot finish, so nothing of it survives.
    const std::string huge(1 << 20, 'a');
    EXPECT_EQ(Sanitizer::sanitize(huge), "");
    EXPECT_TRUE(Sanitizer::containsSensitiveContent(huge));
}

} // namespace
} // namespace quillory
