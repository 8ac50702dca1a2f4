// SPDX-License-Identifier: GPL-3.0-or-later
// Hostile and unlucky files through the engine runner, as a user would drop them: decompression bombs, huge
// declared sizes, truncated streams, pipes and devices under media names, PDFs that inflate or draw far
// beyond their size, a name that is not UTF-8 and an output folder that is a file. Each command runs as its
// own process; per run it prints the wall time, the largest resident set (the runner and the children it
// waited for), the exit status and the runner's last line. Target: every run ends within 60 s with an error
// or a result (run it under `taskset -c 0,1` for two cores). A run still going after 180 s is killed and
// reported. Also prints what strip-only makes of a 200-page LZW TIFF (it must never grow the file).
//
// With --worker, every file goes instead to the engine worker as the application sends it (one client for
// the whole run, its standard time budget): the wall time until the call's answer, the worker's largest
// resident set, and the answer. Usage: hostile [--worker] [FOLDER]
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vips/vips.h>
#include <zlib.h>

#include "EngineWorkerClient.h"
#include "FileBuilders.h"
#include "RenameUndoManager.h"
#include "WorkerEngines.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Builds a folder of difficult inputs, then walks a table of cases and fills in the placeholders
// of each command. A case goes either to a freshly spawned runner process or, as an asynchronous
// call, to one engine client shared by the whole run. Both paths return the same Outcome, so
// judging, counting and printing are common to them. The inputs must exist before the table is
// walked, and libvips must be started before the pictures are made. The exit code is 0 only if no
// case ran over the target, was killed or was aborted.
extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr double kTargetSeconds = 60;
// Three times the target, so a run of 100 s is still timed to its end and reported as over target,
// not cut off at 60 s.
constexpr auto kKillAfter = std::chrono::seconds(180);

// The defaults describe a run that never got going: main counts status -1 as not ended, whatever
// the other fields say.
struct Outcome {
    double seconds = 0;
    // Stays 0 for cases sent through the worker, since only run reads the accounting of a child.
    double cpuSeconds = 0; // user and system time of the runner and the children it waited for
    double megabytes = 0;
    int status = -1; // exit status; -1 killed by a signal or at the limit
    bool killed = false;
    std::string lastLine;
};

// A file that can't be opened gives an empty string, not an error.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Standard output goes to a file that each run truncates. With a pipe, a talkative child could
// block on a full buffer while this process only polls for its exit.
Outcome run(const std::vector<std::string>& argv, const fs::path& scratch) {
    const fs::path output = scratch / "runner-output.txt";
    std::vector<char*> args;
    for (const auto& argument : argv) {
        // posix_spawn wants non-const pointers. They borrow the strings in argv, which outlive the
        // call.
        args.push_back(const_cast<char*>(argument.c_str()));
    }
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Outcome outcome;
    pid_t pid = 0;
    const auto started = std::chrono::steady_clock::now();
    // The path is used as given, with no PATH search. Failure comes back as the return value, not
    // through errno.
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        outcome.lastLine = "not started";
        return outcome;
    }
    int status = 0;
    rusage usage{};
    // With WNOHANG, wait4 returns 0 while the child runs and something else once it has ended. It
    // also gives the usage of this child alone, where RUSAGE_CHILDREN would mix in the runs before
    // it. The sleep below makes the wall time exact to about 10 ms.
    while (wait4(pid, &status, WNOHANG, &usage) == 0) {
        if (std::chrono::steady_clock::now() - started > kKillAfter) {
            ::kill(pid, SIGKILL);
            // Blocks until the killed child is reaped, which leaves no zombie and still fills in
            // its usage.
            wait4(pid, &status, 0, &usage);
            outcome.killed = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Linux reports ru_maxrss in KiB, so 524288 becomes 512 MiB. It is the peak of the largest
    // single process, not a sum over the runner and its children.
    outcome.megabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
    const auto toSeconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    outcome.cpuSeconds = toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
    // A child ended by a signal has no exit status and gets -1, which main tells apart from an
    // ordinary error exit such as 1.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::string text = readAll(output);
    // Trailing newlines must go first, or the search below would find the final one and the last
    // line would come out empty: "a\nb\n" becomes "a\nb" and yields "b".
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    const auto lineStart = text.rfind('\n');
    outcome.lastLine = lineStart == std::string::npos ? text : text.substr(lineStart + 1);
    // 147 bytes and three dots make exactly 150, counted in bytes and not in characters.
    if (outcome.lastLine.size() > 150) {
        outcome.lastLine = outcome.lastLine.substr(0, 147) + "...";
    }
    return outcome;
}

// Returns false in each case, so that a caller can report and leave in one expression, as in
// "return written || fail(...)".
bool fail(const char* what) {
    std::fprintf(stderr, "hostile bench: %s %s\n", what, vips_error_buffer());
    return false;
}

// A flat picture of `width` x `height` saved under `path` (libvips picks the format from the suffix).
bool flatPicture(const fs::path& path, int width, int height, bool sixteenBit, const char* options = "") {
    // At 15000 x 15000 with three bands this stands for 675 MB of 8-bit samples, or twice that at
    // 16 bits, yet equal samples deflate to very little. libvips works lazily: the pixels are
    // computed while the file is written, not here.
    VipsImage* black = nullptr;
    if (vips_black(&black, width, height, "bands", 3, nullptr) != 0) {
        return fail("black");
    }
    VipsImage* picture = nullptr;
    const int cast =
        sixteenBit ? vips_cast_ushort(black, &picture, nullptr) : vips_cast_uchar(black, &picture, nullptr);
    // The cast image holds its own reference to its input, so this one can be dropped at once,
    // before the result of the cast is checked.
    g_object_unref(black);
    if (cast != 0) {
        return fail("cast");
    }
    if (sixteenBit) {
        // The interpretation is a field apart from the sample format, so a 16-bit RGB picture
        // needs both set.
        picture->Type = VIPS_INTERPRETATION_RGB16;
    }
    // libvips reads save options from brackets after the name, as in "bomb.png[compression=9]",
    // and still finds the format from the suffix before them.
    const std::string target = path.string() + options;
    const bool written = vips_image_write_to_file(picture, target.c_str(), nullptr) == 0;
    g_object_unref(picture);
    return written || fail(target.c_str());
}

// A TIFF of `pages` pages, LZW with the horizontal predictor (what scanners write).
bool multiPageTIFF(const fs::path& path, int pages) {
    // Band 0 of vips_xyz is the x coordinate, and the cast to 8 bits clips: column 100 holds 100,
    // column 300 holds 255. Each page is thus a ramp over the first 256 columns and flat after
    // that.
    VipsImage* page = nullptr;
    if (vips_xyz(&page, 800, 600, nullptr) != 0) {
        return fail("xyz");
    }
    VipsImage* banded = nullptr;
    VipsImage* eight = nullptr;
    const bool made =
        vips_extract_band(page, &banded, 0, nullptr) == 0 && vips_cast_uchar(banded, &eight, nullptr) == 0;
    g_object_unref(page);
    // Null when the first of the two chained calls failed, since the second then never ran.
    if (banded) {
        g_object_unref(banded);
    }
    if (!made) {
        return fail("page");
    }
    VipsImage* all = nullptr;
    if (vips_replicate(eight, &all, 1, pages, nullptr) != 0) {
        g_object_unref(eight);
        return fail("replicate");
    }
    g_object_unref(eight);
    // The pages are one tall image of 200 x 600 = 120000 rows. This field tells the TIFF saver to
    // cut it every 600 rows; without it the file would hold a single page.
    vips_image_set_int(all, "page-height", 600);
    const bool written = vips_tiffsave(all, path.c_str(), "compression", VIPS_FOREIGN_TIFF_COMPRESSION_LZW,
                                       "predictor", VIPS_FOREIGN_TIFF_PREDICTOR_HORIZONTAL, nullptr) == 0;
    g_object_unref(all);
    return written || fail("tiffsave");
}

// A PDF of `objects` (numbered from 1, the first the catalog) with its cross-reference table.
void writePDFObjects(const fs::path& path, const std::vector<std::string>& objects) {
    std::ofstream(path, std::ios::binary) << quillory::test::pdfFromObjects(objects);
}

// A one-page letter-size PDF written as text; `images` image XObjects /Im0... declared by size only.
void writePDF(const fs::path& path, const std::string& content, bool deflated, int imageSide, int images) {
    // Slots 1 to 3 are kept for the catalog, the page list and the page, which is filled in last
    // because it refers to numbers known only then. An object's number is the size of the list
    // just after it is appended: with one image, /Im0 is object 4 and the content stream object 5.
    std::vector<std::string> objects(3);
    std::string xObjects;
    for (int i = 0; i < images; ++i) {
        // Declares the full sample count but carries no data: a side of 100000 promises 10 billion
        // grey samples in a stream of length 0.
        objects.push_back("<< /Type /XObject /Subtype /Image /Width " + std::to_string(imageSide) +
                          " /Height " + std::to_string(imageSide) +
                          " /ColorSpace /DeviceGray /BitsPerComponent 8 /Length 0 >>\nstream\n\nendstream");
        xObjects += " /Im" + std::to_string(i) + " " + std::to_string(objects.size()) + " 0 R";
    }
    // The length is that of the stored bytes, so for deflated content the compressed size.
    // std::string carries the zero bytes of compressed data through the concatenation.
    objects.push_back("<< /Length " + std::to_string(content.size()) +
                      (deflated ? " /Filter /FlateDecode" : "") + " >>\nstream\n" + content + "\nendstream");
    objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[1] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject <<" + xObjects +
                 " >> >> /Contents " + std::to_string(objects.size()) + " 0 R >>";
    writePDFObjects(path, objects);
}

// A PDF of `pages` letter-size pages that all draw one small shared content stream.
void writeManyPagesPDF(const fs::path& path, int pages) {
    const std::string content = "0 0 1 rg 72 72 468 648 re f\n";
    // Object 2 starts empty because the page list needs the numbers of pages not yet added. Pages
    // follow from object 4, so 20000 of them take the numbers 4 to 20003, and all point at object
    // 3 for their content.
    std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>", "",
                                     "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" +
                                         content + "\nendstream"};
    std::string kids;
    for (int i = 0; i < pages; ++i) {
        kids += std::to_string(objects.size() + 1) + " 0 R ";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 3 0 R >>");
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    writePDFObjects(path, objects);
}

// `bytes` of page content (a comment line repeated), deflated.
std::string inflatingContent(std::size_t bytes) {
    // One MiB that starts with a percent sign and ends with a newline is a single PDF comment: a
    // reader has to inflate and scan it, but it draws nothing. The size is rounded up to whole
    // chunks, and `bytes` must be above 0, or the loop never runs and no zlib stream is written.
    std::string chunk(1 << 20, ' ');
    chunk.front() = '%';
    chunk.back() = '\n';
    z_stream stream{};
    // deflateInit writes the zlib wrapper, which is the form that /FlateDecode expects.
    deflateInit(&stream, 9);
    std::string out;
    std::vector<unsigned char> buffer(1 << 16);
    for (std::size_t done = 0; done < bytes; done += chunk.size()) {
        // For 200 MiB this turns true at done = 199 MiB. The last chunk must carry Z_FINISH, which
        // makes deflate write the end of the stream.
        const bool last = done + chunk.size() >= bytes;
        stream.next_in = reinterpret_cast<Bytef*>(chunk.data());
        stream.avail_in = static_cast<uInt>(chunk.size());
        // A completely filled buffer means deflate may hold more output, so it is called again
        // until it leaves room. Only then is the chunk used up and the next one may replace it.
        do {
            stream.next_out = buffer.data();
            stream.avail_out = static_cast<uInt>(buffer.size());
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return out;
}

// Looks ffmpeg up on the PATH and waits for it without a time limit. A missing program, a signal
// and a nonzero exit all give false.
bool ffmpeg(const std::vector<std::string>& arguments) {
    // A copy whose strings can be handed out as mutable pointers. It must not grow once those have
    // been taken.
    std::vector<std::string> all{"ffmpeg", "-v", "error", "-y"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    for (auto& argument : all) {
        args.push_back(argument.data());
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, args.data(), environ) != 0) {
        return false;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// `fraction` lies between 0 and 1, and the result is rounded down: half of 1001 bytes is 500. The
// start of the file stays as it was.
void truncateTo(const fs::path& path, double fraction) {
    fs::resize_file(path, static_cast<std::uintmax_t>(static_cast<double>(fs::file_size(path)) * fraction));
}

struct Case {
    // The name inside the input folder, also shown in the table. It can be a mere label, as in
    // "bomb.png x4", when the command names its files with "{in:NAME}".
    std::string file;
    std::vector<std::string> command; // the runner's arguments; "{in}" and "{out}" are replaced
};

// The largest resident set of a process so far, from /proc (it is not our child to wait for).
double peakMegabytes(pid_t process) {
    std::ifstream in("/proc/" + std::to_string(process) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        // The line looks like "VmHWM:   524288 kB". Skipping the six characters of the key leaves
        // the number, which stod reads past the spaces and up to the unit, giving 512 MiB.
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    // Reached when the process has gone. Zero leaves the caller's running maximum unchanged.
    return 0;
}

// One case through the engine worker: the call the application would make for the runner's command.
Outcome runThroughWorker(quillory::EngineWorkerClient& client, const std::vector<std::string>& command,
                         const fs::path& input, const fs::path& outputDirectory) {
    struct Answer {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<std::string> line;
    };
    // Shared with the completion callbacks, because the waiting side can see the line and return
    // while a callback is still inside the lock.
    auto answer = std::make_shared<Answer>();
    // Sets the line under the mutex that the waiting loop holds while testing it, so a wake-up
    // can't fall between the test and the wait.
    const auto say = [answer](std::string text) {
        std::lock_guard lock(answer->mutex);
        answer->line = std::move(text);
        answer->changed.notify_all();
    };
    const auto describe = [](const quillory::Failure& failure) { return "error: " + failure.description; };
    // quillory::Outcome holds either a result or a Failure and is unrelated to the Outcome struct
    // of this bench.
    const auto artifactDone = [say, describe](quillory::Outcome<quillory::ProcessedArtifact> outcome) {
        say(quillory::succeeded(outcome)
                ? "ok: " + std::get<quillory::ProcessedArtifact>(outcome).outputURL.filename().string()
                : describe(std::get<quillory::Failure>(outcome)));
    };
    const std::string& verb = command.front();
    std::stop_source stop;
    const quillory::CallFacts facts{input.filename().string(), {input}, outputDirectory};
    if (verb == "compress" || verb == "strip") {
        // "strip" is a preset of its own here, while "compress" names its preset in the second
        // word. That word must be a valid raw value, as the optional is dereferenced below.
        const auto preset = verb == "strip"
                                ? std::optional(quillory::CompressionPreset::imageStripExifOnly)
                                : quillory::fromRawValue<quillory::CompressionPreset>(command.at(1));
        client.call(quillory::EngineOperations::compress, std::tuple(input, *preset, outputDirectory), facts,
                    {}, stop.get_token(), artifactDone);
    } else if (verb == "cutout") {
        client.call(quillory::EngineOperations::cutout,
                    std::tuple(input, quillory::CutoutOptions{true, 0.04, false}, outputDirectory), facts, {},
                    stop.get_token(), artifactDone);
    } else if (verb == "preview") {
        const quillory::BeautifyConfig config{"aurora_indigo", quillory::BeautifyAspectRatio::automatic,
                                              quillory::CornerRadiusLevel::medium, 0.12, 0.65};
        // The edge length is taken from the last word of the command, so a preview case has to end
        // with its number. No output folder is passed: the answer is the encoded bytes, and only
        // their count is shown.
        client.call(quillory::EngineOperations::beautifyPreview,
                    std::tuple(input, config, std::stod(command.back())),
                    quillory::CallFacts{input.filename().string(), {input}, std::nullopt}, {},
                    stop.get_token(), [say, describe](quillory::Outcome<std::vector<std::uint8_t>> outcome) {
                        say(quillory::succeeded(outcome)
                                ? "ok: " + std::to_string(std::get<0>(outcome).size()) + " bytes"
                                : describe(std::get<quillory::Failure>(outcome)));
                    });
    } else {
        // Takes any verb not matched above; in the table that is "propose-name".
        client.call(quillory::EngineOperations::proposeName, std::tuple(input, std::optional<std::string>()),
                    quillory::CallFacts{input.filename().string(), {input}, std::nullopt}, {},
                    stop.get_token(), [say, describe](quillory::Outcome<quillory::RenameProposal> outcome) {
                        say(quillory::succeeded(outcome)
                                ? "ok: " + std::get<quillory::RenameProposal>(outcome).proposedFilename()
                                : describe(std::get<quillory::Failure>(outcome)));
                    });
    }
    Outcome outcome;
    const auto started = std::chrono::steady_clock::now();
    double megabytes = 0;
    std::unique_lock lock(answer->mutex);
    while (!answer->line) {
        // Asked again on each pass, as there may be no worker process at first and its id may
        // change. The kernel's figure covers the life of a process, so a worker that serves
        // several cases can still show the peak of an earlier one.
        if (const auto worker = client.workerProcess()) {
            megabytes = std::max(megabytes, peakMegabytes(*worker));
        }
        // Here "killed" means that cancellation was requested, which happens once. The loop goes
        // on afterwards, because the answer is still needed for the last line.
        if (std::chrono::steady_clock::now() - started > kKillAfter && !outcome.killed) {
            outcome.killed = true;
            // request_stop runs the registered stop callbacks on this thread. If one of them
            // delivered the answer, it would wait in `say` for a mutex this thread holds.
            lock.unlock();
            stop.request_stop();
            lock.lock();
        }
        // Wakes at once for the answer, otherwise every 20 ms or so to sample memory and check the
        // limit.
        answer->changed.wait_for(lock, std::chrono::milliseconds(20));
    }
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    outcome.megabytes = megabytes;
    // An error answer also counts as 0, since ending with an error is an accepted result. The text
    // of the last line tells the two apart.
    outcome.status = outcome.killed ? -1 : 0;
    outcome.lastLine = *answer->line;
    return outcome;
}

} // namespace

int main(int argc, char** argv) {
    if (VIPS_INIT(argv[0]) != 0) {
        return fail("vips start-up") ? 0 : 1;
    }
    // The runner is expected next to this program. argv[0] must resolve as a path from the current
    // folder, so start the bench by its path and not by a bare name.
    const fs::path runner = fs::canonical(fs::path(argv[0])).parent_path() / "quillory-engine";
    const bool throughWorker = argc > 1 && std::string(argv[1]) == "--worker";
    const int folderArgument = throughWorker ? 2 : 1;
    // A folder named by the user is left in place at the end. The default one carries the process
    // id, so parallel runs don't share it, and is removed.
    const bool keepFolder = argc > folderArgument;
    const fs::path folder =
        keepFolder ? fs::path(argv[folderArgument])
                   : fs::temp_directory_path() / ("quillory-bench-hostile-" + std::to_string(::getpid()));
    // Through the worker: one client for every case, as the application holds one.
    std::unique_ptr<quillory::EngineWorkerClient> client;
    if (throughWorker) {
        client =
            std::make_unique<quillory::EngineWorkerClient>(quillory::EngineWorkerClient::standard(folder));
    }
    fs::create_directories(folder);
    const fs::path in = folder / "in";
    fs::create_directories(in);
    cpu_set_t cores;
    CPU_ZERO(&cores);
    // Picks up a limit set with taskset. The count is used later to spread CPU time over the
    // cores.
    sched_getaffinity(0, sizeof cores, &cores);
    std::printf("cores this run may use: %d\n", CPU_COUNT(&cores));
    std::printf("making the files in %s ...\n", in.c_str());
    std::fflush(stdout);

    bool made = flatPicture(in / "bomb.png", 15000, 15000, false, "[compression=9]") &&
                flatPicture(in / "bomb16.png", 15000, 15000, true, "[compression=9]") &&
                flatPicture(in / "truncated.jpg", 15000, 15000, false, "[Q=90]") &&
                flatPicture(in / "small.png", 64, 48, false) && multiPageTIFF(in / "pages.tif", 200);
    if (!made) {
        return 1;
    }
    // The header with the full 15000 x 15000 size survives; the compressed picture data stops
    // midway.
    truncateTo(in / "truncated.jpg", 0.5);
    // The bytes 0xFF and 0xFE never occur in UTF-8. copy_file throws if the target exists, so a
    // FOLDER given by the user must not hold these files yet.
    fs::copy_file(in / "small.png", in / "name-\xff\xfe.png");
    // Five frames a second for 0.4 s makes two frames of 256 million pixels each.
    made = ffmpeg({"-f", "lavfi", "-i", "color=size=16000x16000:rate=5:duration=0.4", "-c:v", "mjpeg",
                   "-pix_fmt", "yuvj420p", (in / "huge.mkv").string()}) &&
           ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=20", "-f", "lavfi", "-i",
                   "sine=frequency=440:duration=20", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac",
                   "-shortest", (in / "truncated.mp4").string()});
    if (!made) {
        std::fprintf(stderr, "hostile bench: ffmpeg could not make the videos\n");
        return 1;
    }
    // ffmpeg writes the MP4 index at the end of the file by default, so cutting off the second
    // half removes it.
    truncateTo(in / "truncated.mp4", 0.5);
    ::mkfifo((in / "fifo.png").c_str(), 0600);
    // Reading /dev/zero never reaches an end, so waiting for the end of the file or loading it
    // whole would not finish. The pipe made above has no writer, so a plain open for reading
    // blocks.
    fs::create_symlink("/dev/zero", in / "zero.pdf");
    fs::create_symlink("/dev/zero", in / "zero.png");
    writePDF(in / "inflates.pdf", inflatingContent(std::size_t{1} << 30), true, 0, 0);
    writePDF(in / "inflates200.pdf", inflatingContent(std::size_t{200} << 20), true, 0, 0);
    writeManyPagesPDF(in / "pages20000.pdf", 20000);
    for (const char* copy : {"bomb-2.png", "bomb-3.png", "bomb-4.png"}) {
        fs::copy_file(in / "bomb.png", in / copy);
    }
    // The matrix stretches the unit square of an image over the whole 612 x 792 page. Twenty draws
    // of the 100000 x 100000 image ask for 200 billion samples from a tiny file.
    std::string draws = "q 612 0 0 792 0 0 cm\n";
    for (int i = 0; i < 20; ++i) {
        draws += "/Im0 Do\n";
    }
    writePDF(in / "draws.pdf", draws + "Q\n", false, 100000, 1);
    std::ofstream(in / "not-a-folder") << "a file where the output folder should be";
    // The check follows symbolic links, so the two /dev/zero names are left out along with the
    // pipe.
    for (const auto& entry : fs::directory_iterator(in)) {
        if (entry.is_regular_file()) {
            std::printf("  %-20s %10lld bytes\n", entry.path().filename().c_str(),
                        static_cast<long long>(entry.file_size()));
        }
    }

    // File names must match those made above, and "pages.tif" is also looked for by name after its
    // run. The order of the words matters for the worker path, which reads the verb, the preset
    // and the last word by position.
    const std::vector<Case> cases{
        {"bomb.png", {"compress", "imageSmart", "{in}", "-o", "{out}"}},
        {"bomb.png", {"compress", "imageWebP", "{in}", "-o", "{out}"}},
        {"bomb.png", {"compress", "imageExtreme", "{in}", "-o", "{out}"}},
        {"bomb.png", {"strip", "{in}", "-o", "{out}"}},
        {"bomb.png", {"cutout", "{in}", "-o", "{out}"}},
        {"bomb.png", {"preview", "{in}", "-o", "{out}", "--max-edge", "1024"}},
        {"bomb.png", {"propose-name", "{in}"}},
        {"bomb16.png", {"compress", "imageWebP", "{in}", "-o", "{out}"}},
        {"bomb.png x4",
         {"compress", "imageWebP", "{in:bomb.png}", "{in:bomb-2.png}", "{in:bomb-3.png}", "{in:bomb-4.png}",
          "-o", "{out}"}},
        {"truncated.jpg", {"compress", "imageSmart", "{in}", "-o", "{out}"}},
        {"truncated.jpg", {"cutout", "{in}", "-o", "{out}"}},
        {"huge.mkv", {"compress", "videoDiscord10MB", "{in}", "-o", "{out}"}},
        {"huge.mkv", {"compress", "videoToGIF", "{in}", "-o", "{out}"}},
        {"truncated.mp4", {"compress", "videoEmail25MB", "{in}", "-o", "{out}"}},
        {"fifo.png", {"compress", "imageSmart", "{in}", "-o", "{out}"}},
        {"fifo.png", {"cutout", "{in}", "-o", "{out}"}},
        {"fifo.png", {"propose-name", "{in}"}},
        {"zero.png", {"compress", "imageWebP", "{in}", "-o", "{out}"}},
        {"zero.pdf", {"compress", "pdfScreen144DPI", "{in}", "-o", "{out}"}},
        {"zero.pdf", {"propose-name", "{in}"}},
        {"inflates.pdf", {"compress", "pdfScreen144DPI", "{in}", "-o", "{out}"}},
        {"inflates.pdf", {"propose-name", "{in}"}},
        {"draws.pdf", {"compress", "pdfEmail96DPI", "{in}", "-o", "{out}"}},
        {"inflates200.pdf", {"compress", "pdfScreen144DPI", "{in}", "-o", "{out}"}},
        {"inflates200.pdf", {"compress", "pdfEmail96DPI", "{in}", "-o", "{out}"}},
        {"inflates200.pdf", {"propose-name", "{in}"}},
        {"pages20000.pdf", {"compress", "pdfEmail96DPI", "{in}", "-o", "{out}"}},
        {"draws.pdf", {"propose-name", "{in}"}},
        {"name-\xff\xfe.png", {"compress", "imageSmart", "{in}", "-o", "{out}"}},
        {"name-\xff\xfe.png", {"preview", "{in}", "-o", "{out}", "--max-edge", "32"}},
        {"small.png", {"preview", "{in}", "-o", "{in-folder}/not-a-folder", "--max-edge", "32"}},
        {"small.png", {"compress", "imageWebP", "{in}", "-o", "{in-folder}/not-a-folder"}},
        {"pages.tif", {"strip", "{in}", "-o", "{out}"}},
    };

    // Wall time is what the target is about, but on a shared machine other programs' work is in it; the CPU
    // time spread over the cores this run may use is what the run would take with the cores to itself.
    std::printf("\n%-16s %-24s %7s %7s %8s %5s  %s\n", "file", "command", "wall s", "cpu s", "peak MiB",
                "exit", "last line");
    int over = 0;
    int overAlone = 0;
    double slowest = 0;
    int index = 0;
    for (const Case& c : cases) {
        // A folder for each case keeps results apart, so the listing after the TIFF run sees that
        // run's output alone.
        const fs::path out = folder / ("out-" + std::to_string(index++));
        fs::create_directories(out);
        std::vector<std::string> arguments{runner.string()};
        std::string label;
        fs::path inputPath;
        fs::path outputPath;
        // Taken by value, as the placeholder is replaced in place and the table is const.
        for (std::string argument : c.command) {
            if (argument == "{in}") {
                argument = (in / c.file).string();
                inputPath = argument;
            } else if (argument.rfind("{in:", 0) == 0) {
                // Drops the four characters "{in:" and the closing brace: "{in:bomb-2.png}" has 15
                // characters, and 10 from position 4 give "bomb-2.png".
                argument = (in / argument.substr(4, argument.size() - 5)).string();
                inputPath = argument; // through the worker, the last one stands for them
            } else if (argument == "{out}") {
                argument = out.string();
                outputPath = argument;
            } else if (argument.rfind("{in-folder}", 0) == 0) {
                // "{in-folder}" is 11 characters long, so "/not-a-folder" is left to append to the
                // input folder.
                argument = in.string() + argument.substr(11);
                outputPath = argument;
            } else if (argument != "-o" && label.size() < 22) {
                // The length is tested before a word is added, so the label can pass 22:
                // "compress" has 8 characters and still takes "videoDiscord10MB", which makes 25.
                // The column pads but doesn't cut.
                label += (label.empty() ? "" : " ") + argument;
            }
            arguments.push_back(argument);
        }
        // The worker gets the command with its placeholders still in it, because it takes the
        // paths as separate arguments. outputPath is empty for commands that have no "-o".
        const Outcome outcome =
            client ? runThroughWorker(*client, c.command, inputPath, outputPath) : run(arguments, folder);
        slowest = std::max(slowest, outcome.seconds);
        // Any exit status counts as ended, including an error; only a signal, a failed start or
        // the time limit does not.
        const bool ended = !outcome.killed && outcome.status >= 0;
        const bool ok = ended && outcome.seconds <= kTargetSeconds;
        over += ok ? 0 : 1;
        // 100 s of CPU time on two cores counts as 50 s and passes, even if a busy machine
        // stretched the wall time to 70 s. Through the worker the CPU time is 0, so only killed
        // cases are counted here.
        overAlone += ended && outcome.cpuSeconds / CPU_COUNT(&cores) <= kTargetSeconds ? 0 : 1;
        std::string shownName = c.file;
        std::replace_if(
            shownName.begin(), shownName.end(), [](char ch) { return ch & 0x80; }, '?');
        std::printf("%-16s %-24s %7.2f %7.2f %8.0f %5d  %s%s\n", shownName.c_str(), label.c_str(),
                    outcome.seconds, outcome.cpuSeconds, outcome.megabytes, outcome.status,
                    ok ? "" : "OVER TARGET OR ABORTED: ", outcome.lastLine.c_str());
        std::fflush(stdout);
        if (c.file == "pages.tif") {
            for (const auto& entry : fs::directory_iterator(out)) {
                std::printf("  strip-only of the 200-page LZW TIFF: %lld -> %lld bytes\n",
                            static_cast<long long>(fs::file_size(in / c.file)),
                            static_cast<long long>(entry.file_size()));
            }
        }
    }
    std::printf(
        "\nslowest run: %.2f s; runs over %.0f s, killed or aborted: %d of %zu; over %.0f s of CPU time "
        "per core (%d cores), killed or aborted: %d\n",
        slowest, kTargetSeconds, over, cases.size(), kTargetSeconds, CPU_COUNT(&cores), overAlone);
    if (!keepFolder) {
        fs::remove_all(folder);
    }
    vips_shutdown();
    // Wall time decides the exit code; the CPU-based count is printed for information only.
    return over == 0 ? 0 : 1;
}
