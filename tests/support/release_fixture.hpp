#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "support/release_server.hpp"
#include "support/scratch.hpp"

namespace test_support {

inline void run_shell(const std::string& command) {
    int status = std::system(command.c_str());
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("command failed: " + command);
    }
}


inline std::string base64_of(const std::string& bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
        out += {alphabet[n >> 18], alphabet[(n >> 12) & 63], alphabet[(n >> 6) & 63], alphabet[n & 63]};
    }
    if (i + 1 == bytes.size()) {
        unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        out += {alphabet[n >> 18], alphabet[(n >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += {alphabet[n >> 18], alphabet[(n >> 12) & 63], alphabet[(n >> 6) & 63], '='};
    }
    return out;
}

// The test build's release key, as the Base64 text the program is built with.
inline std::string test_public_key() { return base64_of(read_file(fixture_dir() / "release.pub")); }

// The tests of the real program run once for each build setting of the
// release information: against tessarine-setup, which reads latest.json as
// it stands, and, with TESSARINE_TEST_SIGNED=1 in the environment (the ctest
// entry program_suites_signed) or kill_test --signed, against
// tessarine-setup-signed, which believes only a signed manifest. Everything
// the fixtures publish then takes the form that program needs.
enum class ReleaseSigning { archive_only, manifest_too };

inline ReleaseSigning& release_signing() {
    static ReleaseSigning signing = [] {
        const char* chosen = std::getenv("TESSARINE_TEST_SIGNED");
        return chosen != nullptr && std::string_view(chosen) == "1" ? ReleaseSigning::manifest_too
                                                                    : ReleaseSigning::archive_only;
    }();
    return signing;
}

inline bool signs_manifests() { return release_signing() == ReleaseSigning::manifest_too; }

// The setup program the tests of the real program run.
inline std::string program_under_test() { return signs_manifests() ? TESSARINE_SIGNED_BINARY : TESSARINE_BINARY; }

// A legacy signature signs the bytes themselves rather than their digest.
enum class Hashing { prehashed, legacy };

// Base64 of the minisign signature of `file` by the test release key, made
// by Debian's minisign with `comment` as its trusted comment (fields
// separated by tabs; no single quote).
inline std::string minisign_signature(const std::filesystem::path& file, const std::string& comment,
                                      Hashing hashing = Hashing::prehashed) {
    const std::filesystem::path signature = file.string() + ".minisig";
    run_shell("minisign -S -s " + quoted(fixture_dir() / "release.key") +
              (hashing == Hashing::legacy ? " -l" : "") + " -m " + quoted(file) + " -x " + quoted(signature) +
              " -t '" + comment + "' >/dev/null");
    return base64_of(read_file(signature));
}

// The signature of a stable Intel release's archive. A program that requires
// signed release information also requires the archive's signed comment to
// name version, platform and channel, as the release tool writes them.
inline std::string archive_signature(const std::filesystem::path& archive, const std::string& version,
                                     Hashing hashing = Hashing::prehashed) {
    if (!signs_manifests()) return minisign_signature(archive, "file:archive.tar.gz version:" + version, hashing);
    return minisign_signature(archive,
                              "timestamp:" + std::to_string(std::time(nullptr)) + "\tfile:" +
                                  archive.filename().string() + "\tversion:" + version +
                                  "\tplatform:darwin-x86_64\tchannel:stable\tkind:archive",
                              hashing);
}

// latest.json as published for the program under test: with signed
// manifests, `top_level` beside the signed envelope of `manifest_text`,
// signed by the release key a minute ago and valid for 30 days, as the
// release tool publishes it.
inline std::string published_latest(const std::string& manifest_text, nlohmann::json top_level) {
    if (!signs_manifests()) return manifest_text;
    ScratchFolder work;
    write_file(work / "latest.json", manifest_text);
    const auto now = static_cast<long long>(std::time(nullptr));
    const auto comment = "timestamp:" + std::to_string(now - 60) + "\texpires:" + std::to_string(now + 30 * 24 * 3600) +
                         "\tkind:manifest\tchannel:stable\tplatform:darwin-x86_64\tfile:latest.json";
    top_level["signed_manifest"] = base64_of(manifest_text);
    top_level["manifest_signatures"] = {minisign_signature(work / "latest.json", comment)};
    return top_level.dump();
}

// The archive's list of parts, as signed release information carries it,
// made here independently of the program: split cuts the archive into parts
// of `size` bytes and b2sum takes each part's BLAKE2b-256 digest.
inline nlohmann::json part_list(const std::filesystem::path& archive, std::uint64_t size) {
    ScratchFolder parts;
    run_shell("split -a 5 -b " + std::to_string(size) + " " + quoted(archive) + " " + quoted(parts / "part.") +
              " && cd " + quoted(parts.path()) + " && b2sum -l 256 part.* > digests");
    std::istringstream lines(read_file(parts / "digests"));
    nlohmann::json digests = nlohmann::json::array();
    std::string digest, name;
    while (lines >> digest >> name) digests.push_back(digest);
    return {{"size", size}, {"blake2b", digests}};
}

// A small but real release: a bundle folder with Contents/Info.plist and a
// few payload files, packed as a gzip tar and signed by Debian's minisign with
// the test release key, published with a latest.json on the server.
struct ReleaseFixture {
    std::string version = "2.1.0";
    std::string archive_path = "/downloads/tessarine-studio-2.1.0.tar.gz";
    bool with_info_plist = true;
    bool legacy_signature = false;
    std::size_t payload_bytes = 300'000;
    // Changes the tree before it is packed (the bundle folder lies in it); every
    // entry then at the top of the tree is packed.
    std::function<void(const std::filesystem::path& tree)> shape;
    std::string pack_options;  // added to tar's, e.g. "--owner=65534"
    // The packing tar, as a shell command: "bsdtar --format pax" packs as a Mac does.
    std::string tar_command = "tar";
    // With signed manifests and a size (a power of two from 1 MiB), the
    // entry lists the archive's parts of that size, so that the program
    // proves and unpacks it part by part as it arrives.
    std::uint64_t part_size = 0;

    // Writes archive, signature and manifest for channel "stable", Intel.
    // Returns the manifest as published so that tests can change it.
    nlohmann::json publish(const ReleaseServer& server) const {
        ScratchFolder work;
        auto tree = work / "tree";
        auto bundle = tree / "Tessarine Studio.app";
        write_file(bundle / "Contents/MacOS/studio", noise(payload_bytes, 1));
        write_file(bundle / "Contents/Resources/models.bin", noise(payload_bytes / 2, 2));
        if (with_info_plist) write_file(bundle / "Contents/Info.plist", "<plist version=\"1.0\"></plist>\n");
        if (shape) shape(tree);
        std::string top_level;
        for (const auto& entry : std::filesystem::directory_iterator(tree)) top_level += " " + quoted(entry.path().filename());
        auto archive = work / "archive.tar.gz";
        run_shell(tar_command + " -czf " + quoted(archive) + " " + pack_options + " -C " + quoted(tree) + top_level);
        const auto signature =
            archive_signature(archive, version, legacy_signature ? Hashing::legacy : Hashing::prehashed);
        server.put_file(archive_path, read_file(archive));
        nlohmann::json manifest = {
            {"version", version},
            {"platforms",
             {{"darwin-x86_64",
               {{"signature", signature},
                {"url", server.url(archive_path)}}}}},
            {"setup",
             {{"download_bytes", 0},
              {"installed_bytes", payload_bytes * 2},
              {"stages",
               {{{"key", "renderer"}, {"title", "Unpacking the renderer"}, {"bytes", payload_bytes}},
                {{"key", "models"}, {"title", "Installing models"}, {"detail", "vision models"},
                 {"bytes", payload_bytes / 2}}}}}}};
        if (part_size != 0 && signs_manifests()) manifest["platforms"]["darwin-x86_64"]["chunks"] = part_list(archive, part_size);
        put_manifest(server, manifest);
        return manifest;
    }

    // Bytes that do not compress, so the archive is as large as its payload.
    static std::string noise(std::size_t size, unsigned seed) {
        std::mt19937 generator(seed);
        std::string bytes(size, '\0');
        for (auto& byte : bytes) byte = static_cast<char>(generator());
        return bytes;
    }

    // Publishes `manifest` in the form the program under test reads.
    static void put_manifest(const ReleaseServer& server, const nlohmann::json& manifest) {
        server.put_file(MANIFEST_PATH, published_latest(manifest.dump(), manifest));
    }
    // Publishes `text` as the manifest (with signed manifests, as the signed bytes).
    static void put_manifest_text(const ReleaseServer& server, const std::string& text) {
        server.put_file(MANIFEST_PATH, published_latest(text, nlohmann::json::object()));
    }
    static constexpr std::string_view MANIFEST_PATH = "/studio/stable/darwin/x86_64/latest.json";
};

}  // namespace test_support
