#!/usr/bin/env python3
"""A Debian archive on 127.0.0.1 for the tests of the libraries' sources:
serves the files under ROOT as an archive's mirror does, and logs each
path asked for to ROOT/../requests.log. Prints the port it listens on, then
serves until it is ended. Under /stall/, the same archive, but for its
pool's files, which are never answered (the connection stays open), as a
server that stops answering mid-download. It never answers "not
modified": a file changed within the second it was last served (an index
signed anew, say) is served anew, as a mirror whose clock ticks finer
would, rather than left to apt's copy.

    archive_server.py ROOT
"""
import http.server
import os
import sys
import threading


class Archive(http.server.SimpleHTTPRequestHandler):
    log_path = ""

    def do_GET(self):
        with open(self.log_path, "a") as log:
            log.write(self.path + "\n")
        del self.headers["If-Modified-Since"]
        if self.path.startswith("/stall/"):
            self.path = self.path[len("/stall"):]
            if self.path.startswith("/pool/"):
                threading.Event().wait()
        super().do_GET()

    def log_message(self, *args):
        pass


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = os.path.abspath(sys.argv[1])
    Archive.log_path = os.path.join(os.path.dirname(root), "requests.log")
    handler = lambda *args, **kwargs: Archive(*args, directory=root, **kwargs)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
