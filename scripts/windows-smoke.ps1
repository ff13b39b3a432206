# A check by hand of the Windows program on a real Windows 10 or 11 machine. Where the WebView2
# runtime is installed (it comes with the system) the walk checks the program's window; where it
# is not, the page the program opens in the default browser instead. Not run in CI: the tests
# there stand a runtime of their own in for the real one. Saved as UTF-8 with a byte-order mark,
# which Windows PowerShell 5.1 needs to read it right in any system language.
#
#   powershell -ExecutionPolicy Bypass -File windows-smoke.ps1 -Program C:\path\quorvex-toolkit.exe
#     [-Relay https://relay.example]
#
# -Program is the built program (it carries its WebView2 loader inside). The Windows build puts
# it, the demo relay (quorvex-demo-relay.exe) and this script into build\windows\windows-smoke;
# copy that folder to the machine. Without -Relay the walk starts the demo relay found beside
# this script or the program: its demo accounts sign in at once, on this machine alone, so the
# walk needs no account and no network. -Relay names another relay whose sign-in you can
# complete. The program runs with a data folder of its own under %TEMP%, so your own sign-in and
# settings stay untouched; a copy of the program that already runs in this session would take
# the walk's start over, so the walk stops until that copy has quit. However the walk ends, also
# by Ctrl+C, it ends the program and the demo relay it started and removes its temporary files.
param(
  [Parameter(Mandatory = $true)][string]$Program,
  [string]$Relay = ""
)
$ErrorActionPreference = "Stop"

function Step([string]$text) { Write-Host ""; Write-Host "== $text" -ForegroundColor Cyan }
# A question to the user. One that joins several checks names them in -Parts: answered no, each
# is asked on its own, so that the list at the end says which one failed.
function Ask([string]$question, [string[]]$parts = @()) {
  $answer = Read-Host "$question [y/n]"
  if ($answer -match '^[yY]') { return }
  $named = 0
  foreach ($part in $parts) {
    $partAnswer = Read-Host "  as expected: $($part)? [y/n]"
    if ($partAnswer -notmatch '^[yY]') { $script:failed += "$question -- not: $part"; $named++ }
  }
  if (-not $named) { $script:failed += $question }
}
# A check the walk makes itself, said as it goes and listed at the end like a question answered no.
function Check([string]$what, [bool]$ok) {
  if ($ok) {
    Write-Host "as expected: $what"
  } else {
    Write-Host "NOT as expected: $what" -ForegroundColor Red
    $script:failed += $what
  }
}
# Whether a process the walk started ended within `seconds`; waited for in short steps, so that
# Ctrl+C stops the walk at once rather than after one long wait of .NET's.
function WaitEnded($started, [int]$seconds) {
  $deadline = (Get-Date).AddSeconds($seconds)
  while ((Get-Date) -lt $deadline) {
    if ($started.WaitForExit(200)) { return $true }
  }
  return $started.HasExited
}
$failed = @()

Step "The WebView2 runtime"
$client = '{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
$keys = @(
  "HKLM:\SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients\$client",
  "HKLM:\SOFTWARE\Microsoft\EdgeUpdate\Clients\$client",
  "HKCU:\Software\Microsoft\EdgeUpdate\Clients\$client"
)
$version = $null
foreach ($key in $keys) {
  $pv = (Get-ItemProperty -Path $key -Name pv -ErrorAction SilentlyContinue).pv
  if ($pv -and $pv -ne "0.0.0.0") { $version = $pv; Write-Host "installed: $pv ($key)" }
}
# The program's window needs the runtime; without one its page goes to the default browser, and
# the walk asks about that road instead.
$inWindow = [bool]$version
if ($inWindow) {
  $pageName = "the window"
} else {
  Write-Host "no runtime installed: the program should open its page in the default browser instead"
  $pageName = "the program's page in the browser"
}
$Program = (Resolve-Path -LiteralPath $Program).Path
$programFolder = Split-Path -Parent $Program

Step "No other copy of the program in this session"
# The program keeps one instance per user and session: a second start hands over to the first
# and ends, so the walk would check that copy, with the user's own data, instead of this one.
$session = (Get-Process -Id $PID).SessionId
$others = @(Get-Process -ErrorAction SilentlyContinue | Where-Object {
    $_.SessionId -eq $session -and $_.Path -and
    (Get-Item -LiteralPath $_.Path -ErrorAction SilentlyContinue).VersionInfo.InternalName -eq "quorvex-toolkit"
  })
if ($others.Count) {
  $others | ForEach-Object { Write-Host "running: $($_.Path) (process $($_.Id))" -ForegroundColor Red }
  Write-Host "The program already runs in this session, and the walk's start would hand over to it." -ForegroundColor Red
  Write-Host "Quit it from its tray icon (the menu's last entry, 「退出工具箱」), then start the walk again." -ForegroundColor Red
  exit 2
}
Write-Host "none running"

# What the walk starts and makes, ended and removed in the finally block below: a trap would run
# on a thrown error only, a finally block also after Ctrl+C.
$relayProcess = $null
$relayOut = $null
$process = $null
$second = $null
$data = $null
$variables = @("QUORVEX_TOOLKIT_DATA", "QUORVEX_TOOLKIT_API", "QUORVEX_TOOLKIT_WEB")
$savedVariables = @{}
foreach ($name in $variables) { $savedVariables[$name] = [Environment]::GetEnvironmentVariable($name, "Process") }
# The profile folders the runtime makes beside a program that names none (<program>.WebView2),
# which this program must never leave there.
function ProfilesBeside {
  @(Get-ChildItem -LiteralPath $programFolder -Force -ErrorAction SilentlyContinue |
    Where-Object { $_.Name -like "*.WebView2" -or $_.Name -eq "EBWebView" } | ForEach-Object { $_.Name })
}
$profilesBefore = ProfilesBeside
try {
  if (-not $Relay) {
    Step "The demo relay"
    $found = @($PSScriptRoot, $programFolder) |
      ForEach-Object { Join-Path $_ "quorvex-demo-relay.exe" } | Where-Object { Test-Path -LiteralPath $_ } |
      Select-Object -First 1
    if (-not $found) { throw "quorvex-demo-relay.exe is neither beside this script nor beside $Program; or give -Relay" }
    $relayOut = Join-Path $env:TEMP ("quorvex-smoke-relay-" + [guid]::NewGuid() + ".txt")
    $relayProcess = Start-Process -FilePath $found -PassThru -WindowStyle Hidden -RedirectStandardOutput $relayOut
    $deadline = (Get-Date).AddSeconds(30)
    while (-not $Relay -and (Get-Date) -lt $deadline -and -not $relayProcess.HasExited) {
      Start-Sleep -Milliseconds 200
      $line = Get-Content -LiteralPath $relayOut -TotalCount 1 -ErrorAction SilentlyContinue
      if ($line -match '^http://127\.0\.0\.1:\d+$') { $Relay = $line }
    }
    if (-not $Relay) { throw "the demo relay ($found) did not say where it listens" }
    Write-Host "serving at $Relay (process $($relayProcess.Id)); its sign-in needs no account"
  }

  Step "Starting the program"
  $data = Join-Path $env:TEMP ("quorvex-smoke-" + [guid]::NewGuid())
  New-Item -ItemType Directory -Path $data | Out-Null
  $env:QUORVEX_TOOLKIT_DATA = $data
  if ($Relay) { $env:QUORVEX_TOOLKIT_API = $Relay; $env:QUORVEX_TOOLKIT_WEB = $Relay }
  $process = Start-Process -FilePath $Program -PassThru
  # Windows PowerShell 5.1 keeps the exit status of a process it started only while something
  # holds the process's handle.
  $null = $process.Handle
  Write-Host "started (process $($process.Id)); data folder $data"
  # A start that handed over to a copy that began meanwhile ends at once with status 0.
  if (WaitEnded $process 5) {
    throw "the program ended at once (status $($process.ExitCode)): another copy took the start over, or it could not start"
  }

  if ($inWindow) {
    Step "The window"
    Ask "A window titled 'Quorvex 工具箱' shows the sign-in screen inside it (not in a browser)?"
  } else {
    Step "The page in the browser"
    Ask "A message box says that the page opens in the default browser instead, the system's own words on a line of their own below 「技术信息：」?" @(
      "a message box says that the page opens in the default browser instead",
      "the system's own words stand on a line of their own below, after 「技术信息：」")
    Write-Host "Answer the message box (OK)."
    Ask "The default browser shows the sign-in screen, at an address that begins with http://127.0.0.1:, and no window of the program's own opened?" @(
      "the default browser shows the sign-in screen",
      "its address begins with http://127.0.0.1:",
      "no window of the program's own opened")
  }
  # The loader the program carries, put where it loads it from, on either road: the runtime is
  # looked for through it. With QUORVEX_TOOLKIT_DATA set, the data folder is the program's local
  # folder too.
  $loaders = Join-Path $data "webview2-loader"
  Check "The program put its WebView2 loader into $loaders" ([bool](Get-ChildItem -LiteralPath $loaders -Recurse -Filter WebView2Loader.dll -ErrorAction SilentlyContinue))
  if ($inWindow) {
    Ask "Its title bar, the taskbar and Alt+Tab show the program's mark, not a generic icon?" @(
      "the title bar shows the program's mark",
      "the taskbar shows the program's mark",
      "Alt+Tab shows the program's mark")
    Ask "Dragging its edge cannot make it smaller than about 880 x 600, and the page follows every size?" @(
      "it cannot be made smaller than about 880 x 600",
      "the page follows every size")
    Ask "Minimising and restoring it shows the page again at once, sharp on a scaled display?" @(
      "the page shows again at once",
      "the page is sharp on a scaled display")
    Ask "Right-clicking the page shows no browser menu, and F12 opens no developer tools?" @(
      "right-clicking the page shows no browser menu",
      "F12 opens no developer tools")
    Ask "Closing the window hides it; the tray icon's '打开工具箱' brings it back as it was?" @(
      "closing the window hides it, and the tray icon stays",
      "the tray icon's '打开工具箱' brings it back as it was")
  } else {
    Ask "The tray icon's '打开工具箱' opens the page in the browser again, and with the first tab still open the new one says that the program is open in another tab?" @(
      "the tray icon's '打开工具箱' opens the page in the browser again",
      "with the first tab still open, the new one says that the program is open in another tab")
  }

  Write-Host "Starting the program a second time."
  $second = Start-Process -FilePath $Program -PassThru
  $null = $second.Handle
  Check "A second start hands over to the first and ends with status 0 within 15 s" ((WaitEnded $second 15) -and $second.ExitCode -eq 0)
  if ($inWindow) {
    Ask "The second start brought the same window forward and opened no other?" @(
      "the same window came forward",
      "no other window opened")
  } else {
    Ask "The second start opened the page in the browser again, and no second tray icon appeared?" @(
      "the page opened in the browser again",
      "no second tray icon appeared")
  }

  Step "Sign-in, keys and a client"
  Write-Host "Press 「用浏览器登录」 and finish the sign-in in the browser (the demo relay's approves at once)."
  Ask "The browser opened the relay's sign-in page, and $pageName shows the overview after it?" @(
    "the browser opened the relay's sign-in page",
    "$pageName shows the overview after it")
  Ask "The keys page lists your keys; copying one puts it on the clipboard?" @(
    "the keys page lists your keys",
    "copying one puts it on the clipboard")
  Ask "A client's 「导入密钥」 shows a preview with the key masked, and confirming it writes the file?" @(
    "a client's 「导入密钥」 shows a preview",
    "the key is masked in the preview",
    "confirming it writes the file")
  if ($inWindow) {
    $picker = "opens the system's folder picker over the window"
  } else {
    $picker = "opens the system's folder picker, a window of its own (it may open behind the browser)"
  }
  Ask "In a client's launch dialog, 「选择文件夹」 $picker, in the folder the field names; picking a folder whose name is not ASCII puts it in the field exactly, and cancelling leaves the field as it was?" @(
    "「选择文件夹」 $picker",
    "the picker opens in the folder the field names",
    "a picked folder whose name is not ASCII comes into the field exactly",
    "cancelling leaves the field as it was")
  if ($inWindow) {
    Ask "A link in the page that opens a new window opens in the default browser, not in the program?"
  } else {
    Ask "A link in the page that opens a new window opens in the default browser?"
  }

  Step "Done"
  Read-Host "Quit from the tray ('退出工具箱'), then press Enter" | Out-Null
  $ended = WaitEnded $process 30
  Check "The program ended after '退出工具箱' (within 30 s)" $ended
  if ($ended) { Check "The program ended with status 0" ($process.ExitCode -eq 0) }
  if ($inWindow) {
    Check "The runtime's profile is in the data folder ($data\webview)" (Test-Path -LiteralPath (Join-Path $data "webview") -PathType Container)
    $newProfiles = @(ProfilesBeside | Where-Object { $profilesBefore -notcontains $_ })
    Check "The runtime made no profile beside the program (in $programFolder)" ($newProfiles.Count -eq 0)
  }
} finally {
  # Only what this walk started, by the processes it holds. A program that did not end is ended
  # before its data folder goes, and the runtime's processes, which end with it, get a moment to
  # let go of the profile.
  foreach ($started in @($second, $process, $relayProcess)) {
    if ($started -and -not $started.HasExited) {
      try { $started.Kill() } catch { }
      $null = $started.WaitForExit(10000)
    }
  }
  if ($relayOut) { Remove-Item -LiteralPath $relayOut -Force -ErrorAction SilentlyContinue }
  if ($data) {
    for ($attempt = 0; $attempt -lt 20 -and (Test-Path -LiteralPath $data); $attempt++) {
      Remove-Item -LiteralPath $data -Recurse -Force -ErrorAction SilentlyContinue
      if (Test-Path -LiteralPath $data) { [System.Threading.Thread]::Sleep(500) }
    }
    if (Test-Path -LiteralPath $data) { Write-Host "The data folder $data is still in use: remove it by hand." -ForegroundColor Red }
  }
  foreach ($name in $variables) { [Environment]::SetEnvironmentVariable($name, $savedVariables[$name], "Process") }
}

if ($failed.Count) {
  Write-Host ""
  Write-Host "Not as expected:" -ForegroundColor Red
  $failed | ForEach-Object { Write-Host "  $_" }
  exit 1
}
Write-Host "Everything as expected." -ForegroundColor Green
