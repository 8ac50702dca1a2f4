// SPDX-License-Identifier: GPL-3.0-or-later
#include "WireMessage.h"

#include <array>
#include <cmath>
#include <string_view>
#include <utility>

namespace quillory::wire {
namespace {

using json = nlohmann::json;

// Used in both directions, by nameOf when encoding and kindNamed when decoding. A new kind needs
// an entry here, or it is encoded with an empty name that decode refuses.
constexpr std::array<std::pair<Message::Kind, std::string_view>, 6> kKindNames{{
    {Message::Kind::call, "call"},
    {Message::Kind::cancel, "cancel"},
    {Message::Kind::started, "started"},
    {Message::Kind::progress, "progress"},
    {Message::Kind::result, "result"},
    {Message::Kind::failure, "failure"},
}};

std::string_view nameOf(Message::Kind kind) {
    for (const auto& [each, name] : kKindNames) {
        if (each == kind) {
            return name;
        }
    }
    return {};
}

std::optional<Message::Kind> kindNamed(std::string_view name) {
    for (const auto& [each, text] : kKindNames) {
        if (text == name) {
            return each;
        }
    }
    return std::nullopt;
}

// Builds the value like the library's own DOM parser, but stops at kMaxNesting: the CBOR reader recurses
// once per level, and a hostile message must not be able to exhaust the stack.
class BoundedDomParser {
public:
    // `false` makes the library's parser record errors instead of throwing them. It builds
    // straight into `root`, which must outlive this object.
    explicit BoundedDomParser(json& root) : parser_(root, false) {}

    bool null() { return parser_.null(); }
    bool boolean(bool value) { return parser_.boolean(value); }
    bool number_integer(json::number_integer_t value) { return parser_.number_integer(value); }
    bool number_unsigned(json::number_unsigned_t value) { return parser_.number_unsigned(value); }
    bool number_float(json::number_float_t value, const json::string_t& text) {
        return parser_.number_float(value, text);
    }
    bool string(json::string_t& value) { return parser_.string(value); }
    bool binary(json::binary_t& value) { return parser_.binary(value); }
    // The depth is counted before the container is created, so a refused level adds nothing to the
    // value, and returning false ends the parse.
    bool start_object(std::size_t size) { return enter() && parser_.start_object(size); }
    bool key(json::string_t& value) { return parser_.key(value); }
    bool end_object() {
        --depth_;
        return parser_.end_object();
    }
    bool start_array(std::size_t size) { return enter() && parser_.start_array(size); }
    bool end_array() {
        --depth_;
        return parser_.end_array();
    }
    bool parse_error(std::size_t position, const std::string& token,
                     const nlohmann::detail::exception& error) {
        return parser_.parse_error(position, token, error);
    }
    // Stopping for depth leaves no error in the library's parser, so both conditions have to be
    // asked.
    [[nodiscard]] bool failed() const { return tooDeep_ || parser_.is_errored(); }

private:
    // The message's own map is level 1 and a call's argument list level 2, which leaves 30 levels
    // inside an argument list. Level 32 passes and level 33 fails.
    bool enter() {
        if (++depth_ > kMaxNesting) {
            tooDeep_ = true;
            return false;
        }
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<json> parser_;
    int depth_ = 0;
    bool tooDeep_ = false;
};

} // namespace

// `arguments` must be a JSON array; it isn't checked here, but decode refuses a call with anything
// else.
Message Message::call(std::uint64_t id, std::string operation, nlohmann::json arguments) {
    return Message{Kind::call, id, std::move(operation), std::move(arguments), 0};
}
// The null payload only fills the field: encode writes nothing but kind and id for this message.
Message Message::cancel(std::uint64_t id) {
    return Message{Kind::cancel, id, {}, nullptr, 0};
}
Message Message::started(std::uint64_t id) {
    return Message{Kind::started, id, {}, nullptr, 0};
}
// The fraction goes out as given; the receiving decode refuses it unless it is finite and within 0
// ... 1.
Message Message::progress(std::uint64_t id, double fraction) {
    return Message{Kind::progress, id, {}, nullptr, fraction};
}
Message Message::result(std::uint64_t id, nlohmann::json value) {
    return Message{Kind::result, id, {}, std::move(value), 0};
}
Message Message::failure(std::uint64_t id, nlohmann::json failure) {
    return Message{Kind::failure, id, {}, std::move(failure), 0};
}

// Writes just the keys the kind uses: "op" and "a" for a call, "v" for progress, result and
// failure. decode looks for the same keys, so the two must change together.
std::vector<std::uint8_t> encode(const Message& message) {
    json out = {{"k", nameOf(message.kind)}, {"id", message.id}};
    switch (message.kind) {
    case Message::Kind::call:
        out["op"] = message.operation;
        out["a"] = message.payload;
        break;
    case Message::Kind::progress:
        out["v"] = message.fraction;
        break;
    case Message::Kind::result:
    case Message::Kind::failure:
        out["v"] = message.payload;
        break;
    case Message::Kind::cancel:
    case Message::Kind::started:
        break;
    }
    return json::to_cbor(out);
}

// Parses into a generic value under the depth limit, then checks each field the kind needs before
// copying it. Any failure gives nullopt, so the caller never sees a partly filled message.
std::optional<Message> decode(std::span<const std::uint8_t> bytes) {
    json value;
    BoundedDomParser parser(value);
    bool parsed = false;
    try {
        // The DOM parser throws for some declared sizes (an object larger than memory) even when told not
        // to: whatever it throws is a malformed message.
        parsed = json::sax_parse(bytes.begin(), bytes.end(), &parser, json::input_format_t::cbor, true);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // The parse is strict, so bytes left over after the map make it fail too. A lone array or
    // number parses well but is not a message.
    if (!parsed || parser.failed() || !value.is_object()) {
        return std::nullopt;
    }
    const auto kindEntry = value.find("k");
    const auto idEntry = value.find("id");
    // CBOR keeps negative integers apart from unsigned ones, so an id of -1 is refused here
    // instead of turning into a huge number below.
    if (kindEntry == value.end() || !kindEntry->is_string() || idEntry == value.end() ||
        !idEntry->is_number_unsigned()) {
        return std::nullopt;
    }
    const std::optional<Message::Kind> kind = kindNamed(kindEntry->get_ref<const std::string&>());
    if (!kind) {
        return std::nullopt;
    }
    Message message;
    message.kind = *kind;
    message.id = idEntry->get<std::uint64_t>();
    // This may be the end iterator. Each kind that needs a payload tests for that before using it;
    // cancel and started never look at it.
    const auto payload = value.find(*kind == Message::Kind::call ? "a" : "v");
    switch (*kind) {
    case Message::Kind::call: {
        const auto operation = value.find("op");
        if (operation == value.end() || !operation->is_string() || payload == value.end() ||
            !payload->is_array()) {
            return std::nullopt;
        }
        message.operation = operation->get<std::string>();
        message.payload = std::move(*payload);
        break;
    }
    case Message::Kind::progress:
        if (payload == value.end() || !payload->is_number()) {
            return std::nullopt;
        }
        message.fraction = payload->get<double>();
        // NaN is neither below 0 nor above 1, so the two comparisons alone would let it through.
        if (!std::isfinite(message.fraction) || message.fraction < 0 || message.fraction > 1) {
            return std::nullopt;
        }
        break;
    case Message::Kind::result:
    case Message::Kind::failure:
        // Only the key has to be there: a null value is a valid result, while a missing "v" is
        // not.
        if (payload == value.end()) {
            return std::nullopt;
        }
        message.payload = std::move(*payload);
        break;
    // Other keys in the map are ignored, so a cancel that carries a "v" still decodes.
    case Message::Kind::cancel:
    case Message::Kind::started:
        break;
    }
    return message;
}

} // namespace quillory::wire
