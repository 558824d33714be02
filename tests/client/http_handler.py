#!/usr/bin/env python3
"""A small HTTP(S) server for the download tests (standard library only).

    http_handler.py --root DIR [--tls CERT KEY]

Serves the files under DIR (a name without its file: the one with ".pk3" added) on 127.0.0.1 at a free port and prints "port N" once it
listens, then "request PATH ua=AGENT referer=REFERER" for every request. It ends when its
standard input says "quit" or closes. The query string chooses what a reply does wrong:

    status=N     answer N with a short text body instead of the file
    cd=VALUE     add "Content-Disposition: attachment; filename=VALUE" (VALUE as given)
    header=LEN   add one header line of LEN bytes, its CR LF included
    slow=N       send the body N bytes at a time, 20 ms apart
    stall=N      send N bytes of the body, then nothing until the client goes away
    nolength=1   send no Content-Length (the body ends with the connection)

A path may carry the query instead, as its first element after "/q/" ("/q/slow=7/base/a.pk3"),
for the clients that build the path themselves.
"""
import argparse
import http.server
import os
import ssl
import sys
import threading
import time
import urllib.parse


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    args = parser.parse_args()
    root = os.path.realpath(args.root)

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *a):
            pass

        def do_GET(self):
            url = urllib.parse.urlsplit(self.path)
            query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
            filepath = url.path
            if filepath.startswith("/q/"):
                inner, _, rest = filepath[3:].partition("/")
                query.update(urllib.parse.parse_qsl(inner, keep_blank_values=True))
                filepath = "/" + rest
            print("request %s ua=%s referer=%s" % (url.path, self.headers.get("User-Agent", ""),
                                                   self.headers.get("Referer", "")), flush=True)
            if "status" in query:
                body = b"no such file\n"
                self.send_response(int(query["status"]))
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                return
            path = os.path.realpath(os.path.join(root, urllib.parse.unquote(filepath).lstrip("/")))
            if not os.path.isfile(path) and os.path.isfile(path + ".pk3"):
                path += ".pk3"  # a map name asks for its archive
            if not path.startswith(root + os.sep) or not os.path.isfile(path):
                self.send_error(404)
                return
            with open(path, "rb") as f:
                data = f.read()
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            if "nolength" not in query:
                self.send_header("Content-Length", str(len(data)))
            else:
                self.send_header("Connection", "close")
                self.close_connection = True
            if "cd" in query:
                self.send_header("Content-Disposition", "attachment; filename=" + query["cd"])
            if "header" in query:
                # "X-Pad: " + padding + CR LF is LEN bytes.
                pad = int(query["header"]) - len("X-Pad: ") - 2
                self.send_header("X-Pad", "a" * pad)
            self.end_headers()
            try:
                if "slow" in query:
                    step = max(1, int(query["slow"]))
                    for at in range(0, len(data), step):
                        self.wfile.write(data[at:at + step])
                        self.wfile.flush()
                        time.sleep(0.02)
                elif "stall" in query:
                    self.wfile.write(data[:int(query["stall"])])
                    self.wfile.flush()
                    # Until the client hangs up (bounded, so the server never waits forever).
                    self.connection.settimeout(60)
                    try:
                        self.connection.recv(1)
                    except OSError:
                        pass
                    self.close_connection = True
                else:
                    self.wfile.write(data)
            except (BrokenPipeError, ConnectionResetError):
                self.close_connection = True

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if args.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls[0], args.tls[1])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("port %d" % server.server_address[1], flush=True)
    for line in sys.stdin:
        if line.strip() == "quit":
            break
    server.shutdown()


if __name__ == "__main__":
    main()
