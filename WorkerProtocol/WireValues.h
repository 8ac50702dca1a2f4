// SPDX-License-Identifier: GPL-3.0-or-later
// How the values of engine calls cross the socket: one codec per type, chosen at compile time, so that an
// operation's arguments and result are coded without any hand-written code per call. Paths and byte blobs
// travel as CBOR byte strings (a Linux file name need not be UTF-8), closed vocabularies by their raw
// text, records by their JSON coding. Decoding checks every type and throws DecodeError (or the record's
// own coding error) on anything else; a caller treats any exception as a malformed value.
#pragma once

#include "EngineProtocols.h"
#include "EnumText.h"
#include "Outcome.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace quillory::wire {

struct DecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

template <class T> struct Codec {
    // Records with a JSON coding of their own (ProcessedArtifact, RenameProposal, BeautifyConfig, ...).
    static nlohmann::json encode(const T& value) { return nlohmann::json(value); }
    static T decode(const nlohmann::json& value) { return value.get<T>(); }
};

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires {
    EnumTraits<E>::cases;
};

template <NamedEnum E> struct Codec<E> {
    static nlohmann::json encode(E value) { return std::string(rawValue(value)); }
    static E decode(const nlohmann::json& value) {
        if (!value.is_string()) {
            throw DecodeError("expected a case name");
        }
        const std::optional<E> decoded = fromRawValue<E>(value.get_ref<const std::string&>());
        if (!decoded) {
            throw DecodeError("unknown case name");
        }
        return *decoded;
    }
};

template <> struct Codec<std::vector<std::uint8_t>> {
    static nlohmann::json encode(const std::vector<std::uint8_t>& value) {
        return nlohmann::json::binary(value);
    }
    static std::vector<std::uint8_t> decode(const nlohmann::json& value) {
        if (!value.is_binary()) {
            throw DecodeError("expected bytes");
        }
        return value.get_binary();
    }
};

template <> struct Codec<std::filesystem::path> {
    static nlohmann::json encode(const std::filesystem::path& value) {
        const std::string& bytes = value.native();
        return nlohmann::json::binary(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    }
    static std::filesystem::path decode(const nlohmann::json& value) {
        if (!value.is_binary()) {
            throw DecodeError("expected a path");
        }
        const auto& bytes = value.get_binary();
        return std::filesystem::path(std::string(bytes.begin(), bytes.end()));
    }
};

template <> struct Codec<std::string> {
    static nlohmann::json encode(const std::string& value) { return value; }
    static std::string decode(const nlohmann::json& value) {
        if (!value.is_string()) {
            throw DecodeError("expected a text");
        }
        return value.get<std::string>();
    }
};

template <> struct Codec<double> {
    static nlohmann::json encode(double value) { return value; }
    static double decode(const nlohmann::json& value) {
        if (!value.is_number() || !std::isfinite(value.get<double>())) {
            throw DecodeError("expected a finite number");
        }
        return value.get<double>();
    }
};

template <class T> struct Codec<std::optional<T>> {
    static nlohmann::json encode(const std::optional<T>& value) {
        return value ? Codec<T>::encode(*value) : nlohmann::json(nullptr);
    }
    static std::optional<T> decode(const nlohmann::json& value) {
        if (value.is_null()) {
            return std::nullopt;
        }
        return Codec<T>::decode(value);
    }
};

template <class T>
requires(!std::same_as<T, std::uint8_t>) struct Codec<std::vector<T>> {
    static nlohmann::json encode(const std::vector<T>& values) {
        nlohmann::json out = nlohmann::json::array();
        for (const T& value : values) {
            out.push_back(Codec<T>::encode(value));
        }
        return out;
    }
    static std::vector<T> decode(const nlohmann::json& value) {
        if (!value.is_array()) {
            throw DecodeError("expected a list");
        }
        std::vector<T> out;
        out.reserve(value.size());
        for (const auto& each : value) {
            out.push_back(Codec<T>::decode(each));
        }
        return out;
    }
};

template <> struct Codec<int> {
    static nlohmann::json encode(int value) { return value; }
    static int decode(const nlohmann::json& value);
};

template <> struct Codec<bool> {
    static nlohmann::json encode(bool value) { return value; }
    static bool decode(const nlohmann::json& value) {
        if (!value.is_boolean()) {
            throw DecodeError("expected a truth value");
        }
        return value.get<bool>();
    }
};

// Pictures and picture data: their bytes as byte strings, sizes checked against the bytes.
template <> struct Codec<RasterPicture> {
    static nlohmann::json encode(const RasterPicture& value);
    static RasterPicture decode(const nlohmann::json& value);
};
template <> struct Codec<PictureTransferData> {
    static nlohmann::json encode(const PictureTransferData& value);
    static PictureTransferData decode(const nlohmann::json& value);
};
template <> struct Codec<PictureTransferForms> {
    static nlohmann::json encode(const PictureTransferForms& value);
    static PictureTransferForms decode(const nlohmann::json& value);
};
template <> struct Codec<DroppedPicture> {
    static nlohmann::json encode(const DroppedPicture& value);
    static DroppedPicture decode(const nlohmann::json& value);
};

template <class T> [[nodiscard]] nlohmann::json encodeValue(const T& value) {
    return Codec<T>::encode(value);
}
template <class T> [[nodiscard]] T decodeValue(const nlohmann::json& value) {
    return Codec<T>::decode(value);
}

// An argument list as one CBOR array, in order.
template <class... Arguments>
[[nodiscard]] nlohmann::json encodeArguments(const std::tuple<Arguments...>& arguments) {
    return std::apply([](const auto&... each) { return nlohmann::json::array({encodeValue(each)...}); },
                      arguments);
}

template <class... Arguments>
[[nodiscard]] std::tuple<Arguments...> decodeArguments(const nlohmann::json& list) {
    if (!list.is_array() || list.size() != sizeof...(Arguments)) {
        throw DecodeError("wrong number of arguments");
    }
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return std::tuple<Arguments...>{decodeValue<Arguments>(list.at(I))...};
    }
    (std::index_sequence_for<Arguments...>{});
}

// A Failure as the other side reads it. A QuilloryError keeps its case and payload and is described again
// by the reading side (in its own language); other failures keep their description.
[[nodiscard]] nlohmann::json encodeFailure(const Failure& failure);
[[nodiscard]] Failure decodeFailure(const nlohmann::json& value);

} // namespace quillory::wire
