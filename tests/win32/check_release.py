#!/usr/bin/env python3
"""Checks the Windows release files that CPack made in a build folder: the
ZIP holds exactly the files the build lists, README.txt, LICENSE.txt and
tobrin.ini are plain text with Windows line ends, and the scoop manifest
beside the ZIP is valid JSON that installs this ZIP (its version, address and
SHA-256) and puts each of its programs on the PATH.

    check_release.py BUILD_DIR SOURCE_DIR VERSION
"""

import hashlib
import json
import pathlib
import sys
import zipfile

failures = []


def fail(what):
    failures.append(what)
    print("FAIL: " + what, file=sys.stderr)


def windows_text(name, data):
    """The text of a file that must end its lines in CR LF only."""
    if data.replace(b"\r\n", b"").find(b"\n") != -1:
        fail(f"{name} has a line end without CR")
    if not data.endswith(b"\r\n"):
        fail(f"{name} does not end in CR LF")
    return data.decode("utf-8")


def main():
    build, source, version = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]), sys.argv[3]
    zip_path = build / f"tobrin-{version}-win64.zip"
    expected = sorted((build / "release-files.txt").read_text().split())

    with zipfile.ZipFile(zip_path) as archive:
        names = sorted(archive.namelist())
        if names != expected:
            fail(f"{zip_path.name} holds {names}, expected {expected}")
            for name in sorted(set(names) - set(expected)):
                if name.endswith(".exe"):
                    print(f"  {name} is installed but not declared with tobrin_windows_program() "
                          "in cmake/windows.cmake, so the MSI lacks it", file=sys.stderr)
        files = {name: archive.read(name) for name in names}

    if "tobrin.ini" in files:
        settings = windows_text("tobrin.ini", files["tobrin.ini"])
        if settings.replace("\r\n", "\n") != (source / "packaging/tobrin.ini").read_text():
            fail("tobrin.ini is not packaging/tobrin.ini")
    if "LICENSE.txt" in files:
        license_text = windows_text("LICENSE.txt", files["LICENSE.txt"])
        if license_text.replace("\r\n", "\n") != (source / "LICENSE").read_text():
            fail("LICENSE.txt is not LICENSE")
    if "README.txt" in files:
        readme = windows_text("README.txt", files["README.txt"])
        for words in (f"tobrin {version} for Windows", "Download the MSI, run it, press Ctrl+Alt+H",
                      "From the ZIP instead", r"%LOCALAPPDATA%\Programs\tobrin\tobrin.ini"):
            if words not in readme:
                fail(f"README.txt lacks {words!r}")
        for markup in ("`", "**", "](", "<!--", "```", "## "):
            if markup in readme:
                fail(f"README.txt holds the Markdown {markup!r}")

    manifest_path = build / "tobrin.json"
    try:
        manifest = json.loads(manifest_path.read_text())
    except (OSError, ValueError) as error:
        fail(f"{manifest_path.name}: {error}")
        manifest = None
    if manifest is not None:
        download = manifest.get("architecture", {}).get("64bit", {})
        sha256 = hashlib.sha256(zip_path.read_bytes()).hexdigest()
        programs = ["tobrin.exe"] + sorted(n for n in expected if n.endswith(".exe")
                                           and n != "tobrin.exe")
        checks = [
            ("version", manifest.get("version"), version),
            ("hash", download.get("hash"), sha256),
            ("url's file", str(download.get("url", "")).rsplit("/", 1)[-1], zip_path.name),
            ("bin", manifest.get("bin"), programs),
            ("shortcuts", manifest.get("shortcuts"), [["tobrin.exe", "tobrin"]]),
            ("persist", manifest.get("persist"), "tobrin.ini"),
        ]
        for field, got, want in checks:
            if got != want:
                fail(f"{manifest_path.name}: {field} is {got!r}, expected {want!r}")
        if not str(download.get("url", "")).startswith(("https://", "http://")):
            fail(f"{manifest_path.name}: the url is not a web address: {download.get('url')!r}")

    if failures:
        return 1
    print(f"{zip_path.name}: {' '.join(names)}; {manifest_path.name} matches it")
    return 0


if __name__ == "__main__":
    sys.exit(main())
