#pragma once

// Unpacking an archive while the rest of it still downloads.

#include <memory>
#include <optional>
#include <thread>

#include "engine/manifest.hpp"
#include "payload/placement.hpp"
#include "payload/report_gate.hpp"
#include "payload/run_context.hpp"
#include "payload/verified_frontier.hpp"
#include "platform/result.hpp"

namespace payload {

// Unpacks, on a thread of its own, what the frontier has proven of an
// archive still arriving, into a staging folder beside the final place, so
// that the unpacking is done soon after the last byte lands. Its growth is
// reported only once `finish` is called; the bundle is placed only then.
class StreamedUnpack {
public:
    // Fails only when no thread can be had; the caller then unpacks as usual.
    [[nodiscard]] static platform::Result<std::unique_ptr<StreamedUnpack>> start(
        const RunContext& run, const ApplicationsFolder& applications, const engine::SetupHints& hints,
        VerifiedFrontier& frontier);

    // For once the whole archive has passed its checks: lets the growth
    // reports through, waits for the unpacking to end and swaps the bundle in.
    [[nodiscard]] platform::Result<SizedBundle> finish(const ApplicationsFolder& applications);

    // Unfinished: ends the frontier if the download has not, drops the
    // reports, waits for tar to be stopped and removes what it unpacked.
    ~StreamedUnpack();
    StreamedUnpack(const StreamedUnpack&) = delete;
    StreamedUnpack& operator=(const StreamedUnpack&) = delete;

private:
    StreamedUnpack(VerifiedFrontier& frontier, engine::SetupHints hints)
        : frontier_(frontier), hints_(std::move(hints)) {}
    void wait();

    VerifiedFrontier& frontier_;
    const engine::SetupHints hints_;
    ReportGate gate_;
    std::optional<platform::Result<StagedBundle>> staged_;  // the thread's, until it has ended
    std::thread thread_;
};

}  // namespace payload
