// SPDX-License-Identifier: GPL-3.0-or-later
// How fast the deterministic name builder runs, and whether a planted secret ever reaches a name. Builds
// names for 10,000 synthetic recognised pages (receipts, chat screenshots, code, error dialogs, Chinese
// invoices), each carrying one planted phone number, card number, e-mail address or key, on one core, and
// prints pages per second and the share of names that leak their secret. No command-line tool does this job,
// so the figures are absolute.
#include "DeterministicOCRFilenameBuilder.h"
#include "OCRTextLine.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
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
    template <class T>
    const T& pick(const std::vector<T>& items) {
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
            return {"card", body.substr(0, 4) + " " + body.substr(4, 4) + " " + body.substr(8, 4) + " " + body.substr(12),
                    windows(body, 7)};
        }
        case 2: {
            const std::string local = "q" + letters(7);
            const std::string domain = "z" + letters(6);
            return {"e-mail", local + "." + letters(4) + "@" + domain + ".com", {local, domain}};
        }
        default: {
            const std::string body = letters(28, true);
            const std::vector<std::string> prefixes = {"gh" "p_", "sk" "_live_", "AK" "IA", "AI" "za", "xo" "xb-",
                                                       "sk-" "proj-"};
            std::string prefix = pick(prefixes);
            std::string key = prefix + body;
            if (prefix == "AK" "IA") {
                std::string upper = body.substr(0, 16);
                for (char& c : upper) {
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                }
                key = prefix + upper;
                return {"key", key, windows(upper, 8)};
            }
            if (prefix == "AI" "za") {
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
        add(g.pick(std::vector<std::string>{"Starbucks", "Blue Bottle Coffee", "Costco Wholesale", "Corner Bakery"}),
            0.06);
        add("Receipt #" + g.digits(6));
        add("Merchant: " + g.pick(std::vector<std::string>{"Acme Foods", "Greenleaf Market", "Urban Outfitters"}));
        for (int i = 0; i < g.number(3, 8); ++i) {
            add(g.pick(std::vector<std::string>{"Grande Latte", "Croissant", "Oat Milk", "Bagel", "Sparkling Water"}) +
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
            add(g.pick(std::vector<std::string>{"    return settings;", "if value == None:", "    x = compute()",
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
        add("销售方：" + g.pick(std::vector<std::string>{"上海星巴克咖啡经营有限公司", "北京京东世纪贸易有限公司",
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
    std::printf("leak_share: %.4f (%d of %d pages; target 0)\n", static_cast<double>(leaked) / kPages, leaked, kPages);
    return leaked == 0 ? 0 : 1;
}
