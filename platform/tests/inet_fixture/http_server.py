#!/usr/bin/env python3
"""The local HTTP(S) server of the WinINet tests.

Listens on 127.0.0.1 at a port the system picks, prints it on one line, and
serves until its standard input closes (the test holds the other end).
With --cert and --key it speaks TLS.
"""
import argparse
import http.server
import os
import ssl
import sys
import threading
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, status, body, extra=()):
        data = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    def answer(self):
        length = int(self.headers.get("Content-Length", "0") or 0)
        sent = self.rfile.read(length).decode() if length else ""
        if self.path == "/hello":
            self.send(200, "hello from the test server", [("X-Qv-Test", "one"), ("X-Qv-Test", "two")])
        elif self.path == "/slow":
            time.sleep(3)
            self.send(200, "late")
        elif self.path == "/echo":
            self.send(200, "%s|%s|%s|%s" % (self.command, sent, self.headers.get("X-Qv-Ask", ""),
                                            self.headers.get("User-Agent", "")))
        elif self.path == "/redirect":
            self.send(302, "moved", [("Location", "/hello")])
        else:
            self.send(404, "not here")

    do_GET = do_POST = do_HEAD = do_PUT = answer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()  # until the test closes its end
    os._exit(0)


if __name__ == "__main__":
    main()
