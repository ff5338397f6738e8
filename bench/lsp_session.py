#!/usr/bin/env python3
"""Drives `kvmtool lsp` as an editor does and prints what it costs.

  lsp_session.py KVMTOOL DOCUMENT CHANGES BURST

Opens DOCUMENT with a line "#0 " added at its end, then makes CHANGES
changes one at a time (each a note typed at the end of that line, and waited
for: its diagnostics published), then sends
BURST changes and a hover of the first line's fourth character in one write,
and waits for the hover. Prints the
seconds of the opening, the median change, the hover behind the burst, the
number of publications the burst brought, and the server's peak resident set.
"""
import json
import os
import statistics
import subprocess
import sys
import time


def framed(message):
    body = json.dumps(message).encode()
    return b"Content-Length: %d\r\n\r\n" % len(body) + body


class Client:
    def __init__(self, program):
        self.server = subprocess.Popen([program, "lsp"], stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE)
        self.out = self.server.stdout

    def send(self, *messages):
        self.server.stdin.write(b"".join(framed(m) for m in messages))
        self.server.stdin.flush()

    def reply(self):
        length = None
        while True:
            line = self.out.readline()
            if line in (b"\r\n", b""):
                break
            name, _, value = line.decode().partition(":")
            if name.lower() == "content-length":
                length = int(value)
        return json.loads(self.out.read(length))

    def until(self, wanted):
        """Replies up to the first for which `wanted` holds; how many were publications."""
        published = 0
        while True:
            reply = self.reply()
            if wanted(reply):
                return reply, published
            published += reply.get("method") == "textDocument/publishDiagnostics"


def main():
    program, document, changes, burst = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    text = open(document, encoding="utf-8", errors="surrogateescape").read()
    text += ("" if text.endswith("\n") or not text else "\n") + "#0 "
    uri = "file:///" + os.path.basename(document)
    last = text.count("\n") - (1 if text.endswith("\n") else 0)
    column = len(text.rstrip("\n").split("\n")[-1])
    client = Client(program)
    client.send({"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {"capabilities": {}}})
    client.until(lambda r: r.get("id") == 1)
    published = lambda r: r.get("method") == "textDocument/publishDiagnostics"

    begun = time.perf_counter()
    client.send({"jsonrpc": "2.0", "method": "textDocument/didOpen",
                 "params": {"textDocument": {"uri": uri, "languageId": "mml", "version": 1,
                                             "text": text}}})
    client.until(published)
    opened = time.perf_counter() - begun

    version = 1
    def change(typed):
        nonlocal version, column
        version += 1
        at = {"line": last, "character": column}
        column += len(typed)
        return {"jsonrpc": "2.0", "method": "textDocument/didChange",
                "params": {"textDocument": {"uri": uri, "version": version},
                           "contentChanges": [{"range": {"start": at, "end": at}, "text": typed}]}}

    times = []
    for _ in range(changes):
        begun = time.perf_counter()
        client.send(change(" c"))
        client.until(published)
        times.append(time.perf_counter() - begun)

    begun = time.perf_counter()
    client.send(*[change(" c") for _ in range(burst)],
                {"jsonrpc": "2.0", "id": 2, "method": "textDocument/hover",
                 "params": {"textDocument": {"uri": uri},
                            "position": {"line": 0, "character": 3}}})
    hovered, publications = client.until(lambda r: r.get("id") == 2)
    behind = time.perf_counter() - begun

    # The server's own high-water mark (a child's rusage would count the
    # pages of this process that it was forked from).
    with open(f"/proc/{client.server.pid}/status") as status_file:
        peak = next(int(line.split()[1]) for line in status_file if line.startswith("VmHWM"))
    client.send({"jsonrpc": "2.0", "id": 3, "method": "shutdown"},
                {"jsonrpc": "2.0", "method": "exit"})
    client.until(lambda r: r.get("id") == 3)
    status = client.server.wait()
    print(f"open {opened:.3f} s; change median {statistics.median(times) if times else 0:.3f} s, "
          f"slowest {max(times) if times else 0:.3f} s; hover behind {burst} changes "
          f"{behind:.3f} s after {publications} publication(s), "
          f"{'a result' if hovered.get('result') else 'result null'}; "
          f"peak {peak // 1024} MiB; status {status}")


if __name__ == "__main__":
    main()
