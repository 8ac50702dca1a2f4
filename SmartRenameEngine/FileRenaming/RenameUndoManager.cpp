// SPDX-License-Identifier: GPL-3.0-or-later
#include "RenameUndoManager.h"

#include "OutputNaming.h"
#include "PathFacts.h"
#include "RenameExecution.h"

#include <algorithm>
#include <exception>
#include <sys/stat.h>

namespace quillory {
namespace {

// Keeps a bounded stack of renames in place and moves files back on request. undoLast and the
// lookup by id each copy a record under the lock and hand the copy to the overload that takes a
// record. That overload searches by id again, and this second search is what claims the record.
// restore then does the file work through the access provider without the lock, and its outcome
// decides whether the record returns to the stack.
std::string extensionWithoutDot(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    return extension.empty() ? extension : extension.substr(1);
}

} // namespace

// A capacity of 0 or -3 becomes 1, so the cast to an unsigned size in push never sees a negative
// number.
RenameUndoManager::RenameUndoManager(int maxRecords) : maxRecords_(std::max(1, maxRecords)) {}

std::vector<RenameUndoRecord> RenameUndoManager::records() const {
    std::lock_guard lock(mutex_);
    return stack_;
}

bool RenameUndoManager::canUndo() const {
    std::lock_guard lock(mutex_);
    return !stack_.empty();
}

void RenameUndoManager::push(RenameUndoRecord record) {
    std::lock_guard lock(mutex_);
    stack_.push_back(std::move(record));
    if (stack_.size() > static_cast<std::size_t>(maxRecords_)) {
        // Drops from the oldest end: with a capacity of 3 and four records, the range from begin
        // to end - 3 holds just the first one.
        stack_.erase(stack_.begin(), stack_.end() - maxRecords_);
    }
}

std::filesystem::path RenameUndoManager::undoLast(const FileRenameAccessProviding& access) {
    RenameUndoRecord record;
    {
        std::lock_guard lock(mutex_);
        if (stack_.empty()) {
            throw QuilloryError::nothingToUndo();
        }
        record = stack_.back();
    }
    // Called after the lock's scope has closed, because undo locks the same non-recursive mutex.
    // If another thread claims this record in between, the call fails with nothingToUndo and
    // doesn't go on to the next older one.
    return undo(record, access);
}

std::filesystem::path RenameUndoManager::undo(const Uuid& recordID, const FileRenameAccessProviding& access) {
    RenameUndoRecord record;
    {
        std::lock_guard lock(mutex_);
        const auto found = std::find_if(stack_.begin(), stack_.end(),
                                        [&](const RenameUndoRecord& entry) { return entry.id == recordID; });
        if (found == stack_.end()) {
            throw QuilloryError::nothingToUndo();
        }
        record = *found;
    }
    return undo(record, access);
}

std::filesystem::path RenameUndoManager::undo(const RenameUndoRecord& record, const FileRenameAccessProviding& access) {
    std::size_t position = 0;
    {
        std::lock_guard lock(mutex_);
        const auto found = std::find_if(stack_.begin(), stack_.end(),
                                        [&](const RenameUndoRecord& entry) { return entry.id == record.id; });
        if (found == stack_.end()) {
            throw QuilloryError::nothingToUndo();
        }
        // Taken before the erase, which invalidates the iterator.
        position = static_cast<std::size_t>(found - stack_.begin());
        stack_.erase(found);
    }
    try {
        return restore(record, access);
    } catch (const QuilloryError& error) {
        if (error.errorCase() == QuilloryError::Case::renameSourceMissing) {
            throw; // the file is gone or replaced: the record can never succeed again
        }
        std::lock_guard lock(mutex_);
        // Other undos may have shrunk the stack during the move, so the index is clamped: position
        // 4 in a stack that now holds 2 inserts at the end.
        stack_.insert(stack_.begin() + static_cast<std::ptrdiff_t>(std::min(position, stack_.size())), record);
        throw;
    } catch (...) {
        std::lock_guard lock(mutex_);
        stack_.insert(stack_.begin() + static_cast<std::ptrdiff_t>(std::min(position, stack_.size())), record);
        throw;
    }
}

std::filesystem::path RenameUndoManager::restore(const RenameUndoRecord& record,
                                                 const FileRenameAccessProviding& access) {
    const std::filesystem::path folder = record.renamedURL.parent_path();
    if (!access.canRenameInPlace(folder)) {
        throw QuilloryError::renameAccessDenied(folder.filename().string());
    }
    return access.withAccess(folder, [&]() -> std::filesystem::path {
        const std::string renamedName = record.renamedURL.filename().string();
        if (!itemExists(record.renamedURL)) {
            throw QuilloryError::renameSourceMissing(renamedName);
        }
        // Without a stored identity, existence of the renamed path is the sole check.
        if (record.fileIdentity) {
            const std::optional<FileSignature> now = FileSignature::of(record.renamedURL);
            if (!now || *now != *record.fileIdentity) {
                // Another file has taken the name since: leave it alone.
                throw QuilloryError::renameSourceMissing(renamedName);
            }
        }
        std::optional<std::filesystem::path> preferred;
        // The second test covers a change of case only, such as Notes.txt to notes.txt on a
        // case-insensitive volume: the original path then exists but is the file being moved. If
        // another file holds the name, preferred stays empty and the fallback picks a fresh name
        // in the original folder.
        if (!itemExists(record.originalURL) || isSameFile(record.originalURL, record.renamedURL)) {
            preferred = record.originalURL;
        }
        const std::filesystem::path originalFolder = record.originalURL.parent_path();
        const std::string stem = record.originalURL.stem().string();
        const std::string extension = extensionWithoutDot(record.originalURL);
        return renameExclusive(record.renamedURL, preferred, [&] {
            return OutputNaming::uniqueURL(originalFolder, stem, extension);
        });
    });
}

} // namespace quillory
