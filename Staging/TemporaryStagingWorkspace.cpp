// SPDX-License-Identifier: GPL-3.0-or-later
#include "TemporaryStagingWorkspace.h"

#include "FileError.h"

#include <cerrno>
#include <cstdlib>

namespace quillory {
namespace {

std::filesystem::path makePrivateTemporaryFolder() {
    // mkdtemp replaces the six X's in place, which needs a writable buffer, hence a string and not
    // a path. It creates the folder too, with access for its owner alone.
    std::string pattern = (std::filesystem::temp_directory_path() / "quillory-staging-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw FileError(FileError::Code::fileWriteUnknown, pattern, errno);
    }
    return pattern;
}

} // namespace

// The service is built from the folder and works with the executor and the scheduler, so it must
// stay the last member declared: it is then made after them.
TemporaryStagingWorkspace::TemporaryStagingWorkspace(StagingGarbageCollector collector)
    : folder_(makePrivateTemporaryFolder()), service_(std::make_unique<QueuedStagingWorkspace>(
                                                 folder_ / "Staging", collector, executor_, scheduler_)) {}

TemporaryStagingWorkspace::~TemporaryStagingWorkspace() {
    // The service goes first, while the executor and scheduler it works with still exist, and
    // before its files are taken away.
    service_.reset();
    std::error_code ignored;
    // The error_code overload is needed here: an exception leaving a destructor would end the test
    // program.
    std::filesystem::remove_all(folder_, ignored);
}

std::filesystem::path TemporaryStagingWorkspace::root() const {
    return service_->root();
}

void TemporaryStagingWorkspace::makeSessionDirectory(Completion<std::filesystem::path> done) {
    service_->makeSessionDirectory(std::move(done));
}

void TemporaryStagingWorkspace::touch(const std::filesystem::path& session) {
    service_->touch(session);
}

void TemporaryStagingWorkspace::setPinned(bool pinned, const std::filesystem::path& session) {
    service_->setPinned(pinned, session);
}

void TemporaryStagingWorkspace::protect(const std::filesystem::path& folder) {
    service_->protect(folder);
}

void TemporaryStagingWorkspace::unprotect(const std::filesystem::path& folder) {
    service_->unprotect(folder);
}

void TemporaryStagingWorkspace::release(const std::filesystem::path& session, bool deferForDrag,
                                        std::function<void()> done) {
    service_->release(session, deferForDrag, std::move(done));
}

void TemporaryStagingWorkspace::collectGarbage(Date now,
                                               Completion<std::vector<std::filesystem::path>> done) {
    service_->collectGarbage(now, std::move(done));
}

void TemporaryStagingWorkspace::removeAbandonedWorkFolders(
    Completion<std::vector<std::filesystem::path>> done) {
    service_->removeAbandonedWorkFolders(std::move(done));
}

std::size_t TemporaryStagingWorkspace::runAll() {
    return executor_.runAll();
}

std::size_t TemporaryStagingWorkspace::advance(Scheduler::Clock::duration by) {
    // The clock moves first, so that releases falling due put their work into the executor before
    // it is drained. In the other order that work would wait for the next runAll(). The result
    // counts executor jobs, not timers.
    scheduler_.advance(by);
    return runAll();
}

int TemporaryStagingWorkspace::protectionCount(const std::filesystem::path& folder) const {
    // This asks the blocking workspace below the queue directly, so a test can check a count
    // without running the pending work first.
    return service_->blocking().protectionCount(folder);
}

} // namespace quillory
