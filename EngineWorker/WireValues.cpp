// SPDX-License-Identifier: GPL-3.0-or-later
#include "WireValues.h"

namespace quillory::wire {
namespace {

using json = nlohmann::json;

// Read in both directions: encodeFailure looks up the name by kind, decodeFailure the kind by
// name. A new kind needs an entry here, or it is sent with an empty name that the decoder refuses.
constexpr std::array<std::pair<Failure::Kind, std::string_view>, 4> kFailureKinds{{
    {Failure::Kind::cancelled, "cancelled"},
    {Failure::Kind::quillory, "quillory"},
    {Failure::Kind::fileSystem, "fileSystem"},
    {Failure::Kind::other, "other"},
}};

// Returns a reference into the object, so the object must outlive it. A key that is present with a
// null value counts as found; its type is left to the caller to check.
const json& required(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) {
        throw DecodeError(std::string("missing ") + key);
    }
    return *found;
}

} // namespace

json encodeFailure(const Failure& failure) {
    // The kind starts empty and is filled in from the table; the description is sent for every
    // kind, though decodeFailure reads it only for some.
    json out = {{"kind", ""}, {"description", failure.description}};
    for (const auto& [kind, name] : kFailureKinds) {
        if (kind == failure.kind) {
            out["kind"] = std::string(name);
        }
    }
    if (failure.error) {
        const QuilloryError& error = *failure.error;
        out["error"] = {{"case", std::string(rawValue(error.errorCase()))},
                        {"text", error.text()},
                        {"detail", error.detail()},
                        {"durationSeconds", error.durationSeconds()},
                        {"targetBytes", error.targetBytes()},
                        {"actualBytes", error.actualBytes()}};
    }
    return out;
}

Failure decodeFailure(const json& value) {
    if (!value.is_object()) {
        throw DecodeError("expected a failure");
    }
    const std::string kindName = decodeValue<std::string>(required(value, "kind"));
    std::optional<Failure::Kind> kind;
    for (const auto& [each, name] : kFailureKinds) {
        if (name == kindName) {
            kind = each;
        }
    }
    if (!kind) {
        throw DecodeError("unknown failure kind");
    }
    // The description that was sent is ignored here: Failure::cancelled() supplies its own.
    if (*kind == Failure::Kind::cancelled) {
        return Failure::cancelled();
    }
    if (*kind == Failure::Kind::quillory) {
        // This kind is rebuilt from its error alone; Failure::from() makes the description again,
        // so the one sent is not read.
        const json& error = required(value, "error");
        if (!error.is_object()) {
            throw DecodeError("expected an error");
        }
        // The type is checked first because the JSON library would otherwise convert a fraction
        // silently: 2.5 would arrive as 2.
        const auto number = [&](const char* key) {
            const json& entry = required(error, key);
            if (!entry.is_number_integer()) {
                throw DecodeError(std::string("expected a whole number for ") + key);
            }
            return entry.get<std::int64_t>();
        };
        return Failure::from(
            QuilloryError::restored(decodeValue<QuilloryError::Case>(required(error, "case")),
                                    decodeValue<std::string>(required(error, "text")),
                                    decodeValue<std::string>(required(error, "detail")),
                                    decodeValue<double>(required(error, "durationSeconds")),
                                    number("targetBytes"), number("actualBytes")));
    }
    // Left are fileSystem and other, which are nothing but their description; an "error" entry
    // sent with them is dropped.
    return Failure{*kind, std::nullopt, decodeValue<std::string>(required(value, "description"))};
}

} // namespace quillory::wire
