// SPDX-License-Identifier: GPL-3.0-or-later
// The operations the engine worker serves: one line each, naming the operation on the wire, its result and
// its arguments. The application's proxies (WorkerEngines) and the worker's server (WorkerServer) are both
// written against this table, so serving one more engine call is one line here, one in the proxy and one
// in the worker's program; the coding of its values comes from WireValues.
#pragma once

#include "BeautifyConfig.h"
#include "CompressionPreset.h"
#include "CutoutOptions.h"
#include "EngineProtocols.h"
#include "ProcessedArtifact.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::EngineOperations {

template <class ResultType, class... Arguments> struct Operation {
    using Result = ResultType;
    std::string_view name;
};

using Path = std::filesystem::path;

// CutoutProcessing::process(input, options, outputDirectory)
inline constexpr Operation<ProcessedArtifact, Path, CutoutOptions, Path> cutout{"cutout.process"};
// CutoutProcessing::prepare()
inline constexpr Operation<bool> prepareCutout{"cutout.prepare"};
// MediaCompressing::compress(input, preset, outputDirectory), with progress
inline constexpr Operation<ProcessedArtifact, Path, CompressionPreset, Path> compress{"compressor.compress"};
// MediaCompressing::mergeAndCompressPDFs(inputs, preset, outputDirectory)
inline constexpr Operation<ProcessedArtifact, std::vector<Path>, CompressionPreset, Path> mergePDFs{
    "compressor.mergeAndCompressPDFs"};
// ImageBeautifying::renderPreview(input, config, maxEdge)
inline constexpr Operation<std::vector<std::uint8_t>, Path, BeautifyConfig, double> beautifyPreview{
    "beautifier.renderPreview"};
// ImageBeautifying::exportFullResolution(input, config, outputDirectory)
inline constexpr Operation<ProcessedArtifact, Path, BeautifyConfig, Path> beautifyExport{
    "beautifier.exportFullResolution"};
// SmartRenameWorkflow::analyzeAndProposeName(input, preferredLanguage)
inline constexpr Operation<RenameProposal, Path, std::optional<std::string>> proposeName{
    "renamer.analyzeAndProposeName"};
// SmartRenameWorkflow::extractText(input)
inline constexpr Operation<std::string, Path> extractText{"renamer.extractText"};
// PictureProviding::picture(file, maxEdge)
inline constexpr Operation<RasterPicture, Path, int> picture{"pictures.picture"};
// PictureProviding::transferData(file, forms)
inline constexpr Operation<PictureTransferData, Path, PictureTransferForms> transferData{
    "pictures.transferData"};
// PictureProviding::saveDroppedPicture(picture, outputDirectory, stem)
inline constexpr Operation<Path, DroppedPicture, Path, std::string> saveDroppedPicture{
    "pictures.saveDroppedPicture"};

} // namespace quillory::EngineOperations
