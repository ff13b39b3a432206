#!/usr/bin/env python3
"""The demo relay as a person starts it for the walk on Windows (or scripts/run here): it prints
its origin, its sign-in page sends the browser straight back to the program with a code, that
code buys a session, and the session reads its account; a Ctrl+C-like end stops it.

usage: demo_relay_test.py [EMULATOR...] <quorvex-demo-relay>
"""
import json
import os
import signal
import subprocess
import sys
import threading
import urllib.error
import urllib.request

API = "/api/v1/quor/toolkit"
START_LIMIT = 180  # seconds; Wine may be making its prefix on a busy machine


def fail(message):
    print(f"demo relay: FAILED: {message}")
    sys.exit(1)


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args):
        return None


def main():
    relay = subprocess.Popen(sys.argv[1:], stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True)
    first = []
    reader = threading.Thread(target=lambda: first.append(relay.stdout.readline()), daemon=True)
    reader.start()
    reader.join(START_LIMIT)
    try:
        origin = first[0].strip() if first else ""
        if not origin.startswith("http://127.0.0.1:"):
            fail(f"printed {first!r} instead of its origin")
        opener = urllib.request.build_opener(NoRedirect)
        back = "http://127.0.0.1:9/callback"
        try:
            opener.open(f"{origin}/toolkit/authorize?state=s-1&redirect_uri={back}", timeout=60)
            fail("the sign-in page did not send the browser back")
        except urllib.error.HTTPError as e:
            if e.code != 302 or e.headers["Location"] != f"{back}?code=demo-code&state=s-1":
                fail(f"the sign-in page answered {e.code} {e.headers['Location']!r}")
        token = json.load(urllib.request.urlopen(urllib.request.Request(
            f"{origin}{API}/token", data=b'{"grant_type":"authorization_code","code":"demo-code"}',
            headers={"Content-Type": "application/json"}), timeout=60))
        access = token["data"]["access_token"]
        me = json.load(urllib.request.urlopen(urllib.request.Request(
            f"{origin}{API}/me", headers={"Authorization": f"Bearer {access}"}), timeout=60))
        if not me.get("success", True) or not me.get("data"):
            fail(f"the signed-in account reads {me}")
    finally:
        relay.send_signal(signal.SIGINT)
        try:
            relay.wait(20)
        except subprocess.TimeoutExpired:
            relay.kill()
            relay.wait()
    print("demo relay: passed")


main()
