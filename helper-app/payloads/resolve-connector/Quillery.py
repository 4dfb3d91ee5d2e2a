# Quillery connector for DaVinci Resolve (development stand-in).
# Resolve lists this script under Workspace > Scripts; the helper installs it and keeps it
# identical to its own copy, reading the version from the line below. When it starts it does what
# the product's connector does for the helper: it removes the helper's auto-connect mark and
# registers its bridge with the local server, so the server's registry shows a "bridge".
CONNECTOR_VERSION = '0.1.0'

import json
import os
import urllib.request

SERVER = "http://127.0.0.1:9876"
MARK = os.path.join(os.path.expanduser("~"), ".quillery", "resolve-connector",
                    "auto-connect.json")


def main():
    started_by_helper = os.path.exists(MARK)
    try:
        os.remove(MARK)
    except OSError:
        pass
    bridge = {"pid": os.getpid(), "port": 0, "auto": started_by_helper,
              "version": CONNECTOR_VERSION}
    request = urllib.request.Request(SERVER + "/api/resolve/bridge",
                                     data=json.dumps(bridge).encode("utf-8"), method="POST",
                                     headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(request, timeout=3) as reply:
            print("Quillery connector %s: registered (%d)" % (CONNECTOR_VERSION, reply.status))
    except OSError as error:
        print("Quillery connector %s: the helper's server is not reachable (%s)"
              % (CONNECTOR_VERSION, error))


if __name__ == "__main__":
    main()
