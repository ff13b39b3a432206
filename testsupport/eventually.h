// Waiting on a condition that another thread or process brings about, with a margin so wide
// that only a hang outlasts it: a test must not fail on a slow, busy machine.
#pragma once

#include <functional>

namespace quorvex::testsupport {

// Whether `condition` comes true within three minutes, asked every 10 ms.
bool Eventually(const std::function<bool()>& condition);

}  // namespace quorvex::testsupport
