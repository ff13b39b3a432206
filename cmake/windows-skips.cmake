# Test cases the Windows build does not pass yet, by test program, each with the reason. The run
# under Wine leaves them out and lists them (build/windows/skipped-tests.txt); every entry is
# work left for the Windows build, not a pass.
#
# "Symbolic links": the case needs a real one, and none can be made here. MinGW's
# std::filesystem::create_symlink is not implemented ("Function not implemented"), and Wine 8's
# CreateSymbolicLinkW reports success and leaves nothing behind. On Windows itself that call makes
# them for an administrator or in developer mode; these cases would run there once the tests made
# their links through it rather than through std::filesystem.

set(quorvex_windows_skip_edit_file_test
    # Symbolic links.
    FileTest.WritingThroughLinksReplacesTheFileAtTheEnd FileTest.TargetFollowsChainsUpTo254Links
    FileTest.AChainOf255LinksIsTooLong FileTest.AFailedLinkReadIsReturned FileTest.IsLink
    FileTest.RemoveEmptiesWhatASymbolicLinkLeadsTo
    FileTest.AtomicallyRemovesWhatAWriteThroughALinkCreated
    FileTest.AtomicallyPutsBackWhatItLeftThroughALink)

set(quorvex_windows_skip_history_test
    # Symbolic links.
    PreviewTest.AStateFileThatIsALinkIsNone PreviewTest.AHomeReachedThroughALinkIsResolved
    RolloutTest.ScanFollowsNoLinkInsideTheTree RolloutTest.ScanDoesNotWalkALinkedSessionsFolder
    RolloutTest.LinksAreRefused ThreadLockTest.LockPathsThatAreLinksAreBusy
    ThreadLockTest.ALockFolderThatIsALinkIsBusy)

set(quorvex_windows_skip_install_test
    # Symbolic links: a Homebrew cask reached through one.
    PlanTest.HomebrewUpgradeFollowsTheResolvedCellarOrCaskroom
    # Grandchildren started by sh and watched through /proc; platform_process_test checks under
    # Wine that a cancelled child's children end and that a finished one's are not waited for.
    RunTest.CancelStopsTheStepWithWhatItStarted
    RunTest.AFinishedStepDoesNotWaitForAGrandchildHoldingThePipe)

set(quorvex_windows_skip_netx_test
    # Wine's Schannel never checks a server's certificate against the system's store (its secur32
    # builds no chain and asks GnuTLS for no verification), so a self-signed one is taken there;
    # Windows' Schannel checks it. Given the authorities to trust, curl checks the chain and the
    # name itself through crypt32, which Wine has: TransportTest.CertificatesAreChecked-
    # AgainstTheTrustedAuthorities holds the refusals (self-signed among them) under Wine.
    TransportTest.SelfSignedCertificateIsRefused)

set(quorvex_windows_skip_backup_test
    # Symbolic links: a store folder that is one.
    StoreTest.AStoreFolderThatIsALinkIsRefused)

set(quorvex_windows_skip_plan_test
    # Symbolic links: one to a folder.
    RemoveStaleScratchFolders.FollowsNoLinkNamedAsOurs)

set(quorvex_windows_skip_proc_test
    # Execute permission bits, which the Windows file layer does not have.
    LookPathTest.FindsOnlyExecutableBareNamesOnLinux
    # A grandchild started by sh and watched through /proc; platform_process_test checks under
    # Wine that the job object ends a cancelled child's children.
    OutputLimitTest.EndsAtTheLimitEvenWhenAGrandchildHoldsTheOutput
    # Linux desktop launchers; the Windows links are tested in platform_shortcut_test.
    ShortcutTest.SystemShellReadsAndWritesDesktopLaunchers)

set(quorvex_windows_skip_filememo_test
    # Wine 8 cannot replace a file that a reader holds open: MoveFileExW answers "access denied"
    # even when the reader shares deletion, and a rename with POSIX semantics
    # (SetFileInformationByHandle, FileRenameInfoEx) answers "invalid parameter". Windows 10 and
    # later rename that way on NTFS; under Wine four readers in a loop never let the writer in.
    FileMemoTest.ConcurrentReadersAlwaysGetAWholeVersion)

set(quorvex_windows_skip_platform_dirhandle_test
    # Symbolic links: the test makes them with CreateSymbolicLinkW, which Wine 8 answers with
    # success and nothing made (the test skips itself where the system made no link).
    WindowsDirectoryTest.LinksAreNeverFollowed)

set(quorvex_windows_skip_platform_fs_test
    # Wine's GetFinalPathNameByHandleW holds at most MAX_PATH characters and answers "more data"
    # whatever the buffer; Windows gives the name of any length.
    WindowsFsTest.PathsBeyondMaxPathResolveWithoutThePrefix)

set(quorvex_windows_skip_update_test
    # Symbolic links.
    HandoverFixture.ValidWorkIsNoLinkNorReachedThroughOne
    StartupTest.ALinkToAWorkDirectoryIsAnOrdinaryStart StartupTest.SweepFollowsNoLink)

set(quorvex_windows_skip_uninstall_test
    # Symbolic links: the links to a launcher, a dangling command, a home that is a link, and
    # npm's Linux layout, whose commands are links into the package. The Windows forms without
    # links (npm's ".cmd" shims, the ".exe" launchers) run here.
    PlanTest.ADanglingLinkKeepsOnlyThePresetReason
    StagedRemovalTest.AFailedThirdRenamePutsTheFirstTwoBack
    NativeLayoutTest.ACodexLinkLeadsToItsRelease NativeLayoutTest.ALinkSeenTwiceIsListedOnce
    CleanupTest.NoOfferWhenTheHomeIsALink NpmLinuxTest.*
    # A child that waits, started by sh; platform_process_test checks under Wine that the job
    # object ends a cancelled child.
    NativeRemovalTest.ACancelledStepEndsWithTheContextsError)

set(quorvex_windows_skip_services_test
    # Its clients are sh scripts, and it watches a child's end through /proc.
    AgentsTest.AHangingClientAndASilentGatewayEndByTheirLimits
    # Its slow client is an sh script; version_memory_test runs the same road everywhere.
    AgentsTest.AVersionReadAfterTheLimitReachesTheNextListing
    # The user's variables are written as Linux's environment.d files here; on Windows they
    # live in HKCU\Environment, where envvars_test removes and restores them under Wine.
    AgentsTest.ClearedConflictsComeBackFromTheirBackup
    # A symbolic link, which MinGW's std::filesystem cannot make and Wine does not keep.
    ShortcutsTest.LinkOfThatName)

set(quorvex_windows_skip_agents_util_test
    # Symbolic links to a tool, made with std::filesystem (not implemented by MinGW's library)
    # and not kept by Wine.
    ResolvedInstallMethodTest.PrefersTheLinkTargetWhenItTells)

set(quorvex_windows_skip_agents_manager_test
    # A symbolic link to another client's file, made with std::filesystem (not implemented by
    # MinGW's library) and not kept by Wine; the hard-link and letter-case forms run there.
    ManagerTest.ClientsSharingAFileThroughASymbolicLinkAreRefused)

set(quorvex_windows_skip_agents_manager_apply_recovery_test
    # Symbolic links at the journal's name and where it is set aside, and a link to a client's
    # file, made with std::filesystem (not implemented by MinGW's library) and not kept by Wine.
    RecoveryTest.AJournalThatIsALinkIsSetAsideAsTheLinkItIs
    RecoveryTest.AFileRemovedThroughALinkIsPutBackOrLeftRemoved)

set(quorvex_windows_skip_agents_grok_test
    # Symbolic links: Homebrew's link to a keg's tool. The keg on the search folders itself is
    # passed over under Wine too.
    GrokDetectTest.AKegReachedThroughALinkIsPassedOver)

set(quorvex_windows_skip_services_agents_test
    # Where npm is missing, Windows plans an npm-only client through winget installing Node.js
    # first, so there is a step to run; the case holds where no such step is offered.
    LaunchTest.WithoutNpmAnNpmOnlyClientHasNoStepAndTheInstallSaysSo)
