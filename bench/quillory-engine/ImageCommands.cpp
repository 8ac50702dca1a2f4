// SPDX-License-Identifier: GPL-3.0-or-later
// Runner subcommands for the cut-out engine: every input is started at once (the engine bounds how many run
// together) and each result or error is printed as one JSON line as it arrives.
#include "EngineCommand.h"

#include "VisionCutoutProcessor.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <future>
#include <optional>
#include <set>

namespace quillory::runner {
namespace {

struct Arguments {
    std::vector<std::string> files;
    std::optional<std::string> outputDirectory;
    std::map<std::string, std::string> options; // --name value
    std::set<std::string> flags;                // --name
};

// Splits FILE... -o DIR and the options; `valued` lists the options that take a value.
std::optional<Arguments> parse(const std::vector<std::string>& raw, const std::set<std::string>& valued,
                               const std::set<std::string>& flags) {
    Arguments parsed;
    for (size_t i = 0; i < raw.size(); ++i) {
        const std::string& word = raw[i];
        if (word == "-o" && i + 1 < raw.size()) {
            parsed.outputDirectory = raw[++i];
        } else if (valued.count(word) && i + 1 < raw.size()) {
            parsed.options[word] = raw[++i];
        } else if (flags.count(word)) {
            parsed.flags.insert(word);
        } else if (!word.empty() && word[0] == '-') {
            return std::nullopt;
        } else {
            parsed.files.push_back(word);
        }
    }
    return parsed;
}

void printOutcome(const std::string& command, const std::string& input, const Outcome<ProcessedArtifact>& outcome) {
    nlohmann::json line{{"command", command}, {"input", input}};
    if (succeeded(outcome)) {
        line["artifact"] = std::get<0>(outcome);
    } else {
        const Failure& failure = std::get<1>(outcome);
        line["error"] = failure.isCancellation() ? "cancelled" : failure.description;
        if (failure.error) {
            line["diagnostic"] = failure.error->what();
        }
    }
    printJSONLine(line.dump());
}

int usageError(const std::string& usage) {
    printJSONLine(nlohmann::json{{"error", "usage: " + usage}}.dump());
    return 2;
}

const std::string kCutoutUsage = "cutout FILE... -o DIR [--trim] [--white]";

int runCutout(const std::vector<std::string>& raw) {
    const auto arguments = parse(raw, {}, {"--trim", "--white"});
    if (!arguments || arguments->files.empty() || !arguments->outputDirectory) {
        return usageError(kCutoutUsage);
    }
    const CutoutOptions options{arguments->flags.count("--trim") > 0, 0.04, arguments->flags.count("--white") > 0};
    VisionCutoutProcessor processor;
    std::vector<std::future<Outcome<ProcessedArtifact>>> results;
    for (const std::string& file : arguments->files) {
        auto promise = std::make_shared<std::promise<Outcome<ProcessedArtifact>>>();
        results.push_back(promise->get_future());
        processor.process(file, options, *arguments->outputDirectory, {},
                          [promise, file](Outcome<ProcessedArtifact> outcome) {
                              printOutcome("cutout", file, outcome);
                              promise->set_value(std::move(outcome));
                          });
    }
    int status = 0;
    for (auto& result : results) {
        status |= succeeded(result.get()) ? 0 : 1;
    }
    return status;
}

const Registration cutout("cutout", EngineCommand{kCutoutUsage, runCutout});

} // namespace
} // namespace quillory::runner
