// SPDX-License-Identifier: GPL-3.0-or-later
#include "SensitiveFilenameSanitizer.h"

#include <gtest/gtest.h>

#include <chrono>

namespace quillory {
namespace {

using Sanitizer = SensitiveFilenameSanitizer;

// Synthetic credentials, assembled at run time so that no literal token shape sits in the source.
std::string token(std::string_view prefix, std::string_view body) {
    return std::string(prefix) + std::string(body);
}

TEST(SensitiveFilenameSanitizerTest, RuleListsAndOrder) {
    ASSERT_EQ(Sanitizer::rules().size(), 33U);
    EXPECT_EQ(Sanitizer::rules()[20].name, "long digit run"); // the added rules come after the first 21
    EXPECT_EQ(Sanitizer::rules()[24].name, "e-mail address, any script");
    EXPECT_EQ(Sanitizer::rules()[26].name, "bank account number");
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
        // Recognition reads underscores as blanks.
        {"key read with a blank", token("sk", "_live " + body20)},
        {"key read with a blank", token("sk", " live " + body20)},
        {"key read with a blank", token("gh", "p " + body20)},
    };
    for (const Case& c : cases) {
        const std::string text = "token " + c.secret + " end";
        EXPECT_EQ(Sanitizer::sanitize(text), "token end") << c.rule << ": " << c.secret;
        EXPECT_TRUE(Sanitizer::containsSensitiveContent(text)) << c.rule;
    }
}

TEST(SensitiveFilenameSanitizerTest, CredentialLookalikesStay) {
    const char* kept[] = {
        "Bearer abc",            // too short for a bearer credential
        "AKIAABCDEFGHIJKLMNOPQ", // a 17th upper-case character: no access key id
        "task-manager settings", // "sk-" inside a word
        "ghp_short",             // token body under 20 characters
        "sk live demo account",  // a key's prefix read apart, without a key's body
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
        {"code "
         "\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93\xEF\xBC\x94\xEF\xBC\x95\xEF\xBC\x96\xEF\xBC\x97\xEF\xBC\x98 "
         "end",
         "code end"},
        {"n \xD9\xA1\xD9\xA2\xD9\xA3\xD9\xA4\xD9\xA5\xD9\xA6\xD9\xA7\xD9\xA8\xD9\xA9 end", "n end"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sanitizer::sanitize(c.text), c.expected) << c.text;
    }
}

TEST(SensitiveFilenameSanitizerTest, ShapesFromRealScreens) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        // Values of secret labels, English and Chinese, to the end of the line.
        {"password: hunter2secret", ""},
        {"Wi-Fi Password = correct horse battery", "Wi-Fi"},
        {"Your one-time code is 739104", "Your"},
        {"PIN 4821 expires", "expires"},
        {"Recovery codes: a1b2-c3d4 e5f6-g7h8", ""},
        {"API key: Zm9vYmFyYmF6cXV4", ""},
        {"Access token is valid for 1 hour", ""},
        {"Client secret: s3cr3t", ""},
        {"Error code 4042 while syncing", "Error while syncing"},
        {"密码：hunter2", ""},
        {"您的验证码是 482913，5分钟内有效", "您的"},
        {"取件码 8-3-1029", ""},
        {"口令为 open sesame", ""},
        // Unicode e-mail addresses.
        {"Contact josé@example.com", "Contact"},
        {"联系 张伟@例子.中国 谢谢", "联系 谢谢"},
        {"mail m.müller＠post.de now", "mail now"},
        // International and grouped phone numbers.
        {"Phone +44 20 7946 0958", "Phone"},
        {"Tel. +49 (0)30 1234 5678 ok", "Tel. ok"},
        {"Ruf 0044 20 7946 0958 an", "Ruf an"},
        {"Appel 06 12 34 56 78 merci", "Appel merci"},
        {"Hotline 030 1234 5678", "Hotline"},
        // Bank accounts and grouped card numbers.
        {"IBAN GB82 WEST 1234 5698 7654 32 Ref", "IBAN Ref"},
        {"IBAN DE89370400440532013000", "IBAN"},
        {"IBAN FR14 2004 1010 0505 0001 3M02 606 ok", "IBAN ok"}, // not first cut up as a card number
        {"Signed in as josé.garcía@ejemplo.es", "Signed in as"},  // not left as "josé.garcí"
        {"Card 5500 0000 0000 04 ok", "Card ok"},
        {"Acct 12-3456-7890123 ok", "Acct ok"},
        // Identity documents.
        {"Passport E12345678 valid", "valid"}, // the long digit run goes first; the label takes what is left
        {"SSN 078-05-1120 ok", "SSN ok"},
        {"NI number QQ 12 34 56 C ok", "NI number ok"},
        {"ID number: 4711 0815", ""},
        {"身份证号码：11010519491231002X", "身份证号码："},
        {"护照号 E12345678", ""},
        // Keys and tokens in configuration files and environment dumps.
        {"DB_PASSWORD=hunter2", ""},
        {"export STRIPE_SECRET_KEY=abcdef123", "export"},
        {"\"apiKey\": \"Zm9vYmFy\",", ","},
        {"client_secret: 'abc def'", ""},
        // Ordinary words that look near these shapes stay.
        {"Forgot password?", "Forgot password?"},
        {"Keyboard: US English", "Keyboard: US English"},
        {"Passport renewal", "Passport renewal"},
        {"Spin: 5 rounds", "Spin: 5 rounds"},
        {"验证码已发送", "验证码已发送"},
        {"密码管理", "密码管理"},
        {"Meeting 2024 03 15", "Meeting 2024 03 15"},
        {"Total 1.234.567,89 EUR", "Total 1.234.567,89 EUR"},
        {"Flight CA1234 to Paris", "Flight CA1234 to Paris"},
        {"Version 1.2.3 released", "Version 1.2.3 released"},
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

    // Before the blanks are tidied: a text without anything sensitive comes back as it was, column gaps and
    // all.
    EXPECT_EQ(Sanitizer::scrubKeepingBlanks("Acme Cloud, Inc.      Bill to  "),
              "Acme Cloud, Inc.      Bill to  ");
    EXPECT_EQ(Sanitizer::scrubKeepingBlanks("Card 4111 1111 1111 1111      Total"), "Card        Total");
}

TEST(SensitiveFilenameSanitizerTest, HugeInputEndsInBoundedTimeAndFailsClosed) {
    // A megabyte of one e-mail-like token: the address pattern cannot finish, so nothing of it survives.
    const std::string huge(1 << 20, 'a');
    EXPECT_EQ(Sanitizer::sanitize(huge), "");
    EXPECT_TRUE(Sanitizer::containsSensitiveContent(huge));
}

} // namespace
} // namespace quillory
