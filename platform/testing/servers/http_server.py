#!/usr/bin/env python3
"""A test's local HTTP(S) server (Python's http.server).

Listens on 127.0.0.1 at a port the system picks, prints it on one line, and
serves until its standard input closes (the test holds the other end).
With --cert and --key it speaks TLS. Besides its fixed answers it streams
large bodies (/big/<size>), falls silent part way (/stall/<after>[/<name>]) and tells
how much a stream wrote and whether the client hung up (/sent/<route>).
Servers that misbehave: /silent... takes the request and never answers,
/endless... sends a body without a length that never ends, /length/<text>/<n>
answers with "Content-Length: <text>" and <n> bytes, then hangs up.
With --root every other path is a file or folder listing of that folder
(http.server's own), at most --rate bytes a second when given; --log names
a file that gets one line per request ("<method> <path> <authorization>").
"""
import argparse
import http.server
import os
import ssl
import sys
import threading
import time


# What the streaming routes have written so far, by route name.
SENT = {}
PEER = {"http_port": 0}
OPTIONS = {"root": None, "rate": 0, "log": None}
LOG_LOCK = threading.Lock()


class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=OPTIONS["root"] or os.getcwd(), **kwargs)

    def copyfile(self, source, outputfile):
        rate = OPTIONS["rate"]
        if not rate:
            return super().copyfile(source, outputfile)
        piece = max(1, rate // 20)
        try:
            while True:
                data = source.read(piece)
                if not data:
                    return
                outputfile.write(data)
                time.sleep(0.05)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def stream(self, name, size, stall_after=None):
        """`size` bytes of a repeating pattern, written in 64 KiB pieces."""
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(size))
        self.send_header("Last-Modified", self.date_time_string())
        self.end_headers()
        piece = bytes(range(256)) * 256
        SENT[name] = 0
        try:
            while SENT[name] < size:
                if stall_after is not None and SENT[name] >= stall_after:
                    time.sleep(5)  # silent: the reader's receive time-out
                    return
                n = min(len(piece), size - SENT[name])
                self.wfile.write(piece[:n])
                SENT[name] += n
        except (BrokenPipeError, ConnectionResetError):
            SENT[name + ":closed"] = 1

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
        if OPTIONS["log"]:
            with LOG_LOCK, open(OPTIONS["log"], "a") as log:
                log.write("%s %s %s\n" % (self.command, self.path, self.headers.get("Authorization", "")))
        length = int(self.headers.get("Content-Length", "0") or 0)
        sent = self.rfile.read(length).decode() if length else ""
        if self.path == "/hello":
            self.send(200, "hello from the test server", [("X-Qv-Test", "one"), ("X-Qv-Test", "two")])
        elif self.path == "/slow":
            SENT["slow"] = 0  # arrived
            time.sleep(3)
            self.send(200, "late")
        elif self.path == "/echo":
            self.send(200, "%s|%s|%s|%s" % (self.command, sent, self.headers.get("X-Qv-Ask", ""),
                                            self.headers.get("User-Agent", "")))
        elif self.path.startswith("/big/"):
            self.stream("big", int(self.path[5:]))
        elif self.path.startswith("/stall/"):
            # /stall/<after>, or /stall/<after>/<any name>
            self.stream("stall", 1 << 20, int(self.path[7:].split("/")[0]))
        elif self.path.startswith("/sent/"):
            name = self.path[6:]
            self.send(200, "%d %d" % (SENT.get(name, -1), SENT.get(name + ":closed", 0)))
        elif self.path.startswith("/silent"):
            SENT["silent"] = SENT.get("silent", 0) + 1  # arrived
            while True:  # until the client hangs up or the server ends
                time.sleep(1)
        elif self.path.startswith("/endless"):
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.end_headers()
            self.close_connection = True
            piece = bytes(range(256)) * 256
            SENT["endless"] = 0
            try:
                while True:
                    self.wfile.write(piece)
                    SENT["endless"] += len(piece)
            except (BrokenPipeError, ConnectionResetError):
                SENT["endless:closed"] = 1
        elif self.path.startswith("/length/"):
            text, _, count = self.path[8:].rpartition("/")
            self.send_response(200)
            self.send_header("Content-Length", text.replace("%20", " "))
            self.end_headers()
            self.wfile.write(b"x" * int(count))
            self.close_connection = True
        elif self.path == "/qv-status-203.xml":
            # Another success status than 200: no copy of what was asked for.
            self.send(203, "<Root/>", [("Last-Modified", "Wed, 21 Oct 2015 07:28:09 GMT")])
        elif self.path == "/qv-short.xml":
            # An answer cut short: fewer bytes than its Content-Length, then the end.
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.send_header("Last-Modified", "Wed, 21 Oct 2015 07:28:09 GMT")
            self.end_headers()
            self.wfile.write(b"<Root>")
            self.close_connection = True
        elif self.path == "/lastmod":
            self.send(200, "dated", [("Last-Modified", "Wed, 21 Oct 2015 07:28:09 GMT")])
        elif self.path == "/to-http":
            self.send(302, "down", [("Location", "http://127.0.0.1:%d/hello" % PEER["http_port"])])
        elif self.path == "/to-https":
            self.send(302, "up", [("Location", "https://127.0.0.1:%d/hello" % PEER["https_port"])])
        elif self.path == "/redirect":
            self.send(302, "moved", [("Location", "/hello")])
        elif OPTIONS["root"] and self.command in ("GET", "HEAD"):
            if self.command == "GET":
                super().do_GET()
            else:
                super().do_HEAD()
        else:
            self.send(404, "not here")

    do_GET = do_POST = do_HEAD = do_PUT = answer


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A client that hangs up mid-answer is what the cancel tests do.
        if not isinstance(sys.exc_info()[1], (ConnectionError, ssl.SSLError, TimeoutError)):
            super().handle_error(request, client_address)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--peer-port", type=int, default=0,
                        help="the port /to-http and /to-https send the client on to")
    parser.add_argument("--root")
    parser.add_argument("--rate", type=int, default=0)
    parser.add_argument("--log")
    args = parser.parse_args()
    OPTIONS.update(root=args.root, rate=args.rate, log=args.log)
    PEER["http_port"] = PEER["https_port"] = args.peer_port
    server = Server(("127.0.0.1", 0), Handler)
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
