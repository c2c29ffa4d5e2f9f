#!/usr/bin/env python3
"""The local FTP server of the WinINet tests (pyftpdlib).

Serves --root on 127.0.0.1 at --port (else one the system picks), prints
the port on one line, and runs until its standard input closes. User "qv" with password
"secret" reads and writes, and so does each --user name:password; anonymous reads. With --rate
the data channel is held to that many bytes a second (pause and cancel tests); --host listens
on another loopback address; --log names a file that gets a line "<user>" per logon.
--stall logon never answers the user's name, --stall list never answers a listing (each
writes "stalled" into the --log file when it falls silent).
"""
import argparse
import os
import sys
import threading
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import ThreadedFTPServer
import logging


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--rate", type=int, default=0)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--user", action="append", default=[])
    parser.add_argument("--log")
    parser.add_argument("--no-mlsd", action="store_true", help="answer MLSD with 500 (LIST only)")
    parser.add_argument("--stall", choices=["logon", "list"])
    args = parser.parse_args()
    logging.disable(logging.CRITICAL)
    authorizer = DummyAuthorizer()
    authorizer.add_user("qv", "secret", args.root, perm="elradfmw")
    for entry in args.user:
        name, _, password = entry.partition(":")
        authorizer.add_user(name, password, args.root, perm="elradfmw")
    authorizer.add_anonymous(args.root)
    handler = type("Handler", (FTPHandler,), {})
    if args.log:
        lock = threading.Lock()

        def on_login(self, username):
            with lock, open(args.log, "a") as log:
                log.write(username + "\n")

        handler.on_login = on_login
    handler.authorizer = authorizer
    handler.banner = "qv test ftp"
    handler.passive_ports = None
    if args.rate:
        dtp = type("Dtp", (ThrottledDTPHandler,), {})
        dtp.read_limit = args.rate
        dtp.write_limit = args.rate
        handler.dtp_handler = dtp
    if args.no_mlsd:
        handler.proto_cmds = dict(handler.proto_cmds)
        del handler.proto_cmds["MLSD"]
    if args.stall:
        # Each connection has a thread of its own: this one falls silent.
        def silent(self, *unused):
            if args.log:
                with open(args.log, "a") as log:
                    log.write("stalled\n")
            while True:
                time.sleep(1)

        for command in (["USER"] if args.stall == "logon" else ["MLSD", "LIST", "NLST"]):
            setattr(handler, "ftp_" + command, silent)
    server = ThreadedFTPServer((args.host, args.port), handler)
    print(server.address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()
    os._exit(0)


if __name__ == "__main__":
    main()
