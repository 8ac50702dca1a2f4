// SPDX-License-Identifier: GPL-3.0-or-later
// The in-memory history of renames in place, newest last, bounded so that old records fall off the front.
// One mutex guards the history and is never held while a file is moved: an undo takes its record out first
// (so a second undo of the same record meanwhile finds nothing), moves the file, and puts the record back
// only when the move failed for a reason that a retry could overcome.
#pragma once

#include "EngineProtocols.h"
#include "RenameUndoRecord.h"

#include <filesystem>
#include <mutex>
#include <vector>

namespace quillory {

class RenameUndoManager {
public:
    // A capacity below 1 keeps one record.
    explicit RenameUndoManager(int maxRecords);
    RenameUndoManager(const RenameUndoManager&) = delete;
    RenameUndoManager& operator=(const RenameUndoManager&) = delete;

    [[nodiscard]] std::vector<RenameUndoRecord> records() const; // oldest first
    [[nodiscard]] bool canUndo() const;
    [[nodiscard]] int maxRecords() const { return maxRecords_; }

    void push(RenameUndoRecord record);

    // The undo operations block on file-system calls; call them from pool threads. Each returns where the
    // restored file now lies. Throws QuilloryError: nothingToUndo, renameAccessDenied, renameSourceMissing,
    // outputWriteFailed; errors of the access provider pass through.
    std::filesystem::path undoLast(const FileRenameAccessProviding& access);
    std::filesystem::path undo(const Uuid& recordID, const FileRenameAccessProviding& access);
    std::filesystem::path undo(const RenameUndoRecord& record, const FileRenameAccessProviding& access);

private:
    // Moves the file back; touches no state of the manager.
    [[nodiscard]] static std::filesystem::path restore(const RenameUndoRecord& record,
                                                       const FileRenameAccessProviding& access);

    const int maxRecords_;
    mutable std::mutex mutex_;
    std::vector<RenameUndoRecord> stack_;
};

} // namespace quillory
