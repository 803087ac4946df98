#pragma once

#include <string_view>

namespace platform {

// While one is held, the machine should not fall asleep for want of input:
// an installation left to run on its own must not stop half-way because
// nobody touched the keyboard. The display may still sleep. `reason` is what
// the system shows to whoever asks why it stays awake.
//
// Here nothing asks the system anything; a Mac build holds a user-initiated
// activity for as long as the object lives (docs/mac.md).
class KeepAwake {
public:
    explicit KeepAwake(std::string_view reason);
    ~KeepAwake();
    KeepAwake(const KeepAwake&) = delete;
    KeepAwake& operator=(const KeepAwake&) = delete;

    // How many are held in this process right now.
    static int held();

private:
    // The system's token for what is held; a Mac build's only.
    [[maybe_unused]] void* activity_ = nullptr;
};

}  // namespace platform
