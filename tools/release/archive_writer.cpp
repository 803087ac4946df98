/*
 * Builds a release archive as a gzip-compressed tar. All folders and stage entries go into a list
 * file, with each name followed by a NUL. tar runs on that list with its output on a pipe, and the
 * stream is compressed into the archive as it is read. write_archive owns the list file and
 * removes it however packing ends, and removes the partial archive on failure. pack waits for the
 * child before returning and reports the first failure's text. Progress is reported after each
 * chunk and once more with the total tar byte count.
 */
#include "release/archive_writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <vector>

#include "platform/descriptor_io.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/pipe.hpp"
#include "platform/process.hpp"
#include "release/files.hpp"
#include "release/gzip_writer.hpp"
#include "release/tar_program.hpp"

namespace release {
namespace {

namespace fs = std::filesystem;
using platform::failure;
using platform::Status;

// Folders come first, then every stage's entries in order; each name, the last included, is
// followed by a NUL.
std::string names_of(const PackagePlan& plan) {
    std::string names;
    for (const auto& folder : plan.folders) names += folder + '\0';
    for (const auto& stage : plan.stages) {
        for (const auto& entry : stage.entries) names += entry + '\0';
    }
    return names;
}

// Reads the tar from `tar_output` to its end into `gzip`; the number of tar
// bytes, or a failure text that names what failed.
platform::Result<std::uint64_t> compress_stream(int tar_output, GzipWriter& gzip, const fs::path& file,
                                                std::uint64_t expected_bytes, PublishProgress& progress) {
    // Reads 1 MiB at a time; a read of 0 bytes means tar closed its end of the pipe, and the bytes
    // counted so far are the result.
    std::vector<char> buffer(1024 * 1024);
    std::uint64_t tar_bytes = 0;
    for (;;) {
        auto count = platform::read_some(tar_output, buffer);
        if (!count) return failure(fmt::format("could not read the tar: {}", count.error()));
        if (*count == 0) return tar_bytes;
        if (auto ok = gzip.write({reinterpret_cast<const unsigned char*>(buffer.data()), *count}); !ok) {
            return failure(fmt::format("could not write {}: {}", file.string(), ok.error()));
        }
        tar_bytes += *count;
        progress.packing(tar_bytes, expected_bytes);
    }
}

Status pack(const PackagePlan& plan, const fs::path& file, const TarProgram& tar, const fs::path& list,
            PublishProgress& progress) {
    // O_TRUNC replaces an old archive; O_CLOEXEC keeps the archive's descriptor out of the tar
    // child.
    platform::FileDescriptor out(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!out.is_open()) {
        return failure(fmt::format("could not create {}: {}", file.string(), platform::system_error_text(errno)));
    }
    auto gzip = GzipWriter::start(out.get(), ARCHIVE_COMPRESSION_LEVEL);
    if (!gzip) return failure(fmt::format("could not compress the archive: {}", gzip.error()));
    auto tar_output = platform::make_pipe();
    if (!tar_output) return failure(fmt::format("could not run {}: {}", tar.path, tar_output.error()));
    auto child = platform::start_program(tar.path, tar_create_arguments(tar, plan.bundle.parent_path(), list),
                                         {.output = tar_output->write.get()});
    // Closes the parent's copy of the write end right after starting tar. That leaves tar as the
    // only writer, so the read loop sees end of file when tar finishes.
    tar_output->write.reset();
    if (!child) return failure(fmt::format("could not run {}: {}", tar.path, child.error()));

    auto tar_bytes = compress_stream(tar_output->read.get(), **gzip, file, plan.tar_bytes, progress);
    // NOTE: closed before waiting, so a tar still writing after a failure
    // here ends on the broken pipe instead of waiting for a reader.
    tar_output->read.reset();
    const auto status = child->wait();
    // The stream failure is checked before tar's status, because a failed read or write also makes
    // tar fail.
    if (!tar_bytes) return failure(tar_bytes.error());  // the cause, not the broken pipe it gave tar
    if (!status.succeeded()) return failure(fmt::format("{} could not write the archive", tar.path));
    // finish completes the gzip stream. Closing through release() instead of the destructor lets a
    // failed close be reported as a write failure.
    if (auto ok = (*gzip)->finish(); !ok) return failure(fmt::format("could not write {}: {}", file.string(), ok.error()));
    if (::close(out.release()) != 0) {
        return failure(fmt::format("could not write {}: {}", file.string(), platform::system_error_text(errno)));
    }
    progress.packed(*tar_bytes);
    return {};
}

}  // namespace

Status write_archive(const PackagePlan& plan, const fs::path& file, const std::string& tar_program,
                     PublishProgress& progress) {
    auto tar = TRY(identify_tar(tar_program));
    // The list sits beside the archive under the same name plus ".list".
    const fs::path list = file.string() + ".list";
    TRY(write_file(list, names_of(plan)));
    auto packed = pack(plan, file, tar, list, progress);
    std::error_code ignored;
    fs::remove(list, ignored);
    // A failed pack leaves no partial archive behind; removal errors are ignored so the pack
    // failure is what returns.
    if (!packed) fs::remove(file, ignored);
    return packed;
}

}  // namespace release
