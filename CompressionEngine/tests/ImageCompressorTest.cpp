// SPDX-License-Identifier: GPL-3.0-or-later
// The still-image compressor on generated pictures: which candidate each preset builds, when it is accepted, and
// that every output decodes.
#include "BoundedWait.h"
#include "Images/ImageCompressor.h"
#include "DecodeMemoryPool.h"
#include "ImageFixtures.h"
#include "QuilloryError.h"
#include "VipsRuntime.h"

#include <gtest/gtest.h>
#include <vips/vips.h>

using namespace quillory;
using namespace quillory::fixtures;

namespace {

// Lets unique_ptr drop the GObject reference that libvips hands out with each new image.
// unique_ptr doesn't call its deleter for a null pointer.
struct Unref {
    void operator()(VipsImage* image) const { g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, Unref>;

// Wraps the result of a libvips call and reports a null with the library's error text. The failure
// is recorded without stopping the test, so an empty Image is returned in that case.
Image take(VipsImage* image) {
    if (image == nullptr) {
        ADD_FAILURE() << vips_error_buffer();
    }
    return Image(image);
}

// A photograph stand-in: 1/f noise in each channel plus sensor grain, so lossy encoders win as on photos.
Image photo(int width, int height) {
    ensureVipsStarted();
    std::vector<Image> channels;
    // One channel per round, with the seeds 11, 12 and 13, so the three differ from each other but
    // not between runs.
    for (int i = 0; i < 3; ++i) {
        // A fractal surface as vips_fractsurf makes it, from seeded noise: the same picture on every run, so
        // the choice between close candidates never changes from run to run.
        VipsImage *white = nullptr, *mask = nullptr, *surface = nullptr, *scaled = nullptr;
        vips_gaussnoise(&white, width, height, "mean", 0.0, "sigma", 1.0, "seed", 11 + i, nullptr);
        Image w(white);
        // A surface's fractal dimension lies between 2 and 3; 2.3 is towards the smooth end, with
        // broad shapes and little fine detail.
        vips_mask_fractal(&mask, width, height, 2.3, nullptr);
        Image m(mask);
        // Filters in the frequency domain: the noise is transformed, multiplied by the mask and
        // transformed back.
        vips_freqmult(w.get(), m.get(), &surface, nullptr);
        Image s(surface);
        // Stretches the surface to 0 to 255, because the filtered values have no fixed range.
        vips_scale(s.get(), &scaled, nullptr);
        channels.push_back(take(scaled));
    }
    // Borrowed pointers; the vector keeps the channels alive for the join.
    VipsImage* in[3] = {channels[0].get(), channels[1].get(), channels[2].get()};
    VipsImage *joined = nullptr, *noise = nullptr, *grainy = nullptr, *cast = nullptr, *tagged = nullptr;
    vips_bandjoin(in, &joined, 3, nullptr);
    Image j = take(joined);
    // A single band of grain, which vips_add applies to all three channels, so it changes
    // brightness rather than colour.
    vips_gaussnoise(&noise, width, height, "sigma", 5.0, "mean", 0.0, "seed", 7, nullptr);
    Image n = take(noise);
    vips_add(j.get(), n.get(), &grainy, nullptr);
    Image g = take(grainy);
    // The grain can push values below 0 or above 255; the cast clips them instead of letting them
    // wrap.
    vips_cast_uchar(g.get(), &cast, nullptr);
    Image c = take(cast);
    // vips_copy makes a new image header over the same pixels, and that is where the sRGB
    // interpretation is set. The earlier images can be released on return, since each libvips
    // result holds references to what it was made from.
    vips_copy(c.get(), &tagged, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr);
    return take(tagged);
}

// The suffix selects the saver and may carry its options in brackets, as in ".jpg[Q=97]". libvips
// allocates the buffer, so it is copied into Bytes and released with g_free.
Bytes save(VipsImage* image, const std::string& suffix) {
    void* buffer = nullptr;
    size_t length = 0;
    EXPECT_EQ(vips_image_write_to_buffer(image, suffix.c_str(), &buffer, &length, nullptr), 0) << vips_error_buffer();
    Bytes bytes(static_cast<std::uint8_t*>(buffer), static_cast<std::uint8_t*>(buffer) + length);
    g_free(buffer);
    return bytes;
}

// Sets the tag on a copy, so the caller's picture stays untagged and can be used for other cases.
// The pixels aren't turned.
Image withOrientation(VipsImage* image, int orientation) {
    VipsImage* copy = nullptr;
    vips_copy(image, &copy, nullptr);
    vips_image_set_int(copy, VIPS_META_ORIENTATION, orientation);
    return take(copy);
}

// Looks at no more than the first 64 bytes of the content, so the answer doesn't depend on the
// extension the compressor chose.
std::string fileType(const Bytes& bytes) {
    return ImageCodec::sniffTypeIdentifier(std::span(bytes.data(), std::min<std::size_t>(bytes.size(), 64)));
}

// What one compression left behind: the staged result, the bytes of its file and those bytes
// decoded.
struct CompressorRun {
    StagedOutput staged;
    Bytes bytes;
    Pixels pixels;
};

// Writes the input, compresses it and makes the checks that hold for every preset: the output lies
// in the work folder, it decodes, and the input file is unchanged. The name also forms the work
// folder's name, so calls that share a TempDir need different names to stay apart.
CompressorRun run(const TempDir& dir, const std::string& name, const Bytes& input, CompressionPreset preset) {
    const auto path = dir.write(name, input);
    const auto workFolder = dir.path() / ("work-" + name);
    std::filesystem::create_directories(workFolder);
    CompressorRun result{ImageCompressor::compress(path, workFolder, preset), {}, {}};
    result.bytes = readAll(result.staged.fileURL);
    result.pixels = decodePixels(result.bytes);
    EXPECT_EQ(result.staged.fileURL.parent_path(), workFolder);
    EXPECT_GT(result.pixels.width, 0) << name << " does not decode";
    EXPECT_EQ(readAll(path), input) << "the input is never changed";
    return result;
}

// A missing key means the same as any value other than "true": the output is a new encoding.
bool isAlreadyOptimal(const StagedOutput& staged) {
    const auto it = staged.metadata.find(ArtifactMetadataKey::alreadyOptimal);
    return it != staged.metadata.end() && it->second == "true";
}

} // namespace

TEST(ImageCompression, EachPresetBuildsItsCandidate) {
    const TempDir dir;
    const Image picture = photo(480, 360);
    struct Case {
        const char* name;
        Bytes input;
        CompressionPreset preset;
        const char* extension;
        const char* type;
        int width, height;
    };
    // The input names, extensions and types show whether a preset keeps the format or changes it.
    // No picture is longer than 480 pixels, below the 2048 at which imageExtreme starts to shrink,
    // so each keeps its dimensions.
    const Case cases[] = {
        // A camera JPEG at high quality re-encodes well below 95 %.
        {"camera.jpg", save(picture.get(), ".jpg[Q=97]"), CompressionPreset::imageSmart, "jpg",
         "public.jpeg", 480, 360},
        // An opaque photo stored as PNG: JPEG at 0.9 is far below 80 % of the PNG.
        {"photo.png", save(picture.get(), ".png[compression=1]"), CompressionPreset::imageSmart, "jpg",
         "public.jpeg", 480, 360},
        // Transparency keeps PNG, accepted when even slightly smaller than an uncompressed input.
        {"alpha.png", makeImage(".png[compression=0]", 300, 200, 4), CompressionPreset::imageSmart, "png",
         "public.png", 300, 200},
        {"photo-webp.png", save(picture.get(), ".png[compression=1]"), CompressionPreset::imageWebP, "webp",
         "org.webmproject.webp", 480, 360},
        {"smart.webp", save(picture.get(), ".webp[Q=98]"), CompressionPreset::imageSmart, "webp",
         "org.webmproject.webp", 480, 360},
        {"camera.heic", save(picture.get(), ".heic[Q=95]"), CompressionPreset::imageSmart, "heic",
         "public.heic", 480, 360},
        {"extreme.png", save(picture.get(), ".png[compression=1]"), CompressionPreset::imageExtreme, "jpg",
         "public.jpeg", 480, 360},
    };
    for (const auto& c : cases) {
        const CompressorRun result = run(dir, c.name, c.input, c.preset);
        EXPECT_EQ(result.staged.fileExtension, c.extension) << c.name;
        EXPECT_EQ(fileType(result.bytes), c.type) << c.name;
        // Needed beside the size check: it shows that the new encoding was accepted and that the
        // result isn't the input staged again.
        EXPECT_FALSE(isAlreadyOptimal(result.staged)) << c.name;
        EXPECT_LT(result.bytes.size(), c.input.size()) << c.name;
        EXPECT_EQ(result.pixels.width, c.width) << c.name;
        EXPECT_EQ(result.pixels.height, c.height) << c.name;
    }
}

TEST(ImageCompression, FewColoursTryLosslessWebP) {
    const TempDir dir;
    const CompressorRun result = run(dir, "flat.png", makeImage(".png[compression=0]", 400, 300, 3), CompressionPreset::imageWebP);
    // Fatal, because the next line reads 16 bytes of the output and expects a WebP file.
    ASSERT_EQ(result.staged.fileExtension, "webp");
    const std::string head(result.bytes.begin(), result.bytes.begin() + 16);
    // A WebP file starts with "RIFF", a 4-byte size and "WEBP", so its first chunk name is at byte
    // 12. VP8L is the lossless coding; a plain lossy file has "VP8 " there.
    EXPECT_EQ(head.substr(12, 4), "VP8L") << "the lossless encoding was smaller and kept";
}

TEST(ImageCompression, NothingSmallerMeansTheInputStagedAsAlreadyOptimal) {
    const TempDir dir;
    const Image picture = photo(320, 240);
    // A JPEG saved at a low quality can't be re-encoded at 0.82 to 95 % of its size.
    const Bytes lowQuality = save(picture.get(), ".jpg[Q=40,strip]");
    // The upper-case extension is deliberate: the staged result must report "jpg" in lower case.
    const CompressorRun smart = run(dir, "low.JPG", lowQuality, CompressionPreset::imageSmart);
    EXPECT_TRUE(isAlreadyOptimal(smart.staged));
    EXPECT_EQ(smart.staged.fileExtension, "jpg");
    EXPECT_LE(smart.bytes.size(), lowQuality.size());

    // Multi-page images are never re-encoded.
    const Bytes pages = makeImage(".tif[compression=none]", 64, 64, 3);
    // libvips reads from the caller's memory here without copying it, so `pages` has to outlive
    // every image built on it.
    Image page = take(vips_image_new_from_buffer(pages.data(), pages.size(), "", nullptr));
    VipsImage* pair[2] = {page.get(), page.get()};
    VipsImage* stacked = nullptr;
    // One image across puts the second under the first, which gives a single picture of 64 x 128.
    vips_arrayjoin(pair, &stacked, 2, "across", 1, nullptr);
    Image tall = take(stacked);
    // The saver cuts the tall picture into pages of this height: 128 rows at 64 make two.
    vips_image_set_int(tall.get(), "page-height", 64);
    const Bytes twoPages = save(tall.get(), ".tif[compression=none]");
    // Checks the fixture itself. If it had only one page, the loop below would no longer test what
    // happens to several.
    ASSERT_EQ(pageCount(twoPages), 2);
    for (CompressionPreset preset :
         {CompressionPreset::imageSmart, CompressionPreset::imageWebP, CompressionPreset::imageExtreme}) {
        // The preset is part of the name, which gives each round its own input file and work
        // folder.
        const CompressorRun result = run(dir, "pages" + std::string(rawValue(preset)) + ".tif", twoPages, preset);
        EXPECT_TRUE(isAlreadyOptimal(result.staged)) << rawValue(preset);
        EXPECT_EQ(result.staged.fileExtension, "tif");
        EXPECT_EQ(pageCount(result.bytes), 2);
    }

    // libvips sees one page in an animated PNG; re-encoding it would keep the first frame only.
    const Bytes animation = makeAPNG(64, 48, 3);
    // Confirms that readSourceInfo counts all three frames, the number that tells this file from
    // an ordinary PNG.
    ASSERT_EQ(ImageCodec::readSourceInfo(dir.write("probe.png", animation)).frameCount, 3);
    for (CompressionPreset preset : {CompressionPreset::imageSmart, CompressionPreset::imageWebP,
                                     CompressionPreset::imageExtreme}) {
        const CompressorRun result =
            run(dir, "animated" + std::string(rawValue(preset)) + ".png", animation, preset);
        EXPECT_TRUE(isAlreadyOptimal(result.staged)) << rawValue(preset);
        EXPECT_EQ(result.staged.fileExtension, "png");
        EXPECT_EQ(result.bytes, animation) << "every frame is kept";
    }
}

TEST(ImageCompression, OrientationStaysATagOrIsAppliedToPixels) {
    const TempDir dir;
    const Image picture = photo(400, 200);
    // Orientation 6 shows the stored 400 x 200 pixels as an upright 200 x 400 picture.
    const Bytes rotated = save(withOrientation(picture.get(), 6).get(), ".jpg[Q=97]");
    // WebP output carries no orientation: its pixels are turned upright.
    const CompressorRun webp = run(dir, "six-webp.jpg", rotated, CompressionPreset::imageWebP);
    EXPECT_EQ(webp.pixels.width, 200);
    EXPECT_EQ(webp.pixels.height, 400);
    // The smart JPEG keeps the stored pixels and the tag.
    const CompressorRun jpeg = run(dir, "six-smart.jpg", rotated, CompressionPreset::imageSmart);
    ASSERT_EQ(jpeg.staged.fileExtension, "jpg");
    const auto path = dir.write("check.jpg", jpeg.bytes);
    // The tag is read back from the output file. The decoded width below is still the stored 400,
    // so the rotation is neither lost nor applied twice.
    EXPECT_EQ(ImageCodec::readSourceInfo(path).orientation, 6);
    EXPECT_EQ(jpeg.pixels.width, 400);
}

TEST(ImageCompression, ExtremeShrinksTheLongSideTo2048) {
    const TempDir dir;
    // Enlarged four times this becomes 3000 x 1500. The long side is then scaled to 2048, and the
    // short side follows in proportion: 1500 x 2048 / 3000 = 1024.
    const Image small = photo(750, 375);
    VipsImage* enlarged = nullptr;
    vips_resize(small.get(), &enlarged, 4.0, nullptr);
    const Image picture = take(enlarged);
    const CompressorRun result = run(dir, "big.jpg", save(picture.get(), ".jpg[Q=92]"), CompressionPreset::imageExtreme);
    EXPECT_EQ(result.staged.fileExtension, "jpg");
    EXPECT_EQ(result.pixels.width, 2048);
    EXPECT_EQ(result.pixels.height, 1024);
}

// Every candidate's peak memory comes out of the pool the image jobs share: a picture whose job could never
// fit it fails before anything is decoded (a pool the size of a few small pictures stands in for the
// machine).
TEST(ImageCompression, JobsReserveTheirMemoryFromTheSharedPool) {
    const TempDir dir;
    DecodeMemoryPool& pool = DecodeMemoryPool::shared();
    // The pool is shared by the whole process, so its capacity is noted here and put back at the
    // end; otherwise later tests would run with the small one.
    const std::int64_t capacity = pool.capacityBytes();
    // Room for 3000 pixels, just short of the 64 x 48 = 3072 that the picture needs. A job that
    // can never fit must fail at once, because waiting for memory would never end.
    pool.setCapacityBytes(3000 * kJobBytesPerPixel);
    const auto input = dir.write("big.png", makeImage(".png", 64, 48));
    const auto workFolder = dir.path() / "work";
    std::filesystem::create_directories(workFolder);
    for (CompressionPreset preset : {CompressionPreset::imageSmart, CompressionPreset::imageWebP,
                                     CompressionPreset::imageExtreme}) {
        try {
            (void)ImageCompressor::compress(input, workFolder, preset);
            ADD_FAILURE() << rawValue(preset) << ": a job beyond the pool ran";
        } catch (const QuilloryError& error) {
            // The caller sees an ordinary decoding error with the file's name.
            EXPECT_EQ(error, QuilloryError::imageDecodingFailed("big.png"));
        }
    }
    // The refused jobs left no partial output in the work folder.
    EXPECT_TRUE(std::filesystem::is_empty(workFolder));
    // Stripping decodes nothing and is not held back.
    EXPECT_NO_THROW(
        (void)ImageCompressor::compress(input, workFolder, CompressionPreset::imageStripExifOnly));

    // Extreme decodes at most 2048 on the long side, and reserves for that picture, not for its source:
    // 4096 x 60 is held as 2048 x 30.
    const auto wide = dir.write("wide.png", makeImage(".png", 4096, 60));
    // Exactly the 61,440 pixels of the reduced picture; the source has 245,760. Extreme therefore
    // fits with nothing to spare, while imageSmart, which keeps the full size, is refused.
    pool.setCapacityBytes(2048 * 30 * kJobBytesPerPixel);
    EXPECT_NO_THROW((void)ImageCompressor::compress(wide, workFolder, CompressionPreset::imageExtreme));
    EXPECT_THROW((void)ImageCompressor::compress(wide, workFolder, CompressionPreset::imageSmart),
                 QuilloryError);
    pool.setCapacityBytes(capacity);
    // Every reservation has been returned, by the jobs that ran as well as by those that were
    // refused.
    EXPECT_EQ(pool.reservedBytes(), 0);
}

TEST(ImageCompression, UndecodableInputFailsWithoutStaging) {
    const TempDir dir;
    // A correct PNG signature with two bytes after it: enough to be recognised as PNG, but too
    // short even for the length field of the first chunk.
    const auto path = dir.write("broken.png", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0});
    const auto workFolder = dir.path() / "work";
    std::filesystem::create_directories(workFolder);
    EXPECT_THROW((void)ImageCompressor::compress(path, workFolder, CompressionPreset::imageSmart),
                 QuilloryError);
    EXPECT_THROW((void)ImageCompressor::compress(path, workFolder, CompressionPreset::pdfEmail96DPI),
                 QuilloryError);
}

#include "MediaCompressor.h"

TEST(ImageCompression, RunsThroughTheCompressorUnderItsPresetName) {
    const TempDir dir;
    const auto input = dir.write("Screen Shot.png", save(photo(200, 150).get(), ".png[compression=1]"));
    MediaCompressor compressor;
    // compress reports through a completion callback; this helper turns the callback into a value
    // the test can check.
    const auto outcome = test::boundedOutcome<ProcessedArtifact>([&](Completion<ProcessedArtifact> done) {
        compressor.compress(input, CompressionPreset::imageWebP, dir.path() / "out", [](double) {}, {}, done);
    });
    // Must be fatal, since std::get below throws if the outcome holds a Failure. The description
    // is read only when the assertion fails, that is, when a Failure is there.
    ASSERT_TRUE(succeeded(outcome)) << std::get<Failure>(outcome).description;
    const auto& artifact = std::get<ProcessedArtifact>(outcome);
    // The output keeps the input's base name, including the space, adds "_compressed" and takes
    // the extension of the new format instead of .png.
    EXPECT_EQ(artifact.outputURL, dir.path() / "out" / "Screen Shot_compressed.webp");
    EXPECT_EQ(decodePixels(readAll(artifact.outputURL)).width, 200);
    EXPECT_GT(artifact.sizeMetrics->savedPercentage(), 0);
}
