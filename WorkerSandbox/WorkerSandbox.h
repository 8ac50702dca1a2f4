// SPDX-License-Identifier: GPL-3.0-or-later
// The confinement the engine worker puts itself in once it has started. Every decoder in the worker parses
// files from anywhere, so a file that takes one of them over must find itself unable to do harm: reach
// neither the display nor the session bus nor the network, read none of the user's other files, and signal
// no process outside its own confinement. The layers, each made of what the kernel offers an unprivileged
// process:
//  - no new privileges: nothing the process runs gains rights through set-user-ID bits or file capabilities;
//  - Landlock: files may be read only beneath the readable folders (the system's and the program's data,
//    staging and the temporary folder; never a folder of the user's: the worker reads its inputs from files
//    the application opened and sent it), written, made, removed or truncated only beneath the writable
//    folders (and the writable files written), and only the executables may be run; where the kernel offers
//    it (ABI 4, 6), no TCP connection, and neither abstract sockets nor signals reach processes outside;
//  - no capabilities but reading files: a worker of an application run as the superuser gives up what else
//    being the superuser brings (reading other processes' environment and memory through /proc, typing into
//    terminals...);
//  - a seccomp filter: no new socket of any family (the process keeps the channel it was given), no
//    connect, no io_uring (which would open sockets out of the filter's sight), no ptrace, no mounting and
//    no new namespaces (the way an unprivileged process gets to mount), no kernel keyrings, and no typing
//    into a terminal (TIOCSTI, TIOCLINUX). Refused calls fail with an error number, never a kill, so a
//    library that tries one takes its own error path.
// A layer the kernel refuses (too old, switched off) is logged with QUILLORY_DEBUG=1 and left out; the
// process runs with the others. Ghostscript, which the worker starts, inherits them all.
//
// Landlock and no-new-privileges bind the calling thread and what it starts afterwards (the filter is
// synchronised to every thread): apply() belongs at the worker's start, before it starts any thread. The
// report says so when other threads were already running. Landlock's rules can't be widened once applied,
// and none needs to be: every worker serves inputs from anywhere.
//
// In a leak-checking build (AddressSanitizer) the leak check at exit stops the process's threads with
// ptrace, which the filter refuses: a sandboxed process there ends with _exit() or runs without leak checks.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillory::WorkerSandbox {

struct SandboxPolicy {
    // Beneath these, files may be written, made, removed and truncated and folders made and removed. One
    // that doesn't exist yet is made (private, 0700) before the rules apply, as it couldn't be made after.
    std::vector<std::filesystem::path> writableFolders;
    // Files (devices such as /dev/null) that may be opened for writing, and nothing more.
    std::vector<std::filesystem::path> writableFiles;
    // The only files that may be run.
    std::vector<std::filesystem::path> executables;
    // When set, nothing may be read but beneath these folders (or these single files), the writable folders
    // and files and the executables. Absent: reading is left alone.
    std::optional<std::vector<std::filesystem::path>> readable;
    // Sets the umask to 077, so that what the process and the programs it runs create (libraries' temporary
    // files among them) is the user's alone. Results are given the user's mode all the same: the umask
    // replaced is kept for them (PrivateFiles::keepUserUmask).
    bool privateFiles = false;

    // The engine worker's policy: the staging root and the temporary folder writable, /dev/null writable,
    // ghostscript ("gs" as found on PATH now) executable, together with the dynamic loader it names, and
    // private files. Readable: the system's folders (systemReadable()) and `readable` (the program's data).
    [[nodiscard]] static SandboxPolicy forEngineWorker(const std::filesystem::path& stagingRoot,
                                                       const std::vector<std::filesystem::path>& readable);

    // What any program here needs to read: /usr and /etc (libraries, locales, fonts, ghostscript's and
    // tesseract's data), /proc and /sys (the process's own facts, the processor count), a few devices and
    // the system's font and ghostscript caches.
    [[nodiscard]] static std::vector<std::filesystem::path> systemReadable();
};

struct SandboxReport {
    bool noNewPrivileges = false; // PR_SET_NO_NEW_PRIVS is set
    int landlockABI = 0;          // the kernel's Landlock ABI version; 0 when it offers none
    bool landlock = false;        // the Landlock rules are in force
    bool landlockScoped = false;  // abstract sockets and signals are scoped to the sandbox (ABI 6)
    bool seccomp = false;         // the system call filter is in force
    bool capabilitiesLimited = false; // no capability held but those that read and search files
    // What the kernel refused or what was left out, one line each (each also logged).
    std::vector<std::string> notes;

    // One line for logs and notes: "no-new-privileges on, Landlock ABI 3 on, seccomp on".
    [[nodiscard]] std::string summary() const;
};

// Applies `policy` to the calling process, layer by layer, and reports which layers are in force. Never
// throws and never ends the process: a refused layer is noted, logged and skipped.
[[nodiscard]] SandboxReport apply(const SandboxPolicy& policy);

// The first executable regular file named `program` in the folders of PATH (made absolute and free of
// links); absent when there is none.
[[nodiscard]] std::optional<std::filesystem::path> findOnPath(const std::string& program);

// The program interpreter (dynamic loader) an ELF executable names; absent for a static program or a file
// that isn't ELF.
[[nodiscard]] std::optional<std::filesystem::path> elfInterpreter(const std::filesystem::path& executable);

} // namespace quillory::WorkerSandbox
