// SPDX-License-Identifier: GPL-3.0-or-later
// A staging workspace that makes real session folders under a root of the caller's choosing and records
// everything else it is asked, counting protections as the real workspace does: a made folder starts with
// one. Making a folder can be held back or made to fail, and a release finishes when told (as the real
// workspace's deferred deletion finishes 15 s later) or at once.
#pragma once

#include "QuilloryError.h"
#include "StagingWorkspace.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace quillory::test {

class FakeStaging : public StagingWorkspace {
public:
    explicit FakeStaging(std::filesystem::path root);

    [[nodiscard]] std::filesystem::path root() const override { return root_; }
    void makeSessionDirectory(Completion<std::filesystem::path> done) override;
    void touch(const std::filesystem::path& session) override { touched.push_back(session); }
    void setPinned(bool, const std::filesystem::path&) override {}
    void protect(const std::filesystem::path& folder) override { ++protections[folder]; }
    void unprotect(const std::filesystem::path& folder) override { --protections[folder]; }
    void release(const std::filesystem::path& session, bool deferForDrag,
                 std::function<void()> done) override;
    void collectGarbage(Date now, Completion<std::vector<std::filesystem::path>> done) override;
    void removeAbandonedWorkFolders(Completion<std::vector<std::filesystem::path>> done) override;

    // Answers the calls held back by `deferMaking`, oldest first.
    void answerPendingMakes();
    // Lets the oldest release still waiting finish; false when none waits.
    bool finishRelease();
    [[nodiscard]] int protectionOf(const std::filesystem::path& folder) const;

    bool deferMaking = false;
    std::optional<Failure> failMaking;
    // Off, a release waits for finishRelease(); on, it finishes at once.
    bool finishReleasesAtOnce = false;

    std::vector<Completion<std::filesystem::path>> pendingMakes;
    std::vector<std::filesystem::path> made;
    std::vector<std::filesystem::path> released;
    std::vector<std::function<void()>> releaseDones;
    std::vector<std::filesystem::path> touched;
    std::map<std::filesystem::path, int> protections;
    int collections = 0;

private:
    void answerMake(Completion<std::filesystem::path> done);

    std::filesystem::path root_;
};

} // namespace quillory::test
