#!/usr/bin/env python3
"""A loopback HTTP(S) server for the tests.

Replies come from routes.json in the working folder, read at every request:
  {"/path": {"status": 200, "headers": {"Name": "value"}, "body": "text",
             "size": N (a body of N bytes 'x' instead), "auth": "basic" (401 without one)}}
A path without a route gets 404. Every request is appended to requests.log as one JSON line
(method, target, headers, body)."""
import base64
import json
import os
import ssl
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode("utf-8", "replace") if length else ""
        with open("requests.log", "a", encoding="utf-8") as log:
            log.write(json.dumps({"method": self.command, "target": self.path,
                                  "headers": dict(self.headers.items()), "body": body}) + "\n")
        try:
            with open("routes.json", encoding="utf-8") as f:
                routes = json.load(f)
        except (OSError, ValueError):
            routes = {}
        route = routes.get(self.path.split("?")[0])
        if route is None:
            self.reply(404, {"Content-Type": "text/plain"}, b"not found")
            return
        if route.get("auth") == "basic":
            given = self.headers.get("Authorization", "")
            wanted = "Basic " + base64.b64encode(route.get("credentials", "").encode()).decode()
            if given != wanted:
                self.reply(401, {"WWW-Authenticate": 'Basic realm="test"'}, b"")
                return
        if "size" in route:
            data = b"x" * int(route["size"])
        else:
            data = route.get("body", "").encode("utf-8")
        self.reply(int(route.get("status", 200)), route.get("headers", {}), data)

    def reply(self, status, headers, data):
        self.send_response(status)
        for name, value in headers.items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    do_GET = handle_any
    do_POST = handle_any


def main():
    port = int(sys.argv[1])
    server = ThreadingHTTPServer(("127.0.0.1", port), Handler)
    if len(sys.argv) > 3:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[2], sys.argv[3])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
