# A check by hand of the Windows program on a real Windows 10 or 11 machine, where the WebView2
# runtime is installed (it comes with the system). Not run in CI: the tests there stand a
# runtime of their own in for the real one. Saved as UTF-8 with a byte-order mark, which Windows
# PowerShell 5.1 needs to read it right in any system language.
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
# the walk's start over, so the walk stops until that copy has quit.
param(
  [Parameter(Mandatory = $true)][string]$Program,
  [string]$Relay = ""
)
$ErrorActionPreference = "Stop"

function Step([string]$text) { Write-Host ""; Write-Host "== $text" -ForegroundColor Cyan }
function Ask([string]$question) {
  $answer = Read-Host "$question [y/n]"
  if ($answer -notmatch '^[yY]') { $script:failed += $question }
}
$failed = @()
# A walk that stops on the way ends the demo relay it started.
trap { if ($relayProcess) { Stop-Process -Id $relayProcess.Id -ErrorAction SilentlyContinue }; break }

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
if (-not $version) { Write-Host "no runtime installed: the program should open the browser instead" }
$Program = (Resolve-Path $Program).Path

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

$relayProcess = $null
if (-not $Relay) {
  Step "The demo relay"
  $found = @($PSScriptRoot, (Split-Path -Parent $Program)) |
    ForEach-Object { Join-Path $_ "quorvex-demo-relay.exe" } | Where-Object { Test-Path $_ } |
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
Write-Host "started (process $($process.Id)); data folder $data"
# A start that handed over to a copy that began meanwhile ends at once with status 0.
if ($process.WaitForExit(5000)) {
  throw "the program ended at once (status $($process.ExitCode)): another copy took the start over, or it could not start"
}

Step "The window"
Ask "A window titled 'Quorvex 工具箱' shows the sign-in screen inside it (not in a browser)?"
# The loader the program carries, put where it loads it from.
# With QUORVEX_TOOLKIT_DATA set, the data folder is the program's local folder too.
$loaders = Join-Path $data "webview2-loader"
if ($version -and -not (Get-ChildItem -Path $loaders -Recurse -Filter WebView2Loader.dll -ErrorAction SilentlyContinue)) {
  Write-Host "the program put no WebView2 loader into $loaders" -ForegroundColor Red
  $failed += "The program puts its WebView2 loader into $loaders"
}
Ask "Its title bar, the taskbar and Alt+Tab show the program's mark, not a generic icon?"
Ask "Dragging its edge cannot make it smaller than about 880 x 600, and the page follows every size?"
Ask "Minimising and restoring it shows the page again at once, sharp on a scaled display?"
Ask "Right-clicking the page shows no browser menu, and F12 opens no developer tools?"
Ask "Closing the window hides it; the tray icon's '打开工具箱' brings it back as it was?"
Ask "Starting the program a second time brings the same window forward and opens no other?"

Step "Sign-in, keys and a client"
Write-Host "Press 「用浏览器登录」 and finish the sign-in in the browser that opens (the demo relay's approves at once)."
Ask "The browser opened the relay's sign-in page, and the window shows the overview after it?"
Ask "The keys page lists your keys; copying one puts it on the clipboard?"
Ask "A client's 「导入密钥」 shows a preview with the key masked, and confirming it writes the file?"
Ask "In a client's launch dialog, 「选择文件夹」 opens the system's folder picker over the window, in the folder the field names; picking a folder whose name is not ASCII puts it in the field exactly, and cancelling leaves the field as it was?"
Ask "A link in the page that opens a new window opens in the default browser, not in the program?"

Step "Done"
Write-Host "Quit from the tray ('退出工具箱'), then look at $data\webview: the runtime's profile."
Ask "The program ended, and its profile is in that folder (nowhere beside the program)?"
Remove-Item -Recurse -Force $data -ErrorAction SilentlyContinue
if ($relayProcess) {
  Stop-Process -Id $relayProcess.Id -ErrorAction SilentlyContinue
  Remove-Item -Force $relayOut -ErrorAction SilentlyContinue
}
if ($failed.Count) {
  Write-Host ""
  Write-Host "Not as expected:" -ForegroundColor Red
  $failed | ForEach-Object { Write-Host "  $_" }
  exit 1
}
Write-Host "Everything as expected." -ForegroundColor Green
