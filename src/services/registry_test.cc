/*
 * Tests the registry through a toy service whose members cover each binding shape: with and
 * without a context, void, status, result, lists, integer-keyed maps and optionals. Before each
 * test, the fixture binds all seven members. Calls use the qualified name and JSON argument text,
 * and each test checks the exact answer text or the exact refusal or failure text.
 */
#include "services/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "core/context.h"

namespace quorvex::services {
namespace {

class Toy {
 public:
  std::int64_t Add(std::int64_t a, std::int64_t b) { return a + b; }
  // Computes a value and fails beside it: the value must not reach the caller.
  core::Result<std::string> Broken(const core::Context&) {
    // The wrapped error carries a cause; FailingMethodGivesOnlyItsText checks that only the text
    // "broken: cause" comes back and its causes list is empty.
    return std::unexpected(core::Error::Wrap("broken: cause", {core::Error("cause")}));
  }
  core::Status WaitsFor(const core::Context& ctx) {
    // Returns the context's own error, so a call under a canceled context fails with that text,
    // "context canceled" in the test below.
    if (auto err = ctx.Err()) return std::unexpected(*err);
    return core::Ok();
  }
  void Touch() { ++touched; }
  std::vector<std::string> Echo(std::vector<std::string> items, bool reverse) {
    if (reverse) std::reverse(items.begin(), items.end());
    return items;
  }
  std::map<std::int64_t, std::string> Named(std::vector<std::int64_t> ids) {
    std::map<std::int64_t, std::string> out;
    for (auto id : ids) out[id] = "k" + std::to_string(id);
    return out;
  }
  // A JSON null decodes to an empty optional, which gives "none"; a given text comes back as
  // itself.
  std::string Maybe(std::optional<std::string> v) { return v.value_or("none"); }
  int touched = 0;
};

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Seven binds, which is the count NamesAreQualifiedByTheModulePath expects from Names().
    r.Bind("Toy", "Add", toy, &Toy::Add);
    r.Bind("Toy", "Broken", toy, &Toy::Broken);
    r.Bind("Toy", "WaitsFor", toy, &Toy::WaitsFor);
    r.Bind("Toy", "Touch", toy, &Toy::Touch);
    r.Bind("Toy", "Echo", toy, &Toy::Echo);
    r.Bind("Toy", "Named", toy, &Toy::Named);
    r.Bind("Toy", "Maybe", toy, &Toy::Maybe);
  }
  // Qualifies the short method name with "Toy", so each case names only the method; the context
  // defaults to the background one.
  core::Result<std::string> Call(std::string_view method, std::string_view args,
                                 core::Context ctx = core::Context::Background()) {
    return r.Call(ctx, CallName("Toy", method), args);
  }

  Toy toy;
  Registry r;
};

TEST_F(RegistryTest, NamesAreQualifiedByTheModulePath) {
  // The expected prefix is kModulePath's value, so changing the module path means changing these
  // literals too.
  EXPECT_EQ(CallName("Account", "Status"), "quorvex/toolkit/services.Account.Status");
  EXPECT_TRUE(r.Has("quorvex/toolkit/services.Toy.Add"));
  EXPECT_EQ(r.Names().size(), 7u);
}

TEST_F(RegistryTest, DecodesArgumentsAndEncodesResults) {
  struct Case {
    std::string name, method, args, want;
  };
  // The integer-keyed case expects keys as texts in text order, "10" before "2", even though the
  // map holds 2 before 10.
  const std::vector<Case> cases = {
      {"integers", "Add", "[2,40]", "42"},
      {"void result is null", "Touch", "[]", "null"},
      {"status without error is null", "WaitsFor", "[]", "null"},
      {"lists both ways", "Echo", R"([["a","b"],true])", R"(["b","a"])"},
      {"empty list stays []", "Echo", "[[],false]", "[]"},
      {"integer-keyed map", "Named", "[[2,10]]", R"({"10":"k10","2":"k2"})"},
      {"optional null", "Maybe", "[null]", R"("none")"},
      {"optional given", "Maybe", R"(["x"])", R"("x")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = Call(c.method, c.args);
    ASSERT_TRUE(got) << got.error().Text();
    EXPECT_EQ(*got, c.want);
  }
  // Touch ran exactly once, from the void case; no other case touches the counter.
  EXPECT_EQ(toy.touched, 1);
}

TEST_F(RegistryTest, RefusesBadCallsWithATechnicalText) {
  const std::string add = "quorvex/toolkit/services.Toy.Add";
  struct Case {
    std::string name, method, args, want;
  };
  // Argument numbers in the texts count from 1, because InvokeDecoded adds 1 to the index. The
  // last two cases show that a text which is not a JSON array is refused, with the name quoted,
  // before any count is checked.
  const std::vector<Case> cases = {
      {"too few", "Add", "[1]", add + ": takes 2 arguments, got 1"},
      {"too many", "Add", "[1,2,3]", add + ": takes 2 arguments, got 3"},
      {"context is not an argument", "WaitsFor", "[{}]",
       "quorvex/toolkit/services.Toy.WaitsFor: takes 0 arguments, got 1"},
      {"null for an integer", "Add", "[1,null]", add + ": argument 2: want an integer"},
      {"text for an integer", "Add", R"(["1",2])", add + ": argument 1: want an integer"},
      {"fraction for an integer", "Add", "[1.5,2]", add + ": argument 1: want an integer"},
      {"wrong element", "Echo", "[[1],true]",
       "quorvex/toolkit/services.Toy.Echo: argument 1: want a text"},
      {"not an array", "Add", R"({"a":1})", "\"" + add + "\": arguments must be a JSON array"},
      {"not JSON", "Add", "[1,", "\"" + add + "\": arguments must be a JSON array"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = Call(c.method, c.args);
    ASSERT_FALSE(got) << *got;
    EXPECT_EQ(got.error().Text(), c.want);
  }
  // Lower-case "add" is not found, because names match exactly, letter case included.
  auto unknown = r.Call(core::Context::Background(), "quorvex/toolkit/services.Toy.add", "[]");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().Text(), "unknown method \"quorvex/toolkit/services.Toy.add\"");
}

TEST_F(RegistryTest, FailingMethodGivesOnlyItsText) {
  auto got = Call("Broken", "[]");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(), "broken: cause");
  // The registry's TextOnly drops Wrap's cause, so only the text survives.
  EXPECT_TRUE(got.error().Causes().empty());
}

TEST_F(RegistryTest, ContextComesFromTheCaller) {
  auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
  // Cancels before the call, so WaitsFor sees the error at once. The second call, under the
  // default context, succeeds, which shows the context comes from each call and is not held by the
  // binding.
  cancel();
  auto got = Call("WaitsFor", "[]", ctx);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(), "context canceled");
  EXPECT_TRUE(Call("WaitsFor", "[]"));
}

}  // namespace
}  // namespace quorvex::services
