/*
 * Errors share one immutable node, so copies keep one identity; Is compares nodes and searches
 * causes depth first.
 */
#include "core/error.h"

namespace quorvex::core {

Error::Error(std::string text) : node_(std::make_shared<Node>(Node{std::move(text), {}, {}})) {}

Error Error::Wrap(std::string text, std::vector<Error> causes) {
  Error e(std::move(text));
  e.MutableNode().causes = std::move(causes);
  return e;
}

Error Error::Join(std::vector<Error> errors) {
  // A single error is returned as itself, keeping its identity and text.
  if (errors.size() == 1) return errors.front();
  std::string text;
  for (const Error& e : errors) {
    if (!text.empty()) text += '\n';
    text += e.Text();
  }
  return Wrap(std::move(text), std::move(errors));
}

bool Error::Is(const Error& target) const {
  if (node_ == target.node_) return true;
  for (const Error& cause : node_->causes) {
    if (cause.Is(target)) return true;
  }
  return false;
}

}  // namespace quorvex::core
