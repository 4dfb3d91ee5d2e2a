# Quillery connector for DaVinci Resolve (development stand-in).
# Resolve lists this script under Workspace > Scripts; the helper installs it and keeps it
# identical to its own copy, reading the version from the line below.
CONNECTOR_VERSION = '0.1.0'

import urllib.request

SERVER = "http://127.0.0.1:9876"


def main():
    try:
        with urllib.request.urlopen(SERVER + "/api/resolve/bridge", timeout=3) as reply:
            print("Quillery connector %s: the helper's server answers (%d)"
                  % (CONNECTOR_VERSION, reply.status))
    except OSError as error:
        print("Quillery connector %s: the helper's server is not reachable (%s)"
              % (CONNECTOR_VERSION, error))


if __name__ == "__main__":
    main()
