#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "json/decode.h"
#include "services/connect_testing.h"

namespace quorvex::services {
namespace {

struct listedCall {
  std::string method;
  std::vector<std::string> args;
};

// The "calls" table of contract.json for the Agents service, which the page's call layer is
// held to as well.
std::vector<listedCall> AgentsTable() {
  std::ifstream in(QUORVEX_SERVICES_CONTRACT);
  std::stringstream text;
  text << in.rdbuf();
  auto contract = json::Decode(text.str());
  EXPECT_TRUE(contract) << QUORVEX_SERVICES_CONTRACT;
  std::vector<listedCall> table;
  if (!contract) return table;
  const json::Value* calls = contract->Find("calls");
  const json::Value* agents = calls ? calls->Find("Agents") : nullptr;
  if (!agents || !agents->AsArray()) return table;
  for (const json::Value& entry : *agents->AsArray()) {
    listedCall call{.method = entry.StringOr("method")};
    if (const json::Value* args = entry.Find("args"); args && args->AsArray()) {
      for (const json::Value& kind : *args->AsArray()) call.args.push_back(*kind.String());
    }
    table.push_back(std::move(call));
  }
  return table;
}

// The page reaches the clients on the machine through exactly the listed methods.
TEST(AgentsRegistry, BindsEveryMethodOfTheServiceAndNoOther) {
  const std::vector<listedCall> table = AgentsTable();
  ASSERT_FALSE(table.empty());
  testing::ConnectBed bed;
  std::vector<std::string> want;
  for (const listedCall& c : table) want.push_back(CallName("Agents", c.method));
  std::sort(want.begin(), want.end());
  std::vector<std::string> bound;
  const std::string prefix = CallName("Agents", "");
  for (const std::string& name : bed.registry.Names()) {
    if (name.starts_with(prefix)) bound.push_back(name);
  }
  std::sort(bound.begin(), bound.end());
  EXPECT_EQ(bound, want);
}

// Each bound method takes the listed arguments, in that order: one of another kind at any
// position is refused there (before the method runs), and one too many is refused too.
TEST(AgentsRegistry, TakesTheListedArguments) {
  struct kind {
    json::Value valid;
    json::Value wrong;
    std::string refusal;
  };
  const std::map<std::string, kind> kinds = {
      {"text", {"t", 1, "want a text"}},
      {"integer", {7, "t", "want an integer"}},
      {"flag", {true, "t", "want true or false"}},
      {"list", {json::Array{}, "t", "want a list"}},
  };
  testing::ConnectBed bed;
  for (const listedCall& c : AgentsTable()) {
    SCOPED_TRACE(c.method);
    const std::string name = CallName("Agents", c.method);
    for (std::size_t at = 0; at < c.args.size(); ++at) {
      SCOPED_TRACE(at);
      ASSERT_TRUE(kinds.contains(c.args[at])) << c.args[at];
      json::Array args;
      for (std::size_t i = 0; i < c.args.size(); ++i) {
        const kind& k = kinds.at(c.args[i]);
        args.push_back(i < at ? k.valid : i == at ? k.wrong : json::Value());
      }
      auto answer = bed.registry.Call(core::Context::Background(), name, args);
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error().Text(),
                fmt::format("{}: argument {}: {}", name, at + 1, kinds.at(c.args[at]).refusal));
    }
    auto tooMany =
        bed.registry.Call(core::Context::Background(), name, json::Array(c.args.size() + 1));
    ASSERT_FALSE(tooMany);
    EXPECT_EQ(tooMany.error().Text(), fmt::format("{}: takes {} arguments, got {}", name,
                                                  c.args.size(), c.args.size() + 1));
  }
}

}  // namespace
}  // namespace quorvex::services
