/*
 * Checks desktop discovery against a World fixture. Each test sets up the fixture's uninstall
 * entries, known folders, environment, shortcuts and files, and builds expected paths with w.Path
 * so they fall under the fixture's folder. The cases cover matching descriptions by name, reading
 * one uninstall entry, the order in which sources are searched, expanding %NAME% references,
 * falling back to shortcuts and choosing a preferred result. Where set-up matters, each case
 * builds a fresh World, so no case sees another's files or entries.
 */
#include "desktop/installations.h"

#include <gtest/gtest.h>

#include "core/path.h"
#include "desktop/world_test.h"

namespace quorvex::desktop {
namespace {

using namespace testing;

// Index 0 is the "WorkBuddy" description and index 1 is "WorkBuddy AI". Only one " (User)" suffix
// is removed, so doubling it matches nothing. "WorkBuddy Pro" shows that the whole name is
// compared, not a prefix.
TEST(DesktopSpecIndex, MatchesTrimmedNamesAndTheUserSuffixWithoutCase) {
  const auto specs = WorkBuddyDesktopSpecs();
  struct Case {
    const char* name;
    int want;
  };
  const Case cases[] = {
      {"WorkBuddy", 0},
      {"  workbuddy\t", 0},
      {"WorkBuddy (User)", 0},
      {"WORKBUDDY (USER)", 0},
      {"WorkBuddy AI", 1},
      {"WorkBuddy AI (User)", 1},
      {"WorkBuddy (User) (User)", -1},
      {"WorkBuddy Pro", -1},
      {"", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DesktopSpecIndex(specs, c.name), c.want);
  }
  EXPECT_EQ(DesktopSpecIndex({}, "WorkBuddy"), -1);
}

TEST(RegisteredDesktopExe, LeadsFromWhatTheEntryNamesToTheApplicationBesideIt) {
  World w;
  const auto spec = ClineDesktopSpec();
  const std::string exe = w.Exe("Cline/cline-app.exe");
  // The uninstaller sits in the same folder as the application, so the UninstallString cases
  // succeed only by looking beside the named program, never by returning it.
  w.Exe("Cline/Uninstall Cline.exe");
  struct Case {
    const char* name;
    std::map<std::string, std::string> values;
    std::string want;
  };
  // The upper-case .EXE still counts as a program, while the .ico in the same folder yields
  // nothing, so the kind of the named file decides before its folder is searched. A relative
  // InstallLocation is not resolved against anything.
  const Case cases[] = {
      {"install location quoted", {{"InstallLocation", " \"" + w.Path("Cline") + "\" "}}, exe},
      {"quoted icon with index",
       {{"DisplayIcon", "\"" + w.Path("Cline/cline-app.exe") + "\",0"}},
       exe},
      {"icon with index", {{"DisplayIcon", w.Path("Cline/cline-app.exe") + ",1"}}, exe},
      {"uninstaller with arguments",
       {{"UninstallString", w.Path("Cline/Uninstall Cline.exe") + " /currentuser /S"}},
       exe},
      {"quoted uninstaller",
       {{"UninstallString", "\"" + w.Path("Cline/Uninstall Cline.EXE") + "\" /S"}},
       exe},
      {"location without the executable falls to the icon",
       {{"InstallLocation", w.Path("Elsewhere")}, {"DisplayIcon", w.Path("Cline/cline-app.exe")}},
       exe},
      {"not a program", {{"DisplayIcon", w.Path("Cline/icon.ico")}}, ""},
      {"relative location", {{"InstallLocation", "Cline"}}, ""},
      {"nothing", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Names missing from the case's map read as "", as an absent or unreadable value would.
    auto got = RegisteredDesktopExe(w.f, spec, [&](const std::string& name) {
      auto it = c.values.find(name);
      return it == c.values.end() ? "" : it->second;
    });
    EXPECT_EQ(got, c.want);
  }
}

TEST(DesktopInstallations, SearchesTheSourcesInOrder) {
  struct Case {
    const char* name;
    std::function<void(World&)> setUp;
    std::vector<DesktopInstallation> want;  // paths relative to the machine's folder
  };
  // The user entry wins although it is in the 32-bit view and the machine entry is in the 64-bit
  // one, so the hive is compared before the view. Its name "WorkBuddy (User)" still selects
  // description 0.
  const Case cases[] = {
      {"current user over machine",
       [](World& w) {
         w.Exe("U/WorkBuddy.exe");
         w.Exe("M/WorkBuddy.exe");
         w.Uninstall(kMachine, k64, "a",
                     {{"DisplayName", "WorkBuddy"},
                      {"DisplayVersion", "1"},
                      {"InstallLocation", w.Path("M")}});
         w.Uninstall(kUser, k32, "b",
                     {{"DisplayName", "WorkBuddy (User)"},
                      {"DisplayVersion", "2"},
                      {"InstallLocation", w.Path("U")}});
       },
       {{"2", "U/WorkBuddy.exe"}, {}}},
      {"64-bit view over 32-bit",
       [](World& w) {
         w.Exe("64/WorkBuddy.exe");
         w.Exe("32/WorkBuddy.exe");
         w.Uninstall(kUser, k32, "a",
                     {{"DisplayName", "workbuddy"},
                      {"DisplayVersion", "32"},
                      {"InstallLocation", w.Path("32")}});
         w.Uninstall(kUser, k64, "b",
                     {{"DisplayName", "WorkBuddy"},
                      {"DisplayVersion", "64"},
                      {"InstallLocation", w.Path("64")}});
       },
       {{"64", "64/WorkBuddy.exe"}, {}}},
      {"version only, then an executable, then a version only",
       [](World& w) {
         w.Exe("Later/WorkBuddy.exe");
         // This entry has version 1.0 but its folder holds no executable. The next entry supplies
         // an executable, so its version 1.1 replaces 1.0, and the machine entry with version 9 is
         // then ignored because the result is complete.
         w.Uninstall(kUser, k64, "a",
                     {{"DisplayName", "WorkBuddy"},
                      {"DisplayVersion", "1.0"},
                      {"InstallLocation", w.Path("Empty")}});
         w.Uninstall(kUser, k32, "b",
                     {{"DisplayName", "WorkBuddy"},
                      {"DisplayVersion", "1.1"},
                      {"InstallLocation", w.Path("Later")}});
         w.Uninstall(kMachine, k64, "c", {{"DisplayName", "WorkBuddy"}, {"DisplayVersion", "9"}});
       },
       {{"1.1", "Later/WorkBuddy.exe"}, {}}},
      {"two entries without executables keep the first version",
       [](World& w) {
         // An empty DisplayVersion is recorded as "?". The later "3" does not replace it, since
         // neither entry gives an executable.
         w.Uninstall(kUser, k64, "a", {{"DisplayName", "WorkBuddy AI"}, {"DisplayVersion", ""}});
         w.Uninstall(kUser, k64, "b", {{"DisplayName", "WorkBuddy AI"}, {"DisplayVersion", "3"}});
       },
       {{}, {"?", ""}}},
      {"second description only",
       [](World& w) {
         w.Exe("AI/WorkBuddy.exe");
         w.Uninstall(kMachine, k32, "x",
                     {{"DisplayName", "WorkBuddy AI"},
                      {"DisplayVersion", "5"},
                      {"DisplayIcon", w.Path("AI/WorkBuddy.exe") + ",0"}});
       },
       {{}, {"5", "AI/WorkBuddy.exe"}}},
      {"folders named in Chinese",
       [](World& w) {
         // The program folder search finds description 1 in a folder named after its display name
         // and reports "?" because no entry gave a version. The non-ASCII folder names come back
         // unchanged.
         w.known.programFiles = w.dir / "程序";
         w.Exe("程序/WorkBuddy AI/WorkBuddy.exe");
         w.Exe("张三/WorkBuddy/WorkBuddy.exe");
         w.Uninstall(kUser, k64, "a",
                     {{"DisplayName", "WorkBuddy"},
                      {"DisplayVersion", "8"},
                      {"InstallLocation", w.Path("张三/WorkBuddy")}});
       },
       {{"8", "张三/WorkBuddy/WorkBuddy.exe"}, {"?", "程序/WorkBuddy AI/WorkBuddy.exe"}}},
      {"program folders",
       [](World& w) {
         w.known.programFiles = w.dir / "PF";
         w.Exe("PF/WorkBuddy AI/WorkBuddy.exe");
         w.Exe("Local/WorkBuddy/WorkBuddy.exe");
         // This entry has a version but no location, so the program folder supplies the executable
         // later and version 7 stays with it.
         w.Uninstall(kUser, k64, "a", {{"DisplayName", "WorkBuddy"}, {"DisplayVersion", "7"}});
       },
       {{"7", "Local/WorkBuddy/WorkBuddy.exe"}, {"?", "PF/WorkBuddy AI/WorkBuddy.exe"}}},
      {"user programs before the local data folder",
       [](World& w) {
         // With no uninstall entry, both executables come from the program folders, and
         // Local/Programs is searched before Local itself.
         w.Exe("Local/Programs/WorkBuddy/WorkBuddy.exe");
         w.Exe("Local/WorkBuddy/WorkBuddy.exe");
       },
       {{"?", "Local/Programs/WorkBuddy/WorkBuddy.exe"}, {}}},
  };
  const auto specs = WorkBuddyDesktopSpecs();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    c.setUp(w);
    auto got = DesktopInstallations(w.f, specs);
    ASSERT_EQ(got.size(), c.want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i].version, c.want[i].version);
      // An empty expected path means no executable, so it is compared with "" rather than turned
      // into a path.
      EXPECT_EQ(got[i].path, c.want[i].path.empty() ? "" : w.Path(c.want[i].path));
    }
  }
  World w;
  EXPECT_TRUE(DesktopInstallations(w.f, {}).empty());
}

TEST(DesktopInstallations, ExpandsEnvironmentReferencesOfExpandableValues) {
  World w;
  w.env.Set("LOCALAPPDATA", w.Path("Local"));
  const std::string exe = w.Exe("Local/Programs/cherry/Cherry Studio.exe");
  const std::string key = std::string(kUninstallKey) + "\\cherry";
  w.registry.SetValue(kUser, k64, key, "DisplayName",
                      platform::RegistryValue::String("Cherry Studio"));
  w.registry.SetValue(kUser, k64, key, "DisplayVersion", platform::RegistryValue::String("1.5"));
  // Because the value is stored as an expandable string, %LOCALAPPDATA% resolves to
  // w.Path("Local"), the install folder becomes Local/Programs/cherry and its Cherry Studio.exe is
  // found.
  w.registry.SetValue(kUser, k64, key, "InstallLocation",
                      {.type = platform::RegistryValue::Type::ExpandString,
                       .text = "%LOCALAPPDATA%/Programs/cherry"});
  const auto spec = CherryStudioDesktopSpec();
  EXPECT_EQ(DesktopInstallations(w.f, std::span(&spec, 1)),
            (std::vector<DesktopInstallation>{{"1.5", exe}}));

  struct Case {
    const char* text;
    const char* want;
  };
  // An unknown name keeps its opening % and scanning resumes at the next %, so in "%%A%" the
  // second % still opens %A% and the result is "%1". A lone or unclosed % is copied as is.
  const Case cases[] = {
      {"%A%\\x", "1\\x"}, {"%UNSET%\\%A%", "%UNSET%\\1"},
      {"100%", "100%"},   {"%%A%", "%1"},
      {"%A%%A%", "11"},   {"%", "%"},
  };
  platform::fake::FakeEnvironment env;
  env.Set("A", "1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ExpandEnvironmentReferences(env, c.text), c.want);
  }
}

TEST(DesktopInstallations, FallsBackToShortcuts) {
  World w;
  w.known.desktop = w.dir / "Desktop";
  w.known.publicDesktop = w.dir / "Public";
  w.known.programs = w.dir / "Start";
  const std::string clineExe = w.Exe("Apps/Cline/cline-app.exe");
  const std::string cherryExe = w.Exe("Apps/Cherry/Cherry Studio.exe");
  const std::string workExe = w.Exe("Apps/Work/WorkBuddy.exe");
  // The file only has to exist; its target comes from the fake shortcut reader, keyed by the same
  // path.
  const auto shortcut = [&](const std::string& relative, const std::string& target) {
    testsupport::WriteFileOrDie(w.dir / relative, "L");
    w.shortcuts.Add(w.dir / relative, {.target = target});
  };
  // Nested on the desktop: not looked at.
  shortcut("Desktop/Old/Cherry Studio.lnk", w.Path("Apps/Cherry/Cherry Studio.exe"));
  // Nested in the Start menu: found.
  shortcut("Start/Cherry/Cherry Studio - Shortcut.LNK",
           w.Path("Apps/Cherry/../Cherry/Cherry Studio.exe"));
  // Names with a trailing " - ..." part still match, whether the part is English or Chinese.
  shortcut("Desktop/Cline - 快捷方式.lnk", clineExe);
  // Points at an executable the Cline result already holds.
  shortcut("Public/WorkBuddy.lnk", clineExe);
  // The public WorkBuddy.lnk is passed over because its target already belongs to Cline, so
  // WorkBuddy's executable comes from this Start menu shortcut.
  shortcut("Start/WorkBuddy (User) - 捷徑.lnk", workExe);
  // An uninstall entry recorded a version but no executable: the shortcut replaces it.
  w.Uninstall(kUser, k64, "cline", {{"DisplayName", "Cline"}, {"DisplayVersion", "0.4"}});

  const std::vector<DesktopSpec> specs = {ClineDesktopSpec(), CherryStudioDesktopSpec(),
                                          WorkBuddyDesktopSpecs()[0]};
  // Cline's version becomes "?" rather than "0.4", because the shortcut's result replaces the
  // version-only one; in the program folder case, version 7 stayed.
  EXPECT_EQ(DesktopInstallations(w.f, specs),
            (std::vector<DesktopInstallation>{{"?", clineExe}, {"?", cherryExe}, {"?", workExe}}));
}

TEST(FindDesktopShortcuts, SkipsWhatItCannotResolve) {
  World w;
  w.Exe("Apps/Cline/Cline.exe");
  const auto shortcut = [&](const std::string& relative, const std::string& target) {
    testsupport::WriteFileOrDie(w.dir / relative, "L");
    w.shortcuts.Add(w.dir / relative, {.target = target});
  };
  // Folders A to E each hold a shortcut that cannot give Cline's executable: a relative target,
  // another program, a missing file, a file the fake reader does not know, and a folder named like
  // a shortcut.
  shortcut("Desk/A/Cline.lnk", "relative/Cline.exe");
  shortcut("Desk/B/Cline.lnk", w.Path("Apps/Cline/Other.exe"));
  shortcut("Desk/C/Cline.lnk", w.Path("Apps/Cline/Missing/Cline.exe"));
  testsupport::WriteFileOrDie(w.dir / "Desk/D/Cline.lnk", "unreadable");
  std::filesystem::create_directories(w.dir / "Desk/E/Cline.lnk");
  // nested is true, so the subfolders A to F are searched.
  const std::vector<DesktopShortcutFolder> folders = {{core::PathFromUtf8(w.Path("Desk")), true}};
  const auto spec = ClineDesktopSpec();
  EXPECT_EQ(FindDesktopShortcuts(w.f, std::span(&spec, 1), {{}}, folders),
            (std::vector<DesktopInstallation>{{}}));

  shortcut("Desk/F/Cline.lnk", w.Path("Apps/Cline/Cline.exe"));
  EXPECT_EQ(FindDesktopShortcuts(w.f, std::span(&spec, 1), {{}}, folders),
            (std::vector<DesktopInstallation>{{"?", w.Path("Apps/Cline/Cline.exe")}}));
  // When the shortcut reader cannot be set up, the results come back exactly as passed in, version
  // included.
  w.shortcuts.FailSetUp(core::Error("no shell"));
  EXPECT_EQ(FindDesktopShortcuts(w.f, std::span(&spec, 1), {{"1", ""}}, folders),
            (std::vector<DesktopInstallation>{{"1", ""}}));
}

TEST(PreferredDesktopInstallation, PrefersAnExecutableThenAVersion) {
  using R = std::vector<DesktopInstallation>;
  struct Case {
    const char* name;
    R results;
    DesktopInstallation want;
    int index;
  };
  // Ties go to the earliest index: "version next" picks "2" at index 1 over "3" at index 2, and
  // input with neither gives index -1, as empty input does.
  const Case cases[] = {
      {"executable wins", {{"1", ""}, {"?", "/b"}}, {"?", "/b"}, 1},
      {"version next", {{}, {"2", ""}, {"3", ""}}, {"2", ""}, 1},
      {"nothing", {{}, {}}, {}, -1},
      {"empty", {}, {}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [got, index] = PreferredDesktopInstallation(c.results);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(index, c.index);
  }
}

}  // namespace
}  // namespace quorvex::desktop
