#pragma once

// The release tool's subcommands.

#include <string>
#include <vector>

#include "platform/result.hpp"

namespace release {

// Each subcommand takes the arguments after its name and writes its results
// to standard output; the failure text is for standard error.
[[nodiscard]] platform::Status run_keygen(const std::vector<std::string>& arguments);
[[nodiscard]] platform::Status run_public_key_text(const std::vector<std::string>& arguments);
[[nodiscard]] platform::Status run_sign(const std::vector<std::string>& arguments);
[[nodiscard]] platform::Status run_publish(const std::vector<std::string>& arguments);
[[nodiscard]] platform::Status run_verify(const std::vector<std::string>& arguments);

inline constexpr const char* USAGE = R"(usage:
  tessarine-release keygen --public-key FILE --secret-key FILE [--unencrypted] [--force]
      Makes a minisign key pair; the secret key is encrypted with a password
      (asked on the terminal, or the first line of standard input) unless
      --unencrypted is given. Prints the TESSARINE_PUBLIC_KEY text.
  tessarine-release public-key-text --public-key FILE
      Prints the TESSARINE_PUBLIC_KEY text of an existing public-key file.
  tessarine-release sign --secret-key FILE --file FILE [--signature FILE] [--trusted-comment TEXT]
      Writes a prehashed minisign signature (default FILE.minisig).
  tessarine-release publish --bundle "DIR/Tessarine Studio.app" --channel NAME --version TEXT
                            --arch aarch64|x86_64 --url URL --stages FILE --secret-key FILE --out DIR
                            [--tar PROGRAM]
      Writes DIR/<channel>/darwin/<arch>/ with the archive (named by the URL), its
      .minisig and latest.json, sizes measured from what was packed. PROGRAM is
      GNU tar or bsdtar (default /usr/bin/tar). Shows its progress when standard
      error is a terminal.
  tessarine-release verify --manifest FILE --arch aarch64|x86_64 --public-key FILE [--archive FILE]
      Checks a published release as the setup program will.
)";

}  // namespace release
