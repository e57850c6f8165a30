#!/usr/bin/python3
"""The sharing uploader's token through a real desktop keyring.

Run inside its own D-Bus session (dbus-run-session), with a GNOME keyring started and unlocked for
the test: the token given on standard input is stored in the keyring, the auth test finds it, an
upload sends it to the endpoint (a server on this machine) as a bearer token, forgetting removes it.
The token never appears on a command line, in the programs' output or in a file under the home
folder (the keyring's own file holds it encrypted).
"""
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading

BIN = os.environ["QUORIN_BIN_DIR"]
TOKEN = "kEyr1ng-T0ken-93xQ"
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what, file=sys.stderr)


class Endpoint(http.server.BaseHTTPRequestHandler):
    seen = []

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length else b""
        Endpoint.seen.append((self.headers.get("Authorization", ""), body))
        self.send_response(200)
        self.send_header("Content-Length", "2")
        self.end_headers()
        self.wfile.write(b"ok")

    def log_message(self, *args):
        pass


def main():
    root = tempfile.mkdtemp(prefix="quorin-keyring-")
    env = dict(os.environ, HOME=root, XDG_DATA_HOME=root + "/data", XDG_CONFIG_HOME=root + "/config",
               XDG_CACHE_HOME=root + "/cache", XDG_RUNTIME_DIR=root + "/run")
    for d in ("data", "config", "cache", "run"):
        os.makedirs(os.path.join(root, d), mode=0o700)
    # A keyring for this session only, unlocked with a throw-away password.
    # It forks, serves the session's bus and ends with it.
    daemon = subprocess.run(["gnome-keyring-daemon", "--unlock", "--components=secrets"], input=b"test-password",
                            env=env, capture_output=True, timeout=30)
    if daemon.returncode != 0:
        print("cannot start a keyring:", daemon.stderr.decode(errors="replace"), file=sys.stderr)
        return 1
    try:
        return round_trip(root, env)
    finally:
        shutil.rmtree(root, ignore_errors=True)


def round_trip(root, env):
    server = http.server.HTTPServer(("127.0.0.1", 0), Endpoint)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = "http://127.0.0.1:%d/up" % server.server_address[1]

    printed = []

    def run(args, stdin=b""):
        r = subprocess.run(args, input=stdin, env=env, capture_output=True, timeout=60)
        printed.append(r.stdout + r.stderr)
        return r

    cli = os.path.join(BIN, "quorin-cli")
    fb = os.path.join(BIN, "OrvikFacebook")
    check(run([cli, "update", "set", "SharingURL", url]).returncode == 0, "SharingURL set")
    check(run([fb, "Velmora", "auth", "test", "English"]).returncode == 1, "not set up before the token is stored")
    check(run([fb, "Velmora", "store", "token"], (TOKEN + "\n").encode()).returncode == 0, "token stored")
    check(run([fb, "Velmora", "auth", "test", "English"]).returncode == 0, "set up once the token is stored")

    picture = os.path.join(root, "scan 1 'a';b.jpg")
    with open(picture, "wb") as f:
        f.write(b"\xff\xd8picture bytes\xff\xd9")
    check(run([fb, "Velmora", "uploader", picture, "NoShowSuccessMsg", "English"]).returncode == 0, "upload")
    check(len(Endpoint.seen) == 1 and Endpoint.seen[0][0] == "Bearer " + TOKEN, "the endpoint got the token")
    check(len(Endpoint.seen) == 1 and b"picture bytes" in Endpoint.seen[0][1], "the endpoint got the file")

    check(run([fb, "Velmora", "forget", "token"]).returncode == 0, "token forgotten")
    check(run([fb, "Velmora", "auth", "test", "English"]).returncode == 1, "not set up after forgetting")
    check(run([fb, "Velmora", "uploader", picture, "NoShowSuccessMsg", "English"]).returncode == 1,
          "no upload without a token")
    check(len(Endpoint.seen) == 1, "nothing sent without a token")
    server.shutdown()

    check(not any(TOKEN.encode() in p for p in printed), "the token stays out of the output")
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            try:
                with open(path, "rb") as f:
                    check(TOKEN.encode() not in f.read(), "the token is not in " + path)
            except OSError:
                pass
    print("keyring round trip:", "ok" if not failures else "%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
