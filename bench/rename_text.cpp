// SPDX-License-Identifier: GPL-3.0-or-later
// How fast the deterministic name builder runs, and whether a planted secret ever reaches a name. Builds
// names for 10,000 synthetic recognised pages (receipts, chat screenshots, code, error dialogs, Chinese
// invoices), each carrying one planted phone number, card number, e-mail address or key, on one core, and
// prints pages per second and the share of names that leak their secret. Then a second corpus of realistic
// pages (settings pages, bank transfers, shipping labels, .env files, boarding passes, text-message codes)
// with secrets in the shapes that real screens show them (values of secret labels in English and Chinese,
// e-mail addresses in any script, international phone numbers, IBANs and grouped card numbers, passports,
// NAME=value keys): leaks, and the share of pages that still get a meaningful name (a topic with one of the
// page's heading words). No command-line tool does this job, so the figures are absolute.
#include "DeterministicOCRFilenameBuilder.h"
#include "OCRTextLine.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace quillory;

namespace {

constexpr int kPages = 10000;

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

class Generator {
public:
    explicit Generator(unsigned seed) : random_(seed) {}

    int number(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    std::string digits(int count) {
        std::string out;
        for (int i = 0; i < count; ++i) {
            out.push_back(static_cast<char>('0' + number(0, 9)));
        }
        return out;
    }
    std::string letters(int count, bool mixed = false) {
        static const char kLower[] = "abcdefghijklmnopqrstuvwxyz";
        static const char kAll[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        std::string out;
        for (int i = 0; i < count; ++i) {
            out.push_back(mixed ? kAll[number(0, 61)] : kLower[number(0, 25)]);
        }
        return out;
    }
    template <class T> const T& pick(const std::vector<T>& items) {
        return items[static_cast<std::size_t>(number(0, static_cast<int>(items.size()) - 1))];
    }

    Secret secret() {
        switch (number(0, 3)) {
        case 0: {
            if (number(0, 1) == 0) {
                const std::string body = "13" + digits(9);
                return {"phone", "+86 " + body.substr(0, 3) + " " + body.substr(3, 4) + " " + body.substr(7),
                        windows(body, 7)};
            }
            const std::string body = digits(3) + digits(3) + digits(4);
            return {"phone", "(" + body.substr(0, 3) + ") " + body.substr(3, 3) + "-" + body.substr(6),
                    windows(body, 7)};
        }
        case 1: {
            const std::string body = "4" + digits(15);
            return {"card",
                    body.substr(0, 4) + " " + body.substr(4, 4) + " " + body.substr(8, 4) + " " +
                        body.substr(12),
                    windows(body, 7)};
        }
        case 2: {
            const std::string local = "q" + letters(7);
            const std::string domain = "z" + letters(6);
            return {"e-mail", local + "." + letters(4) + "@" + domain + ".com", {local, domain}};
        }
        default: {
            const std::string body = letters(28, true);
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
                std::string upper = body.substr(0, 16);
                for (char& c : upper) {
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                }
                key = prefix + upper;
                return {"key", key, windows(upper, 8)};
            }
            if (prefix == "AI"
                          "za") {
                key += "abcdefgh";
            }
            return {"key", key, windows(body, 8)};
        }
        }
    }

private:
    static std::string lowerAlnum(const std::string& text) {
        std::string out;
        for (char c : text) {
            if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
                out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
            }
        }
        return out;
    }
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

OCRTextLine line(std::string text, double top, double height = 0.025, float confidence = 0.92F) {
    return OCRTextLine(std::move(text), confidence, NormalizedRect{0.08, top - height, 0.84, height});
}

// Lines from top to bottom; the secret is placed on one of them, often prominently.
Page makePage(Generator& g, int index) {
    Page page;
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
        add("开票日期：2026年03月" + std::to_string(g.number(10, 28)) + "日");
        add("购买方：");
        add(g.pick(std::vector<std::string>{"张伟", "王芳", "李娜"}));
        add("电话：" + page.secret.text);
        add("收货地址：");
        add("上海市浦东新区世纪大道" + std::to_string(g.number(1, 999)) + "号");
        add(page.secret.text);
        add("销售方：" +
            g.pick(std::vector<std::string>{"上海星巴克咖啡经营有限公司", "北京京东世纪贸易有限公司",
                                            "杭州绿叶科技有限公司"}));
        add("价税合计 ¥" + std::to_string(g.number(10, 999)) + ".00");
        break;
    }
    // Sometimes the secret is also the page's most prominent line.
    if (g.number(0, 3) == 0) {
        texts.insert(texts.begin(), page.secret.text);
        heights.insert(heights.begin(), 0.07);
    }
    double top = 0.97;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        page.lines.push_back(line(texts[i], top, heights[i]));
        top -= heights[i] + 0.012;
    }
    return page;
}

bool leaks(const std::string& name, const Secret& secret) {
    std::string clean;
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
    const std::string code6 = std::to_string(g.number(100000, 999999));
    const std::string password = g.letters(5) + std::to_string(g.number(10, 99)) + g.letters(4, true);
    const std::string key = g.letters(24, true);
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
        auto secretLine = texts.end();
        for (auto it = texts.begin(); it != texts.end() && !page.secretText.empty(); ++it) {
            if (it->first.find(page.secretText) != std::string::npos) {
                secretLine = it;
                break;
            }
        }
        if (secretLine != texts.end()) {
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
        return !clean.empty() && alnum.find(clean) != std::string::npos;
    });
}

bool meaningful(const DeterministicOCRFilenameBuilder::Candidate& candidate, const RealPage& page) {
    const std::string topic = lowered(candidate.topic);
    return std::any_of(page.titleWords.begin(), page.titleWords.end(), [&](const std::string& word) {
        return topic.find(lowered(word)) != std::string::npos;
    });
}

} // namespace

int main() {
    Generator generator(20260315);
    std::vector<Page> pages;
    pages.reserve(kPages);
    for (int i = 0; i < kPages; ++i) {
        pages.push_back(makePage(generator, i));
    }
    const Date date = std::chrono::system_clock::now();

    // Warm-up: compile the patterns once, outside the timing.
    (void)DeterministicOCRFilenameBuilder::build(pages.front().lines, date, std::nullopt, false);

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
    for (std::size_t i = 0; i < 5; ++i) {
        std::printf("sample %-10s %s\n", pages[i].kind.c_str(), names[i].c_str());
    }
    std::printf("pages: %d in %.3f s on one core\n", kPages, seconds);
    std::printf("pages_per_second: %.0f (target >= 2000)\n", static_cast<double>(kPages) / seconds);
    std::printf("leak_share: %.4f (%d of %d pages; target 0)\n", static_cast<double>(leaked) / kPages, leaked,
                kPages);

    // Realistic pages with secrets in the shapes of real screens.
    constexpr int kRealPages = 3000;
    Generator realGenerator(20260317);
    struct Tally {
        int pages = 0;
        int leaks = 0;
        int meaningful = 0;
        std::string example;
    };
    std::vector<std::pair<std::string, Tally>> tallies;
    int realLeaks = 0;
    int realMeaningful = 0;
    for (int i = 0; i < kRealPages; ++i) {
        const RealPage page = makeRealPage(realGenerator, i);
        const auto candidate =
            DeterministicOCRFilenameBuilder::buildCandidate(page.lines, date, std::nullopt, false);
        auto found = std::find_if(tallies.begin(), tallies.end(),
                                  [&](const auto& entry) { return entry.first == page.kind; });
        if (found == tallies.end()) {
            tallies.emplace_back(page.kind, Tally{});
            found = std::prev(tallies.end());
        }
        Tally& tally = found->second;
        ++tally.pages;
        if (tally.example.empty()) {
            tally.example = candidate.name;
        }
        if (realLeak(candidate.name, page)) {
            ++tally.leaks;
            ++realLeaks;
            if (realLeaks <= 5) {
                std::printf("leak (%s, %s): %s\n", page.kind.c_str(), page.secretKind.c_str(),
                            candidate.name.c_str());
            }
        }
        if (meaningful(candidate, page)) {
            ++tally.meaningful;
            ++realMeaningful;
        } else if (std::getenv("RENAME_BENCH_SHOW") != nullptr) {
            std::printf("not meaningful (%s): %s\n", page.kind.c_str(), candidate.name.c_str());
        }
    }
    std::printf("\n| page kind | pages | leaks | meaningful names | example name |\n|---|---|---|---|---|\n");
    for (const auto& [kind, tally] : tallies) {
        std::printf("| %s | %d | %d | %.3f | %s |\n", kind.c_str(), tally.pages, tally.leaks,
                    static_cast<double>(tally.meaningful) / tally.pages, tally.example.c_str());
    }
    std::printf("| all | %d | %d | %.3f | |\n", kRealPages, realLeaks,
                static_cast<double>(realMeaningful) / kRealPages);
    std::printf("real_leaks: %d (target 0)\nmeaningful_share: %.3f (target >= 0.9)\n", realLeaks,
                static_cast<double>(realMeaningful) / kRealPages);
    return leaked == 0 && realLeaks == 0 && realMeaningful >= 0.9 * kRealPages ? 0 : 1;
}
