// The web engine's JavaScript machine runs inside the program's own process (the page's script
// messages reach the shell as its values), and the engine tears such a machine down while the
// program runs. Linked as the program is, a build must survive that: the sanitizer build once
// ended the program there, through the standard library's inline copies it shared with the
// engine.
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <memory>
#include <string>

namespace quorvex::shell {
namespace {

template <class T>
std::shared_ptr<T> Owned(T* object) {
  return std::shared_ptr<T>(object, [](T* o) { g_object_unref(o); });
}

std::string Evaluate(JSCContext* context, const char* script) {
  auto value = Owned(jsc_context_evaluate(context, script, -1));
  char* text = jsc_value_to_string(value.get());
  std::string out(text);
  g_free(text);
  return out;
}

TEST(WebEngine, ItsJavaScriptMachineIsMadeAndTornDownInsideTheProgram) {
  auto context = Owned(jsc_context_new());
  EXPECT_EQ(Evaluate(context.get(), "JSON.stringify([1, 2, 3].map((n) => n * 2))"), "[2,4,6]");
  // The last reference: the context and its machine go here, and the test program with them
  // when the build is at fault.
  context.reset();
}

}  // namespace
}  // namespace quorvex::shell
