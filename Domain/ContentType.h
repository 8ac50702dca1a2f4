// SPDX-License-Identifier: GPL-3.0-or-later
// Content types of files: the MIME type that shared-mime-info recognises, and the type identifier that the
// engines and the stored metadata speak ("public.jpeg", "org.webmproject.webp", ...). This is the one table
// between the two.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quillory {

struct ContentType {
    std::string mimeType;   // canonical MIME name, e.g. "image/jpeg"
    std::string identifier; // type identifier, e.g. "public.jpeg"; empty when the table has none

    bool operator==(const ContentType&) const = default;

    // The content type of an existing, readable file, from its contents first and its name second.
    // Absent when the file can't be read (missing, refused) or is not a regular file.
    [[nodiscard]] static std::optional<ContentType> ofFile(const std::filesystem::path& path);

    // The type registered for a file-name extension (compared in lower case). Absent for an empty or
    // unregistered extension.
    [[nodiscard]] static std::optional<ContentType> forExtension(std::string_view extension);

    // The content type for a MIME name (aliases resolved). Absent for an unknown name.
    [[nodiscard]] static std::optional<ContentType> forMimeType(std::string_view mimeType);

    // The MIME name for a type identifier of the table, if any.
    [[nodiscard]] static std::optional<std::string> mimeTypeForIdentifier(std::string_view identifier);

    // Type-hierarchy test: a type conforms to itself and to every type it inherits from.
    [[nodiscard]] bool conformsTo(std::string_view mimeType) const;

    [[nodiscard]] bool isPDF() const;
    [[nodiscard]] bool isMovie() const;
    [[nodiscard]] bool isImage() const;
};

} // namespace quillory
