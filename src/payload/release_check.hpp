#pragma once

// The one check of a release archive: its signature, then its tie to the release.

#include <filesystem>
#include <string_view>
#include <system_error>

#include "payload/archive_file.hpp"
#include "payload/release_binding.hpp"
#include "platform/result.hpp"

namespace payload {

// Which check refused a release archive; the code of the check's failure.
// `parts`: a part of an archive that did not match its signed list.
enum class ReleaseRefusal { signature = 1, binding, parts };
std::error_code make_error_code(ReleaseRefusal refusal);

// Proves that `archive` carries a signature (Base64 text of a signature file)
// made by the key in `public_key_text`, and that its trusted comment binds it
// to nothing but `release`. A failure has the code ReleaseRefusal::signature
// and verify_archive's text, or ReleaseRefusal::binding and
// check_release_binding's ("signed for version 1.0.0, not 2.0.1"). Reads the
// file, changes nothing.
[[nodiscard]] platform::Status check_release(const std::filesystem::path& archive, std::string_view signature_text,
                                             std::string_view public_key_text, const ReleaseIdentity& release);

// The same for an archive already open (see verify_archive).
[[nodiscard]] platform::Status check_release(ArchiveFile& archive, std::string_view signature_text,
                                             std::string_view public_key_text, const ReleaseIdentity& release);

}  // namespace payload

template <>
struct std::is_error_code_enum<payload::ReleaseRefusal> : std::true_type {};
