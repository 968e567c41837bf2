# SPDX-License-Identifier: MIT
# A real FTP server on 127.0.0.1 for the download tests, on pyftpdlib.
#   python3 ftpserver.py PUBLIC_DIR PRIVATE_DIR USER PASSWORD
# Anonymous users read PUBLIC_DIR; USER with PASSWORD reads PRIVATE_DIR.
# Prints the port once the server listens, and ends when stdin closes, so it
# never outlives the test that started it.
import logging
import os
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    public, private, user, password = sys.argv[1:5]
    logging.basicConfig(level=logging.WARNING)
    authorizer = DummyAuthorizer()
    authorizer.add_anonymous(public, perm="elr")
    authorizer.add_user(user, password, private, perm="elr")
    handler = FTPHandler
    handler.authorizer = authorizer
    handler.auth_failed_timeout = 0  # answer a wrong password at once
    server = FTPServer(("127.0.0.1", 0), handler)
    print(server.socket.getsockname()[1], flush=True)

    def wait_for_eof():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=wait_for_eof, daemon=True).start()
    server.serve_forever()


main()
