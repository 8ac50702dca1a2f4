// SPDX-License-Identifier: GPL-3.0-or-later
// What an engine worker that died in the middle of its work leaves in the output folders of its calls: the
// compressor's hidden work folders (WorkFolder) with their half-written files. (Finished results are moved
// into place whole, and single-file outputs are written unnamed and linked in only when complete, so neither
// can be left half-written.) Removed once the worker is gone and before any call goes to the next worker.
#pragma once

#include <filesystem>
#include <vector>

namespace quillory {

// Removes the work folders directly inside each of `outputDirectories` that no living process owns (the dead
// worker's locks went with it). Errors are ignored: a folder that is gone has nothing to remove.
void removeWorkerLeftovers(const std::vector<std::filesystem::path>& outputDirectories);

} // namespace quillory
