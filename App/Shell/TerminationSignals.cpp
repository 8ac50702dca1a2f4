// SPDX-License-Identifier: GPL-3.0-or-later
#include "TerminationSignals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>

namespace quillory::shell {
namespace {

// Read by the handler, so an atomic that is lock-free (async-signal-safe).
std::atomic<int> handlerPipe{-1};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int kSignals[] = {SIGTERM, SIGINT};

} // namespace

TerminationSignals::TerminationSignals(std::function<void()> quit, QObject* parent)
    : QObject(parent), quit_(std::move(quit)) {
    int ends[2] = {-1, -1};
    // Both ends are non-blocking: drain() reads until the pipe is empty and must then get an error
    // instead of waiting, and the write in handle() must not stall the interrupted thread when the
    // pipe is full.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error("no pipe for the termination signals");
    }
    readEnd_ = ends[0];
    writeEnd_ = ends[1];
    // Set before the handlers are installed, so a signal that arrives straight after sigaction
    // already finds the pipe.
    handlerPipe = writeEnd_;
    notifier_ = new QSocketNotifier(readEnd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::drain);
    struct sigaction action {};
    action.sa_handler = &TerminationSignals::handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kSignals) {
        ::sigaction(signal, &action, nullptr);
    }
}

TerminationSignals::~TerminationSignals() {
    // The default actions come back and handlerPipe is cleared before the descriptors close: a
    // closed number can be given out again, and a late write would land in another file.
    for (const int signal : kSignals) {
        ::signal(signal, SIG_DFL);
    }
    handlerPipe = -1;
    delete notifier_;
    ::close(readEnd_);
    ::close(writeEnd_);
}

void TerminationSignals::handle(int signal) {
    // write may change errno, and the interrupted code may be just about to read it.
    const int savedErrno = errno;
    const int fd = handlerPipe.load();
    if (fd >= 0) {
        const unsigned char number = static_cast<unsigned char>(signal);
        (void)!::write(fd, &number, 1);
    }
    errno = savedErrno;
}

void TerminationSignals::drain() {
    unsigned char numbers[64];
    bool received = false;
    // Empties the pipe first, so several signals waiting together lead to one call of quit_.
    while (::read(readEnd_, numbers, sizeof numbers) > 0) {
        received = true;
    }
    if (received && quit_) {
        quit_();
    }
}

} // namespace quillory::shell
