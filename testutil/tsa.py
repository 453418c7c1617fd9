#!/usr/bin/env python3
"""A time-stamping service of RFC 3161 for the signing tests, on
127.0.0.1: each request is answered by openssl's own responder (openssl ts
-reply) with a throwaway authority made in DIR (tsa-cert.pem is its
certificate, which a verifier must trust). Prints the port it listens on,
then serves until it is ended.

    tsa.py DIR
"""
import http.server
import os
import subprocess
import sys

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


class Responder(http.server.BaseHTTPRequestHandler):
    directory = "."

    def do_POST(self):
        query = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        path = os.path.join(self.directory, "query.tsq")
        with open(path, "wb") as f:
            f.write(query)
        d = self.directory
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
        pass


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    Responder.directory = os.path.abspath(sys.argv[1])
    make_authority(Responder.directory)
    server = http.server.HTTPServer(("127.0.0.1", 0), Responder)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
