#pragma once

#include <fmt/format.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json_reader.hpp"

// Reading one JSON object straight into a record, as the documents the
// program fetches are read: known keys once each, unknown keys skipped
// whole, required keys checked once the object has closed.
namespace engine {

// Reads a known key's value once; the second sighting in the same object is
// an error at that key, before its value is looked at.
template <class T, class Read>
platform::Status read_once(platform::JsonReader& json, bool& seen, std::string_view name, T& target, Read read) {
    if (seen) return json.error_at_token(fmt::format("duplicate field `{}`", name));
    seen = true;
    auto value = read();
    if (!value) return platform::failure(std::move(value.error()));
    target = std::move(*value);
    return {};
}

// Required keys are checked once the object has closed, in the order given,
// so the error points at the closing brace of the object that lacks them.
inline platform::Status require(platform::JsonReader& json, std::initializer_list<std::pair<bool, std::string_view>> fields) {
    for (const auto& [seen, name] : fields) {
        if (!seen) return json.error_at_token(fmt::format("missing field `{}`", name));
    }
    return {};
}

// Walks one record's keys. `field(name)` reads the value of a key the record
// knows and gives nothing for any other key, whose value is then skipped whole.
template <class Field>
platform::Status read_fields(platform::JsonReader& json, const char* record, Field field) {
    if (auto open = json.enter_object(record); !open) return platform::failure(open.error());
    std::string_view name;
    while (true) {
        auto more = json.next_key(name);
        if (!more) return platform::failure(more.error());
        if (!*more) return {};
        std::optional<platform::Status> known = field(name);
        auto read = known ? std::move(*known) : json.skip_value();
        if (!read) return platform::failure(read.error());
    }
}

// An array of at most `most` strings, the value of the field `name`; the
// array is refused at the element past the limit, before it is read.
inline platform::Result<std::vector<std::string>> read_strings(platform::JsonReader& json, std::string_view name,
                                                               std::size_t most) {
    if (auto open = json.enter_array("an array of strings"); !open) return platform::failure(open.error());
    std::vector<std::string> texts;
    while (true) {
        auto more = json.next_element();
        if (!more) return platform::failure(more.error());
        if (!*more) return texts;
        if (texts.size() == most) {
            return json.error_at_token(fmt::format("field `{}` holds more than {} signatures", name, most));
        }
        auto text = json.read_string("a string");
        if (!text) return platform::failure(text.error());
        texts.push_back(std::move(*text));
    }
}

}  // namespace engine
