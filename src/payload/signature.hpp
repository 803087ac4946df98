#pragma once

// The check that the archive carries a valid signature made with the built-in key.

#include <filesystem>
#include <string>
#include <string_view>

#include "payload/archive_file.hpp"
#include "platform/result.hpp"

namespace payload {

// Proves that `archive` carries a prehashed minisign signature (Base64 text of
// a signature file) made by the key in `public_key_text` (Base64 text of a
// public-key file). Reads the file, changes nothing. Gives the trusted
// comment, which only now can be believed (see release_binding.hpp). Failure
// texts are the lower-case lines the pipeline appends to its own message.
[[nodiscard]] platform::Result<std::string> verify_archive(const std::filesystem::path& archive,
                                                           std::string_view signature_text,
                                                           std::string_view public_key_text);

// The same for an archive already open: the bytes checked are the bytes that
// will be unpacked. The digest that the download took while writing the file,
// or that an earlier check took, stands for them while the file is unchanged
// since (see ArchiveFile::written_digest); otherwise the file is read through
// its descriptor from the first byte, and the archive remembers the digest,
// so that a second check of an unchanged file does not read it again.
[[nodiscard]] platform::Result<std::string> verify_archive(ArchiveFile& archive,
                                                           std::string_view signature_text,
                                                           std::string_view public_key_text);

}  // namespace payload
