// SPDX-License-Identifier: GPL-3.0-or-later
// Runner subcommands for the cut-out and beautify engines: every input is started at once (the engine bounds how many run
// together) and each result or error is printed as one JSON line as it arrives.
#include "EngineCommand.h"

#include "CutoutProcessor.h"
#include "ExclusiveOutputWriter.h"
#include "ImageBeautifier.h"
#include "QuilloryPreferences.h"
#include "CutoutProcessor.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <set>

namespace quillory::runner {
namespace {

// Result of parse(). Options and flags are stored with their leading dashes, as "--padding"; when
// an option is repeated, the last value wins.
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
        // An option takes the next word whatever it looks like, so "--padding -0.1" works. If "-o"
        // or a valued option is the last word, it falls through to the dash test and the parse
        // fails: for "a.png -o" the result is nullopt.
        if (word == "-o" && i + 1 < raw.size()) {
            parsed.outputDirectory = raw[++i];
        } else if (valued.count(word) && i + 1 < raw.size()) {
            parsed.options[word] = raw[++i];
        } else if (flags.count(word)) {
            parsed.flags.insert(word);
        } else if (!word.empty() && word[0] == '-') {
            // Unknown options stop the command instead of being taken for files. A file whose name
            // starts with a dash can be given as "./-name".
            return std::nullopt;
        } else {
            parsed.files.push_back(word);
        }
    }
    return parsed;
}

// Alternative 0 of an outcome is the artifact and 1 the failure. "error" holds the readable
// description, or "cancelled"; "diagnostic" is added when there is an engine error behind it.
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
    printJSONLine(line);
}

// Prints the usage as a JSON line on standard output, so a caller that parses the output can read
// this case too. The result 2 sets it apart from 1, a failed input.
int usageError(const std::string& usage) {
    printJSONLine(nlohmann::json{{"error", "usage: " + usage}});
    return 2;
}

const std::string kCutoutUsage = usageOf("cutout");

// Starts every file first and collects afterwards, so one slow file does not hold back the start
// of the others.
int runCutout(const std::vector<std::string>& raw) {
    const auto arguments = parse(raw, {}, {"--trim", "--white"});
    // The null test must come first, because the other tests read through `arguments`.
    if (!arguments || arguments->files.empty() || !arguments->outputDirectory) {
        return usageError(kCutoutUsage);
    }
    // "--trim" and "--white" set the first and third members; the 0.04 between them can't be
    // changed from the command line.
    const CutoutOptions options{arguments->flags.count("--trim") > 0, 0.04, arguments->flags.count("--white") > 0};
    CutoutProcessor processor;
    std::vector<std::future<Outcome<ProcessedArtifact>>> results;
    for (const std::string& file : arguments->files) {
        // Shared so that it lives until the completion has run, which may be after this loop pass.
        auto promise = std::make_shared<std::promise<Outcome<ProcessedArtifact>>>();
        results.push_back(promise->get_future());
        processor.process(file, options, *arguments->outputDirectory, {},
                          [promise, file](Outcome<ProcessedArtifact> outcome) {
                              printOutcome("cutout", file, outcome);
                              // Printing comes first, since the outcome is moved away here, and so
                              // that get() below returns only after the line is out.
                              promise->set_value(std::move(outcome));
                          });
    }
    int status = 0;
    for (auto& result : results) {
        // get() is called for every file, even after a failure, so `processor` is not destroyed
        // while a completion is still due. The |= keeps a 1 once set: outcomes ok, failed, ok give
        // 0, 1, 1.
        status |= succeeded(result.get()) ? 0 : 1;
    }
    return status;
}

const Registration cutout("cutout", runCutout);

// Options that take a value, shared by beautify and preview. "--max-edge" is read by runPreview
// and not by beautifyConfig().
const std::set<std::string> kBeautifyOptions = {"--preset", "--aspect", "--corner", "--padding", "--shadow", "--max-edge"};

// Unset options take the card's defaults; numbers are read as written (nan and negatives included).
std::optional<BeautifyConfig> beautifyConfig(const Arguments& arguments) {
    BeautifyConfig config = QuilloryPreferences::defaultBeautifyConfig();
    const auto& options = arguments.options;
    if (auto found = options.find("--preset"); found != options.end()) {
        // Taken as written, without the check against known values that aspect and corner get
        // below.
        config.presetID = found->second;
    }
    if (auto found = options.find("--aspect"); found != options.end()) {
        const auto aspect = fromRawValue<BeautifyAspectRatio>(found->second);
        // An unknown name gives nullopt, which the callers answer with the usage line; it does not
        // fall back to the default.
        if (!aspect) {
            return std::nullopt;
        }
        config.aspectRatio = *aspect;
    }
    if (auto found = options.find("--corner"); found != options.end()) {
        const auto corner = fromRawValue<CornerRadiusLevel>(found->second);
        if (!corner) {
            return std::nullopt;
        }
        config.cornerRadiusLevel = *corner;
    }
    // Pairs each option name with a pointer to its field in `config`, so one loop body parses both
    // numbers straight into place.
    for (auto [name, field] : {std::pair{"--padding", &config.paddingRatio}, std::pair{"--shadow", &config.shadowIntensity}}) {
        if (auto found = options.find(name); found != options.end()) {
            char* end = nullptr;
            *field = std::strtod(found->second.c_str(), &end);
            // The whole text must be a number. "0.5" ends at the terminator and passes; "0.5x"
            // stops at the x, and "abc" or an empty text does not move `end` at all, so these are
            // refused.
            if (end == found->second.c_str() || *end != '\0') {
                return std::nullopt;
            }
        }
    }
    return config;
}

const std::string kBeautifyUsage = usageOf("beautify");

int runBeautify(const std::vector<std::string>& raw) {
    const auto arguments = parse(raw, kBeautifyOptions, {});
    // Stays empty both when parsing failed and when an option value was refused, so testing
    // `config` first below also protects the reads through `arguments`.
    const auto config = arguments ? beautifyConfig(*arguments) : std::nullopt;
    if (!config || arguments->files.empty() || !arguments->outputDirectory) {
        return usageError(kBeautifyUsage);
    }
    ImageBeautifier beautifier;
    std::vector<std::future<Outcome<ProcessedArtifact>>> results;
    for (const std::string& file : arguments->files) {
        auto promise = std::make_shared<std::promise<Outcome<ProcessedArtifact>>>();
        results.push_back(promise->get_future());
        // The same settings go to every file. The completion prints and then sets its promise, as
        // in runCutout.
        beautifier.exportFullResolution(file, *config, *arguments->outputDirectory, {},
                                        [promise, file](Outcome<ProcessedArtifact> outcome) {
                                            printOutcome("beautify", file, outcome);
                                            promise->set_value(std::move(outcome));
                                        });
    }
    int status = 0;
    // Waits for every export, which keeps `beautifier` alive until the last completion has set its
    // promise.
    for (auto& result : results) {
        status |= succeeded(result.get()) ? 0 : 1;
    }
    return status;
}

const Registration beautify("beautify", runBeautify);

const std::string kPreviewUsage = usageOf("preview");

// Previews are kept in memory by the engine; the runner saves each as <stem>_preview.png to look at, written
// like every other output: under a free name, never over an existing file or through a link.
int runPreview(const std::vector<std::string>& raw) {
    const auto arguments = parse(raw, kBeautifyOptions, {});
    const auto config = arguments ? beautifyConfig(*arguments) : std::nullopt;
    // Unlike beautify, this command requires "--max-edge"; at() below relies on this test.
    if (!config || arguments->files.empty() || !arguments->outputDirectory ||
        !arguments->options.count("--max-edge")) {
        return usageError(kPreviewUsage);
    }
    const double maxEdge = std::strtod(arguments->options.at("--max-edge").c_str(), nullptr);
    const std::filesystem::path outputDirectory = *arguments->outputDirectory;
    ImageBeautifier beautifier;
    int status = 0;
    for (const std::string& file : arguments->files) {
        // Waits inside the loop, so files are rendered one after another and their lines come in
        // argument order.
        const auto outcome = awaitOutcome<std::vector<std::uint8_t>>([&](Completion<std::vector<std::uint8_t>> done) {
            beautifier.renderPreview(file, *config, maxEdge, {}, std::move(done));
        });
        nlohmann::json line{{"command", "preview"}, {"input", file}};
        // Chains rendering and saving into one outcome: a failed rendering is passed on as the
        // failure of `written`, so the code below has one error branch for both steps.
        const auto written = succeeded(outcome) ? captureOutcome<std::filesystem::path>([&] {
            // For "shots/cat.jpg" this gives "cat_preview"; the folder and the old extension are
            // dropped.
            const std::string stem = std::filesystem::path(file).stem().string() + "_preview";
            return ExclusiveOutputWriter::write(std::get<0>(outcome), outputDirectory, stem, "png", {});
        })
                                                : Outcome<std::filesystem::path>(std::get<1>(outcome));
        if (succeeded(written)) {
            line["output"] = std::get<0>(written).string();
            // Size of the encoded preview in memory, the same bytes that were handed to the
            // writer.
            line["bytes"] = std::get<0>(outcome).size();
        } else {
            const Failure& failure = std::get<1>(written);
            line["error"] = failure.description;
            if (failure.error) {
                line["diagnostic"] = failure.error->what();
            }
            // Remembered for the exit status; the remaining files are still processed.
            status = 1;
        }
        printJSONLine(line);
    }
    return status;
}

const Registration preview("preview", runPreview);

} // namespace
} // namespace quillory::runner
