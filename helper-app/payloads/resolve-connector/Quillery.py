# Quillery connector for DaVinci Resolve (development stand-in).
# Resolve lists this script under Workspace > Scripts; the helper installs it and keeps it
# identical to its own copy, comparing the line below to decide what is installed.
CONNECTOR_VERSION = '0.1.0'

import json
import os
import urllib.request

SERVER = "http://127.0.0.1:9876"


def main():
    request = urllib.request.Request(
        SERVER + "/api/resolve/bridge",
        data=json.dumps({"pid": os.getpid(), "version": CONNECTOR_VERSION}).encode("utf-8"),
        headers={"Content-Type": "application/json"},
        method="POST",
    )
    try:
        with urllib.request.urlopen(request, timeout=3) as reply:
            print("Quillery connector: registered (%d)" % reply.status)
    except OSError as error:
        print("Quillery connector: the Quillery helper's server is not reachable (%s)" % error)


if __name__ == "__main__":
    main()
