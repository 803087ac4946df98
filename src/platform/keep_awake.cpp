#include "platform/keep_awake.hpp"

#include <atomic>

namespace platform {
namespace {

std::atomic<int> held_now{0};

}  // namespace

// The program is for Macs: this build asks nothing of the system and only
// counts what a Mac build would hold.
KeepAwake::KeepAwake(std::string_view) { held_now.fetch_add(1); }

KeepAwake::~KeepAwake() { held_now.fetch_sub(1); }

int KeepAwake::held() { return held_now.load(); }

}  // namespace platform
