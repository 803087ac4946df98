/*
 * Declares one entry point per subcommand, each taking the arguments after the subcommand's name
 * and returning a Status, plus the USAGE text that describes their options.
 */
#pragma once

// The release tool's subcommands.

#include <string>
#include <vector>

#include "platform/result.hpp"

namespace release {

// Each subcommand takes the arguments after its name and writes its results
// to standard output; the failure text is for standard error.
[[nodiscard]] platform::Status run_keygen(const std::vector<std::string>& arguments);
// Prints only the Base64 text of the public-key file, after checking that the file holds a
// readable key.
[[nodiscard]] platform::Status run_public_key_text(const std::vector<std::string>& arguments);
// Signs one file with one secret key; an existing signature file is replaced.
[[nodiscard]] platform::Status run_sign(const std::vector<std::string>& arguments);
// Packs, signs and writes one release. Every --secret-key signs the archive, and all keys load
// before packing starts.
[[nodiscard]] platform::Status run_publish(const std::vector<std::string>& arguments);
// Rewrites latest.json in place with new signatures over the same manifest bytes.
[[nodiscard]] platform::Status run_resign(const std::vector<std::string>& arguments);
// Succeeds even for an unsigned latest.json. A near expiry warns on standard error but does not
// fail the command.
[[nodiscard]] platform::Status run_verify(const std::vector<std::string>& arguments);
// Prints the id read from the same Base64 text that public-key-text prints.
[[nodiscard]] platform::Status run_key_id(const std::vector<std::string>& arguments);

// A raw string, so its line breaks and indentation print exactly as written.
inline constexpr const char* USAGE = R"(usage:
  tessarine-release keygen --public-key FILE --secret-key FILE [--unencrypted] [--force]
      Makes a minisign key pair; the secret key is encrypted with a password
      (asked on the terminal, or the first line of standard input) unless
      --unencrypted is given. Prints the TESSARINE_PUBLIC_KEY text.
  tessarine-release public-key-text --public-key FILE
      Prints the TESSARINE_PUBLIC_KEY text of an existing public-key file.
  tessarine-release key-id --public-key FILE
      Prints the key's id (16 hex digits), as TESSARINE_RETIRED_KEY_IDS names keys.
  tessarine-release sign --secret-key FILE --file FILE [--signature FILE] [--trusted-comment TEXT]
      Writes a prehashed minisign signature (default FILE.minisig).
  tessarine-release publish --bundle "DIR/Tessarine Studio.app" --channel NAME --version TEXT
                            --arch aarch64|x86_64 --url URL --stages FILE --secret-key FILE... --out DIR
                            [--sign-manifest [--valid-for DAYS]] [--signed-at UNIX] [--tar PROGRAM]
      Writes DIR/<channel>/darwin/<arch>/ with the archive (named by the URL), its
      .minisig and latest.json, sizes measured from what was packed. Every
      --secret-key signs the archive; with --sign-manifest each also signs
      latest.json, valid for DAYS (1 to 90, default 30). PROGRAM is GNU tar or
      bsdtar (default /usr/bin/tar). Shows its progress when standard error is a
      terminal.
  tessarine-release resign --manifest FILE --arch aarch64|x86_64 [--channel NAME] --secret-key FILE...
                           [--valid-for DAYS] [--signed-at UNIX]
      Signs latest.json's manifest afresh (new timestamp, expiry and signatures),
      nothing else changed. The channel defaults to the one in FILE's path.
  tessarine-release verify --manifest FILE --arch aarch64|x86_64 [--channel NAME] --public-key FILE...
                           [--archive FILE]
      Checks a published release as the setup program will; says which keys
      signed latest.json and when it expires, warns when fewer than 14 days
      remain.
  --signed-at UNIX signs as if at that moment (Unix seconds): for tests, and
  to make a signature again exactly as before.
)";

}  // namespace release
