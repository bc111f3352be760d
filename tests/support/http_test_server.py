#!/usr/bin/env python3
"""A local HTTP (or HTTPS) server for the download tests. Listens on 127.0.0.1 at a free port,
prints the port on its first line of output and serves until it is stopped. It never reaches
beyond the machine: the forward-proxy route answers itself.

Usage: http_test_server.py FOLDER [--cert CERT --key KEY] [--http-port PORT]

Routes:
  /files/NAME            FOLDER/NAME with Content-Length (NAME as the bytes sent, in any code page)
  /stream/NAME           FOLDER/NAME without Content-Length (the connection closes at the end)
  /dir/                  an index page
  /missing.txt           404
  /redirect/NAME         302 to /files/NAME
  /to-http/NAME          302 to http://127.0.0.1:PORT/files/NAME (PORT from --http-port)
  /echo/NAME             POST: "type=<Content-Type>\\nbody=<body>"
  /gate/NAME             FOLDER/NAME with Content-Length, once FOLDER/NAME.open exists
                         (nothing is sent before; after 60 s it is sent anyway)
  /slow/NAME             announces 1,000,000 bytes and sends one byte every 20 ms
  /short/NAME            announces 1,000 bytes and sends 100
  /endless/NAME          streams zeros without a length until the client stops
  /big-length/NAME       announces 200,000,000 bytes and sends zeros
  /huge/NAME             announces 10^15 bytes (more than any disk holds) and sends zeros
  /stall/NAME            announces 1,000 bytes, sends 10 and then nothing until the client goes
  /agent/NAME            the User-Agent and Accept headers
  http://HOST/PATH       (proxy form) "proxied http://HOST/PATH"
"""

import http.server
import os
import socketserver
import ssl
import sys
import time
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    folder = "."
    http_port = 0

    def log_message(self, format, *args):
        pass

    def send_body(self, status, body, length=True, content_type="application/octet-stream"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        if length:
            self.send_header("Content-Length", str(len(body)))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        self.wfile.write(body)

    def redirect(self, location):
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def file_bytes(self, name):
        # The bytes the client sent (read as Latin-1, the bytes above 0x7F percent-encoded): a
        # name in any code page finds the file of the same bytes.
        path = os.path.join(os.fsencode(self.folder),
                            urllib.parse.unquote_to_bytes(name.encode("latin-1")))
        with open(path, "rb") as source:
            return source.read()

    def stream(self, announced, chunk, count, pause):
        self.send_response(200)
        if announced is not None:
            self.send_header("Content-Length", str(announced))
        self.send_header("Connection", "close")
        self.close_connection = True
        self.end_headers()
        try:
            sent = 0
            while count is None or sent < count:
                self.wfile.write(chunk)
                self.wfile.flush()
                sent += 1
                if pause:
                    time.sleep(pause)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass

    def route(self, body=b""):
        path = self.path
        if path.startswith("http://"):
            self.send_body(200, ("proxied " + path).encode())
            return
        path = path.split("?", 1)[0]
        parts = path.split("/", 2)
        kind = parts[1] if len(parts) > 1 else ""
        name = parts[2] if len(parts) > 2 else ""
        if kind == "files":
            try:
                self.send_body(200, self.file_bytes(name))
            except OSError:
                self.send_body(404, b"not found")
        elif kind == "stream":
            self.send_body(200, self.file_bytes(name), length=False)
        elif kind == "dir":
            self.send_body(200, b"<html>index</html>")
        elif kind == "redirect":
            self.redirect("/files/" + name)
        elif kind == "to-http":
            self.redirect("http://127.0.0.1:%d/files/%s" % (self.http_port, name))
        elif kind == "echo":
            text = b"type=" + self.headers.get("Content-Type", "").encode() + b"\nbody=" + body
            self.send_body(200, text)
        elif kind == "agent":
            text = "agent=%s\naccept=%s" % (self.headers.get("User-Agent", ""),
                                            self.headers.get("Accept", ""))
            self.send_body(200, text.encode())
        elif kind == "gate":
            gate = os.path.join(self.folder, name + ".open")
            deadline = time.time() + 60
            while not os.path.exists(gate) and time.time() < deadline:
                time.sleep(0.01)
            try:
                self.send_body(200, self.file_bytes(name))
            except OSError:
                self.send_body(404, b"not found")
        elif kind == "slow":
            self.stream(1000000, b"s", None, 0.02)
        elif kind == "short":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.send_header("Connection", "close")
            self.close_connection = True
            self.end_headers()
            self.wfile.write(b"x" * 100)
        elif kind == "endless":
            self.stream(None, b"\0" * 65536, None, 0)
        elif kind == "big-length":
            self.stream(200000000, b"\0" * 65536, None, 0)
        elif kind == "huge":
            self.stream(10 ** 15, b"\0" * 65536, None, 0)
        elif kind == "stall":
            self.stream(1000, b"x" * 10, 1, 0)
            try:
                while self.rfile.read(1):
                    pass
            except (OSError, ValueError):
                pass
        else:
            self.send_body(404, b"not found")

    def do_GET(self):
        self.route()

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        self.route(self.rfile.read(length))


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    arguments = sys.argv[1:]
    Handler.folder = arguments[0]
    cert = key = None
    i = 1
    while i < len(arguments):
        if arguments[i] == "--cert":
            cert = arguments[i + 1]
        elif arguments[i] == "--key":
            key = arguments[i + 1]
        elif arguments[i] == "--http-port":
            Handler.http_port = int(arguments[i + 1])
        i += 2
    server = Server(("127.0.0.1", 0), Handler)
    if cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
