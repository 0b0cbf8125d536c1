#!/usr/bin/env python3
"""Another user's decoys on the channel without a runtime directory: abstract socket names
"tamsel-UID/PID.decoy" that look like a listener of that user's program PID, each with its
queue of connections full, so that a client which waited on them would wait its whole timeout.

Usage: decoys.py UID PID...   prints "ready" once they are there, then waits to be killed.
"""
import socket
import sys
import time

kept = []
for pid in sys.argv[2:]:
    name = b"\0tamsel-%s/%s.decoy" % (sys.argv[1].encode(), pid.encode())
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(name)
    listener.listen(0)
    for _ in range(2):  # one fills a queue of 0, the second finds it full
        client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        client.setblocking(False)
        try:
            client.connect(name)
        except BlockingIOError:
            pass
        kept.append(client)
    kept.append(listener)
print("ready", flush=True)
while True:
    time.sleep(60)
