/*
 * Gives every registration one map, built on first call and never freed, whatever the static
 * initialisation order.
 */
#include "fuzz/target.h"

namespace quorvex::fuzz {

std::map<std::string, Target, std::less<>>& Targets() {
  static auto* targets = new std::map<std::string, Target, std::less<>>();
  return *targets;
}

}  // namespace quorvex::fuzz
