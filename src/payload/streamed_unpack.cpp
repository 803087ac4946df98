/*
 * Runs stage_bundle on its own thread, fed by reads of the verified frontier and held back by the
 * report gate, and keeps its result for finish to place; the destructor ends the frontier and
 * shuts the gate before it joins.
 */
#include "payload/streamed_unpack.hpp"

#include <system_error>

namespace payload {

platform::Result<std::unique_ptr<StreamedUnpack>> StreamedUnpack::start(const RunContext& run,
                                                                         const ApplicationsFolder& applications,
                                                                         const engine::SetupHints& hints,
                                                                         VerifiedFrontier& frontier) {
    std::unique_ptr<StreamedUnpack> unpack(new StreamedUnpack(frontier, hints));
    const UnpackInput input{[&frontier](std::span<char> into) { return frontier.read(into); }, &unpack->gate_};
    try {
        // run and applications are captured by reference, so the caller must keep them alive until
        // the thread has been joined.
        unpack->thread_ = std::thread([unpacking = unpack.get(), &run, &applications, input] {
            unpacking->staged_.emplace(stage_bundle(run, input, applications, unpacking->hints_));
        });
    } catch (const std::system_error& error) {
        // The unpack is destroyed on this return, so its destructor still ends the frontier.
        return platform::failure(error.what());
    }
    return unpack;
}

void StreamedUnpack::wait() {
    if (thread_.joinable()) thread_.join();
}

platform::Result<SizedBundle> StreamedUnpack::finish(const ApplicationsFolder& applications) {
    gate_.open();
    wait();
    if (!staged_) return platform::failure("Could not unpack the download.");
    auto staged = TRY(std::move(*staged_));
    staged_.reset();
    return place_bundle(std::move(staged), applications);
}

StreamedUnpack::~StreamedUnpack() {
    frontier_.end(platform::failure("the download was abandoned"));
    gate_.shut();
    wait();
}

}  // namespace payload
