// SPDX-License-Identifier: GPL-3.0-or-later
#include "BackgroundPresets.h"

#include <gtest/gtest.h>

namespace quillory {
namespace {

// Compares the whole catalogue, position by position, with a fixed list of ids, so adding,
// removing or moving a preset means changing this list too.
TEST(BackgroundPresets, CatalogueInDisplayOrder) {
    const auto& all = BackgroundPresets::all();
    const std::vector<std::string> ids = {"aurora_indigo", "aurora_sunset", "aurora_mint",   "aurora_titanium",
                                          "paper_beige",   "paper_graphite", "paper_mist",   "paper_forest",
                                          "mesh_lavender", "mesh_peach",    "mesh_ocean",    "mesh_dusk"};
    // Has to stop the test on a mismatch, because the loop indexes the catalogue by the positions
    // of the expected ids and would read past the end of a shorter one.
    ASSERT_EQ(all.size(), ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(all[i].id, ids[i]);
        // The part of an id before its first underscore must be its family's raw value, so
        // "paper_mist" has to belong to the family written "paper".
        EXPECT_EQ(all[i].id.substr(0, all[i].id.find('_')), rawValue(all[i].family));
        EXPECT_EQ(all[i].colors.size(), all[i].family == BackgroundPreset::Family::paper ? 2u : 4u) << ids[i];
    }
    EXPECT_EQ(all[0].colors[0], (PresetColor{0x1E / 255.0, 0x1B / 255.0, 0x4B / 255.0}));
    // Colours are values: the same word in different presets compares equal.
    EXPECT_EQ(BackgroundPresets::preset("mesh_lavender").colors[0], BackgroundPresets::preset("aurora_indigo").colors[3]);
    EXPECT_EQ(BackgroundPresets::preset("aurora_sunset").colors[1], BackgroundPresets::preset("mesh_dusk").colors[1]);
}

TEST(BackgroundPresets, LookupIsExactWithTheDefaultForAnythingElse) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"aurora_indigo", "aurora_indigo"}, {"mesh_dusk", "mesh_dusk"},     {"paper_mist", "paper_mist"},
        {"Aurora_Indigo", "aurora_indigo"}, {"", "aurora_indigo"},          {"nope", "aurora_indigo"},
        {"mesh_dusk ", "aurora_indigo"},
    };
    // Matching allows for no difference in case or trailing space: "Aurora_Indigo" and "mesh_dusk
    // " both give aurora_indigo, the first catalogue entry, instead of failing.
    for (const auto& [id, expected] : cases) {
        EXPECT_EQ(BackgroundPresets::preset(id).id, expected) << id;
    }
    EXPECT_EQ(fromRawValue<BackgroundPreset::Family>("mesh"), BackgroundPreset::Family::mesh);
    // Unlike the preset lookup, an unmatched family name has no default and gives nullopt.
    EXPECT_EQ(fromRawValue<BackgroundPreset::Family>("Mesh"), std::nullopt);
}

TEST(BackgroundPresets, ColourWordsAndHashing) {
    const std::vector<std::uint32_t> words = {0xFFFFFF, 0x000000, 0x0080FF};
    const auto colors = BackgroundPresets::presetColors(words);
    EXPECT_EQ(colors[0], (PresetColor{1.0, 1.0, 1.0}));
    EXPECT_EQ(colors[1], (PresetColor{0, 0, 0}));
    // The bytes are read from high to low and each is divided by 255: 0x0080FF gives 0, 128/255
    // and 1.
    EXPECT_EQ(colors[2], (PresetColor{0, 128 / 255.0, 1.0}));
    // -0.0 and 0.0 compare equal but differ in their bits, so a hash of the raw bits would break
    // the rule that equal keys have equal hashes.
    EXPECT_EQ(std::hash<PresetColor>{}(PresetColor{-0.0, 0.5, 0}), std::hash<PresetColor>{}(PresetColor{0.0, 0.5, 0}));
}

} // namespace
} // namespace quillory
