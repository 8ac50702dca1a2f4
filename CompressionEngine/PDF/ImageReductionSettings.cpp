// SPDX-License-Identifier: GPL-3.0-or-later
#include "PDF/ImageReductionSettings.h"

#include "PDF/PDFDocumentSupport.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace quillory {

namespace {

// ghostscript expands "%d" and friends in output file names (one file per page); a literal percent sign in
// a folder name must be doubled or the document would be written somewhere else.
std::string escapedOutputPath(const std::string& path) {
    std::string escaped;
    escaped.reserve(path.size());
    for (char c : path) {
        escaped += c;
        if (c == '%') {
            escaped += '%';
        }
    }
    return escaped;
}

std::string integerText(double value) {
    return std::to_string(static_cast<long long>(std::llround(value)));
}

} // namespace

int ImageReductionSettings::jpegQuality() const {
    const double clamped = std::fmin(std::fmax(compressionQuality, 0.0), 1.0);
    return static_cast<int>(std::lround(clamped * 100.0));
}

double ImageReductionSettings::qFactor() const {
    const int quality = std::clamp(jpegQuality(), 1, 100);
    const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality; // jpeg_quality_scaling
    return scale / 100.0;
}

ImageReductionSettings imageReductionSettings(double dpi, double quality) {
    ImageReductionSettings settings;
    settings.name = "Quillory " + integerText(dpi) + " DPI";
    settings.imageResolution = dpi;
    settings.compressionQuality = quality;
    return settings;
}

std::vector<std::string> ghostscriptArguments(const ImageReductionSettings& settings,
                                              const std::filesystem::path& input,
                                              const std::filesystem::path& output) {
    const std::string resolution = integerText(settings.imageResolution);
    const std::string resample = settings.interpolate ? "/Bicubic" : "/Subsample";
    std::vector<std::string> arguments{
        "-dSAFER",
        "-dBATCH",
        "-dNOPAUSE",
        "-dNOPROMPT",
        "-sDEVICE=pdfwrite",
        // Pages keep the orientation we give them; the caller restores /Rotate itself.
        "-dAutoRotatePages=/None",
        "-dDetectDuplicateImages=true",
        "-dPassThroughJPEGImages=false",
    };
    for (std::string_view kind : {"Color", "Gray"}) {
        const std::string k(kind);
        arguments.push_back("-dDownsample" + k + "Images=true");
        arguments.push_back("-d" + k + "ImageResolution=" + resolution);
        arguments.push_back("-d" + k + "ImageDownsampleThreshold=1.0");
        arguments.push_back("-d" + k + "ImageDownsampleType=" + resample);
        arguments.push_back("-dAutoFilter" + k + "Images=false");
        arguments.push_back("-d" + k + "ImageFilter=/DCTEncode");
        arguments.push_back("-dEncode" + k + "Images=true");
    }
    arguments.push_back("-sOutputFile=" + escapedOutputPath(std::filesystem::absolute(output).string()));
    // With automatic filter selection off, pdfwrite encodes every image with DCT at the QFactor of these
    // dictionaries; 4:2:0 chroma as the raster pass writes it.
    const std::string dictionary = "<< /QFactor " + pdfNumberText(settings.qFactor()) +
                                   " /Blend 1 /HSamples [2 1 1 2] /VSamples [2 1 1 2] >>";
    arguments.push_back("-c");
    arguments.push_back("<< /ColorImageDict " + dictionary + " /GrayImageDict " + dictionary +
                        " >> setdistillerparams");
    arguments.push_back("-f");
    arguments.push_back(std::filesystem::absolute(input).string());
    return arguments;
}

} // namespace quillory
