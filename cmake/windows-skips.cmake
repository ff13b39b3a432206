# Test cases the Windows build does not pass yet, by test program, each group with the reason.
# The run under Wine leaves them out and lists them (build/windows/skipped-tests.txt); every
# entry is work left for the Windows build, not a pass.

# Symbolic links, which the tests make with std::filesystem (not implemented by MinGW's library)
# and Wine does not keep.
set(quorvex_symlinks
    FileTest.WritingThroughLinksReplacesTheFileAtTheEnd FileTest.TargetFollowsChainsUpTo254Links
    FileTest.AChainOf255LinksIsTooLong FileTest.AFailedLinkReadIsReturned FileTest.IsLink
    FileTest.RemoveDeletesPlainFilesAndEmptiesSharedOnes
    FileTest.AtomicallyRemovesWhatAWriteThroughALinkCreated
    RemoveStaleScratchFolders.RemovesOnlyStalePrivateFoldersNamedAsOurs)
# What the tests do through MinGW's std::filesystem (hard-link counts, set modification times,
# copies over a file) and GoogleTest's simple regular expressions on Windows.
set(quorvex_test_library
    FileTest.AHardLinkedFileIsRewrittenInPlace FileTest.EqualContentIsNotWritten
    FileTest.AFailedInPlaceRewriteNamesTheSafetyCopy StoreTest.DetectsTamperedBlobsAndManifests)
# Wine cannot replace a file that a reader holds open (real Windows renames with POSIX
# semantics), and four readers in a loop never let go.
set(quorvex_wine_rename FileMemoTest.ConcurrentReadersAlwaysGetAWholeVersion)

set(quorvex_windows_skip_edit_file_test ${quorvex_symlinks} ${quorvex_test_library})
set(quorvex_windows_skip_plan_test ${quorvex_symlinks})
set(quorvex_windows_skip_filememo_test ${quorvex_wine_rename})
set(quorvex_windows_skip_backup_test ${quorvex_test_library})
