// SPDX-License-Identifier: GPL-3.0-or-later
// PDF compression against ghostscript's own presets on the same generated documents in the same run:
// a 20-page 300 dpi scan, a 10-page scanned report with a table of contents (bookmarks), a text-only report
// and a slide deck with photos and vector charts, each through both PDF presets. Prints, per document and
// preset, our bytes and time as ratios of ghostscript's (/ebook for the 144 dpi preset, /screen for the
// 96 dpi one), whether text is still extractable and whether the bookmarks survived.
// Targets: bytes <= ghostscript's on image-heavy documents, text-only documents never grow, time <= 1.5x,
// bookmarks kept. Last, merging two 50,000-page documents against qpdf's page merge (time <= 1.5x).
#include "PDF/GhostscriptRunner.h"
#include "PDF/PDFCompressor.h"
#include "PDF/PDFMerge.h"
#include "QuilloryError.h"

#include <fcntl.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <spawn.h>
#include <sys/wait.h>
#include <turbojpeg.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// POSIX leaves the declaration of this variable to the program. Both process-starting helpers
// below pass it to posix_spawnp, so the tools they start inherit this process's environment.
extern char** environ;

using namespace quillory;
namespace fs = std::filesystem;

namespace {

// makeDeck and makeReport write this word into their pages and textExtractable searches for it. It
// goes unescaped into PDF and PostScript strings, so it must hold no parentheses or backslashes,
// and a single word cannot be split by a line break in the extracted text.
constexpr const char* kMarkerWord = "Quarterly";

// Gives the compressor handle an owner, so encodeJPEG releases it on the throwing path as well as
// on return.
struct TurboJPEGDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};

// Expects tightly packed RGB rows of width * 3 bytes, as scanPixels and photoPixels produce. The
// result is a std::string because that is how qpdf takes stream data.
std::string encodeJPEG(const std::vector<unsigned char>& rgb, int width, int height, int quality) {
    std::unique_ptr<void, TurboJPEGDeleter> handle(tjInitCompress());
    // A null buffer makes TurboJPEG allocate the output itself, so it has to be given back with
    // tjFree, after the bytes are copied out.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (!handle || tjCompress2(handle.get(), rgb.data(), width, width * 3, height, TJPF_RGB, &buffer, &size,
                               TJSAMP_420, quality, 0) != 0) {
        throw std::runtime_error("jpeg encode");
    }
    std::string jpeg(reinterpret_cast<const char*>(buffer), size);
    tjFree(buffer);
    return jpeg;
}

// A scanned page: off-white paper with grain, dark lines of "words", slightly uneven lighting.
std::vector<unsigned char> scanPixels(int width, int height, unsigned seed) {
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
    std::mt19937 random(seed);
    std::normal_distribution<double> grain(0, 6);
    std::vector<unsigned char> ink(static_cast<std::size_t>(width) * height, 0);
    std::uniform_int_distribution<int> wordLength(40, 220);
    // Text lines are 38 pixels high on a 90 pixel pitch inside a 300 pixel margin. At height 3300
    // they start at 300, 390 and so on up to 2910, which makes 30 lines.
    for (int line = 300; line < height - 300; line += 90) {
        for (int x = 250; x < width - 250;) {
            const int length = wordLength(random);
            for (int y = line; y < line + 38; ++y) {
                for (int dx = 0; dx < length && x + dx < width - 250; ++dx) {
                    // Breaks a word into cells 7 pixels wide and 5 high and inks two of every
                    // three, giving diagonal strokes rather than a solid bar. At y = 300 the row
                    // term is 60, so dx 0 to 6 gives 60 % 3 = 0 and stays paper, while dx 7 to 20
                    // gives 61 and 62 and is inked.
                    ink[static_cast<std::size_t>(y) * width + x + dx] = ((dx / 7 + y / 5) % 3) != 0 ? 1 : 0;
                }
            }
            x += length + 30;
        }
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Paper brightness drifts slowly between 226 and 246 across the page; ink is a flat 40
            // before grain.
            const double light = 236 + 10 * std::sin(x / 900.0) * std::cos(y / 1300.0);
            const bool dark = ink[static_cast<std::size_t>(y) * width + x] != 0;
            // One grain sample serves all three channels, so the noise is grey; the fixed offsets
            // of 3 and 8 below tint the paper slightly yellow.
            const double value = (dark ? 40 : light) + grain(random);
            // The clamp has to come before the cast, because converting a double outside 0 to 255
            // to unsigned char is undefined.
            const auto v = static_cast<unsigned char>(std::clamp(value, 0.0, 255.0));
            const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
            rgb[at] = v;
            rgb[at + 1] = static_cast<unsigned char>(std::clamp(value - 3, 0.0, 255.0));
            rgb[at + 2] = static_cast<unsigned char>(std::clamp(value - 8, 0.0, 255.0));
        }
    }
    return rgb;
}

// A photo: smooth colour fields with texture.
std::vector<unsigned char> photoPixels(int width, int height, unsigned seed) {
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
    std::mt19937 random(seed);
    std::normal_distribution<double> texture(0, 10);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
            const double sky = 120 + 80 * std::sin(x / 140.0 + seed) * std::cos(y / 90.0);
            rgb[at] = static_cast<unsigned char>(std::clamp(sky + texture(random), 0.0, 255.0));
            rgb[at + 1] = static_cast<unsigned char>(
                std::clamp(150 + 60 * std::cos(y / 70.0) + texture(random), 0.0, 255.0));
            // Blue falls from 200 at the top row to about 80 at the bottom; 120.0 keeps the
            // division in floating point.
            rgb[at + 2] = static_cast<unsigned char>(
                std::clamp(200 - y * 120.0 / height + texture(random), 0.0, 255.0));
        }
    }
    return rgb;
}

// Wraps finished JPEG bytes as an image object without re-encoding them. The width and height must
// be those the JPEG was encoded with.
QPDFObjectHandle jpegImage(QPDF& pdf, const std::string& jpeg, int width, int height) {
    auto image = QPDFObjectHandle::newStream(&pdf);
    image.replaceStreamData(jpeg, QPDFObjectHandle::newName("/DCTDecode"), QPDFObjectHandle::newNull());
    // This replaces the whole stream dictionary, including what replaceStreamData just put there,
    // so /Filter has to be repeated or readers would take the JPEG bytes for raw samples. /Length
    // can be left out because QPDFWriter works it out when writing.
    image.replaceDict(QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Image /ColorSpace /DeviceRGB "
                                              "/BitsPerComponent 8 /Filter /DCTDecode /Width " +
                                              std::to_string(width) + " /Height " + std::to_string(height) +
                                              " >>"));
    return image;
}

// Appends one page, so the order of calls is the page order. Sizes are in points, and the content
// may name only fonts and images present in the given resources.
void addPage(QPDF& pdf, double width, double height, const std::string& content, QPDFObjectHandle resources) {
    auto page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 " + std::to_string(width) + " " +
                                        std::to_string(height) + "] >>");
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
    // The page is made an indirect object because the page tree refers to its pages by reference;
    // false means append at the end rather than insert at the front.
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
}

void makeScan(const fs::path& path) {
    QPDF pdf;
    pdf.emptyPDF();
    for (int i = 0; i < 20; ++i) {
        const int width = 2550;
        const int height = 3300; // US letter at 300 dpi
        auto resources = QPDFObjectHandle::parse("<< /XObject << >> >>");
        // getKey returns a handle to the same nested dictionary, so replacing a key through it
        // changes resources itself.
        resources.getKey("/XObject")
            .replaceKey("/Scan",
                        jpegImage(pdf, encodeJPEG(scanPixels(width, height, 7u + i), width, height, 85),
                                  width, height));
        // A PDF image fills a unit square, and this matrix stretches it over the 612 x 792 point
        // page: 612 / 72 = 8.5 inches, and 2550 pixels over 8.5 inches is 300 dpi.
        addPage(pdf, 612, 792, "q 612 0 0 792 0 0 cm /Scan Do Q\n", resources);
    }
    QPDFWriter(pdf, path.c_str()).write();
}

// A scanned report whose table of contents is an outline: a "Contents" bookmark and one per section.
void makeScannedReport(const fs::path& path) {
    QPDF pdf;
    pdf.emptyPDF();
    constexpr int kPages = 10;
    for (int i = 0; i < kPages; ++i) {
        const int width = 2550;
        const int height = 3300;
        auto resources = QPDFObjectHandle::parse("<< /XObject << >> >>");
        resources.getKey("/XObject")
            .replaceKey("/Scan",
                        jpegImage(pdf, encodeJPEG(scanPixels(width, height, 31u + i), width, height, 85),
                                  width, height));
        addPage(pdf, 612, 792, "q 612 0 0 792 0 0 cm /Scan Do Q\n", resources);
    }
    // The outline is built only after all pages are added, because each bookmark's destination
    // holds a reference to a page object.
    auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
    auto outlines = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines >>"));
    QPDFObjectHandle previous;
    // Makes 11 bookmarks for 10 pages. Items 0 and 1 both land on the first page, since max(0, i -
    // 1) is 0 for each, and item 10 lands on the last page, index 9.
    for (int i = 0; i <= kPages; ++i) {
        const std::string title = i == 0 ? "Contents" : "Section " + std::to_string(i);
        // The first null is a placeholder that setArrayItem fills with the page below; the last
        // one tells the viewer to keep its current zoom.
        auto item = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Dest [null /XYZ 0 792 null] >>"));
        item.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(title));
        item.getKey("/Dest").setArrayItem(
            0, pages[static_cast<std::size_t>(std::max(0, i - 1))].getObjectHandle());
        item.replaceKey("/Parent", outlines);
        // Outline items form a doubly linked list. previous is uninitialized only on the first
        // pass, which sets /First; /Last is overwritten on every pass and so ends at the final
        // item.
        if (previous.isInitialized()) {
            previous.replaceKey("/Next", item);
            item.replaceKey("/Prev", previous);
        } else {
            outlines.replaceKey("/First", item);
        }
        outlines.replaceKey("/Last", item);
        previous = item;
    }
    // No item has children, so the count of visible entries is just the number of items, 11.
    outlines.replaceKey("/Count", QPDFObjectHandle::newInteger(kPages + 1));
    pdf.getRoot().replaceKey("/Outlines", outlines);
    QPDFWriter(pdf, path.c_str()).write();
}

// The number of top-level bookmarks a document opens with.
std::size_t bookmarkCount(const fs::path& path) {
    QPDF pdf;
    pdf.processFile(path.c_str());
    // Only the top level is counted, and titles and destinations are not compared. A document
    // without an outline gives 0.
    return QPDFOutlineDocumentHelper(pdf).getTopLevelOutlines().size();
}

// Builds slides that mix a photo, vector shapes and real text, so one document tests image size
// and text survival together.
void makeDeck(const fs::path& path) {
    QPDF pdf;
    pdf.emptyPDF();
    for (int i = 0; i < 8; ++i) {
        const int width = 1800;
        const int height = 1200;
        // Helvetica is one of the standard PDF fonts, so it can be named without embedding a font
        // file.
        auto resources = QPDFObjectHandle::parse(
            "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> /XObject << >> >>");
        resources.getKey("/XObject")
            .replaceKey("/Photo",
                        jpegImage(pdf, encodeJPEG(photoPixels(width, height, 11u + i), width, height, 92),
                                  width, height));
        std::ostringstream content;
        // 1800 pixels over 420 points is about 309 dpi, well above both preset resolutions, so
        // there is detail to reduce. Both the pixels and the drawn box are 3:2, so nothing is
        // distorted.
        content << "q 420 0 0 280 30 200 cm /Photo Do Q\n";
        for (int bar = 0; bar < 8; ++bar) { // a bar chart with axes and grid lines
            // Bar heights wrap at 220, so they lie between 40 and 259. From the base at 200 the
            // tallest possible bar ends at 459, below the top of the axis at 480.
            content << (0.2 + bar * 0.08) << " 0.4 0.7 rg " << 500 + bar * 50 << " 200 36 "
                    << 40 + (bar * 37 + i * 13) % 220 << " re f\n";
        }
        content << "0 G 1 w 490 200 m 930 200 l S 490 200 m 490 480 l S\n0.8 G 0.5 w";
        for (int grid = 1; grid <= 5; ++grid) {
            content << " 490 " << 200 + grid * 55 << " m 930 " << 200 + grid * 55 << " l S";
        }
        content << "\nBT /F1 28 Tf 30 500 Td (" << kMarkerWord << " results, slide " << (i + 1)
                << ") Tj ET\n";
        content << "BT /F1 14 Tf 30 170 Td (Revenue grew in every region; the chart shows the monthly "
                   "trend.) Tj ET\n";
        addPage(pdf, 960, 540, content.str(), resources);
    }
    QPDFWriter(pdf, path.c_str()).write();
}

// The text-only report comes from ghostscript itself, so its fonts are embedded subsets like a real export.
void makeReport(const fs::path& path, const fs::path& folder) {
    const auto script = folder / "report.ps";
    std::ofstream ps(script);
    ps << "%!PS\n";
    for (int page = 0; page < 12; ++page) {
        ps << "/Times-Roman findfont 11 scalefont setfont\n";
        ps << "/Helvetica-Bold findfont 18 scalefont setfont 72 740 moveto (" << kMarkerWord
           << " report, section " << page + 1 << ") show\n/Times-Roman findfont 11 scalefont setfont\n";
        for (int line = 0; line < 52; ++line) {
            // Baselines step down 12 points from 710; the 52nd line sits at 710 - 51 * 12 = 98,
            // still on the page.
            ps << "72 " << 710 - line * 12 << " moveto (Line " << line + 1
               << ": operating costs, staffing levels and the outlook for the coming quarter were reviewed.) "
                  "show\n";
        }
        ps << "showpage\n";
    }
    // Closing flushes the script to disk; ghostscript opens it by name next and could otherwise
    // read a truncated program.
    ps.close();
    GhostscriptRunner({}).run({"-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                               "-sOutputFile=" + path.string(), "-f", script.string()},
                              {}, {});
}

// Converts the PDF with pdftotext and looks for the marker word. A tool that cannot be started, or
// that writes no output, also gives false, which main counts as a miss for documents that have
// text.
bool textExtractable(const fs::path& pdf, const fs::path& folder) {
    const auto text = folder / "extracted.txt";
    std::vector<std::string> arguments{"pdftotext", "-q", pdf.string(), text.string()};
    std::vector<char*> argv;
    // argv only points into these strings, so the vector must stay unchanged and alive until the
    // spawn call; the list must end with a null pointer.
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "pdftotext", nullptr, nullptr, argv.data(), environ) != 0) {
        return false;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream in(text);
    const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The same file name is used on every call, so it is removed to keep a later failed extraction
    // from finding this call's text.
    fs::remove(text);
    return content.find(kMarkerWord) != std::string::npos;
}

double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// A document of `pages` letter-size pages sharing one small content stream.
void makePageRun(const fs::path& path, int pages) {
    QPDF document;
    document.emptyPDF();
    auto content = QPDFObjectHandle::newStream(&document, "0 0 10 10 re f\n");
    QPDFPageDocumentHelper helper(document);
    for (int i = 0; i < pages; ++i) {
        auto page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>");
        // The stream is an indirect object, so every page stores just a reference to it. That
        // keeps the file small and puts the weight of a merge on the page objects.
        page.replaceKey("/Contents", content);
        helper.addPage(QPDFPageObjectHelper(document.makeIndirectObject(page)), false);
    }
    QPDFWriter writer(document, path.c_str());
    writer.write();
}

// Runs a tool without a shell, its output discarded; true on exit status 0.
bool runQuietly(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) {
        // The spawn interface wants char* for historical reasons but does not modify the strings,
        // so casting away const is sound here.
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // The checks run in order: a failed spawn never reaches waitpid, and a child ended by a signal
    // fails WIFEXITED, so its status is not mistaken for an exit code.
    return spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main() {
    const fs::path folder = fs::temp_directory_path() / ("quillory-bench-pdf-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    // name is also the file name without its extension and must match the files made below.
    // imageHeavy selects which size target applies, and hasText decides whether lost text counts
    // as a miss.
    struct Document {
        std::string name;
        bool imageHeavy;
        bool hasText;
    };
    const std::vector<Document> documents{
        {"scan20", true, false}, {"scan10+toc", true, false}, {"report", false, true}, {"deck", true, true}};
    makeScan(folder / "scan20.pdf");
    makeScannedReport(folder / "scan10+toc.pdf");
    makeReport(folder / "report.pdf", folder);
    makeDeck(folder / "deck.pdf");

    struct PresetCase {
        CompressionPreset preset;
        const char* name;
        const char* ghostscriptPreset;
    };
    const PresetCase presets[] = {{CompressionPreset::pdfScreen144DPI, "pdfScreen144DPI", "/ebook"},
                                  {CompressionPreset::pdfEmail96DPI, "pdfEmail96DPI", "/screen"}};
    // Counts missed targets, not failed rows: a row that is both too big and too slow adds 2. Any
    // nonzero total makes the exit status 1.
    int missed = 0;
    for (const auto& document : documents) {
        const auto input = folder / (document.name + ".pdf");
        const auto sourceBytes = static_cast<double>(fs::file_size(input));
        for (const auto& preset : presets) {
            const auto workFolder = folder / "work";
            fs::create_directories(workFolder);
            // Only compressPDF lies between the two clock readings; the text and bookmark checks
            // come afterwards so they do not weigh on the time ratio.
            auto started = std::chrono::steady_clock::now();
            const auto staged = compressPDF(input, preset.preset, workFolder, [](double) {}, {});
            const double ourSeconds = seconds(std::chrono::steady_clock::now() - started);
            const auto ourBytes = static_cast<double>(fs::file_size(staged.fileURL));
            const bool ourText = textExtractable(staged.fileURL, folder);
            const std::size_t sourceBookmarks = bookmarkCount(input);
            const std::size_t ourBookmarks = bookmarkCount(staged.fileURL);

            const auto reference = folder / "reference.pdf";
            started = std::chrono::steady_clock::now();
            GhostscriptRunner(GhostscriptRunner::Options{"gs", std::chrono::minutes(10)})
                .run({"-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                      std::string("-dPDFSETTINGS=") + preset.ghostscriptPreset,
                      "-sOutputFile=" + reference.string(), "-f", input.string()},
                     {}, {});
            const double gsSeconds = seconds(std::chrono::steady_clock::now() - started);
            const auto gsBytes = static_cast<double>(fs::file_size(reference));

            const double bytesRatio = ourBytes / gsBytes;
            const double timeRatio = ourSeconds / gsSeconds;
            // Image-heavy documents are held to ghostscript's size, others only to their own
            // source size. A text report of 60 kB from a 70 kB source passes even if ghostscript
            // reached 50 kB.
            const bool bytesOk = document.imageHeavy ? bytesRatio <= 1.0 : ourBytes <= sourceBytes;
            const bool timeOk = timeRatio <= 1.5;
            const bool textOk = !document.hasText || ourText;
            // Equality is required, so extra bookmarks miss as well as lost ones; documents
            // without an outline compare 0 with 0.
            const bool bookmarksOk = ourBookmarks == sourceBookmarks;
            missed += (bytesOk ? 0 : 1) + (timeOk ? 0 : 1) + (textOk ? 0 : 1) + (bookmarksOk ? 0 : 1);
            // Ghostscript's own bookmark count is printed for comparison only and does not affect
            // the verdict. It is read from the reference file here, so this must come before that
            // file is removed.
            std::printf(
                "%-10s %-16s bytes_ratio_vs_gs%-8s %.3f (%.0f / %.0f; source %.0f, %s)  time_ratio %.2f "
                "(%.2fs / %.2fs)  text %s  bookmarks %zu/%zu (gs %zu)  %s\n",
                document.name.c_str(), preset.name, preset.ghostscriptPreset, bytesRatio, ourBytes, gsBytes,
                sourceBytes, staged.metadata.count("alreadyOptimal") != 0 ? "already optimal" : "compressed",
                timeRatio, ourSeconds, gsSeconds, document.hasText ? (ourText ? "kept" : "LOST") : "n/a",
                ourBookmarks, sourceBookmarks, bookmarkCount(reference),
                bytesOk && timeOk && textOk && bookmarksOk ? "ok" : "MISSED");
            // Shows each row as soon as it is measured, even when output goes to a pipe or a file.
            std::fflush(stdout);
            // Every case starts with an empty work folder and no reference file, so leftovers
            // cannot be measured as a later result. All reads of the staged file have to be done
            // by this point.
            fs::remove_all(workFolder);
            fs::remove(reference);
        }
    }

    // Merging two documents of 50,000 pages each, against qpdf's own page merge of the same files: the merge
    // must stay linear in pages.
    makePageRun(folder / "pages-a.pdf", 50'000);
    // A copy under a second name gives both tools two separate input files of identical content.
    fs::copy_file(folder / "pages-a.pdf", folder / "pages-b.pdf");
    auto started = std::chrono::steady_clock::now();
    (void)mergePDFs({folder / "pages-a.pdf", folder / "pages-b.pdf"}, folder / "merged.pdf", {});
    const double ourMerge = seconds(std::chrono::steady_clock::now() - started);
    started = std::chrono::steady_clock::now();
    const bool qpdfOk =
        runQuietly({"qpdf", "--empty", "--pages", (folder / "pages-a.pdf").string(),
                    (folder / "pages-b.pdf").string(), "--", (folder / "qpdf-merged.pdf").string()});
    const double qpdfMerge = seconds(std::chrono::steady_clock::now() - started);
    // If qpdf fails, its time means nothing, so the row counts as missed whatever the ratio. With
    // a working qpdf at 2.0 s, 3.0 s is the slowest merge that passes.
    const bool mergeOk = qpdfOk && ourMerge / qpdfMerge <= 1.5;
    missed += mergeOk ? 0 : 1;
    std::printf("merge 2 x 50000 pages time_ratio_vs_qpdf %.2f (%.2fs / %.2fs)  %s\n", ourMerge / qpdfMerge,
                ourMerge, qpdfMerge, mergeOk ? "ok" : "MISSED");

    fs::remove_all(folder);
    return missed == 0 ? 0 : 1;
}
