// SPDX-License-Identifier: GPL-3.0-or-later
#include "EngineSandbox.h"

#include "DebugLog.h"
#include "FileDescriptor.h"
#include "PrivateFiles.h"

#include <seccomp.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <string_view>

namespace quillory::EngineSandbox {
namespace {

// --- Landlock, through its system calls (no library). The constants are the kernel's, defined here so the
// build doesn't depend on how new the installed kernel headers are.
namespace landlock {

// The same numbers on every architecture.
constexpr long kCreateRulesetCall = 444;
constexpr long kAddRuleCall = 445;
constexpr long kRestrictSelfCall = 446;

constexpr std::uint64_t kExecute = 1ULL << 0;
constexpr std::uint64_t kWriteFile = 1ULL << 1;
constexpr std::uint64_t kRemoveDir = 1ULL << 4;
constexpr std::uint64_t kRemoveFile = 1ULL << 5;
constexpr std::uint64_t kMakeChar = 1ULL << 6;
constexpr std::uint64_t kMakeDir = 1ULL << 7;
constexpr std::uint64_t kMakeReg = 1ULL << 8;
constexpr std::uint64_t kMakeSock = 1ULL << 9;
constexpr std::uint64_t kMakeFifo = 1ULL << 10;
constexpr std::uint64_t kMakeBlock = 1ULL << 11;
constexpr std::uint64_t kMakeSym = 1ULL << 12;
constexpr std::uint64_t kRefer = 1ULL << 13;    // ABI 2: moves and links between folders
constexpr std::uint64_t kTruncate = 1ULL << 14; // ABI 3

constexpr unsigned kCreateRulesetVersion = 1U << 0;
constexpr int kRulePathBeneath = 1;

// The first version's layout (only the file-system rights), which every later kernel accepts.
struct RulesetAttr {
    std::uint64_t handledAccessFS;
};

struct __attribute__((packed)) PathBeneathAttr {
    std::uint64_t allowedAccess;
    std::int32_t parentFd;
};

// Reading is never handled, so stays allowed everywhere. Of what is handled, writing (with making, removing
// and truncating) is allowed beneath the writable folders, and running only for the executables.
std::uint64_t handledAccess(int abi) {
    std::uint64_t handled = kExecute | kWriteFile | kRemoveDir | kRemoveFile | kMakeChar | kMakeDir |
                            kMakeReg | kMakeSock | kMakeFifo | kMakeBlock | kMakeSym;
    if (abi >= 2) {
        handled |= kRefer;
    }
    if (abi >= 3) {
        handled |= kTruncate;
    }
    return handled;
}

constexpr std::uint64_t kFolderWriting =
    kWriteFile | kRemoveDir | kRemoveFile | kMakeDir | kMakeReg | kRefer | kTruncate;
constexpr std::uint64_t kFileWriting = kWriteFile | kTruncate;

} // namespace landlock

void note(SandboxReport& report, std::string line) {
    DebugLog::write("sandbox", line);
    report.notes.push_back(std::move(line));
}

std::string errorText(int code) {
    return std::strerror(code);
}

int runningThreads() {
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) {
        return 1;
    }
    int count = 0;
    while (const dirent* entry = ::readdir(tasks)) {
        count += entry->d_name[0] != '.';
    }
    ::closedir(tasks);
    return count;
}

void applyNoNewPrivileges(SandboxReport& report) {
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0) {
        report.noNewPrivileges = true;
        return;
    }
    note(report, "no-new-privileges refused: " + errorText(errno));
}

bool addRule(int ruleset, const std::filesystem::path& path, std::uint64_t access, SandboxReport& report) {
    const FileDescriptor target(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (target.get() < 0) {
        note(report, "Landlock: " + path.string() + " left out: " + errorText(errno));
        return false;
    }
    const landlock::PathBeneathAttr rule{access, target.get()};
    if (::syscall(landlock::kAddRuleCall, ruleset, landlock::kRulePathBeneath, &rule, 0) != 0) {
        note(report, "Landlock: rule for " + path.string() + " refused: " + errorText(errno));
        return false;
    }
    return true;
}

void applyLandlock(const SandboxPolicy& policy, SandboxReport& report) {
    const long abi = ::syscall(landlock::kCreateRulesetCall, nullptr, 0, landlock::kCreateRulesetVersion);
    if (abi < 0) {
        note(report, errno == EOPNOTSUPP ? "Landlock is switched off in this kernel"
                                         : "Landlock is not in this kernel: " + errorText(errno));
        return;
    }
    report.landlockABI = static_cast<int>(abi);
    const std::uint64_t handled = landlock::handledAccess(report.landlockABI);
    const landlock::RulesetAttr attributes{handled};
    const FileDescriptor ruleset(
        static_cast<int>(::syscall(landlock::kCreateRulesetCall, &attributes, sizeof attributes, 0)));
    if (ruleset.get() < 0) {
        note(report, "Landlock ruleset refused: " + errorText(errno));
        return;
    }
    for (const auto& folder : policy.writableFolders) {
        // Made now if missing: once the rules apply, nothing above it may be written.
        if (const int failure = PrivateFiles::createFolders(folder); failure != 0) {
            note(report, "Landlock: " + folder.string() + " can't be made: " + errorText(failure));
            continue;
        }
        (void)addRule(ruleset.get(), folder, landlock::kFolderWriting & handled, report);
    }
    for (const auto& file : policy.writableFiles) {
        (void)addRule(ruleset.get(), file, landlock::kFileWriting & handled, report);
    }
    for (const auto& executable : policy.executables) {
        (void)addRule(ruleset.get(), executable, landlock::kExecute, report);
    }
    if (const int threads = runningThreads(); threads > 1) {
        note(report, "Landlock binds only the calling thread: " + std::to_string(threads - 1) +
                         " other thread(s) were already running");
    }
    if (::syscall(landlock::kRestrictSelfCall, ruleset.get(), 0) != 0) {
        note(report, "Landlock restriction refused: " + errorText(errno));
        return;
    }
    report.landlock = true;
}

// --- seccomp, through libseccomp.
struct FilterRelease {
    void operator()(void* filter) const { seccomp_release(filter); }
};
using Filter = std::unique_ptr<void, FilterRelease>;

// The namespace flags of clone() and unshare(): a new user namespace is how an unprivileged process gets
// to mount (and to much of the kernel that is otherwise out of its reach).
constexpr std::array<std::uint64_t, 7> kNamespaceFlags{
    CLONE_NEWNS, CLONE_NEWUSER, CLONE_NEWPID, CLONE_NEWNET, CLONE_NEWUTS, CLONE_NEWIPC, CLONE_NEWCGROUP};

// Refused outright ("operation not permitted"): tracing and reading other processes, mounting, entering
// other namespaces, kernel keyrings. Names the installed libseccomp doesn't know are left out with a note.
constexpr std::array<const char*, 17> kRefused{
    "ptrace",      "process_vm_readv", "process_vm_writev", "mount",   "umount2",
    "pivot_root",  "fsopen",           "fsconfig",          "fsmount", "fspick",
    "move_mount",  "open_tree",        "mount_setattr",     "setns",   "add_key",
    "request_key", "keyctl",
};

bool addSeccompRule(void* filter, const char* name, std::uint32_t action, SandboxReport& report,
                    std::initializer_list<scmp_arg_cmp> conditions = {}) {
    const int number = seccomp_syscall_resolve_name(name);
    if (number == __NR_SCMP_ERROR) {
        note(report, std::string("seccomp: ") + name + " unknown here, left out");
        return true;
    }
    const int rc = seccomp_rule_add_array(filter, action, number, static_cast<unsigned>(conditions.size()),
                                          conditions.size() == 0 ? nullptr : conditions.begin());
    if (rc != 0) {
        note(report, std::string("seccomp: rule for ") + name + " refused: " + errorText(-rc));
        return false;
    }
    return true;
}

void applySeccomp(SandboxReport& report) {
    const Filter filter(seccomp_init(SCMP_ACT_ALLOW));
    if (!filter) {
        note(report, "seccomp filter can't be set up");
        return;
    }
    // Every thread of the process gets the filter, not only the calling one.
    if (const int rc = seccomp_attr_set(filter.get(), SCMP_FLTATR_CTL_TSYNC, 1); rc != 0) {
        note(report, "seccomp: thread synchronisation refused: " + errorText(-rc));
    }
    bool complete = true;
    // Network sockets: "address family not supported", as on a machine without networking.
    for (const char* name : {"socket", "socketpair"}) {
        complete &= addSeccompRule(filter.get(), name, SCMP_ACT_ERRNO(EAFNOSUPPORT), report,
                                   {SCMP_A0_32(SCMP_CMP_NE, AF_UNIX)});
    }
    for (const char* name : kRefused) {
        complete &= addSeccompRule(filter.get(), name, SCMP_ACT_ERRNO(EPERM), report);
    }
    for (const std::uint64_t flag : kNamespaceFlags) {
        for (const char* name : {"clone", "unshare"}) {
            complete &= addSeccompRule(filter.get(), name, SCMP_ACT_ERRNO(EPERM), report,
                                       {SCMP_A0_64(SCMP_CMP_MASKED_EQ, flag, flag)});
        }
    }
    // clone3 passes its flags in memory, out of the filter's sight: "not implemented" makes the C library
    // fall back to clone(), whose flags are checked above.
    complete &= addSeccompRule(filter.get(), "clone3", SCMP_ACT_ERRNO(ENOSYS), report);
    if (!complete) {
        note(report, "seccomp filter left out: not every rule could be added");
        return;
    }
    if (const int rc = seccomp_load(filter.get()); rc != 0) {
        note(report, "seccomp filter refused: " + errorText(-rc));
        return;
    }
    report.seccomp = true;
}

} // namespace

std::string SandboxReport::summary() const {
    std::string text = std::string("no-new-privileges ") + (noNewPrivileges ? "on" : "off") + ", Landlock ";
    text += landlockABI > 0 ? "ABI " + std::to_string(landlockABI) + (landlock ? " on" : " off") : "absent";
    text += std::string(", seccomp ") + (seccomp ? "on" : "off");
    return text;
}

SandboxReport apply(const SandboxPolicy& policy) {
    SandboxReport report;
    if (policy.privateFiles) {
        // Results still get the user's mode (they leave the program); everything else stays private.
        PrivateFiles::keepUserUmask(::umask(077));
    }
    // Landlock needs no-new-privileges first (without CAP_SYS_ADMIN); the filter comes last, so nothing it
    // refuses can stand in the way of the layers before it.
    applyNoNewPrivileges(report);
    applyLandlock(policy, report);
    applySeccomp(report);
    DebugLog::write("sandbox", report.summary());
    return report;
}

std::optional<std::filesystem::path> findOnPath(const std::string& program) {
    if (program.empty() || program.find('/') != std::string::npos) {
        return std::nullopt;
    }
    const char* variable = std::getenv("PATH");
    std::string_view folders = variable != nullptr ? variable : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const auto colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        if (!folder.empty() && folder.front() == '/') {
            const std::filesystem::path candidate = std::filesystem::path(folder) / program;
            struct stat info {};
            if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                ::access(candidate.c_str(), X_OK) == 0) {
                std::error_code error;
                std::filesystem::path resolved = std::filesystem::canonical(candidate, error);
                return error ? candidate : resolved;
            }
        }
        if (colon == std::string_view::npos) {
            return std::nullopt;
        }
        folders.remove_prefix(colon + 1);
    }
}

std::optional<std::filesystem::path> elfInterpreter(const std::filesystem::path& executable) {
    const FileDescriptor file(::open(executable.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        return std::nullopt;
    }
    Elf64_Ehdr header{};
    if (::pread(file.get(), &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_phentsize != sizeof(Elf64_Phdr)) {
        return std::nullopt;
    }
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        const auto at = static_cast<off_t>(header.e_phoff + std::uint64_t(i) * sizeof segment);
        if (::pread(file.get(), &segment, sizeof segment, at) != static_cast<ssize_t>(sizeof segment)) {
            return std::nullopt;
        }
        if (segment.p_type != PT_INTERP) {
            continue;
        }
        if (segment.p_filesz < 2 || segment.p_filesz > 4096) {
            return std::nullopt;
        }
        std::string interpreter(segment.p_filesz, '\0');
        if (::pread(file.get(), interpreter.data(), interpreter.size(),
                    static_cast<off_t>(segment.p_offset)) != static_cast<ssize_t>(interpreter.size())) {
            return std::nullopt;
        }
        interpreter.resize(std::strlen(interpreter.c_str()));
        return interpreter.empty() || interpreter.front() != '/'
                   ? std::nullopt
                   : std::optional<std::filesystem::path>(interpreter);
    }
    return std::nullopt;
}

SandboxPolicy SandboxPolicy::forEngineWorker(const std::filesystem::path& stagingRoot) {
    SandboxPolicy policy;
    policy.privateFiles = true;
    policy.writableFolders.push_back(stagingRoot);
    std::error_code error;
    const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    policy.writableFolders.push_back(error ? std::filesystem::path("/tmp") : temporary);
    policy.writableFiles.emplace_back("/dev/null");
    if (const auto ghostscript = findOnPath("gs")) {
        policy.executables.push_back(*ghostscript);
        // The kernel opens the loader for execution too.
        if (const auto loader = elfInterpreter(*ghostscript)) {
            policy.executables.push_back(*loader);
        }
    }
    return policy;
}

} // namespace quillory::EngineSandbox
