// SPDX-License-Identifier: GPL-3.0-or-later
#include "DecodeMemoryPool.h"

#include "Cancellation.h"
#include "QuilloryError.h"

#include <unistd.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace quillory {
namespace {

// Reservations this thread holds, in any pool: a job that reserves again while running never waits.
thread_local int heldByThisThread = 0;

// sysconf reports -1 for a value it can't tell. The fallback is 4 GiB, which gives the shared pool
// 2 GiB.
std::int64_t physicalMemoryBytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0) {
        return std::int64_t{4} << 30; // unknown: assume a small machine
    }
    const auto perPage = static_cast<std::int64_t>(pageSize);
    const auto count = static_cast<std::int64_t>(pages);
    // Compares by division because the product itself could overflow a signed integer, which is
    // undefined.
    return count > std::numeric_limits<std::int64_t>::max() / perPage
               ? std::numeric_limits<std::int64_t>::max()
               : count * perPage;
}

} // namespace

// The source is left without a pool, so its destructor gives nothing back and the bytes are
// counted once.
DecodeMemoryPool::Reservation::Reservation(Reservation&& other) noexcept
    : pool_(std::exchange(other.pool_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

DecodeMemoryPool::Reservation& DecodeMemoryPool::Reservation::operator=(Reservation&& other) noexcept {
    if (this != &other) {
        // The reservation held so far goes back first; overwriting it would leave its bytes taken
        // for good.
        release();
        pool_ = std::exchange(other.pool_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

DecodeMemoryPool::Reservation::~Reservation() {
    release();
}

// Does nothing on an empty or moved-from reservation. The counter is thread-local, so this has to
// run on the thread that reserved.
void DecodeMemoryPool::Reservation::release() noexcept {
    if (pool_ != nullptr) {
        pool_->giveBack(bytes_);
        --heldByThisThread;
        pool_ = nullptr;
        bytes_ = 0;
    }
}

DecodeMemoryPool::DecodeMemoryPool(std::int64_t capacityBytes)
    : capacity_(std::max<std::int64_t>(capacityBytes, 0)) {}

DecodeMemoryPool& DecodeMemoryPool::shared() {
    static DecodeMemoryPool pool(physicalMemoryBytes() / 2);
    return pool;
}

DecodeMemoryPool::Reservation DecodeMemoryPool::reservePixels(std::int64_t pixels,
                                                              const std::stop_token& stop,
                                                              const std::string& fileName) {
    // The largest pixel count whose product still fits 64 bits. Within it, 1,000,000 pixels
    // reserve 24,000,000 bytes, and a negative count reserves 0.
    const std::int64_t most = std::numeric_limits<std::int64_t>::max() / kJobBytesPerPixel;
    return reserveBytes(std::clamp<std::int64_t>(pixels, 0, most) * kJobBytesPerPixel, stop, fileName);
}

DecodeMemoryPool::Reservation DecodeMemoryPool::reserveBytes(std::int64_t bytes, const std::stop_token& stop,
                                                             const std::string& fileName) {
    checkCancellation(stop);
    bytes = std::max<std::int64_t>(bytes, 0);
    std::unique_lock lock(mutex_);
    if (bytes > capacity_) {
        throw QuilloryError::imageDecodingFailed(fileName);
    }
    // A nested reservation skips the queue and may push the total past the capacity: with 80 of
    // 100 taken, a nested 50 makes 130, and newcomers wait until that falls.
    if (heldByThisThread == 0) {
        const std::uint64_t ticket = nextTicket_++;
        queue_.push_back(ticket);
        // Only the oldest ticket may go, so small jobs can't starve a large one: with 60 of 100
        // taken and a 50 in front, a 10 behind it waits too. The result is false only when a stop
        // ended the wait.
        const bool woken = changed_.wait(lock, stop, [&] {
            return bytes > capacity_ || (queue_.front() == ticket && reserved_ + bytes <= capacity_);
        });
        // Searched for, because a cancelled job or one that no longer fits can leave from the
        // middle of the queue.
        queue_.erase(std::find(queue_.begin(), queue_.end(), ticket));
        changed_.notify_all(); // the next in line may fit too
        if (!woken) {
            throw CancellationError();
        }
        if (bytes > capacity_) {
            throw QuilloryError::imageDecodingFailed(fileName); // the pool shrank while this job waited
        }
    }
    // The lock has been held since the wait's last check, so no other job can have taken these
    // bytes.
    reserved_ += bytes;
    ++heldByThisThread;
    return Reservation(this, bytes);
}

void DecodeMemoryPool::giveBack(std::int64_t bytes) noexcept {
    {
        std::lock_guard lock(mutex_);
        reserved_ -= bytes;
    }
    // Wakes all waiters, since only the front ticket can proceed and a single wake-up might reach
    // another.
    changed_.notify_all();
}

std::int64_t DecodeMemoryPool::capacityBytes() const {
    std::lock_guard lock(mutex_);
    return capacity_;
}

std::int64_t DecodeMemoryPool::reservedBytes() const {
    std::lock_guard lock(mutex_);
    return reserved_;
}

std::size_t DecodeMemoryPool::waitingCount() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

// May go below what is reserved. Waiters are woken either way: some may fit now, others must fail
// because they no longer can.
void DecodeMemoryPool::setCapacityBytes(std::int64_t capacityBytes) {
    {
        std::lock_guard lock(mutex_);
        capacity_ = std::max<std::int64_t>(capacityBytes, 0);
    }
    changed_.notify_all();
}

} // namespace quillory
