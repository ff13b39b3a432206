// The services' binding: every exported method of a service is callable under
// "<module>/services.<Service>.<Method>", where <module> is kModulePath (the "modulePath" of
// contract.json, which the user interface's build reads too).
//
// A call carries its arguments as one JSON array, positionally, in the method's declaration
// order. A method whose first parameter is a context gets the caller's context instead (the
// caller cancels it when the page cancels the call). The answer is the result's JSON text, or
// on failure only the error's text: a method that fails gives no value, whatever it computed.
// A method without an error result never fails. An unknown name, a wrong number of arguments
// or an argument of the wrong kind is refused with a technical text naming the method and the
// argument (codec.h says which JSON kinds each parameter type takes).
//
// The registry knows no window: the desktop shell and the test host both call it. It is filled
// once at start-up, before the first call, and only read afterwards, from any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/format.h"
#include "json/value.h"
#include "services/codec.h"

namespace quorvex::services {

extern const std::string_view kModulePath;

// "<module>/services.<service>.<method>".
std::string CallName(std::string_view service, std::string_view method);

class Registry {
 public:
  using Method = std::function<core::Result<std::string>(const core::Context&, const json::Array&)>;

  // Offers `method` under `name`; a later method of the same name replaces it.
  void Add(std::string name, Method method);

  // Offers a member function of `object`, which must outlive the registry.
  template <class S, class R, class... A>
  void Bind(std::string_view service, std::string_view method, S& object,
            R (S::*fn)(const core::Context&, A...)) {
    std::string name = CallName(service, method);
    Add(name, [&object, fn, name](const core::Context& ctx, const json::Array& args) {
      return Invoke<A...>(name, args, [&](auto&&... decoded) {
        return (object.*fn)(ctx, std::forward<decltype(decoded)>(decoded)...);
      });
    });
  }
  template <class S, class R, class... A>
  void Bind(std::string_view service, std::string_view method, S& object, R (S::*fn)(A...)) {
    std::string name = CallName(service, method);
    Add(name, [&object, fn, name](const core::Context&, const json::Array& args) {
      return Invoke<A...>(name, args, [&](auto&&... decoded) {
        return (object.*fn)(std::forward<decltype(decoded)>(decoded)...);
      });
    });
  }

  // Runs the method of that name with a JSON array text of arguments.
  core::Result<std::string> Call(const core::Context& ctx, std::string_view name,
                                 std::string_view argsJSON) const;
  core::Result<std::string> Call(const core::Context& ctx, std::string_view name,
                                 const json::Array& args) const;

  bool Has(std::string_view name) const { return methods_.contains(name); }
  std::vector<std::string> Names() const;

 private:
  template <class... A, class F>
  static core::Result<std::string> Invoke(const std::string& name, const json::Array& args,
                                          F&& call) {
    if (args.size() != sizeof...(A)) {
      return std::unexpected(
          core::Errorf("%s: takes %d arguments, got %d", name, sizeof...(A), args.size()));
    }
    return InvokeDecoded<A...>(name, args, std::forward<F>(call), std::index_sequence_for<A...>{});
  }

  template <class... A, class F, std::size_t... I>
  static core::Result<std::string> InvokeDecoded(const std::string& name, const json::Array& args,
                                                 F&& call, std::index_sequence<I...>) {
    std::tuple<std::optional<std::remove_cvref_t<A>>...> decoded;
    std::optional<core::Error> failure;
    (
        [&] {
          if (failure) return;
          auto value = Arg<std::remove_cvref_t<A>>::Decode(args[I]);
          if (!value) {
            failure = core::Errorf("%s: argument %d: %s", name, I + 1, value.error().Text());
            return;
          }
          std::get<I>(decoded) = std::move(*value);
        }(),
        ...);
    if (failure) return std::unexpected(*failure);
    using R = decltype(call(std::move(*std::get<I>(decoded))...));
    if constexpr (std::is_void_v<R>) {
      call(std::move(*std::get<I>(decoded))...);
      return std::string("null");
    } else {
      return Answer(call(std::move(*std::get<I>(decoded))...));
    }
  }

  // Only the error's text crosses, never a cause or payload.
  static core::Error TextOnly(const core::Error& err) { return core::Error(err.Text()); }

  static core::Result<std::string> Answer(const core::Status& status) {
    if (!status) return std::unexpected(TextOnly(status.error()));
    return std::string("null");
  }
  template <class T>
  static core::Result<std::string> Answer(const core::Result<T>& result) {
    if (!result) return std::unexpected(TextOnly(result.error()));
    return EncodeResult(*result);
  }
  template <class T>
  static core::Result<std::string> Answer(const T& value) {
    return EncodeResult(value);
  }

  std::map<std::string, Method, std::less<>> methods_;
};

}  // namespace quorvex::services
