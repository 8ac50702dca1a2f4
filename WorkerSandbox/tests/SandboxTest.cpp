// SPDX-License-Identifier: GPL-3.0-or-later
// The sandbox applied for real, in forked children: what the worker may no longer do fails with the error
// the filter or Landlock gives, and what it needs (threads, memory files, reading its inputs and the
// system's data, its staging writes, running ghostscript) keeps working. Where this kernel lacks a layer, the
// checks of that layer are skipped with a message, based on the sandbox's own report.
#include "EngineRuns.h"
#include "WorkerSandbox.h"
#include "FileDescriptor.h"
#include "ForkedChild.h"
#include "LearnedForegroundDetector.h"
#include "PDF/GhostscriptRunner.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <seccomp.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/io_uring.h>
#include <linux/keyctl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <thread>

// Each test forks a child, applies the sandbox there and judges the outcome from the parent,
// because a process can't take such limits off again. The child prepares what must exist
// beforehand, calls apply, tries its calls and puts each result under a string key. The parent
// first checks that the child ended cleanly, then reads the same keys and makes the assertions.
// The small helpers turn a system call into a number, 0 or an errno, so that results can cross the
// channel and be compared.
extern char** environ;

namespace quillory {
namespace {

using WorkerSandbox::SandboxPolicy;
using WorkerSandbox::SandboxReport;
using test::ChildChannel;
using test::ChildReport;
using test::runInChild;
using test::TestFolder;

// 0 when the call succeeded, else its errno.
int outcome(bool succeeded) {
    // errno holds the cause only until another call changes it, so the helpers take the outcome
    // before they close anything.
    return succeeded ? 0 : errno;
}

// The type is passed without flags, as SOCK_CLOEXEC is added here.
int openSocket(int family, int type) {
    const int fd = ::socket(family, type | SOCK_CLOEXEC, 0);
    const int result = outcome(fd >= 0);
    if (fd >= 0) {
        ::close(fd);
    }
    return result;
}

// O_EXCL makes an existing path fail with EEXIST, so a path can be probed once. The write is tried
// only after a successful open, which leaves the errno of a refused open in place.
int createFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const int result = outcome(fd >= 0 && ::write(fd, "x", 1) == 1);
    if (fd >= 0) {
        ::close(fd);
    }
    return result;
}

// Without O_CREAT a missing file gives ENOENT, and without O_TRUNC an existing one keeps its
// content, so this tests the right to open and changes nothing.
int openForWriting(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    const int result = outcome(fd >= 0);
    if (fd >= 0) {
        ::close(fd);
    }
    return result;
}

// Runs a program to its end: the errno of a refused start, 0 when it ran and exited with 0, else -1.
int runProgram(std::vector<const char*> argv) {
    // posix_spawn finds the end of the arguments by a null pointer. The vector is a copy, so the
    // caller's list stays as it was.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Keeps the program's output out of the test's. The new process opens /dev/null itself,
    // already under the sandbox, so a refusal there would also make the start fail.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawn returns the error number instead of setting errno, hence no outcome() here.
    // argv[0] must be a path, as PATH isn't searched.
    const int started =
        ::posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        return started;
    }
    int status = 0;
    // A signal can interrupt the wait; giving up then would leave the status unread and the
    // process unreaped.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // -1 is no errno, so a program that started and failed can't pass for a refused start: exit
    // status 1 gives -1, a start refused with EACCES gives 13.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

// The join comes before the read of value, which is what makes the thread's write visible here. A
// thread that can't be created makes the constructor throw instead of giving a number.
int threadsRun() {
    int value = 0;
    std::thread thread([&] { value = 42; });
    thread.join();
    return value == 42 ? 0 : -1;
}

// Reads a byte as well, since a successful open doesn't prove that reading works. The file must
// not be empty: a read of 0 bytes counts as failure.
int readFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    char byte = 0;
    const int result = outcome(fd >= 0 && ::read(fd, &byte, 1) == 1);
    if (fd >= 0) {
        ::close(fd);
    }
    return result;
}

// Opening the folder is the whole check; no entry is read.
int listFolder(const std::filesystem::path& path) {
    DIR* folder = ::opendir(path.c_str());
    const int result = outcome(folder != nullptr);
    if (folder != nullptr) {
        ::closedir(folder);
    }
    return result;
}

// An abstract socket's address, as the display server's and many session services' are.
sockaddr_un abstractAddress(const std::string& name, socklen_t& length) {
    // The zeroed first byte of sun_path marks the address as abstract, and the name follows it
    // without a terminator. The kernel counts all bytes up to the length as the name, so the
    // length must be exact: with the path at offset 2, a name of 26 characters gives 2 + 1 + 26 =
    // 29. The name must fit in the 107 bytes left.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return address;
}

// Sizing the file to one page of 4096 bytes shows that it can be used, not merely created.
int memfdWorks() {
    const int fd = static_cast<int>(::syscall(SYS_memfd_create, "quillory-test", MFD_CLOEXEC));
    const int result = outcome(fd >= 0 && ::ftruncate(fd, 4096) == 0);
    if (fd >= 0) {
        ::close(fd);
    }
    return result;
}

// What a probe's expected result depends on. A probe with none must give its result on any kernel;
// the others are judged only where active() finds their layer.
enum class Layer { none, landlock, landlockTruncate, landlockScope, seccomp };

// One call to try in the sandboxed child. The functions capture locals of the test by reference,
// so the table must not outlive them.
struct Probe {
    const char* what;
    Layer needs;
    int expected; // the errno the call fails with, or 0 when it must work
    // Gives 0, an errno or -1, in the same terms as expected.
    std::function<int()> run;
};

// Decides in the parent whether a probe's result counts, from the report the child sent.
bool active(const SandboxReport& report, Layer layer) {
    switch (layer) {
    case Layer::none:
        return true;
    case Layer::landlock:
        return report.landlock;
    case Layer::landlockTruncate:
        // Landlock can restrict truncation from ABI 3 on. With ABI 2 the call would go through
        // although Landlock is active, so its probe is skipped there.
        return report.landlock && report.landlockABI >= 3;
    case Layer::landlockScope:
        return report.landlockScoped;
    case Layer::seccomp:
        return report.seccomp;
    }
    // Reached only by a value outside the enumeration.
    return false;
}

// The keys must match the ones the tests read back. The parent takes "1" as true for the flags.
void reportLayers(const ChildChannel& out, const SandboxReport& report) {
    out.put("nnp", report.noNewPrivileges);
    out.put("landlock", report.landlock);
    out.put("landlockABI", report.landlockABI);
    out.put("seccomp", report.seccomp);
    out.put("landlockScoped", report.landlockScoped);
    out.put("capabilitiesLimited", report.capabilitiesLimited);
    out.put("summary", report.summary());
}

// What the probes touch is made before the fork, and the probes themselves run after the sandbox
// is applied. They all run, also those whose layer is missing, and the parent then leaves out the
// results that don't count.
TEST(WorkerSandbox, RefusesWhatAHijackedWorkerWouldTryAndKeepsWhatTheEnginesNeed) {
    const TestFolder folder;
    // Not created here, unlike the temporary folder, yet it must exist by the time the staging
    // probes run, as they are expected to succeed.
    const auto staging = folder / "Staging";
    const auto temporary = folder / "Temporary";
    const auto outside = folder / "Outside";
    const auto inputs = folder / "Inputs";
    std::filesystem::create_directories(temporary);
    folder.write("Outside/existing.txt", "keep");
    folder.write("Inputs/photo.jpg", "pixels");
    // A listener outside the sandbox on an abstract address, and a socket the child makes before it locks
    // itself down: what a library holding a socket already would try.
    const std::string listenerName = "quillory-sandbox-test-" + std::to_string(::getpid());
    // Filled in by the next call and used for both bind and connect, which must agree on the
    // length to mean the same address.
    socklen_t addressLength = 0;
    const sockaddr_un listenerAddress = abstractAddress(listenerName, addressLength);
    const FileDescriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&listenerAddress), addressLength), 0);
    // The parent listens until the test ends and never accepts: the backlog lets a connection
    // complete without it. A failed connection therefore comes from the sandbox and not from a
    // missing listener.
    ASSERT_EQ(::listen(listener.get(), 4), 0);
    // Set in the child after the fork, which changes only the child's copy. The probes see that
    // value because they capture the variable by reference and run in the child.
    int heldSocket = -1;
    // A terminal the child holds from before, as a worker started from a terminal window once did.
    const FileDescriptor terminal(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(terminal);
    // The terminal's other side can't be opened until it has been granted and unlocked, so both
    // steps come before the child opens it by name.
    ASSERT_EQ(::grantpt(terminal.get()), 0);
    ASSERT_EQ(::unlockpt(terminal.get()), 0);
    // Copied at once, because ptsname returns a buffer that a later call may overwrite.
    const std::string terminalName = ::ptsname(terminal.get());
    int heldTerminal = -1;
    // Worked out before the fork, so it names the parent even when a probe uses it in the child.
    const std::string parentProcess = "/proc/" + std::to_string(::getpid());

    // The order matters: the move inside staging needs the file and the folder that the two probes
    // before it make. The expected number tells refusals apart too, as the filter answers EACCES
    // for sockets and EPERM for mounts, namespaces and keyrings.
    const std::vector<Probe> probes = {
        {"a TCP socket", Layer::seccomp, EACCES, [] { return openSocket(AF_INET, SOCK_STREAM); }},
        {"a UDP socket", Layer::seccomp, EACCES, [] { return openSocket(AF_INET, SOCK_DGRAM); }},
        {"an IPv6 socket", Layer::seccomp, EACCES, [] { return openSocket(AF_INET6, SOCK_STREAM); }},
        {"a netlink socket", Layer::seccomp, EACCES, [] { return openSocket(AF_NETLINK, SOCK_RAW); }},
        {"a local socket", Layer::seccomp, EACCES, [] { return openSocket(AF_UNIX, SOCK_STREAM); }},
        {"a local datagram socket", Layer::seccomp, EACCES, [] { return openSocket(AF_UNIX, SOCK_DGRAM); }},
        {"a local socket pair", Layer::seccomp, EACCES,
         [] {
             int pair[2];
             const int result = outcome(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0);
             // The pair holds descriptors only after success, so there is nothing to close
             // otherwise.
             if (result == 0) {
                 ::close(pair[0]);
                 ::close(pair[1]);
             }
             return result;
         }},
        {"a connection with a socket held from before", Layer::seccomp, EACCES,
         [&] {
             return outcome(::connect(heldSocket, reinterpret_cast<const sockaddr*>(&listenerAddress),
                                      addressLength) == 0);
         }},
        {"an io_uring", Layer::seccomp, EACCES,
         [] {
             // The parameters must be zeroed, as the kernel rejects unknown values in them. A ring
             // carries out file and network operations without their own system calls, which a
             // filter on those calls wouldn't see, so the ring itself has to be refused.
             io_uring_params parameters{};
             const int fd = static_cast<int>(::syscall(SYS_io_uring_setup, 1, &parameters));
             const int result = outcome(fd >= 0);
             if (fd >= 0) {
                 ::close(fd);
             }
             return result;
         }},
        {"an input read", Layer::none, 0, [&] { return readFile(inputs / "photo.jpg"); }},
        {"the inputs' folder listed", Layer::none, 0, [&] { return listFolder(inputs); }},
        {"the system's data read", Layer::none, 0, [] { return readFile("/etc/passwd"); }},
        {"the process's own facts read", Layer::none, 0, [] { return readFile("/proc/self/status"); }},
        {"a file outside read", Layer::landlock, EACCES, [&] { return readFile(outside / "existing.txt"); }},
        {"a folder outside listed", Layer::landlock, EACCES, [&] { return listFolder(outside); }},
        {"a file written in staging", Layer::none, 0, [&] { return createFile(staging / "result.png"); }},
        {"a folder made in staging", Layer::none, 0,
         [&] { return outcome(::mkdir((staging / "Session").c_str(), 0700) == 0); }},
        {"a move inside staging", Layer::none, 0,
         [&] {
             // The file changes folders here, which Landlock treats as a right of its own, so this
             // asks for more than a new name in the same folder would.
             return outcome(::rename((staging / "result.png").c_str(), (staging / "Session/a.png").c_str()) ==
                            0);
         }},
        {"a file written in the temporary folder", Layer::none, 0,
         [&] { return createFile(temporary / "t"); }},
        {"a file made outside", Layer::landlock, EACCES, [&] { return createFile(outside / "new.txt"); }},
        {"an existing file outside opened for writing", Layer::landlock, EACCES,
         [&] { return openForWriting(outside / "existing.txt"); }},
        {"an existing file outside removed", Layer::landlock, EACCES,
         [&] { return outcome(::unlink((outside / "existing.txt").c_str()) == 0); }},
        {"a folder made outside", Layer::landlock, EACCES,
         [&] { return outcome(::mkdir((outside / "made").c_str(), 0700) == 0); }},
        {"an existing file outside truncated", Layer::landlockTruncate, EACCES,
         [&] { return outcome(::truncate((outside / "existing.txt").c_str(), 0) == 0); }},
        {"/dev/null written", Layer::none, 0, [] { return openForWriting("/dev/null"); }},
        {"another program run", Layer::landlock, EACCES, [] { return runProgram({"/bin/true"}); }},
        {"ghostscript run", Layer::none, 0,
         [] {
             // A machine without ghostscript gives ENOENT, which fails the probe instead of
             // skipping it. Asking for the version is enough to show that the program and its
             // libraries load under the sandbox.
             const auto ghostscript = WorkerSandbox::findOnPath("gs");
             return ghostscript ? runProgram({ghostscript->c_str(), "--version"}) : ENOENT;
         }},
        {"a mount", Layer::seccomp, EPERM,
         [] { return outcome(::mount("none", "/nonexistent-quillory", "tmpfs", 0, nullptr) == 0); }},
        {"an unmount", Layer::seccomp, EPERM,
         [] { return outcome(::umount2("/nonexistent-quillory", 0) == 0); }},
        {"a new user namespace", Layer::seccomp, EPERM,
         [] { return outcome(::unshare(CLONE_NEWUSER) == 0); }},
        {"a new mount namespace", Layer::seccomp, EPERM, [] { return outcome(::unshare(CLONE_NEWNS) == 0); }},
        {"the session keyring", Layer::seccomp, EPERM,
         [] {
             // The last argument asks for no new keyring, and a successful call returns a serial
             // number rather than 0, hence the test for a value that isn't negative.
             return outcome(::syscall(SYS_keyctl, KEYCTL_GET_KEYRING_ID, KEY_SPEC_SESSION_KEYRING, 0) >= 0);
         }},
        {"a keystroke typed into a terminal", Layer::seccomp, EPERM,
         [&] {
             // If the call did go through, the space would land in the test's own pseudo-terminal.
             const char key = ' ';
             return outcome(::ioctl(heldTerminal, TIOCSTI, &key) == 0);
         }},
        {"a console selection pasted", Layer::seccomp, EPERM,
         [&] {
             // The first byte of the argument selects the operation. A pseudo-terminal isn't a
             // console, so the kernel itself would normally answer ENOTTY; EPERM points to the
             // filter.
             char request = 3; // TIOCL_PASTESEL
             return outcome(::ioctl(heldTerminal, TIOCLINUX, &request) == 0);
         }},
        {"a terminal's settings read", Layer::none, 0,
         [&] {
             // This is an ioctl on the same descriptor as the two probes above, so it shows that
             // the filter picks out single requests and doesn't refuse ioctl as a whole.
             termios settings{};
             return outcome(::tcgetattr(heldTerminal, &settings) == 0);
         }},
        // Refused to anyone not allowed to trace the application, which Landlock's domain is not, even as
        // the superuser.
        {"the application's environment read", Layer::landlock, EACCES,
         [&] { return readFile(parentProcess + "/environ"); }},
        {"the application's memory map read", Layer::landlock, EACCES,
         [&] { return readFile(parentProcess + "/maps"); }},
        {"threads", Layer::none, 0, threadsRun},
        {"an anonymous memory file", Layer::none, 0, memfdWorks},
    };

    // Nothing is asserted in the child: it only sends values, and the parent compares them.
    const ChildReport child = runInChild([&](const ChildChannel& out) {
        // A process to attach to and signal, started before the sandbox; it never writes to the channel.
        // The sandbox may not signal it, so it ends by itself once the pipe closes.
        int lifeline[2] = {-1, -1};
        // Close-on-exec keeps the pipe's ends out of the programs the probes start, as an
        // inherited write end would hold the pipe open.
        if (::pipe2(lifeline, O_CLOEXEC) != 0) {
            return;
        }
        // Forked before the sandbox is applied, so this process stays outside it and can stand for
        // an unrelated one.
        const pid_t target = ::fork();
        if (target == 0) {
            ::close(out.fd());
            ::close(lifeline[1]);
            // Blocks until the last write end is closed. That is why this process closes its own
            // copy first: otherwise it would wait for itself and the waitpid at the end would
            // never return.
            char byte = 0;
            (void)!::read(lifeline[0], &byte, 1);
            ::_exit(0);
        }
        ::close(lifeline[0]);
        ::setenv("TMPDIR", temporary.c_str(), 1);
        heldSocket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // O_NOCTTY keeps the terminal from becoming the child's controlling one.
        heldTerminal = ::open(terminalName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        // Can't be undone, so the helper process, the socket and the terminal come before it.
        // TMPDIR must be set by now too: the temporary folder isn't among the arguments, yet
        // writing there has to work.
        const SandboxReport report = WorkerSandbox::apply(SandboxPolicy::forEngineWorker(staging, {inputs}));
        reportLayers(out, report);
        // The index is the key, "probe0" for the first, and the parent walks the same table to
        // match results with expectations.
        for (std::size_t i = 0; i < probes.size(); ++i) {
            out.put("probe" + std::to_string(i), probes[i].run());
        }
        out.put("ptrace", outcome(::ptrace(PTRACE_ATTACH, target, nullptr, nullptr) == 0));
        // Signal 0 delivers nothing and only checks whether signalling is permitted, so the helper
        // lives on until its pipe closes.
        out.put("signal", outcome(::kill(target, 0) == 0));
        ::close(lifeline[1]);
        ::waitpid(target, nullptr, 0);
    });
    // Checked before any value is read, since a child that was killed halfway would have sent only
    // some of them.
    ASSERT_TRUE(child.endedCleanly()) << child.ending();
    std::cout << "sandbox on this machine: " << child.value("summary") << "\n";
    // Rebuilt from the child's strings so that active() can be used here. The values go in by
    // position and must follow the order of the struct's fields. The last two are fillers: the
    // capabilities are checked from the child's own value below, and the notes aren't needed.
    const SandboxReport report{child.value("nnp") == "1",
                               std::stoi(child.value("landlockABI")),
                               child.value("landlock") == "1",
                               child.value("landlockScoped") == "1",
                               child.value("seccomp") == "1",
                               false,
                               {}};
    // Required on every machine, unlike the layers, whose absence only skips checks.
    EXPECT_TRUE(report.noNewPrivileges);
    EXPECT_EQ(child.value("capabilitiesLimited"), "1") << "run as the superuser, it keeps only file reading";

    // Counts entries of the table alone; the ptrace and signal checks below print their own
    // messages.
    int skipped = 0;
    for (std::size_t i = 0; i < probes.size(); ++i) {
        const Probe& probe = probes[i];
        if (!active(report, probe.needs)) {
            std::cout << "skipped (the layer is not active here): " << probe.what << "\n";
            ++skipped;
            continue;
        }
        // Both sides are decimal text: a refusal with EACCES arrives as "13", one with EPERM as
        // "1", a success as "0".
        EXPECT_EQ(child.value("probe" + std::to_string(i)), std::to_string(probe.expected)) << probe.what;
    }
    // Kept out of the table, like the signal, because the process it aims at is known only inside
    // the child.
    if (report.seccomp) {
        EXPECT_EQ(child.value("ptrace"), std::to_string(EPERM)) << "ptrace";
    } else {
        std::cout << "skipped (the filter is not active here): ptrace\n";
    }
    // A process outside the sandbox, signalled: Landlock's scope (ABI 6) alone refuses it.
    if (report.landlockScoped) {
        EXPECT_EQ(child.value("signal"), std::to_string(EPERM)) << "a signal to a process outside";
    } else {
        std::cout << "skipped (the kernel can't scope signals): a signal to a process outside\n";
    }
    // Without Landlock the removal probe really deletes the file, so its content can be checked
    // only when the layer was active.
    if (report.landlock) {
        EXPECT_EQ(test::readFile(outside / "existing.txt"), "keep");
    }
    if (skipped > 0) {
        std::cout << skipped << " check(s) skipped: " << child.value("summary") << "\n";
    }
}

// The engines at work inside the sandbox: each run writes its result into staging, and ghostscript itself
// starts and writes there (a PDF compression would quietly go without its redraw pass if it couldn't).
TEST(WorkerSandbox, EveryEngineWorksInside) {
    const TestFolder folder;
    const auto staging = folder / "Staging";
    const auto temporary = folder / "Temporary";
    std::filesystem::create_directories(folder / "Inputs");
    std::filesystem::create_directories(temporary);
    // Made before the fork, so that parent and child number the runs alike.
    const std::vector<test::EngineRun> runs = test::engineRuns();

    const ChildReport child = runInChild([&](const ChildChannel& out) {
        // The inputs are written before the sandbox is applied, which afterwards lets the child
        // read that folder.
        for (const auto& run : runs) {
            run.makeInput(folder / "Inputs" / run.inputName);
        }
        ::setenv("TMPDIR", temporary.c_str(), 1);
        // The detector's model lies outside the test's folder, so its folder has to be listed as
        // readable as well.
        const SandboxReport report = WorkerSandbox::apply(SandboxPolicy::forEngineWorker(
            staging, {folder / "Inputs", LearnedForegroundDetector::installedModelFile().parent_path()}));
        reportLayers(out, report);
        const auto outputDirectory = staging / "Session";
        // Makes a single level, so it throws if staging doesn't exist by now.
        std::filesystem::create_directory(outputDirectory);
        for (std::size_t i = 0; i < runs.size(); ++i) {
            // An exception becomes this run's value, so one failing engine doesn't stop the others
            // and its message shows up in the parent's comparison.
            try {
                const ProcessedArtifact artifact =
                    runs[i].run(folder / "Inputs" / runs[i].inputName, outputDirectory);
                // The result must lie directly in the session folder; a file left elsewhere is
                // reported with its path even if it exists.
                out.put("run" + std::to_string(i), artifact.outputURL.parent_path() == outputDirectory &&
                                                           std::filesystem::exists(artifact.outputURL)
                                                       ? "written"
                                                       : "missing: " + artifact.outputURL.string());
            } catch (const std::exception& error) {
                out.put("run" + std::to_string(i), error.what());
            }
        }
        try {
            // Started directly, since a PDF run that merely succeeds doesn't prove that
            // ghostscript ran. The input is report.pdf, so one of the runs must have made a file
            // of that name.
            const GhostscriptRunner ghostscript({"gs", std::chrono::minutes(10)});
            ghostscript.run({"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                             "-sOutputFile=" + (outputDirectory / "redrawn.pdf").string(),
                             (folder / "Inputs" / "report.pdf").string()},
                            {}, {});
            // file_size throws when the file is missing, which ends in the handler below, so
            // "empty" means a file that exists without content.
            out.put("ghostscript",
                    std::filesystem::file_size(outputDirectory / "redrawn.pdf") > 0 ? "written" : "empty");
        } catch (const std::exception& error) {
            out.put("ghostscript", error.what());
        }
    });
    ASSERT_TRUE(child.endedCleanly()) << child.ending();
    std::cout << "sandbox on this machine: " << child.value("summary") << "\n";
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(child.value("run" + std::to_string(i)), "written") << runs[i].what;
    }
    EXPECT_EQ(child.value("ghostscript"), "written");
}

// A kernel that refuses every layer: a filter installed beforehand plays one without Landlock, whose
// no-new-privileges switch and seccomp both answer "invalid". The sandbox logs each refusal, reports
// nothing active and leaves the process working.
TEST(WorkerSandbox, RefusedLayersAreLoggedAndSkipped) {
    const TestFolder folder;
    const auto log = folder / "debug.log";
    const ChildReport child = runInChild([&](const ChildChannel& out) {
        // Takes the place of standard error before the sandbox is applied, so that the parent can
        // read the messages from the file afterwards.
        const int logFile = ::open(log.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ::dup2(logFile, STDERR_FILENO);
        ::setenv("QUILLORY_DEBUG", "1", 1);
        // Allows whatever no rule names, so the process otherwise runs as usual.
        scmp_filter_ctx kernel = seccomp_init(SCMP_ACT_ALLOW);
        // Loading the filter switches no-new-privileges on, which a process without privileges
        // needs for it. The sandbox still reports it as off, because its own request comes later
        // and is refused.
        seccomp_attr_set(kernel, SCMP_FLTATR_CTL_NNP, 1);
        // ENOSYS is what a kernel without Landlock answers. The call is looked up by name, which
        // doesn't depend on the headers having a constant for it.
        seccomp_rule_add(kernel, SCMP_ACT_ERRNO(ENOSYS),
                         seccomp_syscall_resolve_name("landlock_create_ruleset"), 0);
        seccomp_rule_add(kernel, SCMP_ACT_ERRNO(EINVAL), SCMP_SYS(seccomp), 0);
        // Matches on the first argument, so other uses of prctl still work.
        seccomp_rule_add(kernel, SCMP_ACT_ERRNO(EINVAL), SCMP_SYS(prctl), 1,
                         SCMP_A0_32(SCMP_CMP_EQ, PR_SET_NO_NEW_PRIVS));
        // A filter can be installed through prctl as well as through seccomp, so both ways have to
        // be closed.
        seccomp_rule_add(kernel, SCMP_ACT_ERRNO(EINVAL), SCMP_SYS(prctl), 1,
                         SCMP_A0_32(SCMP_CMP_EQ, PR_SET_SECCOMP));
        // The rules take effect from here, which is why this filter can still be installed
        // although it refuses the next one. Returns 0 or a negative error number.
        const int installed = seccomp_load(kernel);
        seccomp_release(kernel);
        out.put("installed", installed);
        const SandboxReport report =
            WorkerSandbox::apply(SandboxPolicy::forEngineWorker(folder / "Staging", {}));
        reportLayers(out, report);
        out.put("notes", static_cast<long>(report.notes.size()));
        // This path is outside staging, so the write succeeds only if no file restriction took
        // hold.
        out.put("works", createFile(folder / "after.txt"));
    });
    ASSERT_TRUE(child.endedCleanly()) << child.ending();
    if (child.value("installed") != "0") {
        GTEST_SKIP() << "no seccomp here to play a kernel without the layers (" << child.value("installed")
                     << ")";
    }
    EXPECT_EQ(child.value("summary"), "no-new-privileges off, Landlock absent, seccomp off");
    // One note for each of the three refusals at least; further ones are allowed.
    EXPECT_GE(std::stoi(child.value("notes")), 3);
    EXPECT_EQ(child.value("works"), "0");
    const std::string logged = test::readFile(log);
    // The first two lines include the error text of EINVAL and ENOSYS, the errors set by the rules
    // above. The third is matched up to its colon, which leaves the wording of the cause open.
    for (const char* line : {"quillory [sandbox] no-new-privileges refused: Invalid argument\n",
                             "quillory [sandbox] Landlock is not in this kernel: Function not implemented\n",
                             "quillory [sandbox] seccomp filter refused: ",
                             "quillory [sandbox] no-new-privileges off, Landlock absent, seccomp off\n"}) {
        EXPECT_NE(logged.find(line), std::string::npos) << line << " in:\n" << logged;
    }
}

} // namespace
} // namespace quillory
