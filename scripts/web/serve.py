#!/usr/bin/env python3
"""Serves build/web on 127.0.0.1 (or the address given) and prints where to open it."""
import functools
import http.server
import os
import sys

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "build", "web")
host = os.environ.get("HOST", "127.0.0.1")
port = int(os.environ.get("PORT", "8080"))


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".wasm": "application/wasm",
                      ".js": "text/javascript", ".data": "application/octet-stream"}

    def end_headers(self):
        self.send_header("Cache-Control", "no-cache")
        # Isolated from other origins, the page gets the browser's fine clock for its frame timing.
        self.send_header("Cross-Origin-Opener-Policy", "same-origin")
        self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        super().end_headers()


if not os.path.isfile(os.path.join(root, "index.html")):
    sys.exit("no page in build/web: run `make web` first")
server = http.server.ThreadingHTTPServer((host, port), functools.partial(Handler, directory=root))
print(f"fieldops: serving build/web at http://{host}:{port}/", flush=True)
server.serve_forever()
