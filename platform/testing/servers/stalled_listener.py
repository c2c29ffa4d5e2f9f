#!/usr/bin/env python3
"""A listener on 127.0.0.1 that never serves, for the tests of stops and
time-outs (on --port, else one the system picks): with --mode unaccepted a connection never completes (the accept
queue is kept full), with --mode silent it is accepted and nothing is ever
sent (--log names a file that gets the line "stalled" for each such
connection). Prints its port on one line and runs until its standard input closes.
"""
import argparse
import os
import select
import socket
import sys
import threading
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", choices=["unaccepted", "silent"], required=True)
    parser.add_argument("--log")
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", args.port))
    port = listener.getsockname()[1]
    held = []
    if args.mode == "unaccepted":
        # The queue of a backlog of 0 holds one connection; the system drops
        # further connection requests while it is full.
        listener.listen(0)
        for _ in range(3):
            s = socket.socket()
            s.setblocking(False)
            try:
                s.connect(("127.0.0.1", port))
            except BlockingIOError:
                pass
            held.append(s)
        # Until the handshakes that fill the queue are done.
        select.select([], held, [], 1.0)
        time.sleep(0.2)
    else:
        listener.listen(16)

        def accept():
            while True:
                connection, _ = listener.accept()
                held.append(connection)
                if args.log:
                    with open(args.log, "a") as log:
                        log.write("stalled\n")

        threading.Thread(target=accept, daemon=True).start()
    print(port, flush=True)
    sys.stdin.read()
    os._exit(0)


if __name__ == "__main__":
    main()
