// Presses a button of a running program's page the way an assistive tool does: found by its
// name in the accessibility tree, not by where it happens to be drawn, so a change of layout
// cannot make it press something else. Waits up to the given number of seconds for the button.
// usage: press_button PROGRAM_NAME BUTTON_NAME SECONDS
#include <atspi/atspi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

namespace {

std::string NameOf(AtspiAccessible* accessible) {
  gchar* name = atspi_accessible_get_name(accessible, nullptr);
  std::string out = name ? name : "";
  g_free(name);
  return out;
}

// The first push button named `name` below `node`, depth first; a new reference or null.
AtspiAccessible* FindButton(AtspiAccessible* node, std::string_view name, int depth) {
  if (depth > 64) return nullptr;
  if (atspi_accessible_get_role(node, nullptr) == ATSPI_ROLE_PUSH_BUTTON && NameOf(node) == name) {
    return static_cast<AtspiAccessible*>(g_object_ref(node));
  }
  const gint children = atspi_accessible_get_child_count(node, nullptr);
  for (gint i = 0; i < children; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
    if (!child) continue;
    AtspiAccessible* found = FindButton(child, name, depth + 1);
    g_object_unref(child);
    if (found) return found;
  }
  return nullptr;
}

AtspiAccessible* FindInProgram(std::string_view program, std::string_view button) {
  AtspiAccessible* desktop = atspi_get_desktop(0);
  AtspiAccessible* found = nullptr;
  const gint apps = atspi_accessible_get_child_count(desktop, nullptr);
  for (gint i = 0; i < apps && !found; ++i) {
    AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
    if (!app) continue;
    if (NameOf(app) == program) found = FindButton(app, button, 0);
    g_object_unref(app);
  }
  g_object_unref(desktop);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: press_button PROGRAM_NAME BUTTON_NAME SECONDS\n");
    return 2;
  }
  if (atspi_init() < 0) {
    std::fprintf(stderr, "press_button: no accessibility bus\n");
    return 1;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[3]));
  AtspiAccessible* button = nullptr;
  while (!(button = FindInProgram(argv[1], argv[2]))) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "press_button: no button \"%s\" in %s\n", argv[2], argv[1]);
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  AtspiAction* action = atspi_accessible_get_action_iface(button);
  GError* error = nullptr;
  const bool pressed = action && atspi_action_do_action(action, 0, &error);
  if (!pressed) std::fprintf(stderr, "press_button: %s\n", error ? error->message : "no action");
  if (error) g_error_free(error);
  if (action) g_object_unref(action);
  g_object_unref(button);
  return pressed ? 0 : 1;
}
