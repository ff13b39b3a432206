/*
 * Turns a web origin into a reverse-domain application identifier: the host is cut out, split at
 * dots, each label is made valid and lowercased, and the labels are joined in reverse order before
 * "Toolkit".
 */
#include "shell/identity.h"

#include <vector>

#include "core/strings.h"

namespace quorvex::shell {

std::string ApplicationID(std::string_view webOrigin) {
  // Without "://" the whole string is taken as the host.
  std::string_view host = webOrigin.substr(
      webOrigin.find("://") == std::string_view::npos ? 0 : webOrigin.find("://") + 3);
  host = host.substr(0, host.find_first_of("/:?#"));
  std::vector<std::string> labels;
  while (!host.empty()) {
    const auto dot = host.find('.');
    std::string label;
    for (char c : host.substr(0, dot)) {
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '-';
      label += ok ? c : '_';
    }
    // Empty labels, from a leading, doubled or trailing dot, are dropped; a leading digit gets
    // "_", so "127" becomes "_127".
    if (!label.empty()) {
      if (label[0] >= '0' && label[0] <= '9') label.insert(label.begin(), '_');
      labels.push_back(core::AsciiLower(label));
    }
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  std::string id;
  for (auto it = labels.rbegin(); it != labels.rend(); ++it) id += *it + ".";
  // With no label left, as for an empty origin, the identifier is "local.Toolkit".
  if (labels.size() < 1) id = "local.";
  return id + "Toolkit";
}

}  // namespace quorvex::shell
