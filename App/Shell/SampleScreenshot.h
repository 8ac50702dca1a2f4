// SPDX-License-Identifier: GPL-3.0-or-later
// The onboarding's sample: a made-up screenshot of a window with a sidebar and a bar chart, which the user
// drags onto the island so that the real pipeline runs on something. It lives at
// "<staging root>/Demo/Quillory Sample Screenshot.png" and is drawn only when missing.
//
// The file is written under a temporary name and renamed into place, so an interrupted write never leaves a
// half file under the real name; a file there that does not load as an image is drawn again.
#pragma once

#include <QImage>

#include <filesystem>
#include <optional>

namespace quillory::shell {

class SampleScreenshot {
public:
    static constexpr int kWidth = 1600;
    static constexpr int kHeight = 1000;
    static constexpr const char* kFileName = "Quillory Sample Screenshot.png";

    [[nodiscard]] static std::filesystem::path location(const std::filesystem::path& stagingRoot);

    // The picture, 1600 × 1000 sRGB.
    [[nodiscard]] static QImage draw();

    // The sample's path, drawn and written first when no file is there; none when it can't be written.
    [[nodiscard]] static std::optional<std::filesystem::path> make(const std::filesystem::path& stagingRoot);

    struct Loaded {
        std::optional<std::filesystem::path> url;
        QImage image; // null when the sample could neither be loaded nor made
    };
    // make(), then the picture read back from the file. A file that can't be read as an image is removed and
    // drawn again, once. Runs on any thread.
    [[nodiscard]] static Loaded load(const std::filesystem::path& stagingRoot);
};

} // namespace quillory::shell
