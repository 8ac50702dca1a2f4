// SPDX-License-Identifier: GPL-3.0-or-later
// Strip-only compressor against `jpegtran -copy none -optimize` on a generated 24-megapixel JPEG that carries
// EXIF with GPS, XMP and IPTC. A byte copy of the segments must beat a Huffman re-optimising transcode:
// target time ratio <= 0.5. Also prints the output size against the input minus its metadata segments, and
// whether the stripped file decodes to the very same pixels. One figure per line.
#include "Images/ImageCodec.h"
#include "Metadata/Exiv2Runtime.h"
#include "Metadata/MetadataStripper.h"
#include "VipsRuntime.h"

#include <exiv2/exiv2.hpp>
#include <vips/vips.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

// Handed to posix_spawnp in runJpegtran, so that jpegtran runs with this process's own
// environment.
extern char** environ;

namespace {

using quillory::Bytes;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Drops the one reference a holder owns. unique_ptr skips the deleter for a null pointer, so a
// holder made from a null image does nothing at scope end.
struct VipsUnref {
    void operator()(VipsImage* image) const { g_object_unref(image); }
};
using VipsPtr = std::unique_ptr<VipsImage, VipsUnref>;

// Also called for failures outside libvips, such as jpegtran's, when the libvips error buffer may
// add nothing to the text. It ends the process through std::exit, so callers need no code path
// after it and local holders are not unwound.
[[noreturn]] void die(const char* what) {
    std::fprintf(stderr, "strip bench: %s %s\n", what, vips_error_buffer());
    std::exit(1);
}

// 6000 x 4000: a colour gradient with mild noise, like a photo's texture, saved at quality 90.
Bytes makePhoto() {
    // vips_xyz makes a two-band image in which each pixel holds its own x and y. Every step below
    // returns a new image with its own reference, which goes into a holder for release at the end.
    VipsImage* xyz = nullptr;
    if (vips_xyz(&xyz, 6000, 4000, nullptr))
        die("xyz");
    VipsPtr xyzHolder(xyz);
    VipsImage* noise = nullptr;
    // One band of noise around zero. When it is added to the three-band gradient below, libvips
    // applies the same band to each colour, so the noise changes brightness rather than hue.
    if (vips_gaussnoise(&noise, 6000, 4000, "sigma", 12.0, "mean", 0.0, nullptr))
        die("noise");
    VipsPtr noiseHolder(noise);
    VipsImage* x = nullptr;
    VipsImage* y = nullptr;
    vips_extract_band(xyz, &x, 0, nullptr);
    vips_extract_band(xyz, &y, 1, nullptr);
    VipsPtr xh(x), yh(y);
    VipsImage *r = nullptr, *g = nullptr, *b = nullptr;
    // Scales the coordinates to the 8-bit range: x = 3000 gives 127.5 and the last column, 5999,
    // gives just under 255. Rows are scaled the same way by the height.
    vips_linear1(x, &r, 255.0 / 6000, 0, nullptr);
    vips_linear1(y, &g, 255.0 / 4000, 0, nullptr);
    VipsPtr rh(r), gh(g);
    // Blue is the sum of the other two and so can pass 255: at x = 4500, y = 3000 red and green
    // are 191.25 each and blue is 382.5. The cast to uchar below clips it to 255, and clips noise
    // that falls below 0.
    vips_add(r, g, &b, nullptr);
    VipsPtr bh(b);
    VipsImage* bands[3] = {r, g, b};
    VipsImage* joined = nullptr;
    if (vips_bandjoin(bands, &joined, 3, nullptr))
        die("join");
    VipsPtr joinedHolder(joined);
    VipsImage* noisy = nullptr;
    if (vips_add(joined, noise, &noisy, nullptr))
        die("add");
    VipsPtr noisyHolder(noisy);
    VipsImage* cast = nullptr;
    if (vips_cast_uchar(noisy, &cast, nullptr))
        die("cast");
    VipsPtr castHolder(cast);
    VipsImage* typed = nullptr;
    // Changes only the colour-space tag, not the pixel values, so the saver treats the three bands
    // as sRGB.
    vips_copy(cast, &typed, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr);
    VipsPtr typedHolder(typed);
    void* buffer = nullptr;
    size_t length = 0;
    // Saved without metadata, so what the stripper has to remove is what addMetadata puts in
    // afterwards. libvips allocates the buffer, which is why it is copied into Bytes and then
    // released with g_free.
    if (vips_jpegsave_buffer(typed, &buffer, &length, "Q", 90, "strip", TRUE, nullptr))
        die("jpegsave");
    Bytes out(static_cast<std::uint8_t*>(buffer), static_cast<std::uint8_t*>(buffer) + length);
    g_free(buffer);
    return out;
}

// Works on an in-memory image: reads what the JPEG already holds, sets EXIF, XMP and IPTC values,
// then has Exiv2 rewrite the file. The result must be taken from the image's own io object, since
// `jpeg` is const and keeps the old bytes.
Bytes addMetadata(const Bytes& jpeg) {
    quillory::ensureExiv2Started();
    auto image = Exiv2::ImageFactory::open(jpeg.data(), static_cast<long>(jpeg.size()));
    image->readMetadata();
    auto& exif = image->exifData();
    exif["Exif.Image.Make"] = "Canon";
    exif["Exif.Image.Model"] = "Canon EOS R5";
    exif["Exif.Image.Software"] = "Firmware 1.8.1";
    exif["Exif.Photo.DateTimeOriginal"] = "2024:06:01 18:30:00";
    exif["Exif.Photo.LensModel"] = "RF24-105mm F4 L IS USM";
    exif["Exif.Photo.BodySerialNumber"] = "012345678901";
    exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
    exif["Exif.GPSInfo.GPSLongitudeRef"] = "E";
    Exiv2::URationalValue latitude, longitude;
    // Three rationals for degrees, minutes and seconds: 2959/100 is 29.59 seconds. The hemisphere
    // is not part of the value but sits in the Ref tags set above.
    latitude.read("48/1 51/1 2959/100");
    longitude.read("2/1 17/1 4010/100");
    exif.add(Exiv2::ExifKey("Exif.GPSInfo.GPSLatitude"), &latitude);
    exif.add(Exiv2::ExifKey("Exif.GPSInfo.GPSLongitude"), &longitude);
    Exiv2::DataValue makerNote(Exiv2::undefined);
    // A 16,000-byte block gives the EXIF segment some weight. It must stay well below 64 KiB,
    // because a JPEG segment states its length in 16 bits.
    std::vector<Exiv2::byte> note(16000, 0x5A);
    makerNote.read(note.data(), static_cast<long>(note.size()));
    exif.add(Exiv2::ExifKey("Exif.Photo.MakerNote"), &makerNote);
    auto& xmp = image->xmpData();
    xmp["Xmp.dc.creator"] = "Alice Example";
    xmp["Xmp.dc.description"] = "Evening at the river";
    xmp["Xmp.photoshop.City"] = "Paris";
    xmp["Xmp.xmp.CreatorTool"] = "Camera firmware";
    auto& iptc = image->iptcData();
    iptc["Iptc.Application2.City"] = "Paris";
    iptc["Iptc.Application2.Byline"] = "Alice Example";
    iptc["Iptc.Application2.Caption"] = "Evening at the river";
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    // Writing can leave the position anywhere, so rewind before reading the whole file back.
    io.seek(0, Exiv2::BasicIo::beg);
    Bytes out(static_cast<std::size_t>(io.size()));
    io.read(out.data(), static_cast<long>(out.size()));
    return out;
}

// Bytes of APPn (other than JFIF and ICC) and COM segments before the first scan.
std::size_t metadataBytes(const Bytes& jpeg) {
    std::size_t total = 0;
    // Skips the two-byte start-of-image marker, which has no length field.
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const int marker = jpeg[at + 1];
        // Big-endian, and counts its own two bytes but not the two marker bytes. Bytes 0x01 0xF4
        // give 500, so the segment takes 502 bytes in the file, hence the `2 + length` below.
        const std::size_t length = (jpeg[at + 2] << 8) | jpeg[at + 3];
        // Start of scan: compressed data follows its header without segment lengths, so the walk
        // can't go on past it.
        if (marker == 0xDA)
            break;
        // JFIF and ICC segments are left out of the total because they describe how to show the
        // picture. The expected output size computed in main therefore assumes that both are kept.
        const bool jfif = marker == 0xE0 && std::memcmp(&jpeg[at + 4], "JFIF", 4) == 0;
        const bool icc = marker == 0xE2 && std::memcmp(&jpeg[at + 4], "ICC_PROFILE", 11) == 0;
        if (((marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE) && !jfif && !icc)
            total += 2 + length;
        at += 2 + length;
    }
    return total;
}

// The stream closes when the function returns, so the data has been handed to the system before
// main passes the path to the stripper or to jpegtran.
void writeFile(const fs::path& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// A file that can't be opened gives empty Bytes, not an error; in main that then ends in
// die("decode") once pixels() is asked to decode it.
Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Finds jpegtran through PATH and waits for it. False covers a failed spawn, a non-zero exit and
// death by a signal. With no file actions the child shares this program's output streams.
bool runJpegtran(const fs::path& input, const fs::path& output) {
    const std::string in = input.string(), out = output.string();
    const char* argv[] = {"jpegtran", "-copy",     "none",     "-optimize",
                          "-outfile", out.c_str(), in.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "jpegtran", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Decodes to raw samples so that two files can be compared whatever their compression or metadata.
// The image reads from `jpeg` without copying it, so that buffer has to outlive the write to
// memory, where the decoding takes place. Width and height are not part of the result.
Bytes pixels(const Bytes& jpeg) {
    VipsImage* image = vips_image_new_from_buffer(jpeg.data(), jpeg.size(), "", nullptr);
    if (!image)
        die("decode");
    VipsPtr holder(image);
    size_t size = 0;
    void* memory = vips_image_write_to_memory(image, &size);
    if (!memory)
        die("decode");
    Bytes out(static_cast<std::uint8_t*>(memory), static_cast<std::uint8_t*>(memory) + size);
    g_free(memory);
    return out;
}

// Takes a copy, so sorting leaves the caller's order alone. `values` must not be empty; an even
// count gives the upper of the two middle values.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main() {
    // Must come before makePhoto, which makes the first libvips calls.
    quillory::ensureVipsStarted();
    const fs::path dir = fs::temp_directory_path() / ("quillory-strip-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const Bytes input = addMetadata(makePhoto());
    const fs::path inputPath = dir / "photo.jpg";
    writeFile(inputPath, input);

    // Odd, so the median is a time really measured: the fourth of seven after sorting.
    constexpr int kRuns = 7;
    std::vector<double> stripTimes, jpegtranTimes;
    fs::path stripped;
    for (int run = 0; run < kRuns; ++run) {
        // Each run gets its own empty work folder, created before the clock starts. It lies inside
        // `dir`, so the final clean-up removes it too.
        const fs::path workFolder = dir / (".quillory-work-" + std::to_string(run));
        fs::create_directory(workFolder);
        auto start = Clock::now();
        // Timed together with the strip, because stripMetadataOnly takes this result as input.
        // Both run inside this process, while the jpegtran time below includes starting the
        // program and waiting for its exit.
        const auto info = quillory::ImageCodec::readSourceInfo(inputPath);
        const auto staged = quillory::MetadataStripper::stripMetadataOnly(inputPath, info, workFolder);
        stripTimes.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        // Overwritten by each run, so the size and pixel checks after the loop look at the last
        // run's file.
        stripped = staged.fileURL;

        const fs::path transcoded = dir / ("jpegtran-" + std::to_string(run) + ".jpg");
        start = Clock::now();
        if (!runJpegtran(inputPath, transcoded))
            die("jpegtran failed (libjpeg-turbo-progs installed?)");
        jpegtranTimes.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    const Bytes output = readFile(stripped);
    const Bytes reference = readFile(dir / "jpegtran-0.jpg");
    const std::size_t metadata = metadataBytes(input);
    const double stripSeconds = median(stripTimes);
    const double jpegtranSeconds = median(jpegtranTimes);
    // This alone decides the exit code. The time ratio, the sizes and jpegtran's own pixel check
    // are only printed.
    const bool identical = pixels(output) == pixels(input);
    const bool referenceIdentical = pixels(reference) == pixels(input);

    std::printf("input_megapixels 24.0\n");
    std::printf("strip_compressor_seconds_median %.4f\n", stripSeconds);
    std::printf("jpegtran_copy_none_optimize_seconds_median %.4f\n", jpegtranSeconds);
    std::printf("time_ratio_strip_over_jpegtran %.3f (target <= 0.5)\n", stripSeconds / jpegtranSeconds);
    std::printf("input_bytes %zu\n", input.size());
    std::printf("input_metadata_bytes %zu\n", metadata);
    std::printf("input_minus_metadata_bytes %zu\n", input.size() - metadata);
    std::printf("strip_output_bytes %zu\n", output.size());
    // Signed, because the output can come out smaller than expected. With 1,000 bytes of input,
    // 200 of them metadata, an output of 790 prints -10.
    std::printf("strip_output_minus_expected_bytes %lld\n",
                static_cast<long long>(output.size()) - static_cast<long long>(input.size() - metadata));
    std::printf("jpegtran_output_bytes %zu\n", reference.size());
    std::printf("strip_pixels_identical %s\n", identical ? "yes" : "NO");
    std::printf("jpegtran_pixels_identical %s\n", referenceIdentical ? "yes" : "NO");
    std::error_code ignored;
    // The error_code overload keeps a failed clean-up from throwing and so replacing the
    // benchmark's result.
    fs::remove_all(dir, ignored);
    return identical ? 0 : 1;
}
