// SPDX-License-Identifier: GPL-3.0-or-later
#include "VipsRuntime.h"

#include "ColorProfiles.h"
#include "ImageRoutines.h"
#include "StandardErrorCapture.h"
#include "TestImages.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <unistd.h>

namespace quillory {
namespace {

using testing::TempFolder;

// Builds a small PNG by hand whose colour profile makes the decoder warn, then decodes it while
// standard error is captured. The chunk and deflated helpers assemble the file in memory, and the
// test decodes it once with QUILLORY_DEBUG unset and once with it set, comparing what reached the
// terminal.
std::string chunk(const std::string& type, const std::string& data) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((data.size() >> shift) & 0xff));
    }
    // The CRC covers the type and the data but not the length written before them.
    const std::string body = type + data;
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
    out += body;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((crc >> shift) & 0xff));
    }
    return out;
}

std::string deflated(const std::string& data) {
    // compressBound gives the worst-case size; compress then stores the real one in size, and the
    // resize cuts off the unused tail.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    EXPECT_EQ(compress(reinterpret_cast<Bytef*>(out.data()), &size,
                       reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size())),
              Z_OK);
    out.resize(size);
    return out;
}

// An ordinary small photo whose embedded sRGB profile declares a rendering intent outside the defined range,
// as some cameras and editors write it. The PNG decoder warns about it and decodes the picture anyway.
std::string photoWithOddProfile() {
    const std::vector<std::uint8_t>& srgb = ColorProfiles::profileBytes(OutputColorSpace::sRGB);
    std::string profile(srgb.begin(), srgb.end());
    // Bytes 64 to 67 of an ICC header hold the rendering intent, high byte first. The defined
    // values are 0 to 3, so 9 is out of range.
    profile[64] = profile[65] = profile[66] = 0;
    profile[67] = 9;
    std::string rows;
    for (int y = 0; y < 8; ++y) {
        // Every PNG row starts with a filter byte, here 0 for none, so the data is 8 * (1 + 24) =
        // 200 bytes.
        rows.push_back('\0');
        for (int x = 0; x < 8; ++x) {
            rows += {static_cast<char>(30 * x), static_cast<char>(30 * y), static_cast<char>(90)};
        }
    }
    // The explicit lengths keep the zero bytes, at which a plain C string would end.
    return std::string("\x89PNG\r\n\x1a\n", 8) +
           chunk("IHDR", std::string("\0\0\0\x08\0\0\0\x08\x08\x02\0\0\0", 13)) +
           chunk("iCCP", std::string("ICC\0\0", 5) + deflated(profile)) + chunk("IDAT", deflated(rows)) +
           chunk("IEND", "");
}

using test::standardErrorOf;

// libvips' warnings about ordinary files are ours to log, and only when asked for.
TEST(VipsRuntime, WarningsAboutOrdinaryPhotosStayOffTheTerminal) {
    TempFolder folder;
    const auto path = folder / "photo.png";
    std::ofstream(path, std::ios::binary) << photoWithOddProfile();
    const auto decode = [&] {
        const OpenedImage source = openImage(path);
        const RGBAImage image = orientedThumbnail(source, 8, "photo.png");
        EXPECT_EQ(image.width, 8);
    };

    ::unsetenv("QUILLORY_DEBUG");
    EXPECT_EQ(standardErrorOf(decode), "");

    ::setenv("QUILLORY_DEBUG", "1", 1);
    const std::string logged = standardErrorOf(decode);
    ::unsetenv("QUILLORY_DEBUG");
    // This is the line form DebugLog::write produces, with VIPS as the area.
    EXPECT_NE(logged.find("quillory [VIPS] iCCP"), std::string::npos) << logged;
    // GLib's default log output would carry this marker, so its absence shows the warning was not
    // printed that way as well.
    EXPECT_EQ(logged.find("VIPS-WARNING"), std::string::npos) << logged;
}

} // namespace
} // namespace quillory
