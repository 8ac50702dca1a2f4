// SPDX-License-Identifier: GPL-3.0-or-later
// The messages inside the frames: CBOR maps that name their kind and the call they belong to.
//   application -> worker: call (id, operation, arguments), cancel (id)
//   worker -> application: started (id: the call's body began), progress (id, fraction),
//                          result (id, value), failure (id, failure)
// Ids are the application's, unique for the life of the application. Decoding checks the shape of every
// message and the nesting depth of its values before anything uses them; a message that fails is refused,
// never half used.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quillory::wire {

struct Message {
    enum class Kind { call, cancel, started, progress, result, failure };

    Kind kind = Kind::call;
    std::uint64_t id = 0;
    std::string operation;  // call
    nlohmann::json payload; // call: the argument list; result: the value; failure: the failure
    double fraction = 0;    // progress: finite, 0 ... 1

    [[nodiscard]] static Message call(std::uint64_t id, std::string operation, nlohmann::json arguments);
    [[nodiscard]] static Message cancel(std::uint64_t id);
    [[nodiscard]] static Message started(std::uint64_t id);
    [[nodiscard]] static Message progress(std::uint64_t id, double fraction);
    [[nodiscard]] static Message result(std::uint64_t id, nlohmann::json value);
    [[nodiscard]] static Message failure(std::uint64_t id, nlohmann::json failure);
};

// Values may nest this deep and no deeper (the parser recurses per level).
inline constexpr int kMaxNesting = 32;

[[nodiscard]] std::vector<std::uint8_t> encode(const Message& message);

// The message, or nothing when the bytes are not a well-formed message of a known kind.
[[nodiscard]] std::optional<Message> decode(std::span<const std::uint8_t> bytes);

} // namespace quillory::wire
