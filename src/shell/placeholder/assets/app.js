// A stand-in for the user interface until the real one is built into this tree: it shows that
// the page loads under the shell's rules and reaches the services through the bridge. It asks
// the account service for the program version, shows it as text, and names the window after it.
const accountStatus = "quorvex/toolkit/services.Account.Status";

async function start() {
  const status = document.getElementById("status");
  try {
    // A first title as soon as the document is parsed, which the start-up benchmark waits for.
    await window.quorvex.setTitle("Quorvex 工具箱 ·");
    const account = await window.quorvex.call(accountStatus, []);
    status.textContent = `版本 ${account.version} · ${account.loggedIn ? "已登录" : "未登录"}`;
    // A page of another origin is never loaded into the window: this navigation is refused,
    // so the page is still here to confirm it.
    window.location.href = "https://example.invalid/";
    await new Promise((resolve) => setTimeout(resolve, 300));
    await window.quorvex.setTitle(`Quorvex 工具箱 ${account.version}`);
  } catch (err) {
    status.textContent = `连接失败：${err.message}`;
  }
}

document.addEventListener("DOMContentLoaded", start);
