// Helpers of the YAML tests: parsing and writing that fail the test on error, and walking a
// tree by keys and item numbers.
#pragma once

#include <gtest/gtest.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "yaml/emit.h"
#include "yaml/parse.h"

namespace quorvex::yaml::testing {

inline Stream MustParse(std::string_view text) {
  auto stream = Parse(text);
  EXPECT_TRUE(stream.has_value()) << (stream ? "" : stream.error().Text());
  return stream ? std::move(*stream) : Stream{};
}

inline std::string MustEmit(const Stream& stream) {
  auto text = Emit(stream);
  EXPECT_TRUE(text.has_value()) << (text ? "" : text.error().Text());
  return text.value_or("");
}

// The node at `path` below `node`: mapping keys by text, sequence items by number.
inline Node& At(Node& node, const std::vector<std::string_view>& path) {
  Node* at = node.kind == Kind::kDocument ? node.content.at(0).get() : &node;
  for (std::string_view step : path) {
    if (at->kind == Kind::kSequence) {
      std::size_t i = 0;
      std::from_chars(step.data(), step.data() + step.size(), i);
      at = at->content.at(i).get();
    } else {
      Node* next = at->Get(step);
      if (!next) throw std::runtime_error("no key " + std::string(step));
      at = next;
    }
  }
  return *at;
}

inline Node& Root(Stream& stream) { return *stream.documents.at(0)->content.at(0); }

inline std::string ReadTestdata(std::string_view name) {
  std::ifstream in(std::string(QUORVEX_YAML_TESTDATA) + "/" + std::string(name), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// `text` with the first occurrence of `from` replaced; fails the test when it is missing.
inline std::string Replaced(std::string text, std::string_view from, std::string_view to) {
  std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << "missing: " << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

}  // namespace quorvex::yaml::testing
