// SPDX-License-Identifier: GPL-3.0-or-later
// lcms2 serves two needs: the description of an embedded profile (to recognise wide-gamut sources) and the
// bytes of the profiles we embed. Display P3 is the DCI-P3 primaries with a D65 white and the sRGB curve.
#include "ColorProfiles.h"

#include <lcms2.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <stdexcept>

namespace quillory::ColorProfiles {
namespace {

// Works on void because cmsHPROFILE is itself a void pointer. unique_ptr skips its deleter when
// the pointer is null, so a profile that failed to open never reaches cmsCloseProfile.
struct ProfileClose {
    void operator()(void* profile) const noexcept { cmsCloseProfile(static_cast<cmsHPROFILE>(profile)); }
};
using ProfileHandle = std::unique_ptr<void, ProfileClose>;

struct MluFree {
    void operator()(cmsMLU* mlu) const noexcept { cmsMLUfree(mlu); }
};
struct CurveFree {
    void operator()(cmsToneCurve* curve) const noexcept { cmsFreeToneCurve(curve); }
};

// IEC 61966-2-1 transfer function as lcms2 parametric curve type 4: gamma, a, b, c, d.
constexpr double kSRGBCurve[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};

// lcms2 is asked twice: with a null buffer it only reports the size, then it fills a buffer of
// that size. The profile stays the caller's to close.
std::vector<std::uint8_t> serialize(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    if (!cmsSaveProfileToMem(profile, nullptr, &size) || size == 0) {
        throw std::runtime_error("ICC profile could not be sized");
    }
    std::vector<std::uint8_t> bytes(size);
    if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) {
        throw std::runtime_error("ICC profile could not be written");
    }
    bytes.resize(size);
    return bytes;
}

std::vector<std::uint8_t> makeDisplayP3() {
    const cmsCIExyY whitePoint{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
    std::unique_ptr<cmsToneCurve, CurveFree> curve(cmsBuildParametricToneCurve(nullptr, 4, kSRGBCurve));
    if (!curve) {
        throw std::runtime_error("Display P3 curve could not be made");
    }
    // All three channels share one curve. lcms2 stores its own copy in the profile, so the
    // unique_ptr stays the only owner and frees it once.
    cmsToneCurve* curves[3] = {curve.get(), curve.get(), curve.get()};
    ProfileHandle profile(cmsCreateRGBProfile(&whitePoint, &primaries, curves));
    if (!profile) {
        throw std::runtime_error("Display P3 profile could not be made");
    }
    // This name is what mentionsDisplayP3 looks for, so a picture we wrote is recognised as
    // Display P3 when it is read again.
    std::unique_ptr<cmsMLU, MluFree> text(cmsMLUalloc(nullptr, 1));
    if (!text || !cmsMLUsetASCII(text.get(), "en", "US", kDisplayP3Name) ||
        !cmsWriteTag(profile.get(), cmsSigProfileDescriptionTag, text.get())) {
        throw std::runtime_error("Display P3 description could not be set");
    }
    return serialize(profile.get());
}

std::vector<std::uint8_t> makeSRGB() {
    ProfileHandle profile(cmsCreate_sRGBProfile());
    if (!profile) {
        throw std::runtime_error("sRGB profile could not be made");
    }
    return serialize(profile.get());
}

} // namespace

std::optional<std::string> description(std::span<const std::uint8_t> iccProfile) {
    if (iccProfile.empty()) {
        return std::nullopt;
    }
    ProfileHandle profile(cmsOpenProfileFromMem(iccProfile.data(), static_cast<cmsUInt32Number>(iccProfile.size())));
    if (!profile) {
        return std::nullopt;
    }
    // With a null buffer the call only returns the length needed, the terminating zero included.
    const cmsUInt32Number length = cmsGetProfileInfoASCII(profile.get(), cmsInfoDescription, "en", "US", nullptr, 0);
    if (length == 0) {
        return std::nullopt;
    }
    std::string text(length, '\0');
    cmsGetProfileInfoASCII(profile.get(), cmsInfoDescription, "en", "US", text.data(), length);
    // Cuts the terminator off: "sRGB" arrives as 5 characters and leaves as 4. Left in, it would
    // be part of the string and break exact comparisons.
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    return text;
}

// Matches anywhere in the description, so a longer name that contains the words counts too. A
// missing or unreadable profile counts as not P3.
bool mentionsDisplayP3(std::span<const std::uint8_t> iccProfile) {
    const auto text = description(iccProfile);
    if (!text) {
        return false;
    }
    std::string lower = *text;
    // The unsigned char parameter matters: std::tolower is undefined for the negative values a
    // plain char can hold.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.find("display p3") != std::string::npos;
}

// The first call makes both profiles, whichever space it asks for. Initialisation of local statics
// is thread-safe, so jobs may call this at the same time and keep the reference.
const std::vector<std::uint8_t>& profileBytes(OutputColorSpace space) {
    static const std::vector<std::uint8_t> p3 = makeDisplayP3();
    static const std::vector<std::uint8_t> srgb = makeSRGB();
    return space == OutputColorSpace::displayP3 ? p3 : srgb;
}

} // namespace quillory::ColorProfiles
