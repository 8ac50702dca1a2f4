// SPDX-License-Identifier: GPL-3.0-or-later
// The memory that image jobs running together may take, shared out before they decode. The pixel budget
// bounds one picture; four image jobs run at once, and four pictures each within that budget could still
// take more memory than the machine has. Every job reserves what it will need at its peak (its pixels times
// kJobBytesPerPixel) from one pool sized from physical memory: a job that doesn't fit waits until others
// give theirs back, in the order the jobs asked, and one that could never fit fails at once. A batch of huge
// images so runs a few at a time instead of exhausting the machine.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <stop_token>
#include <string>

namespace quillory {

// A still-image job's peak resident memory per pixel of the picture it decodes, the encoders' working memory
// included: bench/images measures 3 to 25 bytes. A transparent picture going to WebP takes about 29, nearly
// all of it libwebp's lossless coding of the alpha plane; the half of physical memory the pool leaves to the
// rest absorbs that.
inline constexpr std::int64_t kJobBytesPerPixel = 24;

class DecodeMemoryPool {
public:
    // Given back when destroyed, on the thread that made it (a job's own thread).
    class Reservation {
    public:
        Reservation() = default;
        Reservation(Reservation&& other) noexcept;
        Reservation& operator=(Reservation&& other) noexcept;
        Reservation(const Reservation&) = delete;
        Reservation& operator=(const Reservation&) = delete;
        ~Reservation();

        [[nodiscard]] std::int64_t bytes() const { return bytes_; }

    private:
        friend class DecodeMemoryPool;
        Reservation(DecodeMemoryPool* pool, std::int64_t bytes) : pool_(pool), bytes_(bytes) {}
        void release() noexcept;
        DecodeMemoryPool* pool_ = nullptr;
        std::int64_t bytes_ = 0;
    };

    explicit DecodeMemoryPool(std::int64_t capacityBytes);

    // The process's pool: half of physical memory (the rest is the desktop's and this program's own).
    [[nodiscard]] static DecodeMemoryPool& shared();

    // Reserves a job's peak for a picture of `pixels` pixels. Waits while other jobs hold too much, in the
    // order of asking; a thread that already holds a reservation is never made to wait again (its job is
    // running and will give memory back), so nested reservations can't deadlock. Throws
    // QuilloryError::imageDecodingFailed(fileName) when the job needs more than the whole pool, and
    // CancellationError when `stop` is requested while waiting.
    [[nodiscard]] Reservation reservePixels(std::int64_t pixels, const std::stop_token& stop,
                                            const std::string& fileName);
    // The same for a job whose peak is known in bytes (a network's working memory plus its pictures).
    [[nodiscard]] Reservation reserveBytes(std::int64_t bytes, const std::stop_token& stop,
                                           const std::string& fileName);

    [[nodiscard]] std::int64_t capacityBytes() const;
    [[nodiscard]] std::int64_t reservedBytes() const;
    [[nodiscard]] std::size_t waitingCount() const;
    // For start-up settings and tests; reservations already made stay valid.
    void setCapacityBytes(std::int64_t capacityBytes);

private:
    void giveBack(std::int64_t bytes) noexcept;

    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::int64_t capacity_;
    std::int64_t reserved_ = 0;
    std::uint64_t nextTicket_ = 0;
    std::deque<std::uint64_t> queue_; // tickets of waiting jobs, oldest first
};

} // namespace quillory
