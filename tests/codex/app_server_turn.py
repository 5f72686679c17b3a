#!/usr/bin/env python3
"""One turn through Codex's app server (the background server of the desktop app), then the
monitor run beside it while the server still runs.

usage: app_server_turn.py CODEX FILE TEXT -- COMMAND...

Starts `CODEX app-server` in this environment and folder, speaks its JSON-RPC over standard input
and output: initialize, a new thread, one turn ("say pong"), and waits (at most 60 s) until the
turn has ended, completed or with an error that is not retried. Then, with the server still
running and holding its log database open, runs COMMAND every 2 s until FILE contains TEXT (at most
60 s: the server stores its log rows in batches, a few seconds apart). Last, closes the server's
input and waits for it. Prints one JSON line of what happened; exits 0 when TEXT was found.
"""
import json
import subprocess
import sys
import threading
import time


def main():
    if len(sys.argv) < 6 or sys.argv[4] != "--":
        print(__doc__, file=sys.stderr)
        return 2
    codex, watched, text, command = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[5:]
    server = subprocess.Popen([codex, "app-server"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True)
    messages = []
    arrived = threading.Condition()

    def read():
        for line in server.stdout:
            try:
                message = json.loads(line)
            except ValueError:
                continue
            with arrived:
                messages.append(message)
                arrived.notify_all()

    threading.Thread(target=read, daemon=True).start()

    def send(message):
        server.stdin.write(json.dumps(dict(jsonrpc="2.0", **message)) + "\n")
        server.stdin.flush()

    def wait_for(test, seconds):
        end = time.time() + seconds
        with arrived:
            while True:
                for message in messages:
                    if test(message):
                        return message
                left = end - time.time()
                if left <= 0 or server.poll() is not None:
                    return None
                arrived.wait(left)

    outcome = {"turnEnded": None, "turnError": None, "commandRuns": 0, "found": False}
    send({"id": 1, "method": "initialize", "params": {"clientInfo": {"name": "orvel-test", "version": "1.0"}}})
    if wait_for(lambda m: m.get("id") == 1, 60) is None:
        outcome["turnEnded"] = "no answer to initialize"
        return finish(server, outcome)
    send({"method": "initialized"})
    send({"id": 2, "method": "thread/start", "params": {}})
    started = wait_for(lambda m: m.get("id") == 2, 60)
    thread = ((started or {}).get("result") or {}).get("thread", {}).get("id")
    if not thread:
        outcome["turnEnded"] = "no thread: %s" % json.dumps(started)[:300]
        return finish(server, outcome)
    send({"id": 3, "method": "turn/start",
          "params": {"threadId": thread, "input": [{"type": "text", "text": "say pong"}]}})

    def ended(m):
        if m.get("method") == "turn/completed":
            return True
        return m.get("method") == "error" and not m.get("params", {}).get("willRetry")
    end = wait_for(ended, 60)
    outcome["turnEnded"] = end.get("method") if end else None
    if end and end.get("method") == "error":
        outcome["turnError"] = end["params"].get("error", {}).get("message")

    deadline = time.time() + 60
    while time.time() < deadline:
        subprocess.run(command, stdin=subprocess.DEVNULL, timeout=60)
        outcome["commandRuns"] += 1
        try:
            with open(watched, encoding="utf-8") as f:
                if text in f.read():
                    outcome["found"] = True
                    break
        except OSError:
            pass
        time.sleep(2)
    return finish(server, outcome)


def finish(server, outcome):
    try:
        server.stdin.close()
        server.wait(timeout=20)
    except (OSError, subprocess.TimeoutExpired):
        server.kill()
    print(json.dumps(outcome))
    return 0 if outcome["found"] else 1


if __name__ == "__main__":
    sys.exit(main())
