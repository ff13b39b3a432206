# A check by hand of the Windows program on a real Windows 10 or 11 machine, where the WebView2
# runtime is installed (it comes with the system). Not run in CI: the tests there stand a
# runtime of their own in for the real one.
#
#   powershell -ExecutionPolicy Bypass -File windows-smoke.ps1 -Program C:\path\quorvex-toolkit.exe
#     [-Relay https://relay.example]
#
# -Program is the built program, with WebView2Loader.dll beside it (the build puts it there).
# -Relay is a relay whose sign-in you can complete, such as a demo relay reachable from this
# machine; without it the program uses the relay it was built for. The program runs with a data
# folder of its own under %TEMP%, so your own sign-in and settings stay untouched.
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
$folder = Split-Path -Parent (Resolve-Path $Program)
if (-not (Test-Path (Join-Path $folder "WebView2Loader.dll"))) {
  throw "WebView2Loader.dll is not beside $Program"
}

Step "Starting the program"
$data = Join-Path $env:TEMP ("quorvex-smoke-" + [guid]::NewGuid())
New-Item -ItemType Directory -Path $data | Out-Null
$env:QUORVEX_TOOLKIT_DATA = $data
if ($Relay) { $env:QUORVEX_TOOLKIT_API = $Relay; $env:QUORVEX_TOOLKIT_WEB = $Relay }
$process = Start-Process -FilePath $Program -PassThru
Write-Host "started (process $($process.Id)); data folder $data"

Step "The window"
Ask "A window titled 'Quorvex 工具箱' shows the sign-in screen inside it (not in a browser)?"
Ask "Its title bar, the taskbar and Alt+Tab show the program's mark, not a generic icon?"
Ask "Dragging its edge cannot make it smaller than about 880 x 600, and the page follows every size?"
Ask "Minimising and restoring it shows the page again at once, sharp on a scaled display?"
Ask "Right-clicking the page shows no browser menu, and F12 opens no developer tools?"
Ask "Closing the window hides it; the tray icon's '打开工具箱' brings it back as it was?"
Ask "Starting the program a second time brings the same window forward and opens no other?"

Step "Sign-in, keys and a client"
Write-Host "Press 「用浏览器登录」 and finish the sign-in in the browser that opens."
Ask "The browser opened the relay's sign-in page, and the window shows the overview after it?"
Ask "The keys page lists your keys; copying one puts it on the clipboard?"
Ask "A client's 「导入密钥」 shows a preview with the key masked, and confirming it writes the file?"
Ask "In a client's launch dialog, 「选择文件夹」 opens the system's folder picker over the window, in the folder the field names; picking a folder whose name is not ASCII puts it in the field exactly, and cancelling leaves the field as it was?"
Ask "A link in the page that opens a new window opens in the default browser, not in the program?"

Step "Done"
Write-Host "Quit from the tray ('退出工具箱'), then look at $data\webview: the runtime's profile."
Ask "The program ended, and its profile is in that folder (nowhere beside the program)?"
Remove-Item -Recurse -Force $data -ErrorAction SilentlyContinue
if ($failed.Count) {
  Write-Host ""
  Write-Host "Not as expected:" -ForegroundColor Red
  $failed | ForEach-Object { Write-Host "  $_" }
  exit 1
}
Write-Host "Everything as expected." -ForegroundColor Green
