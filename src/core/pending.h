// The one pending value of its kind (a preview, a selection) that a later call names by its id:
// a newer value replaces it, and taking it removes it, so the same id is honoured at most once.
// An empty id never names it. The holder is not synchronised: its owner guards it with the mutex
// that guards the rest of its state.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quorvex::core {

template <class T>
class Pending {
 public:
  void Put(std::string id, T value) {
    id_ = std::move(id);
    value_ = std::move(value);
  }

  // A copy of the value when `id` names it; it stays pending.
  std::optional<T> Peek(std::string_view id) const {
    if (!Names(id)) return std::nullopt;
    return value_;
  }

  // The value when `id` names it and `fits` accepts it, no longer pending; nothing otherwise,
  // and then what was pending stays so.
  template <class Fits>
  std::optional<T> Take(std::string_view id, Fits&& fits) {
    if (!Names(id) || !fits(*value_)) return std::nullopt;
    std::optional<T> taken = std::move(value_);
    value_.reset();
    id_.clear();
    return taken;
  }
  std::optional<T> Take(std::string_view id) {
    return Take(id, [](const T&) { return true; });
  }

 private:
  bool Names(std::string_view id) const { return value_ && !id.empty() && id == id_; }

  std::string id_;
  std::optional<T> value_;
};

}  // namespace quorvex::core
