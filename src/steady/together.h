// Flushes that wait for the disk together. A disk commits the flushes that are waiting when it
// gets to them in one go, so independent flushes issued at once cost about one wait, where one
// after the other each waits for a commit of its own.
#pragma once

#include <functional>
#include <span>

#include "core/error.h"

namespace quorvex::steady {

// Runs `steps` (each the flush of a file or a folder that none of the others depends on) at the
// same time, each but the first on a thread of its own, and waits for all of them; the first
// failure in their order. What may happen only once all of them are on the disk has to wait for
// this to return.
core::Status Together(std::span<const std::function<core::Status()>> steps);

}  // namespace quorvex::steady
