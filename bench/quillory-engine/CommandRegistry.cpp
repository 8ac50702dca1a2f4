// SPDX-License-Identifier: GPL-3.0-or-later
// The runner's module: the command registry, JSON output, and the entry point the runner calls.
#include "CommandWatch.h"
#include "EngineCommand.h"
#include "ProcessShutdown.h"

#include <cstdio>
#include <mutex>

namespace quillory::runner {

std::map<std::string, EngineCommand>& commands() {
    static std::map<std::string, EngineCommand> registry;
    return registry;
}

namespace {

// The length of the valid UTF-8 sequence at the start of `text`, or 0 when it starts with a byte that is
// not one (a stray continuation byte, an overlong form, a surrogate, beyond U+10FFFF, cut short).
std::size_t validSequence(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf; // the bounds of the second byte
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xbf) {
            return 0;
        }
    }
    return length;
}

void appendString(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    while (!text.empty()) {
        const auto byte = static_cast<unsigned char>(text.front());
        const std::size_t length = validSequence(text);
        if (length == 0) {
            out += "\\udc";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xf];
            text.remove_prefix(1);
            continue;
        }
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (byte < 0x20) {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xf];
        } else {
            out.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    out += '"';
}

void appendJSON(std::string& out, const nlohmann::json& value) {
    if (value.is_string()) {
        appendString(out, value.get_ref<const std::string&>());
    } else if (value.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            out += first ? "" : ",";
            first = false;
            appendString(out, key);
            out += ':';
            appendJSON(out, member);
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        bool first = true;
        for (const auto& member : value) {
            out += first ? "" : ",";
            first = false;
            appendJSON(out, member);
        }
        out += ']';
    } else {
        out += value.dump();
    }
}

} // namespace

std::string jsonText(const nlohmann::json& value) {
    std::string text;
    appendJSON(text, value);
    return text;
}

void printJSONLine(const nlohmann::json& line) {
    for (const char* key : {"input", "file"}) {
        if (const auto named = line.find(key); named != line.end() && named->is_string()) {
            noteAnswered(named->get<std::string>());
        }
    }
    noteProgress();
    const std::string json = jsonText(line);
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::fwrite(json.data(), 1, json.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace quillory::runner

extern "C" __attribute__((visibility("default"))) int quilloryRunEngineCommand(const char* command, int argc,
                                                                               char** argv) {
    using namespace quillory::runner;
    const auto found = commands().find(command);
    if (found == commands().end()) {
        std::fprintf(stderr, "quillory-engine: the module has no command %s\n", command);
        return 2;
    }
    // Commands report their own failures; this is the last guard, so that no input ends the runner by an
    // uncaught exception.
    int status = 1;
    try {
        const std::vector<std::string> arguments(argv, argv + argc);
        const CommandWatch watch(command, arguments); // the call time limit, SIGTERM and SIGINT
        status = found->second.run(arguments);
    } catch (const std::exception& error) {
        printJSONLine(nlohmann::json{{"command", command}, {"error", error.what()}});
    } catch (...) {
        printJSONLine(nlohmann::json{{"command", command}, {"error", "unknown failure"}});
    }
    // Work still queued or running when a command returns (or fails) must not outlive the libraries.
    return quillory::finishProcess(status);
}
