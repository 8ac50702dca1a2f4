// SPDX-License-Identifier: GPL-3.0-or-later
// quillory-engine-worker: the engines in a process of their own. The application starts it on first use
// and talks to it over a socket pair (WorkerProtocol/):
//
//   quillory-engine-worker --socket-fd FD [--idle-exit-ms N] [--staging-root DIR]
//
// It confines itself (reading only the system's and the program's data, the staging root and the temporary
// folder: no folder of the user's, as each call's inputs come as files the application opened), limits its
// memory, serves the engine operations and ends when the application closes its end, or after N milliseconds
// without work (default 60 s) so that its memory goes back to the system. Whatever it was working on when the
// application went away is of no use to anyone: it ends at once, taking its children (ghostscript) with it.
//
// A worker built with the tests (QUILLORY_WORKER_TEST_HOOKS, set only where the tests are built) obeys
// QUILLORY_WORKER_TEST_FAULT: "abort:NAME" (the worker aborts when a call on the file NAME begins),
// "hang:NAME" (that call's body never returns and ignores its cancel), "abort-open:NAME" or
// "hang-open:NAME" (the same as soon as the call is read, before it can be reported as started: a decoder
// that crashes or hangs at its first open of the file) or "probe:NAME" (when that call begins, the worker
// tries what a hijacked decoder would and writes what happened to quillory-sandbox-probe.txt in its
// temporary folder; QUILLORY_WORKER_TEST_SECRET names the file it tries to read). A release worker has none
// of this and reads neither variable.
#include "DebugLog.h"
#include "EngineOperations.h"
#include "WorkerSandbox.h"
#include "EngineFactories.h"
#include "LearnedForegroundDetector.h"
#include "LoadableModule.h"
#include "WorkerServer.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/io_uring.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using namespace quillory;
using Path = std::filesystem::path;

struct Arguments {
    int socket = -1;
    std::chrono::milliseconds idleLimit{std::chrono::seconds(60)};
    Path stagingRoot;
};

bool parse(int argc, char** argv, Arguments& out) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view option(argv[i]);
        const char* value = argv[i + 1];
        char* end = nullptr;
        if (option == "--socket-fd") {
            out.socket = static_cast<int>(std::strtol(value, &end, 10));
        } else if (option == "--idle-exit-ms") {
            out.idleLimit = std::chrono::milliseconds(std::strtoll(value, &end, 10));
        } else if (option == "--staging-root") {
            out.stagingRoot = value;
            continue;
        } else {
            return false;
        }
        if (end == value || *end != '\0') {
            return false;
        }
    }
    return argc % 2 == 1 && out.socket >= 0;
}

// The worker's memory limit: a hostile file must not take the whole machine. Three quarters of physical
// memory (the decode pool bounds pictures to half of it; encoders and the rest need room too), or
// QUILLORY_WORKER_MEMORY_LIMIT_MB. Not under the sanitizers, whose shadow memory is counted as data.
void limitMemory() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    DebugLog::write("worker", "memory limit: none under a sanitizer");
#else
    std::uint64_t bytes = 0;
    if (const char* megabytes = std::getenv("QUILLORY_WORKER_MEMORY_LIMIT_MB"); megabytes != nullptr) {
        bytes = std::strtoull(megabytes, nullptr, 10) << 20;
    }
    if (bytes == 0) {
        const long pages = ::sysconf(_SC_PHYS_PAGES);
        const long pageSize = ::sysconf(_SC_PAGESIZE);
        if (pages <= 0 || pageSize <= 0) {
            return;
        }
        bytes = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 4 * 3;
    }
    const rlimit limit{bytes, bytes};
    if (::setrlimit(RLIMIT_DATA, &limit) != 0) {
        DebugLog::write("worker", "memory limit refused");
    } else {
        DebugLog::write("worker", "memory limit: " + std::to_string(bytes >> 20) + " MiB");
    }
#endif
}

// What the worker reads besides the system's data, staging and the temporary folder: its own folder and its
// modules', the subject model's folder and tesseract's data when TESSDATA_PREFIX moves it.
std::vector<Path> programReadable() {
    std::vector<Path> folders = LoadableModule::searchPath();
    std::error_code error;
    if (const Path program = std::filesystem::read_symlink("/proc/self/exe", error); !error) {
        folders.push_back(program.parent_path());
    }
    folders.push_back(LearnedForegroundDetector::installedModelFile().parent_path());
    if (const char* tessdata = std::getenv("TESSDATA_PREFIX"); tessdata != nullptr && *tessdata == '/') {
        folders.emplace_back(tessdata);
    }
    std::erase_if(folders, [](const Path& folder) {
        std::error_code missing;
        return folder.empty() || !folder.is_absolute() || !std::filesystem::exists(folder, missing);
    });
    return folders;
}

#ifdef QUILLORY_WORKER_TEST_HOOKS

// 0 when `succeeded`, else errno.
int outcome(bool succeeded) {
    return succeeded ? 0 : errno;
}

// The test probe: what a decoder taken over by a hostile file would try, each outcome as NAME=errno (0: it
// worked), the environment's ways out that are set, and the descriptors open besides the standard ones and
// the socket.
void probeSandbox() {
    std::string report;
    auto put = [&](const std::string& name, const std::string& value) {
        report += name + "=" + value + "\n";
    };
    auto closing = [](int fd) {
        if (fd >= 0) {
            ::close(fd);
        }
        return fd;
    };
    put("unixSocket",
        std::to_string(outcome(closing(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) >= 0)));
    put("inetSocket",
        std::to_string(outcome(closing(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) >= 0)));
    int pair[2] = {-1, -1};
    put("socketPair",
        std::to_string(outcome(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0)));
    closing(pair[0]);
    closing(pair[1]);
    io_uring_params parameters{};
    put("ioUring", std::to_string(outcome(
                       closing(static_cast<int>(::syscall(SYS_io_uring_setup, 1, &parameters))) >= 0)));
    const char* secret = std::getenv("QUILLORY_WORKER_TEST_SECRET");
    put("secret", std::to_string(outcome(closing(::open(secret != nullptr ? secret : "/nonexistent",
                                                        O_RDONLY | O_CLOEXEC)) >= 0)));
    put("signalParent", std::to_string(outcome(::kill(::getppid(), 0) == 0)));
    for (const char* entry : {"environ", "maps"}) {
        const std::string path = "/proc/" + std::to_string(::getppid()) + "/" + entry;
        put(std::string("parent.") + entry,
            std::to_string(outcome(closing(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) >= 0)));
    }
    // The terminal: whether the worker leads a session of its own, its controlling terminal's device
    // (the seventh field of its stat line; 0 for none), and the standard descriptors a keystroke could be
    // typed into.
    put("ownSession", ::getsid(0) == ::getpid() ? "1" : "0");
    std::string stat;
    std::getline(std::ifstream("/proc/self/stat"), stat);
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 7 && fields >> field; ++i) {
    }
    put("controllingTerminal", field);
    std::string typed;
    for (int fd = 0; fd <= 2; ++fd) {
        const char key = ' ';
        if (::isatty(fd) != 0) {
            typed += std::string(typed.empty() ? "" : " ") + std::to_string(fd) + ":" +
                     std::to_string(outcome(::ioctl(fd, TIOCSTI, &key) == 0));
        }
    }
    put("terminals", typed);
    std::string environment;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS",
                             "SSH_AUTH_SOCK", "XDG_RUNTIME_DIR"}) {
        if (std::getenv(name) != nullptr) {
            environment += std::string(environment.empty() ? "" : " ") + name;
        }
    }
    put("environment", environment);
    std::string descriptors;
    if (DIR* open = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(open)) {
            const int fd = std::atoi(entry->d_name);
            if (entry->d_name[0] == '.' || fd <= 3 || fd == ::dirfd(open)) {
                continue;
            }
            std::error_code error;
            const Path target = std::filesystem::read_symlink(Path("/proc/self/fd") / entry->d_name, error);
            if (!descriptors.empty()) {
                descriptors += ' ';
            }
            descriptors += target.string();
        }
        ::closedir(open);
    }
    put("descriptors", descriptors);
    std::error_code error;
    std::ofstream(std::filesystem::temp_directory_path(error) / "quillory-sandbox-probe.txt") << report;
}

// The fault for the point `atOpen` names (when the call is read, or when its body begins), if any.
std::function<void(const std::string&)> testFault(bool atOpen) {
    const char* setting = std::getenv("QUILLORY_WORKER_TEST_FAULT");
    if (setting == nullptr) {
        return {};
    }
    const std::string text(setting);
    const auto colon = text.find(':');
    if (colon == std::string::npos) {
        return {};
    }
    std::string kind = text.substr(0, colon);
    const std::string name = text.substr(colon + 1);
    constexpr std::string_view kOpen = "-open";
    if (kind.ends_with(kOpen) != atOpen) {
        return {};
    }
    if (atOpen) {
        kind.resize(kind.size() - kOpen.size());
    }
    return [kind, name](const std::string& inputName) {
        if (inputName != name) {
            return;
        }
        if (kind == "abort") {
            std::abort();
        }
        if (kind == "probe") {
            probeSandbox();
            return;
        }
        if (kind == "hang") {
            while (true) {
                std::this_thread::sleep_for(std::chrono::seconds(1));
            }
        }
    };
}

#endif // QUILLORY_WORKER_TEST_HOOKS

void serveEngines(WorkerServer& server) {
    const EngineFactories& entries = engineFactories();
    const auto compressor = entries.makeCompressor();
    const auto cutout = entries.makeCutoutProcessor();
    const auto beautifier = entries.makeBeautifier();
    const auto renamer = entries.makeRenamer();
    const auto pictures = entries.makePictureProvider();
    server.serve(EngineOperations::cutout, [cutout](const Path& input, const CutoutOptions& options,
                                                    const Path& outputDirectory, auto reply) {
        cutout->process(input, options, outputDirectory, reply.stop(), reply.done());
    });
    server.serve(EngineOperations::prepareCutout, [cutout](auto reply) { cutout->prepare(reply.done()); });
    server.serve(EngineOperations::compress, [compressor](const Path& input, CompressionPreset preset,
                                                          const Path& outputDirectory, auto reply) {
        compressor->compress(input, preset, outputDirectory, reply.progress(), reply.stop(), reply.done());
    });
    server.serve(EngineOperations::mergePDFs, [compressor](const std::vector<Path>& inputs,
                                                           CompressionPreset preset,
                                                           const Path& outputDirectory, auto reply) {
        compressor->mergeAndCompressPDFs(inputs, preset, outputDirectory, reply.stop(), reply.done());
    });
    server.serve(EngineOperations::beautifyPreview,
                 [beautifier](const Path& input, const BeautifyConfig& config, double maxEdge, auto reply) {
                     beautifier->renderPreview(input, config, maxEdge, reply.stop(), reply.done());
                 });
    server.serve(EngineOperations::beautifyExport, [beautifier](const Path& input,
                                                                const BeautifyConfig& config,
                                                                const Path& outputDirectory, auto reply) {
        beautifier->exportFullResolution(input, config, outputDirectory, reply.stop(), reply.done());
    });
    server.serve(EngineOperations::proposeName,
                 [renamer](const Path& input, const std::optional<std::string>& language, auto reply) {
                     renamer->analyzeAndProposeName(input, language, reply.stop(), reply.done());
                 });
    server.serve(EngineOperations::extractText, [renamer](const Path& input, auto reply) {
        renamer->extractText(input, reply.stop(), reply.done());
    });
    server.serve(EngineOperations::picture, [pictures](const Path& file, int maxEdge, auto reply) {
        pictures->picture(file, maxEdge, reply.stop(), reply.done());
    });
    server.serve(EngineOperations::transferData,
                 [pictures](const Path& file, PictureTransferForms forms, auto reply) {
                     pictures->transferData(file, forms, reply.stop(), reply.done());
                 });
    server.serve(EngineOperations::saveDroppedPicture, [pictures](DroppedPicture& picture,
                                                                  const Path& outputDirectory,
                                                                  const std::string& stem, auto reply) {
        pictures->saveDroppedPicture(std::move(picture), outputDirectory, stem, reply.stop(), reply.done());
    });
}

} // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    if (!parse(argc, argv, arguments)) {
        std::fputs("usage: quillory-engine-worker --socket-fd FD [--idle-exit-ms N] [--staging-root DIR]\n"
                   "(started by Quillory; not meant to be run by hand)\n",
                   stderr);
        return 2;
    }
    // Nothing the worker starts (ghostscript) may hold the application's socket open.
    if (::fcntl(arguments.socket, F_SETFD, FD_CLOEXEC) != 0) {
        std::perror("quillory-engine-worker: socket");
        return 2;
    }
    // Confined before any thread starts (Landlock binds the threads that exist when it is applied) and
    // before a single file is read. A layer the kernel refuses is logged by the sandbox and left out.
    WorkerSandbox::SandboxPolicy policy =
        WorkerSandbox::SandboxPolicy::forEngineWorker(arguments.stagingRoot, programReadable());
    std::erase(policy.writableFolders, Path()); // no staging root given: the temporary folder alone
    const WorkerSandbox::SandboxReport sandbox = WorkerSandbox::apply(policy);
    DebugLog::write("worker", "sandbox: " + sandbox.summary());
    limitMemory();

    WorkerServer::Options options;
    options.idleLimit = arguments.idleLimit;
#ifdef QUILLORY_WORKER_TEST_HOOKS
    options.beforeBody = testFault(false);
    options.onCallRead = testFault(true);
#endif
    options.inputCopyRoot = arguments.stagingRoot;
    WorkerServer server(FileDescriptor(arguments.socket), std::move(options));
    serveEngines(server);
    const WorkerServer::End end = server.run();
    DebugLog::write("worker", end == WorkerServer::End::idle ? "idle: ending" : "application gone: ending");
    std::fflush(nullptr);
    if (end == WorkerServer::End::applicationClosed && ::getpgrp() == ::getpid()) {
        ::kill(0, SIGKILL); // the worker's group: itself and whatever it started
    }
    // Engines may still be running; nothing they hold needs an orderly end.
    ::_exit(0);
}
