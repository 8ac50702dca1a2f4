// SPDX-License-Identifier: GPL-3.0-or-later
// The image-reducing redraw of a PDF (its second compression pass) is done by ghostscript's pdfwrite device.
// This file is the one place its values come from: the preset's resolution and JPEG quality become one
// settings record, and the record becomes the child process's argument list. The argument list is built
// for safety: -dSAFER always, and the only paths on it are our own staged files, the output escaped for
// ghostscript's "%d" templates and the input named after "-f" so it can never be read as an option. The one
// piece of PostScript on it (the JPEG quality, which pdfwrite reads from its image dictionaries and not
// from any -d switch) is made of our own numbers.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quillory {

struct ImageReductionSettings {
    std::string name;              // "Quillory 144 DPI": names the settings in diagnostics
    double imageResolution = 0;    // dots per inch that images are downsampled to
    double compressionQuality = 0; // JPEG quality, 0...1
    bool interpolate = true;       // bicubic resampling

    // The quality on libjpeg's 0...100 scale, rounded half away from zero.
    [[nodiscard]] int jpegQuality() const;
    // The same quality as pdfwrite takes it: the factor its image dictionaries scale the standard JPEG
    // quantisation tables by, which is libjpeg's scaling of those tables for jpegQuality() divided by 100
    // (0.56 for quality 72, 0.9 for 55).
    [[nodiscard]] double qFactor() const;
};

[[nodiscard]] ImageReductionSettings imageReductionSettings(double dpi, double quality);

// The pdfwrite command line for `settings` (without the program name). `input` and `output` must be paths
// this program chose; relative paths are made absolute.
[[nodiscard]] std::vector<std::string> ghostscriptArguments(const ImageReductionSettings& settings,
                                                            const std::filesystem::path& input,
                                                            const std::filesystem::path& output);

} // namespace quillory
