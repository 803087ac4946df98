// Verifies one archive the way the setup program does, for timing against
// `minisign -V`: the same public-key and signature files, turned into the
// Base64 texts that the built-in key and the manifest carry.
#include <fmt/format.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/base64.hpp"
#include "payload/signature.hpp"

namespace {

std::string base64_of_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string text = bytes.str();
    return platform::encode_base64({reinterpret_cast<const unsigned char*>(text.data()), text.size()});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        fmt::print(stderr, "usage: verify_bench ARCHIVE SIGNATURE_FILE PUBLIC_KEY_FILE\n");
        return 2;
    }
    auto verified = payload::verify_archive(argv[1], base64_of_file(argv[2]), base64_of_file(argv[3]));
    if (!verified) {
        fmt::print(stderr, "verify_bench: {}\n", verified.error());
        return 1;
    }
    return 0;
}
