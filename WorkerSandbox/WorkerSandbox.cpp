// SPDX-License-Identifier: GPL-3.0-or-later
#include "WorkerSandbox.h"

#include "DebugLog.h"
#include "FileDescriptor.h"
#include "PrivateFiles.h"

#include <seccomp.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <string_view>

namespace quillory::WorkerSandbox {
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
constexpr std::uint64_t kReadFile = 1ULL << 2;
constexpr std::uint64_t kReadDir = 1ULL << 3;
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

// ABI 4: TCP. Handled without a rule, so no port may be bound or connected to.
constexpr std::uint64_t kNetBindTCP = 1ULL << 0;
constexpr std::uint64_t kNetConnectTCP = 1ULL << 1;

// ABI 6 (Debian 12's headers predate them: LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET, LANDLOCK_SCOPE_SIGNAL):
// abstract unix sockets and signals of processes outside the sandbox are out of reach.
constexpr std::uint64_t kScopeAbstractUnixSocket = 1ULL << 0;
constexpr std::uint64_t kScopeSignal = 1ULL << 1;

constexpr unsigned kCreateRulesetVersion = 1U << 0;
constexpr int kRulePathBeneath = 1;

// The layout as of ABI 6. A kernel reads as much of it as it knows: the size passed is the part the
// running kernel's ABI has (a larger one with fields it doesn't know is refused).
struct RulesetAttr {
    std::uint64_t handledAccessFS;
    std::uint64_t handledAccessNet; // ABI 4
    std::uint64_t scoped;           // ABI 6
};

std::size_t rulesetAttrSize(int abi) {
    if (abi >= 6) {
        return sizeof(RulesetAttr);
    }
    return abi >= 4 ? offsetof(RulesetAttr, scoped) : offsetof(RulesetAttr, handledAccessNet);
}

struct __attribute__((packed)) PathBeneathAttr {
    std::uint64_t allowedAccess;
    std::int32_t parentFd;
};

// Writing (with making, removing and truncating) is allowed beneath the writable folders, running only for
// the executables and, when reading is confined, reading beneath the readable folders and the writable ones.
std::uint64_t handledAccess(int abi, bool confineReading) {
    std::uint64_t handled = kExecute | kWriteFile | kRemoveDir | kRemoveFile | kMakeChar | kMakeDir |
                            kMakeReg | kMakeSock | kMakeFifo | kMakeBlock | kMakeSym;
    if (confineReading) {
        handled |= kReadFile | kReadDir;
    }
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
constexpr std::uint64_t kFolderReading = kReadFile | kReadDir;
// What a rule on a file (not a folder) may grant.
constexpr std::uint64_t kFileRights = kExecute | kWriteFile | kReadFile | kTruncate;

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

// A worker started by an application that runs as the superuser holds every capability, and some pass by
// what Landlock keeps apart: with CAP_SYS_ADMIN it still reads the application's environment and memory map
// from /proc, and types into any terminal. It keeps only those that read and search files, so it reads the
// inputs the application could (Landlock still decides where); the bounding set goes first (ghostscript
// gains nothing when it starts), then the ambient, permitted, effective and inheritable sets.
void dropCapabilities(SandboxReport& report) {
    constexpr std::uint64_t kKept = (1ULL << CAP_DAC_OVERRIDE) | (1ULL << CAP_DAC_READ_SEARCH);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> held{};
    if (::syscall(SYS_capget, &header, held.data()) != 0) {
        note(report, "capabilities can't be read: " + errorText(errno));
        return;
    }
    const auto set = [&](std::uint32_t __user_cap_data_struct::*field) {
        return std::uint64_t(held[0].*field) | (std::uint64_t(held[1].*field) << 32);
    };
    const std::uint64_t permitted = set(&__user_cap_data_struct::permitted);
    if ((permitted & ~kKept) == 0 && set(&__user_cap_data_struct::inheritable) == 0) {
        report.capabilitiesLimited = true;
        return;
    }
    for (int capability = 0; ::prctl(PR_CAPBSET_READ, capability, 0, 0, 0) >= 0; ++capability) {
        if ((kKept & (1ULL << capability)) == 0) {
            (void)::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0);
        }
    }
    (void)::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    const std::uint64_t kept = permitted & kKept;
    std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> limited{};
    limited[0].permitted = limited[0].effective = static_cast<std::uint32_t>(kept);
    limited[1].permitted = limited[1].effective = static_cast<std::uint32_t>(kept >> 32);
    if (::syscall(SYS_capset, &header, limited.data()) != 0) {
        note(report, "capabilities can't be dropped: " + errorText(errno));
        return;
    }
    report.capabilitiesLimited = true;
}

bool addRule(int ruleset, const std::filesystem::path& path, std::uint64_t access, SandboxReport& report) {
    const FileDescriptor target(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (target.get() < 0) {
        note(report, "Landlock: " + path.string() + " left out: " + errorText(errno));
        return false;
    }
    struct stat facts {};
    if (::fstat(target.get(), &facts) == 0 && !S_ISDIR(facts.st_mode)) {
        access &= landlock::kFileRights; // the kernel refuses folder rights on a file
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
    const bool confineReading = policy.readable.has_value();
    const std::uint64_t handled = landlock::handledAccess(report.landlockABI, confineReading);
    landlock::RulesetAttr attributes{handled, 0, 0};
    if (report.landlockABI >= 4) {
        attributes.handledAccessNet = landlock::kNetBindTCP | landlock::kNetConnectTCP;
    } else {
        note(report, "Landlock ABI " + std::to_string(abi) + " can't refuse TCP (ABI 4)");
    }
    if (report.landlockABI >= 6) {
        attributes.scoped = landlock::kScopeAbstractUnixSocket | landlock::kScopeSignal;
    } else {
        note(report, "Landlock ABI " + std::to_string(abi) +
                         " can't keep abstract sockets and signals to the sandbox (ABI 6)");
    }
    const FileDescriptor ruleset(static_cast<int>(::syscall(
        landlock::kCreateRulesetCall, &attributes, landlock::rulesetAttrSize(report.landlockABI), 0)));
    if (ruleset.get() < 0) {
        note(report, "Landlock ruleset refused: " + errorText(errno));
        return;
    }
    const std::uint64_t reading = confineReading ? landlock::kFolderReading : 0;
    for (const auto& folder : policy.writableFolders) {
        // Made now if missing: once the rules apply, nothing above it may be written.
        if (const int failure = PrivateFiles::createFolders(folder); failure != 0) {
            note(report, "Landlock: " + folder.string() + " can't be made: " + errorText(failure));
            continue;
        }
        (void)addRule(ruleset.get(), folder, (landlock::kFolderWriting | reading) & handled, report);
    }
    for (const auto& file : policy.writableFiles) {
        (void)addRule(ruleset.get(), file, (landlock::kFileWriting | reading) & handled, report);
    }
    for (const auto& executable : policy.executables) {
        (void)addRule(ruleset.get(), executable, (landlock::kExecute | reading) & handled, report);
    }
    for (const auto& path : policy.readable.value_or(std::vector<std::filesystem::path>{})) {
        (void)addRule(ruleset.get(), path, reading, report);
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
    report.landlockScoped = attributes.scoped != 0;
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

// Refused with "permission denied": every way to a new channel. The process keeps the socket it was given
// (and may pass descriptors over it); it makes no socket of any family, local ones included (the display
// and the session bus are local sockets), connects nothing, and takes no descriptor from another process.
// io_uring can make and connect sockets without these calls, so it goes too.
// Terminal requests that put input into a terminal (TIOCSTI pushes characters into its input as if typed;
// TIOCLINUX does the like through a console's selection): the process has no terminal, and a terminal it
// came by must not type for it. The request is an int to the kernel: only its low 32 bits are compared.
constexpr std::array<unsigned long, 2> kTerminalInput{TIOCSTI, TIOCLINUX};

constexpr std::array<const char*, 7> kNoNewChannel{
    "socket", "socketpair", "connect", "io_uring_setup", "io_uring_enter", "io_uring_register", "pidfd_getfd",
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
    for (const char* name : kNoNewChannel) {
        complete &= addSeccompRule(filter.get(), name, SCMP_ACT_ERRNO(EACCES), report);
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
    for (const unsigned long request : kTerminalInput) {
        complete &= addSeccompRule(filter.get(), "ioctl", SCMP_ACT_ERRNO(EPERM), report,
                                   {SCMP_A1_64(SCMP_CMP_MASKED_EQ, 0xffffffffULL, request)});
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
    dropCapabilities(report);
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

std::vector<std::filesystem::path> SandboxPolicy::systemReadable() {
    std::vector<std::filesystem::path> folders{"/usr",      "/etc",      "/proc",        "/sys",
                                               "/dev/null", "/dev/zero", "/dev/urandom", "/dev/random"};
    // Where merged /usr is not the case, the libraries are at the top.
    for (const char* folder : {"/lib", "/lib64", "/bin", "/var/cache/fontconfig", "/var/lib/ghostscript"}) {
        struct stat facts {};
        if (::lstat(folder, &facts) == 0 && S_ISDIR(facts.st_mode)) {
            folders.emplace_back(folder);
        }
    }
    return folders;
}

SandboxPolicy SandboxPolicy::forEngineWorker(const std::filesystem::path& stagingRoot,
                                             const std::vector<std::filesystem::path>& readable) {
    SandboxPolicy policy;
    policy.readable = systemReadable();
    policy.readable->insert(policy.readable->end(), readable.begin(), readable.end());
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

} // namespace quillory::WorkerSandbox
