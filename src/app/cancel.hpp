#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

namespace app {

// The windowed run's shared cancellation flag, registered once as managed
// state. The commands store into it; a running pipeline reads it through its
// own clone of the pointer, so the flag lives as long as its longest holder.
struct Cancel {
    std::shared_ptr<std::atomic<bool>> flag = std::make_shared<std::atomic<bool>>(false);
};

// The bundle this window's last installation placed, if it succeeded.
class PlacedBundle {
public:
    void keep(std::filesystem::path bundle) {
        std::lock_guard hold(lock_);
        bundle_ = std::move(bundle);
    }
    void forget() {
        std::lock_guard hold(lock_);
        bundle_.reset();
    }
    std::optional<std::filesystem::path> get() const {
        std::lock_guard hold(lock_);
        return bundle_;
    }

private:
    mutable std::mutex lock_;
    std::optional<std::filesystem::path> bundle_;
};

// Set while a pipeline worker runs, so that a second `start_install` cannot
// start a second pipeline on the same working folder; and what the last one
// placed.
struct InstallSlot {
    std::shared_ptr<std::atomic<bool>> busy = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<PlacedBundle> placed = std::make_shared<PlacedBundle>();
};

}  // namespace app
