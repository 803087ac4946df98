#pragma once

// Unpacking the archive with the system's tar into a staging folder.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/manifest.hpp"
#include "engine/progress.hpp"
#include "payload/archive_file.hpp"
#include "payload/report_gate.hpp"
#include "payload/run_context.hpp"
#include "platform/durability.hpp"
#include "platform/gzip_decoder.hpp"
#include "platform/gzip_stream.hpp"
#include "platform/result.hpp"

namespace payload {

// A bundle's path, and the bytes of its regular files as tree_size counts
// them, measured once it was unpacked (moving it changes nothing in it).
struct SizedBundle {
    std::filesystem::path path;
    std::uint64_t bytes = 0;
};

// What unpacks: the system's tar, which extracts, and the gzip decoder that
// feeds it the plain tar stream.
struct UnpackTools {
    std::string tar;
    platform::InflaterKind inflater = platform::built_inflaters().front();
    // When given, every file and folder of the bundle is handed over to the
    // drive as it is checked (the caller settles the drive).
    const platform::Durability* durability = nullptr;
};

// What unpack_archive reads: the gzip bytes, and, when given, the gate its
// growth reports wait behind (for an archive still arriving, whose
// unpacking starts before the steps in front of it have reported).
struct UnpackInput {
    platform::ByteSource source;
    const ReportGate* gate = nullptr;
};

// Unpacks `archive` into a folder of tar's own inside `staging`, an empty
// folder private to this user that stays so whatever the archive holds:
// the archive is read from its first byte and inflated here, and tar, fed
// the plain tar stream through a pipe, only extracts, while the growth
// watcher reports the stages. Once tar has ended, the finished tree is
// walked once: for the watcher's last report, to check the bundle
// (survey_unpacked_bundle), to give every file the modes every user may read
// by (folders 0755, files 0644, or 0755 where their owner may run them) and
// to size it. Success needs both: every gzip member whole with its checksum
// and length right and nothing after the last, and tar ending well.
// Result: the bundle, below `staging`; on failure `staging` is removed.
// `cancel` is looked at between pieces of the archive: when set, tar is
// stopped and the run ends cancelled. No tar outlives this call.
[[nodiscard]] platform::Result<SizedBundle> unpack_archive(const RunContext& run, const ArchiveFile& archive,
                                                           const std::filesystem::path& staging,
                                                           const std::vector<engine::StageHint>& stages,
                                                           const UnpackTools& tools);

// `archive` read as a whole, from its first byte; fails with "Could not
// unpack the download. {}" and the system's text.
[[nodiscard]] platform::Result<UnpackInput> whole_archive(const ArchiveFile& archive);

// The same for the gzip bytes that `input` yields, read from where it stands.
// A failure of the source ends the unpacking with "Could not unpack the
// download. {}" with its text, or cancelled; with a gate, the last report
// waits until it opens (none once it is shut).
[[nodiscard]] platform::Result<SizedBundle> unpack_archive(const RunContext& run, const UnpackInput& input,
                                                           const std::filesystem::path& staging,
                                                           const std::vector<engine::StageHint>& stages,
                                                           const UnpackTools& tools);

}  // namespace payload
