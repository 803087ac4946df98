/*
 * Joins the signature proof and the release binding into one status whose error code names the
 * check that refused. bind takes verify_archive's result, maps its failure to
 * ReleaseRefusal::signature, then a binding failure to ReleaseRefusal::binding;
 * ReleaseRefusalCategory gives those codes their texts. The two check_release overloads differ
 * only in which verify_archive they call.
 */
#include "payload/release_check.hpp"

#include <string>

#include "payload/signature.hpp"

namespace payload {
namespace {

class ReleaseRefusalCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "release check"; }
    // The default covers signature and any value outside the enum, e.g. code 0 reads "not signed
    // by the release key".
    std::string message(int refusal) const override {
        switch (static_cast<ReleaseRefusal>(refusal)) {
            case ReleaseRefusal::binding: return "bound to another release";
            case ReleaseRefusal::parts: return "not the parts the release lists";
            default: return "not signed by the release key";
        }
    }
};

// The binding is read from the trusted comment, which only a good signature
// makes worth reading: the signature comes first.
platform::Status bind(platform::Result<std::string> trusted_comment, const ReleaseIdentity& release) {
    // Keeps verify_archive's own text and only sets the code.
    if (!trusted_comment) return platform::failure(trusted_comment.error().message(), ReleaseRefusal::signature);
    if (auto bound = check_release_binding(*trusted_comment, release); !bound) {
        return platform::failure(bound.error().message(), ReleaseRefusal::binding);
    }
    return {};
}

}  // namespace

std::error_code make_error_code(ReleaseRefusal refusal) {
    // Built once on first call, so every code shares one category object, which error_category
    // equality compares by address.
    static const ReleaseRefusalCategory category;
    return {static_cast<int>(refusal), category};
}

platform::Status check_release(const std::filesystem::path& archive, std::string_view signature_text,
                               std::string_view public_key_text, const ReleaseIdentity& release) {
    // This overload hashes the file at the path afresh.
    return bind(verify_archive(archive, signature_text, public_key_text), release);
}

platform::Status check_release(ArchiveFile& archive, std::string_view signature_text,
                               std::string_view public_key_text, const ReleaseIdentity& release) {
    // This overload may reuse a digest the open archive remembers.
    return bind(verify_archive(archive, signature_text, public_key_text), release);
}

}  // namespace payload
