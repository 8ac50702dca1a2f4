// SPDX-License-Identifier: GPL-3.0-or-later
// The colours are kept as the 0xRRGGBB words designers hand over, and turned into components once.
#include "BackgroundPresets.h"

#include <map>

namespace quillory {

namespace BackgroundPresets {
namespace {

// Turns a fixed table of ids, families and packed colour words into preset objects, and finds one
// of them by id. The first call of all() runs build(), which passes each row's words through
// presetColors. preset() indexes that same vector by pointer, so both functions hand out
// references to the same objects.
constexpr std::uint32_t kByteMask = 0xFF;
constexpr double kByteMax = 255.0;

struct Entry {
    const char* id;
    BackgroundPreset::Family family;
    std::vector<std::uint32_t> colors;
};

std::vector<BackgroundPreset> build() {
    using Family = BackgroundPreset::Family;
    const std::vector<Entry> entries = {
        {"aurora_indigo", Family::aurora, {0x1E1B4B, 0x4F46E5, 0x8B5CF6, 0xC4B5FD}},
        {"aurora_sunset", Family::aurora, {0xC2410C, 0xDB2777, 0xFB923C, 0xFBCFE8}},
        {"aurora_mint", Family::aurora, {0x0F4C5C, 0x0D9488, 0x34D399, 0xCCFBF1}},
        {"aurora_titanium", Family::aurora, {0x0B0F19, 0x1F2937, 0x64748B, 0xCBD5E1}},
        {"paper_beige", Family::paper, {0xF1E9DB, 0xD9CBB3}},
        {"paper_graphite", Family::paper, {0x2E3035, 0x18191C}},
        {"paper_mist", Family::paper, {0xE3E6EA, 0xC5CAD2}},
        {"paper_forest", Family::paper, {0x29473A, 0x162A21}},
        {"mesh_lavender", Family::mesh, {0xC4B5FD, 0xFBCFE8, 0xBAE6FD, 0xE9D5FF}},
        {"mesh_peach", Family::mesh, {0xFED7AA, 0xFDA4AF, 0xFEF3C7, 0xFBCFE8}},
        {"mesh_ocean", Family::mesh, {0x1E3A8A, 0x0EA5E9, 0x2DD4BF, 0x6366F1}},
        {"mesh_dusk", Family::mesh, {0x312E81, 0xDB2777, 0xF59E0B, 0x7C3AED}},
    };
    std::vector<BackgroundPreset> presets;
    for (const Entry& entry : entries) {
        presets.push_back(BackgroundPreset{entry.id, entry.family, presetColors(entry.colors)});
    }
    return presets;
}

} // namespace

const std::vector<BackgroundPreset>& all() {
    static const std::vector<BackgroundPreset> presets = build();
    return presets;
}

const BackgroundPreset& preset(std::string_view id) {
    // The pointers stay valid because the vector behind all() is const and never reallocates.
    // std::less<> lets find take the string_view without building a std::string first.
    static const std::map<std::string, const BackgroundPreset*, std::less<>> index = [] {
        std::map<std::string, const BackgroundPreset*, std::less<>> byID;
        for (const BackgroundPreset& entry : all()) {
            byID.emplace(entry.id, &entry);
        }
        return byID;
    }();
    auto found = index.find(id);
    if (found == index.end()) {
        // defaultID must stay the id of a row in build(), since the result of this second find is
        // dereferenced without another check.
        found = index.find(defaultID);
    }
    return *found->second;
}

std::vector<PresetColor> presetColors(std::span<const std::uint32_t> words) {
    std::vector<PresetColor> colors;
    colors.reserve(words.size());
    for (const std::uint32_t word : words) {
        // 0x4F46E5 splits into 79, 70 and 229, which gives about 0.310, 0.275 and 0.898. kByteMax
        // is a double, so the division keeps its fraction.
        colors.push_back(PresetColor{((word >> 16) & kByteMask) / kByteMax, ((word >> 8) & kByteMask) / kByteMax,
                                     (word & kByteMask) / kByteMax});
    }
    return colors;
}

} // namespace BackgroundPresets
} // namespace quillory
