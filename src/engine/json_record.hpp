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
    target = TRY(read());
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
    TRY(json.enter_object(record));
    std::string_view name;
    while (true) {
        if (!TRY(json.next_key(name))) return {};
        std::optional<platform::Status> known = field(name);
        TRY(known ? std::move(*known) : json.skip_value());
    }
}

// An array of at most `most` strings, the value of the field `name`; the
// array is refused at the element past the limit, before it is read.
inline platform::Result<std::vector<std::string>> read_strings(platform::JsonReader& json, std::string_view name,
                                                               std::size_t most, std::string_view items) {
    TRY(json.enter_array("an array of strings"));
    std::vector<std::string> texts;
    while (true) {
        if (!TRY(json.next_element())) return texts;
        if (texts.size() == most) {
            return json.error_at_token(fmt::format("field `{}` holds more than {} {}", name, most, items));
        }
        texts.push_back(TRY(json.read_string("a string")));
    }
}

}  // namespace engine
