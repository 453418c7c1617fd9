#!/usr/bin/env python3
"""A time-stamping service of RFC 3161 for the signing tests, on
127.0.0.1: each request is answered by openssl's own responder (openssl ts
-reply) with a throwaway authority made in DIR (tsa-cert.pem is its
certificate, which a verifier must trust). Prints the port it listens on,
then serves until it is ended. What it does is chosen by the request's
path, so that one service plays every part:

    /silent        never answers (the connection stays open)
    /other-digest  answers with a valid time stamp of other bytes: the
                   request's message imprint with one bit flipped
    anything else  answers as a service should

    tsa.py DIR
"""
import http.server
import os
import subprocess
import sys
import threading

CONFIG = """[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
serial = {dir}/serial
crypto_device = builtin
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = no
ess_cert_id_chain = no
ess_cert_id_alg = sha256
"""


def make_authority(directory):
    with open(os.path.join(directory, "tsa.cnf"), "w") as f:
        f.write(CONFIG.format(dir=directory))
    with open(os.path.join(directory, "serial"), "w") as f:
        f.write("01\n")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                    "-keyout", os.path.join(directory, "tsa-key.pem"),
                    "-out", os.path.join(directory, "tsa-cert.pem"), "-days", "3650",
                    "-subj", "/CN=fenu test time-stamping authority",
                    "-addext", "extendedKeyUsage=critical,timeStamping"],
                   check=True, capture_output=True)


def der_element(data, at):
    """The tag, where the contents start and where they end, of the DER
    element at `at`."""
    length = data[at + 1]
    start = at + 2
    if length & 0x80:
        count = length & 0x7f
        length = int.from_bytes(data[start:start + count], "big")
        start += count
    return data[at], start, start + length


def flip_imprint(query):
    """The time-stamp request with the last bit of its message imprint's
    digest flipped: TimeStampReq { version, messageImprint { algorithm,
    hashedMessage }, ... }."""
    data = bytearray(query)
    _, start, _ = der_element(data, 0)          # TimeStampReq
    _, _, end = der_element(data, start)        # version
    _, imprint, _ = der_element(data, end)      # messageImprint
    _, _, end = der_element(data, imprint)      # its algorithm
    tag, start, end = der_element(data, end)    # hashedMessage
    assert tag == 0x04
    data[end - 1] ^= 1
    return bytes(data)


class Responder(http.server.BaseHTTPRequestHandler):
    directory = "."
    lock = threading.Lock()

    def do_POST(self):
        query = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        if self.path == "/silent":
            threading.Event().wait()
        if self.path == "/other-digest":
            query = flip_imprint(query)
        d = self.directory
        with self.lock:
            path = os.path.join(d, "query.tsq")
            with open(path, "wb") as f:
                f.write(query)
            reply = subprocess.run(["openssl", "ts", "-reply", "-config", os.path.join(d, "tsa.cnf"),
                                    "-queryfile", path, "-inkey", os.path.join(d, "tsa-key.pem"),
                                    "-signer", os.path.join(d, "tsa-cert.pem"), "-out", "-"],
                                   capture_output=True)
        self.send_response(200 if reply.returncode == 0 else 500)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply.stdout)))
        self.end_headers()
        self.wfile.write(reply.stdout)

    def log_message(self, *args):
        # The request line alone, as the client sent it.
        sys.stderr.write(self.requestline + "\n")
        sys.stderr.flush()


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    Responder.directory = os.path.abspath(sys.argv[1])
    make_authority(Responder.directory)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Responder)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
