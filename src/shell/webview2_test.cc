// The window with its web view against a stand-in runtime (testdata/webview2_standin.cc),
// installed where the real WebView2 loader looks for one, and loaded by that loader.
#include <WebView2.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "json/decode.h"
#include "json/encode.h"
#include "platform/utf16.h"
#include "services/fake_shell.h"
#include "services/registry.h"
#include "shell/bridge.h"
#include "shell/scheme.h"
#include "shell/testdata/webview2_standin.h"
#include "shell/webview2_window.h"
#include "testsupport/temp_dir.h"

namespace quorvex::shell {
namespace {

using namespace std::chrono_literals;
using platform::windows::Wide;

constexpr wchar_t kClientState[] =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr wchar_t kClients[] =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr wchar_t kEdgeUpdate[] = L"SOFTWARE\\Microsoft\\EdgeUpdate";
constexpr char kVersion[] = "120.0.2210.91";

const Asset kTree[] = {
    {"app.js", "console.log(1)"},
    {"index.html", "<!doctype html><title>Quorvex</title>"},
};

std::filesystem::path ProgramFolder() {
  wchar_t path[MAX_PATH];
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(path).parent_path();
}

// Pumps the thread's messages until `done` holds; false when it never did in a long while.
bool PumpUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  return true;
}

void SetString(HKEY root, const wchar_t* key, const wchar_t* name, const std::wstring& value) {
  HKEY opened = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY, nullptr,
                              &opened, nullptr),
            ERROR_SUCCESS);
  ::RegSetValueExW(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(opened);
}

void RemoveRuntimes() {
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    HKEY opened = nullptr;
    if (::RegOpenKeyExW(root, kEdgeUpdate, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, &opened) ==
        ERROR_SUCCESS) {
      ::RegDeleteTreeW(opened, nullptr);
      ::RegCloseKey(opened);
    }
  }
}

class WebViewTest : public ::testing::Test {
 protected:
  WebViewTest() {
    toy.Bind("Toy", "Echo", echo, &Echo::Run);
    RemoveRuntimes();
  }
  ~WebViewTest() override {
    window.reset();
    RemoveRuntimes();
  }

  struct Echo {
    std::string Run(std::string text) { return text; }
  };

  // The stand-in copied into a runtime's version folder, registered as an installer would for
  // the machine (HKLM) or for the user (HKCU). The folder is the same for every test: the
  // runtime stays loaded once the loader has loaded it, and its log starts anew.
  void Install(HKEY root) {
    static const auto* folder = new testsupport::TempDir();  // outlives the loaded runtime
    const auto runtime = folder->path() / "EdgeWebView" / "Application" / kVersion;
    const auto dll = runtime / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll";
    if (!std::filesystem::exists(dll)) {
      std::filesystem::create_directories(dll.parent_path());
      std::filesystem::copy_file(ProgramFolder() / "webview2_standin.dll", dll);
    }
    SetString(root, kClientState, L"EBWebView", runtime.wstring());
    SetString(root, kClients, L"pv", Wide(kVersion));
    installed = true;
    if (Loaded()) Standin<StandinResetFn>("StandinReset")();
  }

  // The program's window as the shell opens it, the loader beside the test program.
  core::Result<std::unique_ptr<WebViewWindow>> Open() {
    const DesktopOptions desktop{.title = "Quorvex 工具箱",
                                 .tree = kTree,
                                 .storage = tmp.path() / "data",
                                 .local = tmp.path() / "local"};
    return OpenProgramWindow(desktop, toy, shell,
                             {.ready = [this] { ++ready; },
                              .failed = [this](const core::Error& e) { failure = e.Text(); }});
  }

  // Opens the window and waits until the page was asked for.
  void OpenReady() {
    auto made = Open();
    ASSERT_TRUE(made) << made.error().Text();
    window = std::move(*made);
    ASSERT_TRUE(PumpUntil([&] { return Log().find("Navigate ") != std::string::npos; })) << Log();
  }

  static bool Loaded() { return ::GetModuleHandleW(L"EmbeddedBrowserWebView.dll") != nullptr; }
  template <class F>
  F Standin(const char* name) {
    HMODULE module = ::GetModuleHandleW(L"EmbeddedBrowserWebView.dll");
    EXPECT_NE(module, nullptr) << "the loader did not load the stand-in";
    return module ? reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(module, name)))
                  : nullptr;
  }
  std::string Log() {
    if (!installed || !Loaded()) return "";
    auto log = Standin<StandinLogFn>("StandinLog");
    std::string text(static_cast<std::size_t>(log(nullptr, 0)), '\0');
    log(text.data(), static_cast<int>(text.size()));
    return text;
  }
  bool Logged(std::string_view line) { return Log().find(line) != std::string::npos; }
  // The answer to a request of the page; "-1" when it was not the host's to answer.
  std::string Request(const std::string& uri) {
    auto request = Standin<StandinRequestFn>("StandinRequest");
    const std::wstring wide = Wide(uri);
    const int n = request(wide.c_str(), nullptr, 0);
    if (n < 0) return std::to_string(n);
    std::string text(static_cast<std::size_t>(n), '\0');
    request(wide.c_str(), text.data(), n);
    return text;
  }
  void Message(const std::string& source, const std::string& text) {
    Standin<StandinMessageFn>("StandinMessage")(Wide(source).c_str(), Wide(text).c_str());
  }
  // The page's key, as the host posts it to the top frame after its hello.
  std::string Key() {
    const std::size_t before = Log().size();
    Message(std::string(kWebOrigin) + "/", R"({"type":"hello"})");
    const std::string marker = "PostWebMessageAsJson {\"type\":\"key\",\"key\":\"";
    std::string key;
    EXPECT_TRUE(PumpUntil([&] {
      const std::string log = Log();
      const auto at = log.find(marker, before);
      if (at == std::string::npos) return false;
      const auto start = at + marker.size();
      key = log.substr(start, log.find('"', start) - start);
      return true;
    }));
    return key;
  }

  testsupport::TempDir tmp;
  bool installed = false;
  Echo echo;
  services::Registry toy;
  services::FakeShell shell;
  std::string failure;
  int ready = 0;
  std::unique_ptr<WebViewWindow> window;
};

TEST_F(WebViewTest, TheLoaderFindsARuntimeInstalledForTheMachineOrTheUser) {
  for (const auto& [name, root] :
       {std::pair{"machine", HKEY_LOCAL_MACHINE}, std::pair{"user", HKEY_CURRENT_USER}}) {
    SCOPED_TRACE(name);
    RemoveRuntimes();
    Install(root);
    ready = 0;
    OpenReady();
    EXPECT_EQ(ready, 1);
    const std::string log = Log();
    // The environment with the profile in the program's local folder, the controller in our
    // window, and then the start page of our own origin.
    EXPECT_NE(log.find("CreateWebViewEnvironmentWithOptionsInternal type=0 userData=" +
                       platform::windows::PathText(tmp.path() / "local" / "webview")),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("CreateCoreWebView2Controller window"), std::string::npos) << log;
    EXPECT_NE(log.find("Navigate " + std::string(kWebOrigin) + "/"), std::string::npos) << log;
    EXPECT_TRUE(std::filesystem::is_directory(tmp.path() / "local" / "webview"));
    EXPECT_EQ(failure, "");
    window.reset();
    EXPECT_TRUE(Logged("Controller.Close"));
  }
}

TEST_F(WebViewTest, ServesTheTreeFromMemoryToItsOwnOriginOnly) {
  Install(HKEY_LOCAL_MACHINE);
  OpenReady();
  EXPECT_TRUE(Logged("AddWebResourceRequestedFilter " + std::string(kWebOrigin) + "/* 0"));
  const std::string csp = "Content-Security-Policy: " + std::string(kContentSecurityPolicy);
  const std::string origin(kWebOrigin);
  struct Case {
    std::string uri;
    std::string status;  // "-1": not ours, it never reaches the host
    std::string body;
  };
  for (const Case& c : std::vector<Case>{
           {origin + "/", "200", "<!doctype html><title>Quorvex</title>"},
           {origin + "/app.js?v=1", "200", "console.log(1)"},
           {origin + "/missing.js", "404", "not found"},
           {origin + "/assets/../app.js", "404", "not found"},
           {"https://example.com/app.js", "-1", ""},
           {origin + ".evil.example/app.js", "-1", ""},
           {"http://toolkit.app.example/app.js", "-1", ""},
       }) {
    SCOPED_TRACE(c.uri);
    const std::string answer = Request(c.uri);
    EXPECT_EQ(answer.substr(0, answer.find('\n')), c.status);
    if (c.status == "-1") continue;
    EXPECT_NE(answer.find(csp), std::string::npos) << answer;
    EXPECT_EQ(answer.substr(answer.find("\n\n") + 2), c.body);
  }
  EXPECT_NE(Request(origin + "/app.js").find("Content-Type: text/javascript"), std::string::npos);
}

TEST_F(WebViewTest, KeepsThePageInsideItsOriginAndRefusesWhatItMustNotDo) {
  Install(HKEY_LOCAL_MACHINE);
  OpenReady();
  const std::string origin(kWebOrigin);
  auto navigate = Standin<StandinNavigateFn>("StandinNavigate");
  for (const auto& [uri, cancelled] : std::vector<std::pair<std::string, int>>{
           {origin + "/", 0},
           {origin + "/#/keys", 0},
           {"https://example.com/", 1},
           {origin + ".evil.example/", 1},
           {"file:///C:/Windows/win.ini", 1},
           {"about:blank", 1},
       }) {
    SCOPED_TRACE(uri);
    EXPECT_EQ(navigate(Wide(uri).c_str()), cancelled);
  }
  // A new window goes to the default browser, never into a web view of ours.
  EXPECT_EQ(Standin<StandinNewWindowFn>("StandinNewWindow")(L"https://quorvex.example/console"), 1);
  EXPECT_EQ(shell.Opened(), std::vector<std::string>{"https://quorvex.example/console"});
  EXPECT_EQ(Standin<StandinPermissionFn>("StandinPermission")(COREWEBVIEW2_PERMISSION_KIND_CAMERA),
            COREWEBVIEW2_PERMISSION_STATE_DENY);
  EXPECT_EQ(Standin<StandinDownloadFn>("StandinDownload")(), 1);
  // A release build: no developer tools, no context menu, no host objects; web messages on.
  for (const char* setting :
       {"Settings.put_AreDevToolsEnabled 0", "Settings.put_AreDefaultContextMenusEnabled 0",
        "Settings.put_AreHostObjectsAllowed 0", "Settings.put_IsWebMessageEnabled 1"}) {
    EXPECT_TRUE(Logged(setting)) << setting;
  }
  EXPECT_TRUE(Logged("AddScriptToExecuteOnDocumentCreated " + std::string(kBridgeScript)));
  EXPECT_FALSE(Logged("unexpected ")) << Log();
}

TEST_F(WebViewTest, BridgesTheTopFramesMessagesOfItsOriginToTheServices) {
  Install(HKEY_LOCAL_MACHINE);
  OpenReady();
  const std::string page = std::string(kWebOrigin) + "/";
  const std::string key = Key();
  ASSERT_EQ(key.size(), 32u);
  auto call = [&](int id, const std::string& withKey) {
    return "{\"type\":\"call\",\"id\":" + std::to_string(id) + ",\"key\":" + json::Quote(withKey) +
           ",\"name\":" + json::Quote(services::CallName("Toy", "Echo")) + ",\"args\":[\"hi " +
           std::to_string(id) + "\"]}";
  };
  // Another origin, a message without the key (a frame never learns it), a stale key after a
  // new load: none reaches the service. The last call, in order after them, does.
  Message("https://example.com/", call(1, key));
  Message(page, call(2, ""));
  Standin<StandinNavigateFn>("StandinNavigate")(Wide(page).c_str());
  Message(page, call(3, key));
  const std::string fresh = Key();
  EXPECT_NE(fresh, key);
  Message(page, call(4, fresh));
  ASSERT_TRUE(PumpUntil([&] { return Logged(R"({"type":"result","id":4,"result":"hi 4"})"); }))
      << Log();
  for (const char* refused : {"\"id\":1,", "\"id\":2,", "\"id\":3,"}) {
    EXPECT_FALSE(Logged(std::string("PostWebMessageAsJson {\"type\":\"result\",") + refused))
        << refused;
  }
  // Events reach the page the same way.
  window->Emit("install", R"({"step":1})");
  EXPECT_TRUE(PumpUntil([&] {
    return Logged(R"(PostWebMessageAsJson {"type":"event","name":"install","data":{"step":1}})");
  }));
}

TEST_F(WebViewTest, TheWindowTakesThePagesTitleFollowsItsSizeAndHidesWhenClosed) {
  Install(HKEY_LOCAL_MACHINE);
  OpenReady();
  HWND hwnd = window->Handle();
  Standin<StandinTitleFn>("StandinTitle")(L"Quorvex 工具箱 · 密钥");
  wchar_t title[64];
  ::GetWindowTextW(hwnd, title, 64);
  EXPECT_EQ(platform::windows::Utf8(title), "Quorvex 工具箱 · 密钥");

  // 1240 x 800 inside, unless the screen is smaller (Wine's screen without a display is).
  const UINT dpi = ::GetDpiForWindow(hwnd);
  RECT wanted{0, 0, MulDiv(1240, static_cast<int>(dpi), 96),
              MulDiv(800, static_cast<int>(dpi), 96)};
  ::AdjustWindowRectExForDpi(&wanted, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
  RECT outer{};
  ::GetWindowRect(hwnd, &outer);
  EXPECT_EQ(outer.right - outer.left,
            std::min<LONG>(wanted.right - wanted.left, ::GetSystemMetrics(SM_CXMAXTRACK)));
  EXPECT_EQ(outer.bottom - outer.top,
            std::min<LONG>(wanted.bottom - wanted.top, ::GetSystemMetrics(SM_CYMAXTRACK)));
  RECT client{};
  MINMAXINFO limits{};
  ::SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  RECT least{0, 0, MulDiv(880, static_cast<int>(dpi), 96), MulDiv(600, static_cast<int>(dpi), 96)};
  ::AdjustWindowRectExForDpi(&least, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
  EXPECT_EQ(limits.ptMinTrackSize.x, least.right - least.left);
  EXPECT_EQ(limits.ptMinTrackSize.y, least.bottom - least.top);

  window->Show();
  ::SetWindowPos(hwnd, nullptr, 0, 0, 1500, 1000, SWP_NOMOVE | SWP_NOZORDER);
  ::GetClientRect(hwnd, &client);
  EXPECT_TRUE(Logged("Controller.put_Bounds 0 0 " + std::to_string(client.right) + " " +
                     std::to_string(client.bottom)))
      << Log();
  ::ShowWindow(hwnd, SW_MINIMIZE);
  EXPECT_TRUE(Logged("Controller.put_IsVisible 0"));
  window->Show();
  EXPECT_FALSE(::IsIconic(hwnd));
  const std::string log = Log();
  EXPECT_EQ(log.rfind("Controller.put_IsVisible 1") > log.rfind("Controller.put_IsVisible 0"),
            true);

  ::SendMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_TRUE(::IsWindow(hwnd));
  EXPECT_FALSE(::IsWindowVisible(hwnd));
  EXPECT_FALSE(Logged("Controller.Close"));
}

TEST_F(WebViewTest, SaysWhyThereIsNoWebViewSoThatTheShellFallsBack) {
  // No runtime installed, no loader beside the program: Create fails at once.
  auto none = Open();
  ASSERT_FALSE(none);
  EXPECT_NE(none.error().Text().find("no runtime"), std::string::npos) << none.error().Text();
  Install(HKEY_CURRENT_USER);
  auto noLoader = WebViewWindow::Create(
      {.host = {.loader = tmp.path() / "WebView2Loader.dll", .userData = tmp.path() / "data"}}, toy,
      shell);
  ASSERT_FALSE(noLoader);
  EXPECT_NE(noLoader.error().Text().find("WebView2Loader.dll"), std::string::npos);

  // A runtime that fails to make the environment or the controller.
  for (const char* what : {"environment", "controller"}) {
    SCOPED_TRACE(what);
    ::SetEnvironmentVariableA("QUORVEX_STANDIN_FAIL", what);
    failure.clear();
    auto made = Open();
    if (made) {
      window = std::move(*made);
      EXPECT_TRUE(PumpUntil([&] { return !failure.empty(); }));
      window.reset();
    } else {
      failure = made.error().Text();
    }
    EXPECT_NE(failure.find(what), std::string::npos) << failure;
  }
  ::SetEnvironmentVariableA("QUORVEX_STANDIN_FAIL", nullptr);
}

}  // namespace
}  // namespace quorvex::shell
