// SPDX-License-Identifier: GPL-3.0-or-later
#include "PictureTransferEncoder.h"

#include "Cancellation.h"
#include "PixelBudget.h"
#include "VipsRuntime.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace quillory::PictureTransferEncoder {
namespace {

// Turns a picture file into PNG or TIFF bytes held in memory. A ".png" file may be passed on as it
// stands; otherwise the picture goes through `openForEncoding`, gets its stop handler from
// `stopWith`, is saved to a buffer by libvips and is copied out by `takeBuffer`. Failures and
// exceeded limits come back as an empty vector, while a requested stop leaves through
// `checkCancellation`. The stop handler has to be in place before the save starts, because the
// save is what computes the pixels.
bool isPNGName(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    // The lambda takes an unsigned char because `tolower` is undefined for negative values, which
    // a plain char can hold in a non-ASCII name.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".png";
}

// Gives the EXIF orientation, with 1 (upright) for a picture that has none. The field is looked up
// first because asking libvips for a missing one would leave a message in its error buffer.
int orientationOf(VipsImage* image) {
    int orientation = 1;
    if (vips_image_get_typeof(image, VIPS_META_ORIENTATION) != 0 &&
        vips_image_get_int(image, VIPS_META_ORIENTATION, &orientation) == 0) {
        return orientation;
    }
    return 1;
}

using Opener = std::function<VipsImage*(VipsAccess)>;

// Opens the picture for one full pass: sequential when it needs no turning (pixels stream through the
// encoder), random access otherwise, since turning needs the whole picture. The header alone decides
// whether the picture fits the cap.
VipsImageHandle openForEncoding(const std::filesystem::path& file, std::int64_t maxPixels) {
    ensureVipsStarted();
    const std::string name = file.string();
    // `VIPS_FAIL_ON_ERROR` makes a truncated or damaged picture fail the save, where a laxer
    // setting could deliver it with missing areas filled in.
    const auto open = [&name](VipsAccess access) {
        return vips_image_new_from_file(name.c_str(), "access", access, "fail_on", VIPS_FAIL_ON_ERROR,
                                        nullptr);
    };
    VipsImageHandle header(open(VIPS_ACCESS_RANDOM));
    // The smaller of the two caps applies, so a caller can lower the limit but cannot raise it
    // above `kMaxDecodePixels`. Opening has read the header; pixels are computed later, when the
    // save asks for them.
    if (!header || !fitsPixelBudget(vips_image_get_width(header.get()), vips_image_get_height(header.get()),
                                    std::min(maxPixels, kMaxDecodePixels))) {
        vips_error_clear();
        return {};
    }
    VipsImageHandle image;
    if (orientationOf(header.get()) != 1) {
        VipsImage* turned = nullptr;
        // `vips_autorot` also removes the orientation tag, so a receiver does not turn the picture
        // a second time. The result keeps its own reference to the source, which lets `header` go
        // at the end of this function.
        if (vips_autorot(header.get(), &turned, nullptr) != 0) {
            vips_error_clear();
            return {};
        }
        image.reset(turned);
    } else {
        // A sequential image can be read once, from top to bottom. That is enough for one save,
        // but a second save needs a new open, which is why PNG and TIFF each open the file
        // themselves.
        header.reset();
        image.reset(open(VIPS_ACCESS_SEQUENTIAL));
        if (!image) {
            vips_error_clear();
            return {};
        }
    }
    // CMYK, Lab and other spaces become sRGB; grey, RGB and their 16-bit forms are kept as they are.
    const VipsInterpretation space = vips_image_guess_interpretation(image.get());
    // The guessed interpretation is used because the one stored in a file may not match its bands
    // and format. A CMYK JPEG, for example, is converted here, while a 16-bit grey picture skips
    // this step and keeps its depth.
    if (space != VIPS_INTERPRETATION_sRGB && space != VIPS_INTERPRETATION_B_W &&
        space != VIPS_INTERPRETATION_RGB16 && space != VIPS_INTERPRETATION_GREY16) {
        VipsImage* converted = nullptr;
        if (vips_colourspace(image.get(), &converted, VIPS_INTERPRETATION_sRGB, nullptr) != 0) {
            vips_error_clear();
            return {};
        }
        image.reset(converted);
    }
    return image;
}

// Stops an encode under way when `stop` is requested: libvips reports progress on the image it computes,
// and a killed image makes the save fail at its next tile.
void stopWith(VipsImage* image, const std::stop_token& stop) {
    // Without progress turned on, libvips emits no "eval" signal and the handler below would not
    // run. The handler keeps the address of `stop`, so the token must outlive the image; in both
    // callers it is a parameter and the image a local.
    vips_image_set_progress(image, TRUE);
    g_signal_connect(image, "eval", G_CALLBACK(+[](VipsImage* evaluated, VipsProgress*, void* token) {
                         if (static_cast<const std::stop_token*>(token)->stop_requested()) {
                             vips_image_set_kill(evaluated, TRUE);
                         }
                     }),
                     const_cast<std::stop_token*>(&stop));
}

std::vector<std::uint8_t> takeBuffer(int status, void* data, size_t length) {
    // Ownership is taken before the checks, so the early return releases the libvips buffer too.
    // The bytes are copied into the vector before `owned` ends.
    VipsBuffer owned(data);
    // A result of exactly 268,435,456 bytes (256 MiB) is accepted; one byte more gives an empty
    // vector.
    if (status != 0 || data == nullptr || length == 0 || length > static_cast<size_t>(kMaxTransferBytes)) {
        vips_error_clear();
        return {};
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    return std::vector<std::uint8_t>(bytes, bytes + length);
}

// The whole file when it is a regular file of at most kMaxTransferBytes, else empty.
std::vector<std::uint8_t> readSmallFile(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    std::vector<std::uint8_t> bytes;
    struct stat info {};
    // The check uses the open descriptor, not the path, so the file that is measured is the one
    // that is read, even if the name is replaced meanwhile.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxTransferBytes) {
        bytes.resize(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        // `read` may deliver less than was asked, so the loop goes on from `done`. A call
        // interrupted by a signal is repeated, and bytes appended after the size was taken are not
        // read.
        while (done < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            done += static_cast<std::size_t>(got);
        }
        bytes.resize(done); // a file that shrank meanwhile is taken as it is now
    }
    ::close(fd);
    return bytes;
}

} // namespace

bool hasPNGSignature(std::span<const std::uint8_t> bytes) {
    // Sixteen bytes: the 8-byte signature, the chunk length 13 as a big-endian 32-bit number, and
    // the chunk type. The size comparison comes first so that `memcmp` does not read past a
    // shorter input.
    static constexpr unsigned char kHead[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
                                              0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    return bytes.size() >= sizeof kHead && std::memcmp(bytes.data(), kHead, sizeof kHead) == 0;
}

std::vector<std::uint8_t> pngData(const std::filesystem::path& file, const std::stop_token& stop,
                                  std::int64_t maxPixels) {
    // Bytes returned here are not decoded, so `maxPixels` plays no part. A JPEG named ".png" fails
    // the signature test and a file above the byte limit comes back empty; both go on to the
    // re-encoding below.
    if (isPNGName(file)) {
        std::vector<std::uint8_t> bytes = readSmallFile(file);
        if (hasPNGSignature(bytes)) {
            return bytes;
        }
    }
    checkCancellation(stop);
    const VipsImageHandle image = openForEncoding(file, maxPixels);
    if (!image) {
        return {};
    }
    stopWith(image.get(), stop);
    void* data = nullptr;
    size_t length = 0;
    const int status = vips_pngsave_buffer(image.get(), &data, &length, nullptr);
    std::vector<std::uint8_t> png = takeBuffer(status, data, length);
    // A killed save looks like any other failure and has left `png` empty. This check tells the
    // two apart by throwing when a stop was requested.
    checkCancellation(stop);
    return png;
}

std::vector<std::uint8_t> tiffData(const std::filesystem::path& file, const std::stop_token& stop,
                                   std::int64_t maxPixels) {
    checkCancellation(stop);
    const VipsImageHandle image = openForEncoding(file, maxPixels);
    if (!image) {
        return {};
    }
    stopWith(image.get(), stop);
    void* data = nullptr;
    size_t length = 0;
    // LZW is lossless, so the compression itself changes no pixel.
    const int status = vips_tiffsave_buffer(image.get(), &data, &length, "compression",
                                            VIPS_FOREIGN_TIFF_COMPRESSION_LZW, nullptr);
    std::vector<std::uint8_t> tiff = takeBuffer(status, data, length);
    checkCancellation(stop);
    return tiff;
}

PictureTransferData make(const std::filesystem::path& file, PictureTransferForms forms,
                         const std::stop_token& stop) {
    // Forms not asked for stay empty, and a form that fails does not hold back the other. Both use
    // the default pixel cap.
    PictureTransferData data;
    if (forms.png) {
        data.png = pngData(file, stop);
    }
    if (forms.tiff) {
        data.tiff = tiffData(file, stop);
    }
    checkCancellation(stop);
    return data;
}

} // namespace quillory::PictureTransferEncoder
