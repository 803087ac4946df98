#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>
#include <string>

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
        run_shell(std::string("minisign -S -s ") + quoted(fixture_dir() / "release.key") + (legacy_signature ? " -l" : "") +
                  " -m " + quoted(archive) + " -t 'file:archive.tar.gz version:" + version + "' >/dev/null");
        server.put_file(archive_path, read_file(archive));
        nlohmann::json manifest = {
            {"version", version},
            {"platforms",
             {{"darwin-x86_64",
               {{"signature", base64_of(read_file(work / "archive.tar.gz.minisig"))},
                {"url", server.url(archive_path)}}}}},
            {"setup",
             {{"download_bytes", 0},
              {"installed_bytes", payload_bytes * 2},
              {"stages",
               {{{"key", "renderer"}, {"title", "Unpacking the renderer"}, {"bytes", payload_bytes}},
                {{"key", "models"}, {"title", "Installing models"}, {"detail", "vision models"},
                 {"bytes", payload_bytes / 2}}}}}}};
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

    static void put_manifest(const ReleaseServer& server, const nlohmann::json& manifest) {
        server.put_file("/studio/stable/darwin/x86_64/latest.json", manifest.dump());
    }
    static void put_manifest_text(const ReleaseServer& server, const std::string& text) {
        server.put_file("/studio/stable/darwin/x86_64/latest.json", text);
    }
};

}  // namespace test_support
