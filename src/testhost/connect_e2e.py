#!/usr/bin/env python3
"""The road a user takes to connect clients, driven through the test host as the page drives it.

Signs in through the demo relay, lists the clients, reads a demo key's models, previews and
applies an import into Codex and Claude Code in a temporary home that holds the user's own
configuration, and reads the written files with parsers this project did not write (tomllib,
json). Then restores the official configuration and checks the user's values are back, and
clears a conflicting environment variable and restores it from its backup, as the backups
dialog does. The pinned real Codex (installed by scripts/setup) then starts on the written files,
its one request sent to a stub on 127.0.0.1 in place of the relay's built-in address: Codex is
the judge of whether its configuration and model catalog are usable.

usage: connect_e2e.py <quorvex-testhost> <codex client folder>
"""

import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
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

# The exit code by which ctest counts the test as skipped.
SKIPPED = 77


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


def codex_client(folder):
    """The real Codex's command; on a machine without it the test is skipped, but under
    scripts/test, which runs the setup first (QUORVEX_TEST_REQUIRE_SETUP), its absence fails."""
    command = Path(folder) / "node_modules" / ".bin" / "codex"
    if command.exists() and shutil.which("node"):
        return command
    if os.environ.get("QUORVEX_TEST_REQUIRE_SETUP"):
        raise AssertionError(f"the Codex client or Node.js is missing: {command}")
    print(f"connect e2e: skipped, the Codex client is not installed (scripts/setup): {command}")
    sys.exit(SKIPPED)


def main():
    program, codex_command = sys.argv[1], codex_client(sys.argv[2])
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
            run(host, codex, claude, env_file, codex_command, Path(root) / "work")
        finally:
            host.stop()
    print("connect e2e: ok")


class ResponsesStub(http.server.ThreadingHTTPServer):
    """The relay's Responses endpoint on 127.0.0.1: records each request and answers "pong"."""

    def __init__(self):
        self.requests = []
        super().__init__(("127.0.0.1", 0), ResponsesHandler)
        threading.Thread(target=self.serve_forever, daemon=True).start()

    def base_url(self):
        return f"http://127.0.0.1:{self.server_address[1]}/v1"


class ResponsesHandler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = json.loads(self.rfile.read(int(self.headers.get("Content-Length", 0))))
        self.server.requests.append((self.path, self.headers.get("Authorization"),
                                     self.headers.get("x-openai-actor-authorization"), body))
        usage = {"input_tokens": 1, "input_tokens_details": None, "output_tokens": 1,
                 "output_tokens_details": None, "total_tokens": 2}
        message = {"type": "message", "role": "assistant", "id": "msg_1",
                   "content": [{"type": "output_text", "text": "pong"}]}
        events = [("response.created", {"response": {"id": "resp_1"}}),
                  ("response.output_item.done", {"item": message}),
                  ("response.completed", {"response": {"id": "resp_1", "usage": usage}})]
        stream = "".join(f"event: {name}\ndata: {json.dumps(dict(data, type=name))}\n\n"
                         for name, data in events).encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Content-Length", str(len(stream)))
        self.end_headers()
        self.wfile.write(stream)

    def log_message(self, *args):
        pass


def run_real_codex(command, codex, work, key_tail):
    """One `codex exec` over the written config.toml and quorvex-models.json; only the relay's
    address is moved to the stub."""
    work.mkdir()
    stub = ResponsesStub()
    try:
        env = {"HOME": str(codex.parent.parent), "CODEX_HOME": str(codex.parent),
               "PATH": os.path.dirname(shutil.which("node")) + ":/usr/bin:/bin",
               "NO_PROXY": "127.0.0.1", "TERM": "dumb"}
        run = subprocess.run(
            [str(command), "exec", "--strict-config", "--skip-git-repo-check", "--sandbox",
             "read-only", "-c", f'model_providers.quorvex.base_url="{stub.base_url()}"',
             "Reply with the single word pong."],
            cwd=work, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
            timeout=300)
    finally:
        stub.shutdown()
    output = run.stdout + run.stderr
    check(run.returncode == 0, f"the real Codex ran on the written files: {output}")
    check(len(stub.requests) >= 1, f"the real Codex sent its request: {output}")
    path, auth, actor, body = stub.requests[0]
    check(path == "/v1/responses" and auth.startswith("Bearer sk-demo") and auth.endswith(key_tail),
          f"the real Codex used the Responses path with the imported key: {path} {auth[:14]}")
    check(actor == "quorvex" and body.get("model") == "gpt-5.1-codex",
          f"the real Codex sent our header and the chosen model: {actor} {body.get('model')}")


def run(host, codex, claude, env_file, codex_command, work):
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
    catalog = json.loads((codex.parent / "quorvex-models.json").read_text())
    check([m["slug"] for m in catalog["models"]] == ["gpt-5.1-codex", "gpt-5.1"],
          f"the Codex model file: {catalog}")
    key = written["model_providers"]["quorvex"]["experimental_bearer_token"]
    run_real_codex(codex_command, codex, work, key[-4:])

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
