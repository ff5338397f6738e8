#!/usr/bin/env python3
"""Checks the packaged VS Code extension (the .vsix that `npm run package` in
editors/vscode writes): its manifest names the extension as package.json does,
the grammar and language configuration inside are the source tree's own byte
for byte, the entry point is the source's and parses, and the language client
it requires is inside at the version the lock file pins, without the packaging
tools. Prints each fault; exit 1 then.
Usage: check_vsix.py EXTENSION.vsix EDITORS_DIR"""
import json
import pathlib
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree
import zipfile

NS = {"vsx": "http://schemas.microsoft.com/developer/vsx-schema/2011"}


def main(vsix_path, editors):
    faults = []
    source = pathlib.Path(editors) / "vscode"
    package = json.loads((source / "package.json").read_text(encoding="utf-8"))
    lock = json.loads((source / "package-lock.json").read_text(encoding="utf-8"))
    with zipfile.ZipFile(vsix_path) as vsix:
        names = set(vsix.namelist())

        def read(name):
            if name not in names:
                faults.append(f"{name} is not in the package")
                return b""
            return vsix.read(name)

        identity = ElementTree.fromstring(read("extension.vsixmanifest")).find(
            "vsx:Metadata/vsx:Identity", NS)
        if identity is None:
            faults.append("the manifest has no Identity")
        else:
            for attribute, key in (("Id", "name"), ("Version", "version"), ("Publisher", "publisher")):
                if identity.get(attribute) != package[key]:
                    faults.append(f"manifest {attribute} {identity.get(attribute)!r}, package.json {package[key]!r}")
        packed = json.loads(read("extension/package.json") or b"{}")
        if packed.get("contributes") != package["contributes"]:
            faults.append("the packed package.json contributes other than the source's")
        # The files the manifest points at are the source tree's own.
        files = [package["main"], package["contributes"]["languages"][0]["configuration"]]
        files += [grammar["path"] for grammar in package["contributes"]["grammars"]]
        for file in files:
            relative = pathlib.PurePosixPath(file)
            if read(f"extension/{relative}") != (source / relative).read_bytes():
                faults.append(f"{relative} differs from the source tree's")
        # The client the extension requires, at the locked version; no build tools.
        client = "node_modules/vscode-languageclient"
        locked = lock["packages"][client]["version"]
        client_package = json.loads(read(f"extension/{client}/package.json") or b"{}")
        if client_package.get("version") != locked:
            faults.append(f"vscode-languageclient {client_package.get('version')} packed, {locked} locked")
        if f"extension/{client}/node.js" not in names:
            faults.append("vscode-languageclient/node is not packed")
        if any(name.startswith("extension/node_modules/@vscode/vsce") for name in names):
            faults.append("the packaging tool is packed")
        with tempfile.TemporaryDirectory() as work:
            entry = pathlib.Path(work) / "extension.js"
            entry.write_bytes(read(f"extension/{pathlib.PurePosixPath(package['main'])}"))
            check = subprocess.run(["node", "--check", str(entry)], capture_output=True, text=True)
            if check.returncode != 0:
                faults.append(f"extension.js does not parse: {check.stderr.strip()}")
    for fault in faults:
        print(f"check_vsix: {fault}")
    print(f"check_vsix: {'FAIL' if faults else 'PASS'} ({vsix_path})")
    return 1 if faults else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__.splitlines()[-1])
    sys.exit(main(sys.argv[1], sys.argv[2]))
