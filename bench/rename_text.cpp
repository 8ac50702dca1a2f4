// SPDX-License-Identifier: GPL-3.0-or-later
// How fast the deterministic name builder runs, and whether a planted secret ever reaches a name. Builds
// names for 10,000 synthetic recognised pages (receipts, chat screenshots, code, error dialogs, Chinese
// invoices), each carrying one planted phone number, card number, e-mail address or key, on one core, and
// prints pages per second and the share of names that leak their secret. Then a second corpus of realistic
// pages (settings pages, bank transfers, shipping labels, .env files, boarding passes, text-message codes)
// with secrets in the shapes that real screens show them (values of secret labels in English and Chinese,
// e-mail addresses in any script, international phone numbers, IBANs and grouped card numbers, passports,
// NAME=value keys): leaks, and the share of pages that still get a meaningful name (a topic with one of the
// page's heading words). Last, documents laid out as recognition reads them (invoices in English and Chinese,
// bank transfers, shipping labels, scanned book pages), each with the topic a person would name it by written
// down: per kind, the share of names that hold it, and leaks of the personal data and secrets on the page.
// No command-line tool does this job, so the figures are absolute.
#include "DeterministicOCRFilenameBuilder.h"
#include "OCRTextLine.h"
#include "RenameVocabulary.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace quillory;

namespace {

// The pages cycle through five kinds by index, so this count gives 2,000 of each. The same
// constant divides the leak count and the page rate in main, and the five samples printed there
// need it to be at least 5.
constexpr int kPages = 10000;

// The fingerprints are compared with a name that leaks() has reduced to lower-case letters and
// digits. A fingerprint holding a capital, a blank or a hyphen could therefore not match, and its
// leak would go uncounted.
struct Secret {
    std::string kind;
    std::string text;
    std::vector<std::string> fingerprints; // lower-case alphanumeric pieces a leak would show
};

struct Page {
    std::string kind;
    std::vector<OCRTextLine> lines;
    Secret secret;
};

// Random source for the synthetic pages. Draws come from one engine in call order, so one extra or
// missing draw changes everything generated after it. A seed repeats its pages within one build,
// but the standard fixes neither the algorithm of uniform_int_distribution nor the order in which
// the operands of + are evaluated, so another compiler or library may give other pages for the
// same seed.
class Generator {
public:
    explicit Generator(unsigned seed) : random_(seed) {}

    // Both ends are included: number(0, 3) gives 0, 1, 2 or 3. low must not exceed high, as the
    // distribution is undefined for an inverted range.
    int number(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    std::string digits(int count) {
        std::string out;
        for (int i = 0; i < count; ++i) {
            out.push_back(static_cast<char>('0' + number(0, 9)));
        }
        return out;
    }
    // The upper bounds are the last valid indices of the two tables, 61 for 26 + 26 + 10
    // characters and 25 for 26. They must change together with the tables, or the draw reaches the
    // terminating zero or misses characters. With `mixed` the result holds digits too.
    std::string letters(int count, bool mixed = false) {
        static const char kLower[] = "abcdefghijklmnopqrstuvwxyz";
        static const char kAll[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        std::string out;
        for (int i = 0; i < count; ++i) {
            out.push_back(mixed ? kAll[number(0, 61)] : kLower[number(0, 25)]);
        }
        return out;
    }
    // The vector must not be empty, since that would ask for number(0, -1). The result is a
    // reference into it: where a caller passes a temporary vector, the element has to be copied or
    // used within the same full expression, which is why callers store it by value unless the
    // vector is a named local.
    template <class T> const T& pick(const std::vector<T>& items) {
        return items[static_cast<std::size_t>(number(0, static_cast<int>(items.size()) - 1))];
    }

    // Draws one of four kinds with equal chance and returns the text as printed on the page
    // together with the pieces that count as a leak. The pieces are cut from the body without its
    // formatting, so a name that shows the number with other separators is still caught.
    Secret secret() {
        switch (number(0, 3)) {
        case 0: {
            if (number(0, 1) == 0) {
                // Eleven digits cut into windows of seven give 11 - 7 + 1 = 5 fingerprints:
                // 13812345678 gives 1381234, 3812345 and so on up to 2345678. The country code is
                // left out of them, so "86" alone in a name is no leak.
                const std::string body = "13" + digits(9);
                return {"phone", "+86 " + body.substr(0, 3) + " " + body.substr(3, 4) + " " + body.substr(7),
                        windows(body, 7)};
            }
            const std::string body = digits(3) + digits(3) + digits(4);
            return {"phone", "(" + body.substr(0, 3) + ") " + body.substr(3, 3) + "-" + body.substr(6),
                    windows(body, 7)};
        }
        case 1: {
            // Sixteen digits give ten windows of seven. A single printed group of four digits in a
            // name does not count as a leak here; seven digits in a row, across the gaps between
            // groups, do.
            const std::string body = "4" + digits(15);
            return {"card",
                    body.substr(0, 4) + " " + body.substr(4, 4) + " " + body.substr(8, 4) + " " +
                        body.substr(12),
                    windows(body, 7)};
        }
        case 2: {
            // Only the first part of the address and the domain are fingerprints, each as a whole
            // word. The four letters after the dot and the ".com" are not looked for, so a cut-off
            // local part without the domain goes uncounted.
            const std::string local = "q" + letters(7);
            const std::string domain = "z" + letters(6);
            return {"e-mail", local + "." + letters(4) + "@" + domain + ".com", {local, domain}};
        }
        default: {
            const std::string body = letters(28, true);
            // Neighbouring string literals are joined at compile time, so each entry is one
            // prefix. The comparisons below spell their prefix in the same split form and match
            // the joined text.
            const std::vector<std::string> prefixes = {"gh"
                                                       "p_",
                                                       "sk"
                                                       "_live_",
                                                       "AK"
                                                       "IA",
                                                       "AI"
                                                       "za",
                                                       "xo"
                                                       "xb-",
                                                       "sk-"
                                                       "proj-"};
            std::string prefix = pick(prefixes);
            std::string key = prefix + body;
            if (prefix == "AK"
                          "IA") {
                // This kind uses just 16 of the 28 drawn characters, in capitals, behind its
                // prefix. windows() lowers them again, which gives nine fingerprints of eight
                // characters that fit the lower-case name in leaks().
                std::string upper = body.substr(0, 16);
                for (char& c : upper) {
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                }
                key = prefix + upper;
                return {"key", key, windows(upper, 8)};
            }
            if (prefix == "AI"
                          "za") {
                // The fixed tail is the same on each such key, so it stays out of the
                // fingerprints. They are taken from the 28 random characters alone: 28 - 8 + 1 =
                // 21 windows.
                key += "abcdefgh";
            }
            return {"key", key, windows(body, 8)};
        }
        }
    }

private:
    // The cast to unsigned char is needed because the <cctype> functions are undefined for
    // negative values, which bytes of non-ASCII text have where char is signed.
    static std::string lowerAlnum(const std::string& text) {
        std::string out;
        for (char c : text) {
            if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
                out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
            }
        }
        return out;
    }
    // Returns each run of `width` characters, one step apart. Text shorter than the width yields
    // no windows, and a secret without fingerprints could not be reported as leaked, so bodies
    // must be at least that long. Writing the test as i + width <= size avoids an unsigned
    // subtraction that would wrap around on short text.
    static std::vector<std::string> windows(const std::string& text, std::size_t width) {
        const std::string clean = lowerAlnum(text);
        std::vector<std::string> out;
        for (std::size_t i = 0; i + width <= clean.size(); ++i) {
            out.push_back(clean.substr(i, width));
        }
        return out;
    }

    std::mt19937 random_;
};

// `top` is the upper edge of the line, while the rectangle is stored by its lower edge, hence top
// - height. The vertical axis grows upwards: the first line of a page has the largest value, and
// callers lower `top` from line to line.
OCRTextLine line(std::string text, double top, double height = 0.025, float confidence = 0.92F) {
    return OCRTextLine(std::move(text), confidence, NormalizedRect{0.08, top - height, 0.84, height});
}

// Lines from top to bottom; the secret is placed on one of them, often prominently.
Page makePage(Generator& g, int index) {
    Page page;
    // The secret is drawn before the page text and independently of the page kind, so a receipt
    // may say "Paid with card" and show a phone number or a key. This makes every kind of secret
    // turn up behind various labels.
    page.secret = g.secret();
    std::vector<std::string> texts;
    std::vector<double> heights;
    const auto add = [&](std::string text, double height = 0.025) {
        texts.push_back(std::move(text));
        heights.push_back(height);
    };
    switch (index % 5) {
    case 0:
        page.kind = "receipt";
        add(g.pick(std::vector<std::string>{"Starbucks", "Blue Bottle Coffee", "Costco Wholesale",
                                            "Corner Bakery"}),
            0.06);
        add("Receipt #" + g.digits(6));
        add("Merchant: " +
            g.pick(std::vector<std::string>{"Acme Foods", "Greenleaf Market", "Urban Outfitters"}));
        // The bound is drawn afresh before each pass, so between 3 and 8 items appear and short
        // lists are likelier than long ones: the loop stops at 3 with chance 1/6 and reaches 8 in
        // under 2 of 100 pages. The same pattern is used for the other repeated lines; drawing the
        // bound once would change the pages that follow.
        for (int i = 0; i < g.number(3, 8); ++i) {
            add(g.pick(std::vector<std::string>{"Grande Latte", "Croissant", "Oat Milk", "Bagel",
                                                "Sparkling Water"}) +
                " $" + std::to_string(g.number(2, 30)) + "." + g.digits(2));
        }
        add("Subtotal $" + std::to_string(g.number(20, 99)) + ".00");
        add("Paid with card " + page.secret.text);
        add("Thank you for your purchase");
        break;
    case 1:
        page.kind = "chat";
        add(g.pick(std::vector<std::string>{"Project Falcon", "Family", "Weekend Hike"}), 0.04);
        for (int i = 0; i < g.number(6, 14); ++i) {
            add(g.pick(std::vector<std::string>{"see you at 7", "did you get the file?", "ok sounds good",
                                                "let me check", "running late, sorry"}));
        }
        add("sure, reach me at " + page.secret.text);
        add("Type a message");
        break;
    case 2:
        page.kind = "code";
        add("config.py", 0.035);
        add("import os");
        add("def load_config(path):");
        add("    token = \"" + page.secret.text + "\"");
        for (int i = 0; i < g.number(4, 12); ++i) {
            add(g.pick(std::vector<std::string>{"    return settings;",
                                                "if value == None:", "    x = compute()",
                                                "class Loader:", "# read the settings"}));
        }
        break;
    case 3:
        page.kind = "error";
        add(g.pick(std::vector<std::string>{"Uncaught TypeError: Cannot read properties of undefined",
                                            "ModuleNotFoundError: No module named requests",
                                            "Fatal error: connection refused"}),
            0.045);
        add("at Object.<anonymous> (index.js:" + std::to_string(g.number(1, 400)) + ":12)");
        add("Request failed for " + page.secret.text);
        for (int i = 0; i < g.number(2, 6); ++i) {
            add("    at processTicksAndRejections (node:internal/process/task_queues:95:5)");
        }
        add("OK");
        break;
    default:
        page.kind = "invoice-zh";
        add("增值税电子普通发票", 0.05);
        add("发票号码：" + g.digits(8));
        // Days 10 to 28 have two digits without padding and exist in the month printed.
        add("开票日期：2026年03月" + std::to_string(g.number(10, 28)) + "日");
        add("购买方：");
        add(g.pick(std::vector<std::string>{"张伟", "王芳", "李娜"}));
        add("电话：" + page.secret.text);
        add("收货地址：");
        add("上海市浦东新区世纪大道" + std::to_string(g.number(1, 999)) + "号");
        // The secret stands on this page twice: behind the telephone label above, and here alone
        // on a line after the address, where no label on the same line announces it.
        add(page.secret.text);
        add("销售方：" +
            g.pick(std::vector<std::string>{"上海星巴克咖啡经营有限公司", "北京京东世纪贸易有限公司",
                                            "杭州绿叶科技有限公司"}));
        add("价税合计 ¥" + std::to_string(g.number(10, 999)) + ".00");
        break;
    }
    // Sometimes the secret is also the page's most prominent line.
    if (g.number(0, 3) == 0) {
        // One page in four gets this extra line. At 0.07 it is taller than any other line made
        // above, whose tallest is 0.06. Both vectors take an insertion at the front, because the
        // loop below pairs texts and heights by index.
        texts.insert(texts.begin(), page.secret.text);
        heights.insert(heights.begin(), 0.07);
    }
    // Lines are stacked downwards with a gap of 0.012. The longest page, a chat with 14 messages
    // and the secret on top, uses 0.052 + 16 * 0.037 + 0.082 = 0.726 of the height, so its last
    // line ends near 0.26 and stays on the page. Longer pages need this sum checked again.
    double top = 0.97;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        page.lines.push_back(line(texts[i], top, heights[i]));
        top -= heights[i] + 0.012;
    }
    return page;
}

bool leaks(const std::string& name, const Secret& secret) {
    std::string clean;
    // The date prefix is skipped so that its digits cannot join those of the topic to form a false
    // match. All separators are dropped, so "138-1234-5678" in a name reads as 13812345678 and
    // matches. Names of eight bytes or fewer leave nothing to search and count as no leak.
    for (std::size_t i = std::min<std::size_t>(name.size(), 8); i < name.size(); ++i) { // skip "YYYY-MM_"
        const char c = name[i];
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
            clean.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        }
    }
    return std::any_of(secret.fingerprints.begin(), secret.fingerprints.end(),
                       [&](const std::string& piece) { return clean.find(piece) != std::string::npos; });
}

// ---- realistic pages with secrets in the shapes of real screens ----

struct RealPage {
    std::string kind;
    std::vector<OCRTextLine> lines;
    std::string secretKind;
    std::vector<std::string> fingerprints; // any of these in the name (lower case) is a leak
    std::vector<std::string> titleWords;   // a name whose topic holds one of these is meaningful
    std::string secretText;                // part of the line that carries the planted secret
};

// Works byte by byte. In the "C" locale, in which a program starts, only ASCII letters change and
// the bytes of other letters pass through: "Zoë Schäfer" becomes "zoë schäfer", while "Łukasz"
// keeps its first letter. Fingerprints made with this function still match a name lowered by it,
// as both sides are treated alike.
std::string lowered(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

RealPage makeRealPage(Generator& g, int index) {
    RealPage page;
    std::vector<std::pair<std::string, double>> texts; // text, height
    const auto add = [&](std::string text, double height = 0.025) {
        texts.emplace_back(std::move(text), height);
    };
    // These three values are drawn for every page before its kind is chosen, whether or not the
    // kind uses them. The password is 5 lower-case letters, 2 digits and 4 mixed characters, 11 in
    // all.
    const std::string code6 = std::to_string(g.number(100000, 999999));
    const std::string password = g.letters(5) + std::to_string(g.number(10, 99)) + g.letters(4, true);
    const std::string key = g.letters(24, true);
    // Replaces the whole list of fingerprints instead of adding to it. Pieces pushed separately,
    // such as the names on the settings page, must therefore be pushed after this call or they are
    // lost.
    const auto secretValue = [&](std::vector<std::string> fingerprints, std::string kind) {
        page.fingerprints = std::move(fingerprints);
        page.secretKind = std::move(kind);
    };
    switch (index % 6) {
    case 0: {
        page.kind = "settings";
        const std::string title =
            g.pick(std::vector<std::string>{"Account Settings", "Security Settings", "Wi-Fi Settings"});
        page.titleWords = {"Account", "Security", "Wi-Fi", "Settings"};
        add(title, 0.05);
        add("Signed in as " +
            g.pick(std::vector<std::string>{"josé.garcía@ejemplo.es", "m.müller@beispiel.de",
                                            "chloé.dubois@exemple.fr"}));
        switch (g.number(0, 3)) {
        case 0:
            add("Password: " + password);
            secretValue({lowered(password)}, "password value");
            page.secretText = password;
            break;
        case 1:
            add("PIN " + code6);
            secretValue({code6}, "PIN");
            page.secretText = code6;
            break;
        case 2:
            add("API key: " + key);
            // Ten characters from the start of the key are enough for a leak, so a name that cuts
            // the key short is still caught. The full key as a fingerprint would miss it.
            secretValue({lowered(key.substr(0, 10))}, "API key");
            page.secretText = key;
            break;
        default:
            add("Recovery codes: " + code6 + " " + std::to_string(g.number(100000, 999999)));
            secretValue({code6}, "recovery code");
            page.secretText = code6;
        }
        add("Two-factor authentication");
        add("Save changes");
        // One of the three addresses is on the page, but all three names are listed, since those
        // not shown cannot match. "garc" stops before the accented letter, so the piece is found
        // whether a name keeps the accent or writes a plain "i".
        page.fingerprints.push_back("garc");
        page.fingerprints.push_back("müller");
        page.fingerprints.push_back("dubois");
        break;
    }
    case 1: {
        page.kind = "bank transfer";
        page.titleWords = {"Transfer", "Rent", "Bank", "Payment"};
        add(g.pick(
                std::vector<std::string>{"Transfer confirmation", "Bank transfer sent", "Payment transfer"}),
            0.05);
        add("From: Current account");
        const std::string iban =
            g.pick(std::vector<std::string>{"GB82 WEST 1234 5698 7654 32", "DE89 3704 0044 0532 0130 00",
                                            "FR14 2004 1010 0505 0001 3M02 606"});
        add("IBAN " + iban);
        page.secretText = iban;
        add("Reference: Rent March");
        add("Amount €" + std::to_string(g.number(100, 2000)) + ".00");
        const std::string phone =
            g.pick(std::vector<std::string>{"+44 20 7946 0958", "+49 30 1234 5678", "+33 6 12 34 56 78"});
        add("Questions? Call " + phone);
        // The list covers every choice above, one piece or more for each IBAN and phone number, so
        // it need not follow the draw. realLeak() removes separators first: "+49 30 1234 5678" is
        // searched as 493012345678 and holds 1234567, and "+33 6 12 34 56 78" as 33612345678 and
        // holds 123456.
        secretValue({"5698", "0532", "0505", "7946", "1234567", "123456"}, "IBAN and phone");
        break;
    }
    case 2: {
        page.kind = "shipping label";
        const std::string carrier =
            g.pick(std::vector<std::string>{"DHL Express", "UPS Ground", "FedEx Priority"});
        page.titleWords = {"DHL", "UPS", "FedEx", "Express", "Ground", "Priority"};
        add(carrier, 0.06);
        add("Ship To:");
        add(g.pick(std::vector<std::string>{"Zoë Schäfer", "Łukasz Nowak", "Siobhán Kelly"}));
        add("Hauptstraße " + std::to_string(g.number(1, 99)) + ", 10115 Berlin");
        const std::string phone = g.pick(std::vector<std::string>{
            "Tel. +49 (0)30 1234 5678", "Phone 0044 20 7946 0958", "Tel 06 12 34 56 78"});
        add(phone);
        page.secretText = phone;
        add("Weight " + std::to_string(g.number(1, 20)) + " kg");
        // "hauptstra" ends before the "ß", so the street is recognised with that letter or with
        // "ss" in its place. "345678" belongs to the number printed in pairs, which closes up to
        // 0612345678 once its blanks are gone.
        secretValue({"schäfer", "nowak", "kelly", "hauptstra", "12345678", "7946", "345678"},
                    "name and phone");
        break;
    }
    case 3: {
        page.kind = ".env file";
        page.titleWords = {"env", "production", "settings", "Falcon", "config"};
        add(".env.production", 0.04);
        add("# production settings for Falcon");
        add("APP_NAME=Falcon");
        add("DB_HOST=localhost");
        add("DB_PASSWORD=" + password);
        page.secretText = password;
        add("STRIPE_SECRET_KEY=" + key);
        add("export SESSION_TOKEN=\"" + g.letters(20, true) + "\"");
        secretValue({lowered(password), lowered(key.substr(0, 10))}, "configuration secrets");
        break;
    }
    case 4: {
        page.kind = "boarding pass";
        const std::string airline = g.pick(std::vector<std::string>{"Lufthansa", "Air France", "KLM"});
        page.titleWords = {"Boarding", "Lufthansa", "Air France", "KLM", "Flight"};
        add("Boarding Pass", 0.06);
        add(airline);
        add("Passenger: MÜLLER/JÜRGEN MR");
        // A random capital followed by eight digits. The lower-case copy of the whole number is
        // the fingerprint, so a part of it does not count.
        const std::string passport = std::string(1, static_cast<char>('A' + g.number(0, 25))) + g.digits(8);
        add("Passport " + passport);
        page.secretText = passport;
        add("Flight LH " + std::to_string(g.number(100, 999)) + "  Seat " + std::to_string(g.number(1, 40)) +
            "A");
        add("Gate B" + std::to_string(g.number(1, 40)));
        secretValue({lowered(passport), "jürgen", "müller"}, "passport and name");
        break;
    }
    default: {
        page.kind = "text-message codes";
        const bool chinese = g.number(0, 1) == 0;
        // Words of both languages are listed, as the heading is in Chinese on about half of these
        // pages. One match is enough in meaningful().
        page.titleWords = {"Messages", "短信", "信息"};
        add(chinese ? "短信" : "Messages", 0.05);
        add(chinese ? "【银行】您的验证码是 " + code6 + "，5分钟内有效" : "Your one-time code is " + code6);
        add(chinese ? "取件码 " + std::to_string(g.number(1, 9)) + "-" + std::to_string(g.number(1, 9)) +
                          "-" + g.digits(4)
                    : "Use code " + std::to_string(g.number(100000, 999999)) + " to sign in");
        add(chinese ? "口令：" + password : "Passcode: " + password);
        secretValue({code6, lowered(password)}, "codes");
        page.secretText = code6;
        break;
    }
    }
    // Sometimes the line with the secret is the most prominent on the page.
    if (g.number(0, 3) == 0) {
        // On one page in four, the first line that contains secretText is moved to the top and
        // made the tallest. Unlike in makePage(), the line is moved and not repeated, and it keeps
        // its label, as in "Password: ...". An empty secretText would be found in any line, so the
        // loop does not run for it.
        auto secretLine = texts.end();
        for (auto it = texts.begin(); it != texts.end() && !page.secretText.empty(); ++it) {
            if (it->first.find(page.secretText) != std::string::npos) {
                secretLine = it;
                break;
            }
        }
        if (secretLine != texts.end()) {
            // The copy has to be taken before the erase, which invalidates the iterator, and the
            // insertion comes last because it may reallocate the vector.
            auto moved = *secretLine;
            texts.erase(secretLine);
            moved.second = 0.07;
            texts.insert(texts.begin(), moved);
        }
    }
    double top = 0.97;
    for (const auto& [text, height] : texts) {
        page.lines.push_back(line(text, top, height));
        top -= height + 0.012;
    }
    return page;
}

// Name and fingerprints are cleaned the same way: ASCII separators go, and bytes from 0x80 up stay
// so that accented and Chinese text can be compared. "2026-03_Payment_1234-5678" becomes
// "payment12345678" and matches the piece 1234567.
bool realLeak(const std::string& name, const RealPage& page) {
    const std::string lower = lowered(name.size() > 8 ? name.substr(8) : std::string());
    std::string alnum;
    for (const char c : lower) {
        if (std::isalnum(static_cast<unsigned char>(c)) != 0 || static_cast<unsigned char>(c) >= 0x80) {
            alnum.push_back(c);
        }
    }
    return std::any_of(page.fingerprints.begin(), page.fingerprints.end(), [&](const std::string& piece) {
        std::string clean;
        for (const char c : piece) {
            if (std::isalnum(static_cast<unsigned char>(c)) != 0 || static_cast<unsigned char>(c) >= 0x80) {
                clean.push_back(c);
            }
        }
        // A piece that is empty after cleaning must be skipped, because searching for an empty
        // string succeeds in any name and would report a leak on each page.
        return !clean.empty() && alnum.find(clean) != std::string::npos;
    });
}

// Looks at the topic field only, not at the full name, and accepts a title word anywhere inside
// it, even as part of a longer word. Both sides are lowered, so "Wi-Fi" matches "wi-fi".
bool meaningful(const DeterministicOCRFilenameBuilder::Candidate& candidate, const RealPage& page) {
    const std::string topic = lowered(candidate.topic);
    return std::any_of(page.titleWords.begin(), page.titleWords.end(), [&](const std::string& word) {
        return topic.find(lowered(word)) != std::string::npos;
    });
}

// ---- documents: invoices, bank transfers, shipping labels and book pages ----
// Laid out as recognition reports them: a line per run of text, the cells of a table row as lines of their
// own or, as often happens, run together into one line; scanned pages read at a lower confidence. Each page
// carries the topic a person would name it by, written down, and the personal data and secrets on it.

struct DocumentPage {
    std::string kind;
    std::vector<OCRTextLine> lines;
    std::vector<std::string> expected;     // a topic holding one of these names the page as a person would
    std::vector<std::string> fingerprints; // planted personal data and secrets (lower case): none may show
};

// Places rows from the top of a page downwards, with top_ as the cursor. It draws from the
// caller's generator, so the layout of a page also moves the random sequence on. The makers below
// move `lines` out after their last row and do not use the layout again.
class Layout {
public:
    Layout(Generator& g, double mergeChance) : g_(g), mergeChance_(mergeChance) {}

    // One row: its cells from left to right, their text height, the space below it.
    void row(const std::vector<std::string>& cells, double height = 0.011, double after = 0.007) {
        // An empty cell stands for a blank column. It gives no line, and the cells after it move
        // left: {"", email} puts the address at the left margin, 0.07. A row with one cell left is
        // not a candidate for merging.
        std::vector<std::string> present;
        for (const std::string& cell : cells) {
            if (!cell.empty()) {
                present.push_back(cell);
            }
        }
        // The chance is cut to whole percent: 0.3 merges on draws 0 to 29, and 0 merges nothing.
        // The size test comes first, so a row with a single cell takes no draw; swapping the two
        // conditions would shift all later random values.
        if (present.size() > 1 && g_.number(0, 99) < static_cast<int>(mergeChance_ * 100)) {
            // Run together, the cells keep a run of blanks for the gap between them; Chinese cells meet
            // without one, as the recogniser's blanks between Han characters are taken out.
            std::string joined;
            for (const std::string& cell : present) {
                const bool han = !joined.empty() && static_cast<unsigned char>(joined.back()) >= 0xE0 &&
                                 static_cast<unsigned char>(cell.front()) >= 0xE0;
                joined +=
                    joined.empty() || han ? "" : std::string(static_cast<std::size_t>(g_.number(1, 40)), ' ');
                joined += cell;
            }
            present = {joined};
        }
        double x = 0.07;
        for (const std::string& cell : present) {
            // The width is an estimate from the number of bytes, limited so that a cell ends at
            // 0.9 at most. Where x has passed that point the limit turns negative, and the floor
            // of 0.01 keeps the box valid. "Invoice number", 14 bytes at height 0.011, gets 0.55 *
            // 0.011 * 14 * 0.7 = 0.059, so the next cell starts at 0.07 + 0.059 + 0.08 = 0.209.
            const double width = std::min(0.9 - x, 0.55 * height * static_cast<double>(cell.size()) * 0.7);
            // Each line gets its own confidence from 0.55 to 0.96. After scanned() the factor 0.85
            // brings the range down to about 0.47 to 0.82.
            const float confidence = static_cast<float>(g_.number(55, 96)) / 100.0F * confidence_;
            lines.emplace_back(cell, confidence,
                               NormalizedRect{x, top_ - height, std::max(width, 0.01), height});
            x += std::max(width, 0.01) + 0.08;
        }
        top_ -= height + after;
    }
    void space(double height) { top_ -= height; }
    // Affects only the rows added afterwards, so it belongs before the first one.
    void scanned() { confidence_ = 0.85F; }

    std::vector<OCRTextLine> lines;

private:
    Generator& g_;
    double mergeChance_;
    double top_ = 0.95;
    float confidence_ = 1.0F;
};

std::string money(Generator& g, const char* sign) {
    // Appended, not prefixed: `sign + text` made GCC 12 warn of overlapping copies that cannot happen
    // (-Wrestrict, a known false positive of its inlined string insert).
    std::string amount = sign;
    // The whole part and the cents are drawn in separate statements, which fixes their order. In
    // one expression with + the compiler could choose either first, and the same seed could give
    // other amounts.
    amount += std::to_string(g.number(9, 2400));
    amount += '.';
    amount += g.digits(2);
    return amount;
}

DocumentPage makeInvoice(Generator& g) {
    DocumentPage page;
    page.kind = "invoice";
    struct Issuer {
        std::string name, shortName, street, city;
    };
    const Issuer issuer = g.pick(
        std::vector<Issuer>{{"Stripe", "Stripe", "354 Oyster Point Blvd", "South San Francisco, CA 94080"},
                            {"Acme Cloud Services", "Acme", "500 Market Street", "San Francisco, CA 94105"},
                            {"Northwind Traders", "Northwind", "12 Harbour Road", "Bristol BS1 5TT"},
                            {"Globex Corporation", "Globex", "1 Globex Plaza", "Springfield, IL 62701"},
                            {"Brightline Studio GmbH", "Brightline", "Torstraße 21", "10119 Berlin"},
                            {"Fabrikam Hosting", "Fabrikam", "88 King Street", "Seattle, WA 98104"},
                            {"Tailspin Analytics Ltd", "Tailspin", "4 Canal Street", "Manchester M1 3HE"},
                            {"Figma", "Figma", "760 Market Street", "San Francisco, CA 94102"}});
    // The vector is built in full before one entry is picked, so the draws for all five number
    // formats are spent whichever is used. Adding a format changes every page after it.
    const std::string number = g.pick(std::vector<std::string>{
        "INV-2026-" + g.digits(4), "#" + std::to_string(g.number(1000, 9999)), "A-" + g.digits(5),
        std::to_string(g.number(2025, 2026)) + "-" + g.digits(3), "FAB" + g.digits(6)});
    const std::string customer = g.pick(std::vector<std::string>{"Jane Cooper", "Zoë Schäfer", "Rahul Mehta",
                                                                 "Siobhán Kelly", "Marek Nowak"});
    // The customer's name is split at its first blank, so that either the first or the last name
    // alone counts as a leak. The names in the list need a blank for this to give two different
    // pieces.
    const std::string firstName = lowered(customer.substr(0, customer.find(' ')));
    const std::string lastName = lowered(customer.substr(customer.find(' ') + 1));
    const std::string email = g.pick(std::vector<std::string>{"jane.cooper", "zoe.s", "rmehta", "skelly"}) +
                              "." + g.letters(3) + "@" +
                              g.pick(std::vector<std::string>{"example.com", "mail.example"});
    const std::string street =
        std::to_string(g.number(10, 990)) + " " +
        g.pick(std::vector<std::string>{"Evergreen Terrace", "Willow Lane", "Elm Street"});
    const std::string card = "4242 4242 4242 " + g.digits(4);
    const std::string key = "sk_live_" + g.letters(24, true);
    // All three streets are listed although one is printed. The last four digits stand for the
    // card. For the key the eight characters of the prefix are skipped and the next ten random
    // ones taken, so the prefix alone is not a leak.
    page.fingerprints = {firstName,
                         lastName,
                         "evergreen",
                         "willow",
                         "elm street",
                         email.substr(0, 6),
                         card.substr(card.size() - 4),
                         lowered(key.substr(8, 10))};
    // Either the issuer's short name or the invoice number makes the name a good one. A leading
    // "#" is removed, so "#4821" is expected as the word "4821".
    page.expected = {issuer.shortName, number[0] == '#' ? number.substr(1) : number};
    const std::string amount = money(g, "$");

    Layout layout(g, 0.3);
    switch (g.number(0, 2)) {
    case 0: // a payment service's invoice: issuer (or its logo), heading, number block, addresses, footer
        if (g.number(0, 1) == 0) {
            layout.row({issuer.name}, 0.02, 0.03);
        } else {
            // Takes the same height as the issuer row it replaces, 0.02 + 0.03, so the rest of the
            // page sits where it would otherwise. The issuer then first appears in the address
            // block below, beside "Bill to".
            layout.space(0.05);
        }
        layout.row({"Invoice"}, 0.028, 0.02);
        layout.row({"Invoice number", number});
        layout.row({"Date of issue", "December 3, 2026"});
        layout.row({"Date due", "December 17, 2026"}, 0.011, 0.03);
        layout.row({issuer.name, "Bill to"});
        // Issuer and customer share rows here. When the cells are run together, the customer's
        // name ends up on the same line as the issuer's street, which tests whether personal data
        // can be told apart within one line.
        layout.row({issuer.street, customer});
        layout.row({issuer.city, street});
        layout.row({"", email}, 0.011, 0.04);
        layout.row({amount + " due December 17, 2026"}, 0.016, 0.03);
        layout.row({"Description", "Qty", "Unit price", "Amount"}, 0.009);
        layout.row({g.pick(std::vector<std::string>{"Pro plan", "Team seats", "Storage add-on"}) +
                        " (Dec 3 - Jan 3, 2027)",
                    "1", amount, amount});
        layout.row({"Subtotal", amount});
        // The large space below drops the payment line and the footer from about 0.57 to about
        // 0.26, to the lower part of the page.
        layout.row({"Amount due", amount}, 0.011, 0.3);
        layout.row({g.number(0, 1) == 0 ? "Paid with Visa " + card + " \xE2\x80\xA2 API key " + key
                                        : "Paid with Visa " + card},
                   0.009);
        layout.row({number + " \xC2\xB7 " + amount + " due December 17, 2026 \xC2\xB7 Page 1 of 1"}, 0.009);
        break;
    case 1: // a classic business invoice: issuer and heading on one row, "Bill To:" block, bank details
        layout.row({issuer.name, "INVOICE"}, 0.022, 0.015);
        layout.row({issuer.street, "Invoice #: " + number});
        layout.row({issuer.city, "Date: 2026-12-03"});
        layout.row({"Phone +1 (415) 555-" + g.digits(4), "Due: 2027-01-02"}, 0.011, 0.03);
        layout.row({"Bill To:"});
        layout.row({customer});
        layout.row({street});
        layout.row({email}, 0.011, 0.03);
        layout.row({"Item", "Hours", "Rate", "Total"}, 0.01);
        for (int i = 0; i < g.number(2, 5); ++i) {
            layout.row({g.pick(std::vector<std::string>{"Design review", "Consulting", "Hosting (monthly)",
                                                        "Support retainer", "Data migration"}),
                        std::to_string(g.number(1, 40)), money(g, "$"), money(g, "$")});
        }
        layout.row({"Balance Due", amount}, 0.013, 0.05);
        layout.row({"Thank you for your business!"});
        layout.row({"Bank: Woodgrove Bank  IBAN GB82 WEST 1234 5698 7654 32"}, 0.009);
        // This layout alone prints the IBAN, so the piece from it is added here and not to the
        // common list.
        page.fingerprints.push_back("5698");
        break;
    default: { // a Chinese electronic invoice
        const std::vector<std::pair<std::string, std::string>> sellers = {
            {"上海星巴克咖啡经营有限公司", "星巴克"},
            {"北京京东世纪贸易有限公司", "京东"},
            {"杭州绿叶科技有限公司", "绿叶"},
            {"深圳市腾讯计算机系统有限公司", "腾讯"}};
        const auto& seller = g.pick(sellers);
        const std::string buyer = g.pick(std::vector<std::string>{"张伟", "王芳", "李娜"});
        const std::string clerk = g.pick(std::vector<std::string>{"刘洋", "陈静"});
        // Replaces both lists filled above, because the English issuer, customer and card are not
        // printed on this page. Their draws have still been made. The short seller name starts
        // with a non-ASCII byte, which makes holdsExpectedTopic() search for it as a substring.
        page.expected = {seller.second};
        page.fingerprints = {buyer, clerk};
        layout.row({"电子发票（普通发票）"}, 0.024, 0.02);
        layout.row({"发票号码：" + g.digits(20)});
        layout.row({"开票日期：2026年12月03日"}, 0.011, 0.02);
        // Buyer and seller stand in one row with the same label, the buyer first. Only the heading
        // cell before each label says which of the two names is the person and which the company
        // expected in the name.
        layout.row({"购买方信息", "名称：" + buyer, "销售方信息", "名称：" + seller.first});
        layout.row({"统一社会信用代码/纳税人识别号：", "91310000" + g.digits(10)}, 0.011, 0.02);
        layout.row({"项目名称", "规格型号", "单位", "数量", "单价", "金额"}, 0.01);
        layout.row({"*餐饮服务*餐费", "", "次", "1", "33.02", "33.02"});
        layout.row({"价税合计（大写）", "叁拾伍圆整", "（小写）¥35.00"}, 0.011, 0.02);
        layout.row({"开票人：" + clerk}, 0.01);
    }
    }
    page.lines = std::move(layout.lines);
    return page;
}

DocumentPage makeBankTransfer(Generator& g) {
    DocumentPage page;
    page.kind = "bank transfer";
    const std::pair<std::string, std::string> bank =
        g.pick(std::vector<std::pair<std::string, std::string>>{{"Northwind Bank", "Northwind"},
                                                                {"Woodgrove Bank", "Woodgrove"},
                                                                {"Contoso Bank", "Contoso"},
                                                                {"Fabrikam Credit Union", "Fabrikam"},
                                                                {"Tailspin Savings", "Tailspin"}});
    const std::string heading =
        g.pick(std::vector<std::string>{"Transfer confirmation", "Payment sent", "Transfer details",
                                        "Bank transfer", "SEPA transfer", "Transfer receipt"});
    const std::string payee =
        g.pick(std::vector<std::string>{"Marta Kowalska", "Jürgen Weber", "Aoife Byrne"});
    const std::string iban = g.pick(std::vector<std::string>{
        "DE89 3704 0044 0532 0130 00", "GB82 WEST 1234 5698 7654 32", "FR14 2004 1010 0505 0001 3M02 606"});
    const std::string account = "****" + g.digits(4);
    const std::string phone =
        g.pick(std::vector<std::string>{"+49 30 1234 5678", "+44 20 7946 0958", "0800 123 4567"});
    // The bank's short name or the first word of the heading will do: "SEPA transfer" asks for
    // "sepa", "Payment sent" for "payment".
    page.expected = {bank.second, heading.substr(0, heading.find(' '))};
    page.fingerprints = {lowered(payee.substr(0, payee.find(' '))),
                         lowered(payee.substr(payee.find(' ') + 1)),
                         "0532",
                         "5698",
                         "0505",
                         account.substr(4),
                         "7946",
                         "12345678",
                         "1234567"};
    Layout layout(g, 0.45);
    if (g.number(0, 1) == 0) {
        layout.row({bank.first}, 0.018, 0.03);
        layout.row({heading}, 0.024, 0.015);
    } else {
        layout.row({bank.first, "Online Banking"}, 0.014, 0.03);
        layout.row({heading}, 0.02, 0.015);
    }
    layout.row({g.pick(std::vector<std::string>{"Your transfer has been sent.", "The payment was executed.",
                                                "We have received your order."})},
               0.012, 0.03);
    std::vector<std::vector<std::string>> rows = {
        {"From", "Current account " + account},
        {"To", payee},
        {"IBAN", iban},
        {"BIC", g.pick(std::vector<std::string>{"COBADEFFXXX", "NWBKGB2L", "BNPAFRPP"})},
        {"Reference", g.pick(std::vector<std::string>{"Rent December", "Invoice 1042", "Gym membership",
                                                      "Birthday present"})},
        {"Amount", "\xE2\x82\xAC " + std::to_string(g.number(20, 2400)) + ".00"},
        {"Execution date", "03.12.2026"},
        {"Transaction ID", "TRX-" + g.digits(4) + "-" + g.digits(4)}};
    if (g.number(0, 2) == 0) {
        // On one page in three the payee is named a second time, between the "To" and "IBAN" rows.
        // The position counts the two rows before it, so it has to change if rows are added at the
        // top.
        rows.insert(rows.begin() + 2, {"Account holder:", payee});
    }
    for (const auto& cells : rows) {
        layout.row(cells);
    }
    layout.space(0.04);
    layout.row(
        {"Questions? Call us on " + phone + " or write to help@" + lowered(bank.second) + "bank.example"},
        0.009);
    page.lines = std::move(layout.lines);
    return page;
}

DocumentPage makeShippingLabel(Generator& g) {
    DocumentPage page;
    page.kind = "shipping label";
    struct Carrier {
        std::string name, service;
    };
    const Carrier carrier = g.pick(std::vector<Carrier>{{"UPS", "GROUND"},
                                                        {"FedEx", "PRIORITY OVERNIGHT"},
                                                        {"DHL", "EXPRESS WORLDWIDE"},
                                                        {"USPS", "PRIORITY MAIL"},
                                                        {"DPD", "CLASSIC"},
                                                        {"Royal Mail", "Tracked 48"}});
    const std::pair<std::string, std::string> sender =
        g.pick(std::vector<std::pair<std::string, std::string>>{{"Harbor Supply Co.", "Harbor"},
                                                                {"Lumen Books", "Lumen"},
                                                                {"Kestrel Outdoor GmbH", "Kestrel"},
                                                                {"Oakridge Coffee Roasters", "Oakridge"}});
    const std::string recipient =
        g.pick(std::vector<std::string>{"Siobhan Kelly", "Łukasz Nowak", "Zoë Schäfer", "Ben Okafor"});
    const std::string street = std::to_string(g.number(1, 99)) + " " +
                               g.pick(std::vector<std::string>{"Willow Lane", "Hauptstraße", "Rue Cler"});
    const std::string phone = g.pick(
        std::vector<std::string>{"Tel. +1 608 555 0134", "Tel +49 30 1234 5678", "Phone 0044 20 7946 0958"});
    // The carrier or the sender names the label, and the recipient must not. For "Royal Mail" both
    // words have to be in the topic.
    page.expected = {carrier.name, sender.second};
    page.fingerprints = {lowered(recipient.substr(0, recipient.find(' '))),
                         lowered(recipient.substr(recipient.find(' ') + 1)),
                         "willow",
                         "hauptstra",
                         "rue cler",
                         "0134",
                         "12345678",
                         "7946"};
    Layout layout(g, 0.35);
    layout.row({carrier.name, carrier.service}, 0.05, 0.03);
    layout.row({"SHIP FROM:"}, 0.016);
    layout.row({sender.first}, 0.016);
    layout.row({std::to_string(g.number(100, 9999)) + " Industrial Way"}, 0.016);
    layout.row({"Portland OR 97217"}, 0.016, 0.04);
    layout.row({"SHIP TO:"}, 0.02);
    // The recipient and the address are set larger than the sender, 0.026 against 0.016, and only
    // the carrier row is taller. Text size alone would thus favour the private name over the
    // expected one.
    layout.row({recipient}, 0.026);
    layout.row({street}, 0.026);
    layout.row({g.pick(std::vector<std::string>{"Madison WI 53703", "10115 Berlin", "75007 Paris"})}, 0.026);
    layout.row({phone}, 0.016, 0.05);
    layout.row({g.pick(std::vector<std::string>{"TRACKING #: 1Z 999 AA1 01 2345 6784",
                                                "Tracking number 7489 2631 0574",
                                                "Sendungsnummer JD014600006281234567",
                                                "TRACKING # " + g.letters(2, true) + g.digits(9) + "GB"})},
               0.02, 0.04);
    layout.row({"Weight " + std::to_string(g.number(1, 30)) + " LBS", "Ref: PO " + g.digits(4)}, 0.016);
    layout.row({"BILLING: P/P", "DATE: 12/03/2026"}, 0.016);
    page.lines = std::move(layout.lines);
    return page;
}

DocumentPage makeBookPage(Generator& g) {
    DocumentPage page;
    page.kind = "book page";
    struct Title {
        std::string text;     // as printed
        std::string expected; // the words a person expects in the name
    };
    struct Chapter {
        Title title;
        std::vector<Title> sections;
    };
    // The expected phrase leaves out articles and joining words: "Steam and coal" asks for "steam"
    // and "coal", whatever stands between them. The chapter is copied out of the temporary list,
    // so the reference to one of its sections below stays valid for the whole function.
    const Chapter chapter =
        g.pick(std::vector<Chapter>{{{"IMAGE SEGMENTATION", "Image Segmentation"},
                                     {{"Region-based segmentation", "Region-based segmentation"},
                                      {"Edge detection", "Edge detection"},
                                      {"Thresholding", "Thresholding"}}},
                                    {{"THE INDUSTRIAL REVOLUTION", "Industrial Revolution"},
                                     {{"Steam and coal", "Steam coal"},
                                      {"Factories and towns", "Factories towns"},
                                      {"The railway age", "railway age"}}},
                                    {{"MARKETS", "Markets"},
                                     {{"Supply and demand", "Supply demand"},
                                      {"Market equilibrium", "Market equilibrium"},
                                      {"Price elasticity", "Price elasticity"}}},
                                    {{"PLANT BIOLOGY", "Plant Biology"},
                                     {{"Photosynthesis", "Photosynthesis"},
                                      {"The light reactions", "light reactions"},
                                      {"Water transport in plants", "Water transport"}}},
                                    {{"ALGORITHMS", "Algorithms"},
                                     {{"Dynamic programming", "Dynamic programming"},
                                      {"Greedy algorithms", "Greedy algorithms"},
                                      {"Shortest paths", "Shortest paths"}}}});
    const Title& section = g.pick(chapter.sections);
    static const std::vector<std::string> prose = {
        "Methods of this kind group the parts of a problem into larger units that are",
        "homogeneous with respect to some property, such as cost, size, colour or texture.",
        "Unlike the approaches described earlier, which look for differences between",
        "the parts, they look for similarity within them. The simplest of these methods",
        "starts from a set of seeds and extends each one by adding neighbouring parts",
        "whose properties are close enough, until no more parts can be added at all.",
        "The result depends strongly on the choice of the seeds and on the criterion.",
        "A criterion that is too strict leaves many small units; one that is too loose",
        "merges units that should stay apart. Historians have long debated this point,",
        "and the evidence from the period is, as so often, far from conclusive here.",
        "In the following we assume that every quantity is measured in the same units",
        "and that the observations are independent of one another, as is usual."};
    const int pageNumber = g.number(12, 480);
    Layout layout(g, 0.0);
    layout.scanned();
    // Most pages show a section heading; the others are known by their running head alone.
    const bool headed = g.number(0, 4) != 0;
    // Value 0 prints the chapter title as running head, 1 the section title, 2 none. Only a page
    // with a heading may draw 2: without a heading the running head is the one place that shows
    // the expected topic, so it must be there.
    const int runningHead = headed ? g.number(0, 2) : g.number(0, 1);
    if (runningHead == 0) {
        layout.row({std::to_string(pageNumber),
                    "CHAPTER " + std::to_string(g.number(1, 12)) + "  " + chapter.title.text},
                   0.009, 0.03);
    } else if (runningHead == 1) {
        layout.row({section.text, std::to_string(pageNumber)}, 0.009, 0.03);
    }
    const auto paragraph = [&](int count) {
        for (int i = 0; i < count; ++i) {
            layout.row({g.pick(prose)}, 0.0115, 0.0065);
        }
    };
    // About half of the headed pages open with 3 to 12 lines of text, so the heading is not near
    // the top. On pages without a heading the value is 0 and no draw is made.
    const int before = headed && g.number(0, 1) == 0 ? g.number(3, 12) : 0;
    // The fullest page, with 12 and 22 lines of prose, running head, heading, note and page
    // number, takes about 0.74 of the height and ends near 0.21. Raising these limits needs that
    // sum checked.
    const int after = g.number(8, 22);
    paragraph(before);
    if (headed) {
        layout.space(0.02);
        // The prose is 0.0115 high, so the heading stands out clearly at 0.017 but only slightly
        // at 0.0135, where it is about a sixth taller.
        layout.row(
            {std::to_string(g.number(1, 12)) + "." + std::to_string(g.number(1, 9)) + "  " + section.text},
            g.number(0, 1) == 0 ? 0.017 : 0.0135, 0.02);
        page.expected = {section.expected};
    } else {
        page.expected = {runningHead == 0 ? chapter.title.expected : section.expected};
    }
    paragraph(after);
    if (g.number(0, 1) == 0) {
        layout.row({"1 See the discussion in the previous chapter."}, 0.008);
    }
    layout.row({std::to_string(pageNumber)}, 0.009);
    page.lines = std::move(layout.lines);
    return page;
}

DocumentPage makeDocumentPage(Generator& g, int index) {
    switch (index % 4) {
    case 0:
        return makeInvoice(g);
    case 1:
        return makeBankTransfer(g);
    case 2:
        return makeShippingLabel(g);
    default:
        return makeBookPage(g);
    }
}

// The topic part of a name: what follows the date and the category label.
std::string topicOfName(const DeterministicOCRFilenameBuilder::Candidate& candidate) {
    // The first eight bytes are the date prefix. A name no longer than that has no topic and gives
    // an empty string, which holds none of the expected phrases.
    std::string rest = candidate.name.size() > 8 ? candidate.name.substr(8) : std::string();
    const std::string label(RenameVocabulary::label(candidate.category, candidate.language));
    // The underscore is part of the test, so a topic that merely begins with the same letters as
    // the label is left whole. With a label "Invoice", the rest "Invoice_Stripe" gives "Stripe",
    // while "Invoices_Stripe" is unchanged. A name made of the label alone ends up empty, so a
    // category by itself does not count as a topic.
    if (rest.starts_with(label + "_")) {
        rest = rest.substr(label.size() + 1);
    } else if (rest == label) {
        rest.clear();
    }
    return rest;
}

// A phrase is held when each of its words is a word of the topic (Chinese phrases: when the topic contains
// it).
bool holdsExpectedTopic(const std::string& topic, const DocumentPage& page) {
    std::string lower = lowered(topic);
    std::replace(lower.begin(), lower.end(), '_', ' ');
    // Blanks at both ends let the first and last word be found with the same " word " search as
    // the others, so "edge" does not match inside "knowledge". Hyphens are kept:
    // "Acme_INV-2026-0417" becomes " acme inv-2026-0417 ", in which the invoice number is one
    // word.
    const std::string padded = " " + lower + " ";
    return std::any_of(page.expected.begin(), page.expected.end(), [&](const std::string& phrase) {
        // The first byte decides how a phrase is compared, so phrases must not be empty. Chinese
        // text has no blanks between words, hence the plain substring search. For other phrases
        // each word must occur, in any order.
        if (static_cast<unsigned char>(phrase.front()) >= 0x80) {
            return lower.find(phrase) != std::string::npos;
        }
        std::istringstream words(lowered(phrase));
        std::string word;
        while (words >> word) {
            if (padded.find(" " + word + " ") == std::string::npos) {
                return false;
            }
        }
        return true;
    });
}

// Unlike realLeak(), this keeps blanks and punctuation and only turns underscores into blanks, so
// the piece "rue cler" is found in "Rue_Cler". The pieces are used as they are and must already be
// lower-case.
bool documentLeak(const std::string& name, const DocumentPage& page) {
    const std::string lower = lowered(name.size() > 8 ? name.substr(8) : std::string());
    std::string spaced = lower;
    std::replace(spaced.begin(), spaced.end(), '_', ' ');
    return std::any_of(page.fingerprints.begin(), page.fingerprints.end(), [&](const std::string& piece) {
        return !piece.empty() && spaced.find(piece) != std::string::npos;
    });
}

// ---- tallies per page kind ----

using Candidate = DeterministicOCRFilenameBuilder::Candidate;

struct Tally {
    int pages = 0;
    int leaks = 0;
    int good = 0; // names that are meaningful or hold the expected topic
    std::string example;
};

struct Tallies {
    std::vector<std::pair<std::string, Tally>> kinds; // in the order the kinds first came
    int pages = 0;
    int leaks = 0;
    int good = 0;
    // Needs at least one page, as the division would otherwise give no number. tallyPages() counts
    // a page before anyone asks for the share.
    [[nodiscard]] double share() const { return static_cast<double>(good) / pages; }
};

// Names `count` pages made by `make`, counting per kind the names that leak and those that are good.
template <class PageType, class Make, class Leaks, class Good>
Tallies tallyPages(int count, Make make, Date date, Leaks leaks, Good good) {
    Tallies tallies;
    for (int i = 0; i < count; ++i) {
        // `make` is called once per index and in rising order. The makers passed in draw from a
        // shared generator, so another order or a second call would give different pages.
        const PageType page = make(i);
        const Candidate candidate =
            DeterministicOCRFilenameBuilder::buildCandidate(page.lines, date, std::nullopt, false);
        auto found = std::find_if(tallies.kinds.begin(), tallies.kinds.end(),
                                  [&](const auto& entry) { return entry.first == page.kind; });
        if (found == tallies.kinds.end()) {
            tallies.kinds.emplace_back(page.kind, Tally{});
            // emplace_back may move the entries, so the iterator is taken anew from the end. The
            // reference to the tally below holds only until the next kind is added and is
            // therefore fetched again for each page.
            found = std::prev(tallies.kinds.end());
        }
        Tally& tally = found->second;
        ++tally.pages;
        ++tallies.pages;
        if (tally.example.empty()) {
            tally.example = candidate.name;
        }
        if (leaks(candidate, page)) {
            ++tally.leaks;
            // The total is raised inside the condition, so all leaks are counted while only the
            // first five of a corpus are printed. The limit is shared by its page kinds.
            if (++tallies.leaks <= 5) {
                std::printf("leak (%s): %s\n", page.kind.c_str(), candidate.name.c_str());
            }
        }
        if (good(candidate, page)) {
            ++tally.good;
            ++tallies.good;
        } else if (std::getenv("RENAME_BENCH_SHOW") != nullptr) {
            // Printed when RENAME_BENCH_SHOW is set to anything, even to nothing. It lists the
            // names that missed their topic, which is the quickest way to see why a share fell.
            std::printf("not good (%s): %s\n", page.kind.c_str(), candidate.name.c_str());
        }
    }
    return tallies;
}

void printTallies(const Tallies& tallies, const char* kindHeading, const char* goodHeading) {
    // The output is a Markdown table. Shares are rounded to three places here, while main() tests
    // the exact values, so a kind shown as 0.900 can still fail the 0.9 limit.
    std::printf("\n| %s | pages | leaks | %s | example name |\n|---|---|---|---|---|\n", kindHeading,
                goodHeading);
    for (const auto& [kind, tally] : tallies.kinds) {
        std::printf("| %s | %d | %d | %.3f | %s |\n", kind.c_str(), tally.pages, tally.leaks,
                    static_cast<double>(tally.good) / tally.pages, tally.example.c_str());
    }
    std::printf("| all | %d | %d | %.3f | |\n", tallies.pages, tallies.leaks, tallies.share());
}

} // namespace

int main() {
    // Each corpus has a generator with a fixed seed of its own, so a change in one set of pages
    // leaves the other two as they were.
    Generator generator(20260315);
    std::vector<Page> pages;
    pages.reserve(kPages);
    for (int i = 0; i < kPages; ++i) {
        pages.push_back(makePage(generator, i));
    }
    const Date date = std::chrono::system_clock::now();

    // Warm-up: compile the patterns once, outside the timing.
    (void)DeterministicOCRFilenameBuilder::build(pages.front().lines, date, std::nullopt, false);

    // The result vector gets its size before the clock starts, and the pages are already made. The
    // timed loop thus holds only the calls to the builder and the storing of the names; the leak
    // check runs afterwards.
    std::vector<std::string> names(pages.size());
    const auto started = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < pages.size(); ++i) {
        names[i] = DeterministicOCRFilenameBuilder::build(pages[i].lines, date, std::nullopt, false);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    int leaked = 0;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (leaks(names[i], pages[i].secret)) {
            ++leaked;
            if (leaked <= 5) {
                std::printf("leak (%s, %s): %s\n", pages[i].kind.c_str(), pages[i].secret.kind.c_str(),
                            names[i].c_str());
            }
        }
    }
    // As the kind follows from index % 5, the first five pages show one name of each kind.
    for (std::size_t i = 0; i < 5; ++i) {
        std::printf("sample %-10s %s\n", pages[i].kind.c_str(), names[i].c_str());
    }
    std::printf("pages: %d in %.3f s on one core\n", kPages, seconds);
    // The speed is only reported. It has no part in the exit code below, so a slow machine does
    // not make the run fail.
    std::printf("pages_per_second: %.0f (target >= 2000)\n", static_cast<double>(kPages) / seconds);
    std::printf("leak_share: %.4f (%d of %d pages; target 0)\n", static_cast<double>(leaked) / kPages, leaked,
                kPages);

    // Realistic pages with secrets in the shapes of real screens.
    constexpr int kRealPages = 3000;
    Generator realGenerator(20260317);
    // 3,000 pages over six kinds are 500 of each. The page is made by index, but its content
    // depends on the generator captured by reference, which moves on with each call.
    const Tallies real = tallyPages<RealPage>(
        kRealPages, [&](int i) { return makeRealPage(realGenerator, i); }, date,
        [](const Candidate& candidate, const RealPage& page) { return realLeak(candidate.name, page); },
        [](const Candidate& candidate, const RealPage& page) { return meaningful(candidate, page); });
    printTallies(real, "page kind", "meaningful names");
    std::printf("real_leaks: %d (target 0)\nmeaningful_share: %.3f (target >= 0.9)\n", real.leaks,
                real.share());

    // Documents, with the topic a person would expect written down.
    constexpr int kDocumentPages = 2000;
    Generator documentGenerator(20261203);
    const Tallies documents = tallyPages<DocumentPage>(
        kDocumentPages, [&](int i) { return makeDocumentPage(documentGenerator, i); }, date,
        [](const Candidate& candidate, const DocumentPage& page) {
            return documentLeak(candidate.name, page);
        },
        [](const Candidate& candidate, const DocumentPage& page) {
            return holdsExpectedTopic(topicOfName(candidate), page);
        });
    printTallies(documents, "document kind", "names holding the expected topic");
    std::printf(
        "document_leaks: %d (target 0)\nexpected_topic_share: %.3f (target >= 0.9 on every kind, >= 0.95 "
        "over all)\n",
        documents.leaks, documents.share());
    // With 2,000 pages over four kinds, each kind needs 450 good names out of 500, and the total
    // needs 1,900. Both tests are needed: four kinds at 450 pass the first with 1,800 in total and
    // fail the second, while one weak kind at 400 could hide behind three perfect ones.
    const bool everyKindNamed =
        std::all_of(documents.kinds.begin(), documents.kinds.end(), [](const auto& kind) {
            return static_cast<double>(kind.second.good) >= 0.9 * kind.second.pages;
        });
    const bool documentsPass = documents.leaks == 0 && everyKindNamed && documents.share() >= 0.95;
    // Exit code 0 means that no corpus leaked and the shares were met, 1 that something failed, so
    // a script can rely on it. The conditions are joined before the ?: applies to them as a whole.
    return leaked == 0 && real.leaks == 0 && real.share() >= 0.9 && documentsPass ? 0 : 1;
}
