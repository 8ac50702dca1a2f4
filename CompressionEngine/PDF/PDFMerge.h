// SPDX-License-Identifier: GPL-3.0-or-later
// Joins several PDFs into one, in the order a file manager lists their names. Pages are copied with their
// annotations; links to pages of the same input are re-targeted to the copies, and form fields carried into
// the merged form.
#pragma once

#include <filesystem>
#include <stop_token>
#include <vector>

namespace quillory {

// Writes the merged document to `target` and returns the inputs in merge order.
// Throws QuilloryError::pdfLoadFailed(name) for an input that cannot be read, is locked, or whose page
// cannot be copied; encodingFailed("pdf: merge write") when there are no pages or writing fails (no file
// is left); CancellationError before any page when stopped.
std::vector<std::filesystem::path> mergePDFs(const std::vector<std::filesystem::path>& inputs,
                                             const std::filesystem::path& target,
                                             const std::stop_token& stop);

} // namespace quillory
