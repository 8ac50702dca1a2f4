// SPDX-License-Identifier: GPL-3.0-or-later
// `compress PRESET FILE... -o DIR [--merge]`: runs the media compressor as the application does, every input
// at once (the compressor's permits bound how many run together), one JSON line per result or error.
// With --merge, several PDFs become one document.
#include "EngineCommand.h"

#include "CompressionPreset.h"
#include "MediaCompressor.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <future>
#include <iostream>

namespace quillory::runner {
namespace {

// Builds the part of the line that depends on the outcome; runCompress adds the command, the
// preset and the input or merge count. A failure without an engine error still gets an "error"
// field, with the text "failure".
nlohmann::json describe(const Outcome<ProcessedArtifact>& outcome) {
    if (!succeeded(outcome)) {
        const Failure& failure = std::get<Failure>(outcome);
        return {{"error", failure.error ? failure.error->what() : "failure"}, {"message", failure.description}};
    }
    const ProcessedArtifact& artifact = std::get<ProcessedArtifact>(outcome);
    nlohmann::json line{{"output", artifact.outputURL.string()}, {"metadata", artifact.metadata}};
    // Without size metrics the line has no size or badge fields, so a reader must not expect them
    // on every success.
    if (artifact.sizeMetrics) {
        line["originalBytes"] = artifact.sizeMetrics->originalBytes;
        line["outputBytes"] = artifact.sizeMetrics->outputBytes;
        line["badge"] = artifact.isAlreadyOptimal() ? "already optimal" : artifact.sizeMetrics->badgeText();
    }
    return line;
}

// Returns 2 for a usage error, 1 if any result failed and 0 otherwise. The first argument is the
// preset; files and options may follow in any order.
int runCompress(const std::vector<std::string>& arguments) {
    std::vector<std::filesystem::path> inputs;
    std::optional<std::filesystem::path> outputDirectory;
    bool merge = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        // A last "-o" without a value falls through to the inputs. If no earlier "-o" gave a
        // directory, the usage message follows.
        if (arguments[i] == "-o" && i + 1 < arguments.size()) {
            outputDirectory = arguments[++i];
        } else if (arguments[i] == "--merge") {
            merge = true;
        } else {
            inputs.emplace_back(arguments[i]);
        }
    }
    // The empty check comes first because arguments[0] must exist before it is read.
    const auto preset = arguments.empty() ? std::nullopt : fromRawValue<CompressionPreset>(arguments[0]);
    if (!preset || inputs.empty() || !outputDirectory) {
        std::cerr << "usage: compress PRESET FILE... -o DIR [--merge]\npresets:";
        for (CompressionPreset each : allCases<CompressionPreset>()) {
            std::cerr << " " << rawValue(each);
        }
        std::cerr << "\n";
        return 2;
    }

    MediaCompressor compressor;
    std::atomic<int> failures{0};
    if (merge) {
        // Waits for the single merged outcome, so the lambda may capture the locals by reference.
        const auto outcome = awaitOutcome<ProcessedArtifact>([&](Completion<ProcessedArtifact> done) {
            compressor.mergeAndCompressPDFs(inputs, *preset, *outputDirectory, {}, std::move(done));
        });
        nlohmann::json line = describe(outcome);
        line["command"] = "compress";
        line["preset"] = rawValue(*preset);
        // The number of inputs given, also present when the merge failed.
        line["merged"] = inputs.size();
        printJSONLine(line);
        return succeeded(outcome) ? 0 : 1;
    }
    std::vector<std::future<void>> pending;
    for (const auto& input : inputs) {
        // Shared, because the completion outlives this loop pass and a std::promise can't be
        // copied with the lambda.
        auto promise = std::make_shared<std::promise<void>>();
        pending.push_back(promise->get_future());
        // The completion holds its own copies of the input and preset, but a reference to
        // `failures`, which must therefore outlive every completion.
        compressor.compress(input, *preset, *outputDirectory, [](double) {}, {},
                            [&failures, promise, input, preset = *preset](Outcome<ProcessedArtifact> outcome) {
                                nlohmann::json line = describe(outcome);
                                line["command"] = "compress";
                                line["preset"] = rawValue(preset);
                                line["input"] = input.string();
                                if (!succeeded(outcome)) {
                                    ++failures; // completions may run together, but only count up
                                }
                                printJSONLine(line);
                                // Set after the line is printed and the failure counted, so the
                                // waits below also guarantee that both have happened.
                                promise->set_value();
                            });
    }
    // Keeps `compressor` and `failures` alive until each completion has signalled. Results are
    // printed in the order they finish, not in this order.
    for (auto& each : pending) {
        each.wait();
    }
    return failures == 0 ? 0 : 1;
}

// Its constructor adds the command to commands() during static initialization. emplace() keeps the
// first entry, so a second registration under the same name would have no effect.
const Registration registration("compress", runCompress);

} // namespace
} // namespace quillory::runner
