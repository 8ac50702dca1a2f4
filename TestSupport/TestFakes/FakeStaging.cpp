// SPDX-License-Identifier: GPL-3.0-or-later
#include "FakeStaging.h"

#include "Uuid.h"

namespace quillory::test {

FakeStaging::FakeStaging(std::filesystem::path root) : root_(std::move(root)) {
    std::filesystem::create_directories(root_);
}

void FakeStaging::makeSessionDirectory(Completion<std::filesystem::path> done) {
    if (deferMaking) {
        pendingMakes.push_back(std::move(done));
        return;
    }
    answerMake(std::move(done));
}

void FakeStaging::answerMake(Completion<std::filesystem::path> done) {
    if (failMaking) {
        done(Outcome<std::filesystem::path>(std::in_place_index<1>, *failMaking));
        return;
    }
    const auto folder = root_ / Uuid::random().text();
    std::filesystem::create_directories(folder);
    made.push_back(folder);
    ++protections[folder];
    done(Outcome<std::filesystem::path>(std::in_place_index<0>, folder));
}

void FakeStaging::answerPendingMakes() {
    auto pending = std::move(pendingMakes);
    pendingMakes.clear();
    for (auto& done : pending) {
        answerMake(std::move(done));
    }
}

void FakeStaging::release(const std::filesystem::path& session, bool, std::function<void()> done) {
    --protections[session];
    released.push_back(session);
    if (finishReleasesAtOnce) {
        if (done) {
            done();
        }
        return;
    }
    releaseDones.push_back(std::move(done));
}

bool FakeStaging::finishRelease() {
    if (releaseDones.empty()) {
        return false;
    }
    auto done = std::move(releaseDones.front());
    releaseDones.erase(releaseDones.begin());
    if (done) {
        done();
    }
    return true;
}

void FakeStaging::collectGarbage(Date, Completion<std::vector<std::filesystem::path>> done) {
    ++collections;
    done(Outcome<std::vector<std::filesystem::path>>(std::in_place_index<0>));
}

void FakeStaging::removeAbandonedWorkFolders(Completion<std::vector<std::filesystem::path>> done) {
    done(Outcome<std::vector<std::filesystem::path>>(std::in_place_index<0>));
}

int FakeStaging::protectionOf(const std::filesystem::path& folder) const {
    const auto found = protections.find(folder);
    return found == protections.end() ? 0 : found->second;
}

} // namespace quillory::test
