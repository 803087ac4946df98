// Hostile signed envelopes of latest.json: read_manifest_envelope answers
// every body with the signed bytes and 1 to 8 signatures, "not signed", or a
// positioned error, and what it accepts is what an independent JSON parser
// finds in the document.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "engine/manifest_envelope.hpp"
#include "fuzz_check.hpp"
#include "platform/base64.hpp"

namespace {

bool ends_with_position(std::string_view message) {
    const auto at = message.rfind(" at line ");
    return at != std::string_view::npos && message.find(" column ", at) != std::string_view::npos;
}

void compare_with_reference(std::string_view body, const engine::ManifestEnvelope& envelope) {
    nlohmann::json json;
    try {
        json = nlohmann::json::parse(body);
    } catch (const nlohmann::json::out_of_range&) {
        return;  // numbers beyond a double's range, which ours only passes over
    } catch (const nlohmann::json::parse_error&) {
        FUZZ_CHECK(false, "accepted a document that is not JSON");
    }
    const auto signatures = json["manifest_signatures"];
    FUZZ_CHECK(signatures.size() == envelope.signatures.size(), "signature count differs");
    for (std::size_t i = 0; i < signatures.size(); ++i) {
        FUZZ_CHECK(signatures[i] == envelope.signatures[i], "signature differs");
    }
    const auto decoded = platform::decode_base64(json["signed_manifest"].get<std::string>());
    FUZZ_CHECK(decoded.has_value(), "accepted signed bytes that are not Base64");
    FUZZ_CHECK(std::string(decoded->begin(), decoded->end()) == envelope.signed_manifest, "signed bytes differ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    auto envelope = engine::read_manifest_envelope(body);
    if (envelope) {
        FUZZ_CHECK(!envelope->signatures.empty(), "accepted no signature");
        FUZZ_CHECK(envelope->signatures.size() <= engine::MOST_MANIFEST_SIGNATURES, "accepted too many signatures");
        compare_with_reference(body, *envelope);
    } else if (envelope.error().kind == engine::EnvelopeFault::Kind::unreadable) {
        FUZZ_CHECK(ends_with_position(envelope.error().text), "error text without line and column");
    }
    return 0;
}
