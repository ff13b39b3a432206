#!/usr/bin/env python3
"""The road a user takes to connect clients, driven through the test host as the page drives it.

Signs in through the demo relay, lists the clients, reads a demo key's models, previews and
applies an import into Codex and Claude Code in a temporary home that holds the user's own
configuration, and reads the written files with parsers this project did not write (tomllib,
json). Then restores the official configuration and checks the user's values are back, and
clears a conflicting environment variable and restores it from its backup, as the backups
dialog does.

usage: connect_e2e.py <quorvex-testhost>
"""

import json
import os
import subprocess
import sys
import tempfile
import tomllib
import urllib.error
import urllib.request
from pathlib import Path

CODEX_CONFIG = """# my own Codex settings
model = "o3"
model_provider = "openai"
approval_policy = "on-request"

[profiles.work]
model = "gpt-4.1"

[mcp_servers.docs]
command = "docs-server"
"""

CLAUDE_SETTINGS = {
    "theme": "dark",
    "env": {"ANTHROPIC_MODEL": "claude-3-opus", "MY_VAR": "1"},
    "permissions": {"allow": ["Bash(ls:*)"]},
}

ENV_SECRET = "sk-user-own-secret-55aa66bb"


class Host:
    def __init__(self, program, home, data):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("CODEX_", "CLAUDE_", "OPENAI_", "ANTHROPIC_", "XDG_"))}
        env.update(HOME=str(home), QUORVEX_TOOLKIT_DATA=str(data), PATH="/usr/bin:/bin")
        self.proc = subprocess.Popen([program, "--relay=approve"], stdout=subprocess.PIPE,
                                     env=env, text=True)
        first = json.loads(self.proc.stdout.readline())
        self.origin, self.token = first["origin"], first["token"]
        self.next_id = 0

    def call(self, method, *args):
        """The answer of Agents or Account method, or raises with the error's text."""
        self.next_id += 1
        body = json.dumps({"id": self.next_id, "name": "quorvex/toolkit/services." + method,
                           "args": list(args)}).encode()
        request = urllib.request.Request(self.origin + "/host/call", data=body, method="POST",
                                         headers={"X-Quorvex-Token": self.token,
                                                  "Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=600) as answer:
            text = answer.read().decode()
        reply = json.loads(text)
        if "error" in reply:
            raise RuntimeError(f"{method}: {reply['error']}")
        return reply["result"], text

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=60)


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def sign_in(host):
    prompt, _ = host.call("Account.StartLogin")
    # The browser: the relay's sign-in page approves and sends it to the program's listener.
    with urllib.request.urlopen(prompt["url"], timeout=60) as page:
        page.read()
    host.call("Account.WaitLogin")
    overview, _ = host.call("Account.Overview")
    return overview["keys"][0]["id"]


def row(listing, client):
    return next(r for r in listing if r["id"] == client)


def main():
    program = sys.argv[1]
    with tempfile.TemporaryDirectory(prefix="connect-e2e-") as root:
        home, data = Path(root) / "home", Path(root) / "data"
        codex = home / ".codex" / "config.toml"
        claude = home / ".claude" / "settings.json"
        codex.parent.mkdir(parents=True)
        claude.parent.mkdir(parents=True)
        codex.write_text(CODEX_CONFIG)
        claude.write_text(json.dumps(CLAUDE_SETTINGS, indent=2) + "\n")
        env_file = home / ".config" / "environment.d" / "ai.conf"
        env_file.parent.mkdir(parents=True)
        env_file.write_text(f"OPENAI_API_KEY={ENV_SECRET}\nEDITOR=vi\n")

        host = Host(program, home, data)
        try:
            run(host, codex, claude, env_file)
        finally:
            host.stop()
    print("connect e2e: ok")


def run(host, codex, claude, env_file):
    key_id = sign_in(host)

    listing, text = host.call("Agents.List")
    check([r["id"] for r in listing][:2] == ["codex", "claude-code"] and len(listing) == 13,
          f"thirteen rows in the fixed order: {[r['id'] for r in listing]}")
    check(ENV_SECRET not in text, "the listing shows the conflicting variable in the clear")
    check(row(listing, "codex")["conflicts"][0]["value"].startswith("****"),
          f"the conflict is masked: {row(listing, 'codex')['conflicts']}")

    models, _ = host.call("Agents.Models", key_id, "", "", "")
    ids = [m["id"] for m in models["models"]]
    check("gpt-5.1-codex" in ids, f"the demo catalog: {ids}")
    check(models["claudeDesktop"], "the demo Claude desktop list")
    choices = [{"agent": "codex", "model": "gpt-5.1-codex", "version": "", "replaceModels": []},
               {"agent": "claude-code", "model": "gpt-5.1-codex", "version": "",
                "replaceModels": []}]
    preview, text = host.call("Agents.PreviewImport", key_id, models["selection"], choices)
    check("sk-demo" not in text, "the batch preview carries the key in the clear")
    host.call("Agents.Apply", preview["id"])

    written = tomllib.loads(codex.read_text())
    check(written["model_provider"] == "quorvex" and written["model"] == "gpt-5.1-codex",
          f"Codex points at the relay: {written}")
    check(written["model_providers"]["quorvex"]["experimental_bearer_token"].startswith("sk-demo"),
          "Codex holds the key")
    check(written["profiles"]["work"]["model"] == "gpt-4.1", "the user's profile is kept")
    check(written["mcp_servers"]["docs"]["command"] == "docs-server", "the user's server is kept")
    check("# my own Codex settings" in codex.read_text(), "the user's comment is kept")
    settings = json.loads(claude.read_text())
    check(settings["env"]["ANTHROPIC_AUTH_TOKEN"].startswith("sk-demo"), f"Claude Code: {settings}")
    check(settings["theme"] == "dark" and settings["env"]["MY_VAR"] == "1", "the user's values stay")
    check(settings["permissions"] == CLAUDE_SETTINGS["permissions"], "the user's permissions stay")

    # The demo gateway accepts the demo key: the status light turns green.
    listing, text = host.call("Agents.List")
    for client in ("codex", "claude-code"):
        r = row(listing, client)
        check(r["state"] == "ours" and r["light"] == "green" and r["imported"],
              f"{client} after the import: {r}")
    check("sk-demo" not in text, "the listing carries the key in the clear")

    for client in ("codex", "claude-code"):
        official, text = host.call("Agents.PreviewOfficial", client)
        check("sk-demo" not in text, f"the official preview of {client} carries the key")
        host.call("Agents.Apply", official["id"])
    restored = tomllib.loads(codex.read_text())
    check(restored.get("model") == "o3" and restored.get("model_provider") == "openai",
          f"the user's Codex model is back: {restored}")
    provider = restored.get("model_providers", {}).get("quorvex", {})
    check("experimental_bearer_token" not in provider, f"the key is gone: {provider}")
    check(restored["profiles"]["work"]["model"] == "gpt-4.1", "the profile survived")
    settings = json.loads(claude.read_text())
    check(settings == CLAUDE_SETTINGS, f"Claude Code's settings are the user's again: {settings}")

    # The conflicting variable: cleared with a backup, and put back from the backups dialog.
    host.call("Agents.ClearConflicts", "codex")
    check(ENV_SECRET not in env_file.read_text(), "the variable was removed")
    backups, text = host.call("Agents.Backups", "codex")
    check(ENV_SECRET not in text, "the backup list shows the variable's value")
    entry = next(b for b in backups if b["reason"] == "env")
    preview, text = host.call("Agents.PreviewRestore", "codex", entry["id"])
    check(ENV_SECRET not in text and "OPENAI_API_KEY=****" in text,
          f"the restore preview masks the value: {text}")
    host.call("Agents.Apply", preview["id"])
    check(f"OPENAI_API_KEY={ENV_SECRET}" in env_file.read_text(), "the variable is back")
    check("EDITOR=vi" in env_file.read_text(), "the other variable stayed")


if __name__ == "__main__":
    main()
