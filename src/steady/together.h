// Flushes that wait for the disk together. A disk commits the writes that are waiting when it
// gets to them in one go, so files whose writes are all under way before the first flush waits
// cost about one wait, where one flush after the other waits for each file's writes in turn.
#pragma once

#include <span>

#include "core/error.h"
#include "platform/fs.h"

namespace quorvex::steady {

// Flushes `files` (none depending on another): each one's writes are started, then each is
// flushed in turn, on this thread. Every file is flushed, also after a failure; the first failure
// in their order. What may happen only once all of them are on the disk has to wait for this to
// return.
core::Status SyncTogether(std::span<platform::File* const> files);

}  // namespace quorvex::steady
