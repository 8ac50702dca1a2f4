// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/MetadataStripper.h"

#include "FileBytes.h"
#include "Metadata/ContainerScan.h"
#include "Metadata/HEIFMetadataBlanker.h"
#include "Metadata/ImageProperties.h"
#include "Metadata/LosslessRecoder.h"
#include "Metadata/MetadataFilters.h"
#include "PixelBudget.h"
#include "PrivateFiles.h"
#include "QuilloryError.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string_view>

namespace quillory::MetadataStripper {
namespace {

// What survives stripping, in exiv2's tag names: the facts a viewer needs to show the picture as before
// (size, orientation, resolution, layout, colour space), nothing about the camera, the place or the person.
const std::set<std::string_view>& keptExifTags() {
    // Consulted for the "Photo" group only. The views point at string literals, so they stay valid
    // for the whole run.
    static const std::set<std::string_view> tags{
        "PixelXDimension", "PixelYDimension",         "ColorSpace",      "ExifVersion",
        "FlashpixVersion", "ComponentsConfiguration", "SceneCaptureType"};
    return tags;
}
const std::set<std::string_view>& keptTIFFTags() {
    // Consulted for image directories only: the same tag name in another group gets no protection
    // from this list.
    static const std::set<std::string_view> tags{
        "Orientation", "XResolution", "YResolution", "ResolutionUnit",
        "TileWidth",   "TileLength",  "Compression", "PhotometricInterpretation"};
    return tags;
}
const std::set<std::string_view>& keptXMPPaths() {
    // These are compared as complete paths including the prefix, and case matters. A path that is
    // not listed exactly, such as one below a listed entry, counts as removable.
    static const std::set<std::string_view> paths{"tiff:Orientation",
                                                  "tiff:TileWidth",
                                                  "tiff:TileLength",
                                                  "tiff:XResolution",
                                                  "tiff:YResolution",
                                                  "tiff:ResolutionUnit",
                                                  "tiff:Compression",
                                                  "tiff:PhotometricInterpretation",
                                                  "exif:PixelXDimension",
                                                  "exif:PixelYDimension",
                                                  "exif:ColorSpace",
                                                  "exif:ExifVersion",
                                                  "exif:FlashpixVersion",
                                                  "exif:ComponentsConfiguration",
                                                  "exif:SceneCaptureType",
                                                  "iio:hasXMP",
                                                  "iio:hasIIM"};
    return paths;
}
// Tags that describe how the pixels are stored (TIFF files report them as EXIF image tags); the platform's
// property model keeps them out of its TIFF dictionary, so they never count as metadata.
const std::set<std::string_view>& structuralTags() {
    // ExifTag and GPSTag are mere pointers to other directories. The entries in those directories
    // arrive under their own groups and are judged there, so exempting the pointers does not
    // exempt GPS data.
    static const std::set<std::string_view> tags{"ExifTag",
                                                 "GPSTag",
                                                 "ImageWidth",
                                                 "ImageLength",
                                                 "BitsPerSample",
                                                 "SamplesPerPixel",
                                                 "StripOffsets",
                                                 "StripByteCounts",
                                                 "RowsPerStrip",
                                                 "PlanarConfiguration",
                                                 "Predictor",
                                                 "TileOffsets",
                                                 "TileByteCounts",
                                                 "ExtraSamples",
                                                 "SampleFormat",
                                                 "FillOrder",
                                                 "NewSubfileType",
                                                 "SubfileType",
                                                 "InterColorProfile",
                                                 "JPEGTables",
                                                 "YCbCrSubSampling",
                                                 "YCbCrPositioning",
                                                 "YCbCrCoefficients",
                                                 "ReferenceBlackWhite",
                                                 "ColorMap",
                                                 "SubIFDs",
                                                 "PageNumber",
                                                 "JPEGProc",
                                                 "JPEGRestartInterval",
                                                 "Threshholding",
                                                 "MinSampleValue",
                                                 "MaxSampleValue",
                                                 "T4Options",
                                                 "T6Options"};
    return tags;
}

// Decides by whitelist: a key is removable unless its group and tag are known to be technical, so
// a malformed key or a new group falls on the removable side. "Exif.Photo.ColorSpace" splits at
// offsets 4 and 10 into "Photo" and "ColorSpace" and is kept; "Exif.Image.Make" is in neither
// image list and is removable.
bool exifKeyIsRemovable(std::string_view key) {
    // "Exif.<group>.<tag>"
    const auto groupStart = key.find('.');
    // With no first dot, npos + 1 wraps to 0 and this search finds nothing either; the test below
    // catches both cases before any substring is taken.
    const auto tagStart = key.find('.', groupStart + 1);
    if (groupStart == std::string_view::npos || tagStart == std::string_view::npos) {
        return true;
    }
    const std::string_view group = key.substr(groupStart + 1, tagStart - groupStart - 1);
    const std::string_view tag = key.substr(tagStart + 1);
    if (group == "GPSInfo") {
        return true;
    }
    if (group == "Iop") {
        return false; // interoperability index: a pointer structure
    }
    if (group == "Photo") {
        return tag != "InteroperabilityTag" && !keptExifTags().contains(tag);
    }
    // The prefix tests take in numbered directories such as "Image2" or "SubImage1", so further
    // pages and embedded previews follow the same rules as the main image.
    const bool imageDirectory = group == "Image" || group == "Thumbnail" || group.starts_with("Image") ||
                                group.starts_with("SubImage") || group.starts_with("SubThumb");
    if (imageDirectory) {
        return !structuralTags().contains(tag) && !keptTIFFTags().contains(tag);
    }
    return true; // maker-note groups and anything unknown
}

// Accepts either a known type identifier or a type that conforms to a HEIF MIME type. AVIF is
// named only by its identifier here.
bool isHEIFFamily(const ImageSourceInfo& info) {
    const std::string& id = info.typeIdentifier;
    if (id == "public.heic" || id == "public.heif" || id == "public.avif" || id == "public.heics" ||
        id == "public.heifs") {
        return true;
    }
    return info.type && (info.type->conformsTo("image/heic") || info.type->conformsTo("image/heif"));
}

bool conforms(const ImageSourceInfo& info, std::string_view identifier, std::string_view mimeType) {
    // The type may be absent, so it is tested before use; in that case the identifier alone
    // decides.
    return info.typeIdentifier == identifier || (info.type && info.type->conformsTo(mimeType));
}

Bytes readOrFail(const std::filesystem::path& url) {
    // An empty result means the read failed. It becomes an error carrying only the file name, not
    // the folder path.
    auto bytes = readFileBytes(url);
    if (!bytes) {
        throw QuilloryError::fileNotReadable(url.filename().string());
    }
    return std::move(*bytes);
}

// These three deleters let unique_ptr own libheif's C objects, so verifyDecodable can throw at any
// step without leaking. Each kind of object needs its own release function.
struct HeifContextFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HeifHandleFree {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct HeifImageFree {
    void operator()(heif_image* i) const { heif_image_release(i); }
};

} // namespace

bool hasRemovableMetadata(const ImageProperties& properties, bool includeXMP) {
    // An unreadable property set counts as removable metadata. Otherwise stripFile would pass such
    // a file through unchanged instead of sending it to its format's stripper.
    if (!properties.readable || properties.extraMetadata || !properties.iptcKeys.empty()) {
        return true;
    }
    for (const auto& key : properties.exifKeys) {
        if (exifKeyIsRemovable(key)) {
            return true;
        }
    }
    // XMP can be left out because the check after a JPEG strip looks only at the other kinds of
    // metadata.
    if (includeXMP) {
        for (const auto& path : properties.xmpPaths) {
            if (!keptXMPPaths().contains(path)) {
                return true;
            }
        }
    }
    return false;
}

Bytes stripJPEGMetadata(std::span<const std::uint8_t> file, std::int64_t orientation) {
    Bytes stripped;
    try {
        // Structural errors from the segment walker are replaced by one stage text, so callers see
        // the same message whatever was damaged. Exceptions of other types pass through.
        stripped = ContainerScan::stripJPEGSegments(file, orientation);
    } catch (const QuilloryError&) {
        throw QuilloryError::encodingFailed("strip: jpeg lossless copy");
    }
    const ImageProperties after = readImageProperties(stripped, "public.jpeg");
    // Readability has to be tested first, because hasRemovableMetadata answers true for unreadable
    // properties and would report surviving metadata that nobody has seen.
    if (after.readable && hasRemovableMetadata(after, false)) {
        throw QuilloryError::encodingFailed("strip: jpeg metadata survived");
    }
    return stripped;
}

Bytes reencodeLosslessly(std::span<const std::uint8_t> file, const std::string& typeIdentifier,
                         std::int64_t orientation) {
    // The identifiers are matched exactly, with no MIME fallback, so the caller has to pass one of
    // these two strings. Only the TIFF path takes the orientation.
    if (typeIdentifier == "public.tiff") {
        return LosslessRecoder::copyTIFFWithoutMetadata(file, orientation);
    }
    if (typeIdentifier == "com.microsoft.bmp") {
        return LosslessRecoder::rewriteBMP(file);
    }
    throw QuilloryError::encodingFailed("strip: lossless destination");
}

namespace {

// The bytes must open as a HEIF with a primary image that decodes and carries no GPS data; otherwise
// encodingFailed("strip: <name> not decodable after metadata removal").
void verifyDecodable(std::span<const std::uint8_t> file, const std::string& name) {
    // Every failed step below throws this same error, so the message names the file but not the
    // step.
    const auto failure = [&] {
        return QuilloryError::encodingFailed("strip: " + name + " not decodable after metadata removal");
    };
    std::unique_ptr<heif_context, HeifContextFree> context(heif_context_alloc());
    // The context refers to the caller's buffer instead of copying it, so those bytes must stay
    // alive and unchanged until the context is freed at the end of this function.
    if (heif_context_read_from_memory_without_copy(context.get(), file.data(), file.size(), nullptr).code !=
        heif_error_Ok) {
        throw failure();
    }
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok ||
        !rawHandle) {
        throw failure();
    }
    std::unique_ptr<heif_image_handle, HeifHandleFree> handle(rawHandle);
    // The dimensions are checked before decoding, so an image over the pixel budget is refused
    // before memory for its pixels is needed.
    if (!fitsPixelBudget(heif_image_handle_get_width(handle.get()),
                         heif_image_handle_get_height(handle.get()))) {
        throw failure();
    }
    heif_image* rawImage = nullptr;
    // The decode itself is the test, and its pixels are not used. It shows that blanking left the
    // coded data and the items it depends on in working order.
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr)
                .code != heif_error_Ok ||
        !rawImage) {
        throw failure();
    }
    std::unique_ptr<heif_image, HeifImageFree> image(rawImage);
    // The properties are read again from the blanked bytes. Only GPS keys cause a failure here;
    // other remaining keys do not.
    const ImageProperties after = readImageProperties(file, "public.heif");
    for (const auto& key : after.exifKeys) {
        if (key.starts_with("Exif.GPSInfo.")) {
            throw failure();
        }
    }
}

// Picks the method by format and reports what happened through the two flags of StripResult. The
// format tests run in order and the first match wins, so a type that conforms to several is
// handled by the earliest branch.
StripResult stripFile(const std::filesystem::path& url, const ImageSourceInfo& info) {
    const std::string name = url.filename().string();
    // With nothing to remove, the bytes go back as read, before any format test. A file of an
    // unsupported type therefore still succeeds if it has no removable metadata.
    if (!hasRemovableMetadata(info.properties)) {
        return StripResult{readOrFail(url), false, false};
    }
    if (conforms(info, "public.jpeg", "image/jpeg")) {
        const Bytes file = readOrFail(url);
        // Reported as changed without a comparison: this point is reached only with removable
        // metadata, and stripJPEGMetadata throws if it fails.
        return StripResult{stripJPEGMetadata(file, info.orientation), true, false};
    }
    if (conforms(info, "public.png", "image/png")) {
        Bytes file = readOrFail(url);
        Bytes out = stripPNGChunks(file, info.orientation);
        // The property check and the chunk filter look at different things, so the filter may find
        // nothing to drop and return the input. Comparing the bytes gives the true answer; the
        // WebP branch does the same.
        const bool changed = out != file;
        return StripResult{std::move(out), changed, false};
    }
    if (conforms(info, "org.webmproject.webp", "image/webp")) {
        Bytes file = readOrFail(url);
        Bytes out = stripWebPChunks(file, info.orientation);
        const bool changed = out != file;
        return StripResult{std::move(out), changed, false};
    }
    if (isHEIFFamily(info)) {
        Bytes file = readOrFail(url);
        // Edits the buffer in place and returns whether it did. The costly decode check is needed
        // only after an edit, since untouched bytes cannot have been broken here.
        const bool changed = HEIFMetadataBlanker::blankMetadataItems(file, info.orientation);
        if (changed) {
            verifyDecodable(file, name);
        }
        return StripResult{std::move(file), changed, false};
    }
    if (conforms(info, "com.compuserve.gif", "image/gif")) {
        // The third value passes on the container scan's finding, which later keeps a GIF with
        // leftover metadata from being marked already optimal.
        return StripResult{readOrFail(url), false, info.properties.extraMetadata};
    }
    if (conforms(info, "public.tiff", "image/tiff") || conforms(info, "com.microsoft.bmp", "image/bmp")) {
        const Bytes file = readOrFail(url);
        // The file may have matched by MIME type alone, so the identifier is normalised to one of
        // the two strings that reencodeLosslessly accepts.
        const std::string id =
            conforms(info, "public.tiff", "image/tiff") ? "public.tiff" : "com.microsoft.bmp";
        Bytes out = reencodeLosslessly(file, id, info.orientation);
        // Stripping must not make a file bigger: a rewrite that still grows it (a layout of our writer that
        // is larger than the source's) gives way to the original bytes, reported as already optimal.
        if (out.size() > file.size()) {
            return StripResult{file, false, false};
        }
        // A rewrite of equal size is still used. For a source of 1000 bytes, a result of 1000 is
        // returned here, while 1001 would have brought back the original.
        return StripResult{std::move(out), true, false};
    }
    // Reached only by a file that has removable metadata but matches none of the formats above.
    throw QuilloryError::unsupportedFileType(name);
}

} // namespace

// Wraps stripFile so that a QuilloryError from any depth leaves with the file name attached. Other
// exceptions pass through as they are.
StripResult stripMetadata(const std::filesystem::path& url, const ImageSourceInfo& info) {
    try {
        return stripFile(url, info);
    } catch (const QuilloryError& error) {
        // The structure walkers work on bytes and name no file; the message names the user's.
        throw error.namingFile(url.filename().string());
    }
}

StagedOutput stripMetadataOnly(const std::filesystem::path& url, const ImageSourceInfo& info,
                               const std::filesystem::path& workFolder) {
    // The extension comes with its dot, which is removed before lower-casing: "Photo.JPG" gives
    // ".JPG", then "JPG", then "jpg". A name without an extension leaves it empty.
    std::string extension = url.extension().string();
    if (!extension.empty() && extension.front() == '.') {
        extension.erase(0, 1);
    }
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Stripping finishes in memory before a destination is chosen, so a failure here leaves no
    // partial file in the work folder.
    const StripResult result = stripMetadata(url, info);
    const auto destination = stagedFileURL(workFolder, extension);
    // Unchanged bytes are written too, so the caller finds a staged file either way. Zero means
    // success; any other value is passed on in the error, which names the staged file after a
    // change and the input otherwise.
    if (const int failure = PrivateFiles::writeNewFile(destination, result.bytes); failure != 0) {
        throw QuilloryError::outputWriteFailed(
            result.changed ? destination.filename().string() : url.filename().string(), failure);
    }
    StagedOutput output{destination, extension, {}};
    // Both conditions are needed. A GIF with comments is unchanged, yet its metadata is still
    // there, so it gets no mark.
    if (!result.changed && !result.metadataRemains) {
        output.metadata[ArtifactMetadataKey::alreadyOptimal] = "true";
    }
    return output;
}

} // namespace quillory::MetadataStripper
