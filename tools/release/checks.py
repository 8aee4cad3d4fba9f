#!/usr/bin/env python3
"""Release checks of the Windows programs and their package.

    checks.py program FILE VERSION   one shipped program: x64, GUI subsystem,
                                     ASLR/high-entropy VA/NX, time stamp 0,
                                     system DLL imports, manifest, version
    checks.py same FILE_A FILE_B     the same bytes (two builds; package and build)
    checks.py package ZIP VERSION    the package: name, entries, SHA256SUMS
    checks.py readme README VERSION  the README names the project version
    checks.py changelog FILE VERSION the release notes: newest first, the
                                     project version on top
    checks.py signature FILE CA [TSA_CA]
                                     an Authenticode signature valid against
                                     the CA's certificate, SHA-256, by a
                                     code-signing certificate; with TSA_CA
                                     also a time stamp valid against it
    checks.py unsigned SIGNED UNSIGNED
                                     the signed file without its signature
                                     is the unsigned one

Each check prints "PASS <property>: <file>" or "FAIL <property>: <file>:
<why>", and the command ends with 1 when any check failed, 2 on bad usage.

Headers and imports are read with the toolchain's objdump -p; the resource
section (manifest and version resource), which objdump only lists, is read
here. Signatures are checked with osslsigncode and the signer's certificate
read with openssl.
"""

import calendar
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree
import zipfile

OBJDUMP = os.environ.get("NEVIK_OBJDUMP", "x86_64-w64-mingw32-objdump")
OSSLSIGNCODE = os.environ.get("NEVIK_OSSLSIGNCODE", "osslsigncode")
OPENSSL = os.environ.get("NEVIK_OPENSSL", "openssl")

# Imports that a shipped program may have, compared ignoring case. Both are
# KnownDLLs: Windows maps them from its own copies and never looks for them
# beside the program, so nothing placed next to it is loaded at start.
# - kernel32.dll: os-win32 imports kernel32 only; every other system DLL is
#   loaded at first use from the system folder.
# - msvcrt.dll: the C runtime of mingw-w64, part of every Windows; the rest
#   of the toolchain's runtime (libstdc++, libgcc, winpthread) is linked in.
ALLOWED_IMPORTS = ("kernel32.dll", "msvcrt.dll")

IMAGE_DLLCHARACTERISTICS = (
    ("HIGH_ENTROPY_VA", 0x0020),
    ("DYNAMIC_BASE", 0x0040),
    ("NX_COMPAT", 0x0100),
)
IMAGE_SUBSYSTEM_WINDOWS_GUI = 2
RT_VERSION = 16
RT_MANIFEST = 24
CREATEPROCESS_MANIFEST_RESOURCE_ID = 1
VS_VERSION_INFO = 1
VS_FFI_SIGNATURE = 0xFEEF04BD

PACKAGE_PROGRAMS = ("nevik-taskmgr-launcher.exe", "nevik-taskmgr-recover.exe")
PACKAGE_DOCUMENTS = ("recovery.md", "recovery-alert.png", "CHANGELOG.md")
SUMS_NAME = "SHA256SUMS"


class Report:
    def __init__(self):
        self.failed = 0

    def check(self, ok, prop, path, why=""):
        if ok:
            print(f"PASS {prop}: {path}")
        else:
            print(f"FAIL {prop}: {path}: {why}")
            self.failed += 1
        return ok

    def status(self):
        return 1 if self.failed else 0


# ---- objdump -p ----

def objdump_headers(path):
    """Returns the fields of objdump -p that the checks use, or None."""
    env = dict(os.environ, TZ="UTC0", LC_ALL="C")
    run = subprocess.run([OBJDUMP, "-p", path], capture_output=True, text=True,
                         env=env, errors="replace")
    if run.returncode != 0:
        return None
    text = run.stdout
    fields = {"imports": re.findall(r"^\s*DLL Name: (.+?)\s*$", text, re.M)}
    m = re.search(r"file format (\S+)", text)
    fields["format"] = m.group(1) if m else None
    for name, pattern in (("magic", r"^Magic\s+([0-9a-fA-F]+)"),
                          ("subsystem", r"^Subsystem\s+([0-9a-fA-F]+)"),
                          ("dll_characteristics", r"^DllCharacteristics\s+([0-9a-fA-F]+)"),
                          ("delay_imports", r"^Entry d [0-9a-fA-F]+ ([0-9a-fA-F]+)")):
        m = re.search(pattern, text, re.M)
        fields[name] = int(m.group(1), 16) if m else None
    m = re.search(r"^Time/Date\s+(.+?)\s*$", text, re.M)
    fields["time"] = None
    if m:
        try:
            stamp = time.strptime(m.group(1), "%a %b %d %H:%M:%S %Y")
            fields["time"] = calendar.timegm(stamp)
        except ValueError:
            fields["time_text"] = m.group(1)
    return fields


# ---- the resource section ----

class PeError(Exception):
    pass


def read_resources(data):
    """Maps (type id, name id) to the bytes of each resource language entry."""
    def u16(at):
        return struct.unpack_from("<H", data, at)[0]

    def u32(at):
        return struct.unpack_from("<I", data, at)[0]

    try:
        if data[:2] != b"MZ":
            raise PeError("no MZ header")
        pe = u32(0x3C)
        if data[pe:pe + 4] != b"PE\0\0":
            raise PeError("no PE signature")
        sections = u16(pe + 6)
        optional = pe + 24
        optional_size = u16(pe + 20)
        magic = u16(optional)
        directories = optional + (112 if magic == 0x20B else 96)
        directory_count = u32(directories - 4)
        if directory_count <= 2:
            return {}
        resource_rva, resource_size = struct.unpack_from("<II", data, directories + 16)
        if resource_rva == 0 or resource_size == 0:
            return {}
        table = optional + optional_size
        spans = []
        for i in range(sections):
            entry = table + 40 * i
            virtual_size, virtual_address, raw_size, raw_pointer = struct.unpack_from(
                "<IIII", data, entry + 8)
            spans.append((virtual_address, max(virtual_size, raw_size), raw_pointer))

        def offset(rva, size):
            for address, length, pointer in spans:
                if address <= rva and rva + size <= address + length:
                    return pointer + (rva - address)
            raise PeError(f"RVA 0x{rva:x} lies in no section")

        base = offset(resource_rva, resource_size)

        def entries(directory):
            named, ids = struct.unpack_from("<HH", data, base + directory + 12)
            for i in range(named + ids):
                name, target = struct.unpack_from("<II", data, base + directory + 16 + 8 * i)
                yield (None if name & 0x80000000 else name), target

        found = {}
        for type_id, type_target in entries(0):
            if type_id is None or not type_target & 0x80000000:
                continue
            for name_id, name_target in entries(type_target & 0x7FFFFFFF):
                if name_id is None or not name_target & 0x80000000:
                    continue
                for _, leaf in entries(name_target & 0x7FFFFFFF):
                    if leaf & 0x80000000:
                        continue
                    rva, size = struct.unpack_from("<II", data, base + leaf)
                    start = offset(rva, size)
                    found.setdefault((type_id, name_id), []).append(data[start:start + size])
        return found
    except struct.error as error:
        raise PeError(f"truncated ({error})") from error


def read_version_info(block):
    """Parses a VS_VERSIONINFO block: (fixed versions, {string name: value})."""
    def node(at, end):
        length, value_length, kind = struct.unpack_from("<HHH", block, at)
        node_end = min(at + length, end)
        key_end = at + 6
        while block[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = block[at + 6:key_end].decode("utf-16-le")
        value_at = (key_end + 2 + 3) & ~3
        value_bytes = value_length * 2 if kind == 1 else value_length
        value = block[value_at:value_at + value_bytes]
        children = []
        child = (value_at + value_bytes + 3) & ~3
        while child + 6 <= node_end:
            child_node, child_length = node(child, node_end)
            if child_length == 0:
                break
            children.append(child_node)
            child = (child + child_length + 3) & ~3
        return (key, kind, value, children), length

    try:
        (key, _, value, children), _ = node(0, len(block))
    except (struct.error, UnicodeDecodeError) as error:
        raise PeError(f"malformed version resource ({error})") from error
    if key != "VS_VERSION_INFO":
        raise PeError(f"version resource key is {key!r}")
    fixed = None
    if len(value) >= 52 and struct.unpack_from("<I", value, 0)[0] == VS_FFI_SIGNATURE:
        file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIII", value, 8)

        def dotted(ms, ls):
            return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"
        fixed = {"file": dotted(file_ms, file_ls), "product": dotted(product_ms, product_ls)}
    strings = {}
    for child_key, _, _, tables in children:
        if child_key != "StringFileInfo":
            continue
        for _, _, _, entries in tables:
            for name, _, text, _ in entries:
                strings[name] = text.decode("utf-16-le", "replace").rstrip("\0")
    return fixed, strings


def four_part(version):
    parts = version.split(".")
    return ".".join(parts + ["0"] * (4 - len(parts)))


def check_program(report, path, version):
    name = os.path.basename(path)
    headers = objdump_headers(path)
    if headers is None:
        report.check(False, "x64", path, "objdump -p cannot read it as a PE file")
        return
    report.check(headers["format"] == "pei-x86-64" and headers["magic"] == 0x20B, "x64", path,
                 f"file format {headers['format']}, optional header magic "
                 f"{headers['magic'] and hex(headers['magic'])} (want pei-x86-64, 0x20b)")
    report.check(headers["subsystem"] == IMAGE_SUBSYSTEM_WINDOWS_GUI, "GUI subsystem", path,
                 f"subsystem {headers['subsystem']} (want 2, Windows GUI)")
    flags = headers["dll_characteristics"]
    for flag, bit in IMAGE_DLLCHARACTERISTICS:
        report.check(flags is not None and flags & bit, flag, path,
                     f"DllCharacteristics 0x{flags or 0:04x} lacks 0x{bit:04x}")
    report.check(headers["time"] == 0, "time stamp 0", path,
                 f"link time stamp {headers['time'] if headers['time'] is not None else headers.get('time_text')}")
    imports = headers["imports"]
    foreign = [dll for dll in imports if dll.lower() not in ALLOWED_IMPORTS]
    delay = headers["delay_imports"]
    report.check(imports and not foreign and not delay, "system DLL imports", path,
                 (f"imports {', '.join(foreign)} (allowed: {', '.join(ALLOWED_IMPORTS)})" if foreign
                  else "has delay-load imports" if delay else "no import table"))

    try:
        with open(path, "rb") as f:
            resources = read_resources(f.read())
    except (OSError, PeError) as error:
        report.check(False, "resources", path, str(error))
        return

    manifests = resources.get((RT_MANIFEST, CREATEPROCESS_MANIFEST_RESOURCE_ID), [])
    report.check(len(manifests) == 1, "manifest", path,
                 f"{len(manifests)} application manifests (resource 24/1), want 1")
    if len(manifests) == 1:
        why = manifest_fault(manifests[0])
        report.check(why is None, "manifest asInvoker", path, why)

    versions = resources.get((RT_VERSION, VS_VERSION_INFO), [])
    if not report.check(len(versions) == 1, "version resource", path,
                        f"{len(versions)} version resources (16/1), want 1"):
        return
    want = four_part(version)
    try:
        fixed, strings = read_version_info(versions[0])
    except PeError as error:
        report.check(False, "version resource", path, str(error))
        return
    report.check(fixed == {"file": want, "product": want}, "version resource fixed info", path,
                 f"fixed file info {fixed}, want file and product {want}")
    expected = {"FileVersion": want, "ProductVersion": want, "OriginalFilename": name}
    wrong = {k: strings.get(k) for k, v in expected.items() if strings.get(k) != v}
    report.check(not wrong, "version resource strings", path,
                 f"{wrong}, want {dict((k, expected[k]) for k in wrong)}")


def manifest_fault(raw):
    try:
        root = ElementTree.fromstring(raw)
    except ElementTree.ParseError as error:
        return f"manifest is not XML ({error})"
    levels = [e for e in root.iter() if e.tag.rsplit("}", 1)[-1] == "requestedExecutionLevel"]
    if len(levels) != 1:
        return f"{len(levels)} requestedExecutionLevel elements, want 1"
    level = levels[0].get("level")
    ui_access = levels[0].get("uiAccess", "false")
    if level != "asInvoker" or ui_access.lower() != "false":
        return f"level={level!r} uiAccess={ui_access!r}, want level='asInvoker' uiAccess='false'"
    return None


# ---- two builds ----

def check_same(report, first, second):
    run = subprocess.run(["cmp", first, second], capture_output=True, text=True)
    report.check(run.returncode == 0, "byte-identical", second,
                 f"differs from {first}: {(run.stdout + run.stderr).strip()}")


# ---- signatures ----

def run_tool(command, **options):
    try:
        return subprocess.run(command, capture_output=True, text=True, errors="replace",
                              env=dict(os.environ, LC_ALL="C"), **options)
    except OSError as error:
        return subprocess.CompletedProcess(command, 127, "", f"{command[0]}: {error}")


def complaint(run):
    """The lines of a tool's output that say what went wrong."""
    lines = [line.strip() for line in (run.stdout + run.stderr).splitlines()]
    said = [line for line in lines if re.search(r"error|fail|unsupported|mismatch", line, re.I)
            and not line.startswith("Number of")]
    return " | ".join(said[:4]) or f"status {run.returncode}"


def signer_usage(path):
    """The extended key usage text of the certificate that signed FILE, as
    openssl prints it ("" when it has none), or None when the signature
    names no certificate it holds. Read from the signature itself, so that
    a file changed after signing is still judged on its signer."""
    with tempfile.TemporaryDirectory() as scratch:
        signature = os.path.join(scratch, "signature.pem")
        if run_tool([OSSLSIGNCODE, "extract-signature", "-pem", "-in", path,
                     "-out", signature]).returncode != 0:
            return None
        printed = run_tool([OPENSSL, "pkcs7", "-in", signature, "-print"]).stdout
        listed = run_tool([OPENSSL, "pkcs7", "-in", signature, "-print_certs"]).stdout
    # The first signer's; a time stamp's signer lies inside an attribute
    # that openssl does not open.
    serial = re.search(r"issuer_and_serial:.*?serial: (?:0x)?([0-9A-Fa-f]+)", printed, re.S)
    if not serial:
        return None
    for pem in re.findall(r"-----BEGIN CERTIFICATE-----.+?-----END CERTIFICATE-----", listed, re.S):
        read = run_tool([OPENSSL, "x509", "-noout", "-serial"], input=pem)
        if read.stdout.strip().upper() == f"SERIAL={serial.group(1).upper()}":
            return run_tool([OPENSSL, "x509", "-noout", "-ext", "extendedKeyUsage"],
                            input=pem).stdout
    return None


def check_signature(report, path, ca, tsa_ca=None):
    command = [OSSLSIGNCODE, "verify", "-CAfile", ca, "-in", path]
    command += ["-TSA-CAfile", tsa_ca] if tsa_ca else ["-ignore-timestamp"]
    run = run_tool(command)
    text = run.stdout
    # osslsigncode, as Windows, also refuses a signer without the
    # code-signing usage. That refusal is the usage check's, below: here a
    # signature whose digest matches the file and whose chain reaches the CA
    # is valid when the signer's purpose is all that verify refused.
    digests = re.findall(r"^(?:Current|Calculated) message digest\s*: (\S+)", text, re.M)
    purpose_only = (
        run.returncode != 0 and len(digests) == 2 and digests[0] == digests[1]
        and re.search(r"^Signing certificate chain verified using", text, re.M)
        and [line for line in complaint(run).split(" | ")
             if line not in ("Signature verification: failed", "Failed")]
        == ["Unsupported Signer's certificate purpose XKU_CODE_SIGN"])
    report.check(run.returncode == 0 or purpose_only, "signature valid", path,
                 f"osslsigncode verify against {ca}: {complaint(run)}")
    algorithms = re.findall(r"^Message digest algorithm\s*: (\S+)", text, re.M)
    report.check(algorithms[:1] == ["SHA256"], "signature digest SHA-256", path,
                 f"digest {algorithms[0] if algorithms else 'not found'}")
    usage = signer_usage(path)
    report.check(usage is not None and "Code Signing" in usage, "signer code-signing usage",
                 path, "no signer's certificate in the signature" if usage is None else
                 "the signer's certificate has no code-signing extended key usage"
                 + (f" ({' '.join(usage.split()[1:])})" if usage.strip() else ""))
    # Asked for where the release names an authority. osslsigncode reaches
    # the time stamp only past the file's digest: a file changed after
    # signing has failed above and gets no time stamp line.
    if tsa_ca and re.search(r"^Timestamp|^Signing certificate chain", text, re.M):
        stamped = re.search(r"^Timestamp Server Signature verification: ok$", text, re.M)
        report.check(stamped, "time stamp", path,
                     "no time stamp" if "Timestamp is not available" in text
                     else f"time stamp not valid against {tsa_ca}")


# Where an unsigned and a signed-then-unsigned program may differ, and why:
# osslsigncode recomputes the checksum and clears the security directory.
def pe_fields(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    optional = pe + 24
    directories = optional + (112 if struct.unpack_from("<H", data, optional)[0] == 0x20B else 96)
    return (("PE checksum field", optional + 64, 4),
            ("security directory entry", directories + 4 * 8, 8))


def check_unsigned(report, signed, unsigned):
    prop = "signature removal gives the unsigned bytes"
    with tempfile.TemporaryDirectory() as scratch:
        removed = os.path.join(scratch, "removed.exe")
        run = run_tool([OSSLSIGNCODE, "remove-signature", "-in", signed, "-out", removed])
        if run.returncode != 0:
            report.check(False, prop, signed, f"osslsigncode remove-signature: {complaint(run)}")
            return
        with open(removed, "rb") as f:
            after = f.read()
    try:
        with open(unsigned, "rb") as f:
            before = f.read()
        fields = pe_fields(before)
    except (OSError, struct.error) as error:
        report.check(False, prop, signed, f"{unsigned}: {error}")
        return
    differing = [i for i in range(min(len(before), len(after))) if before[i] != after[i]]
    named, unexplained = {}, []
    for at in differing:
        field = next((name for name, start, size in fields if start <= at < start + size), None)
        if field:
            named.setdefault(field, []).append(at)
        else:
            unexplained.append(at)
    if len(before) != len(after):
        unexplained.append(min(len(before), len(after)))
    why = f"differs from {unsigned} at byte " + ", ".join(f"0x{at:x}" for at in unexplained[:8])
    if len(before) != len(after):
        why += f" (lengths {len(after)} and {len(before)})"
    if report.check(not unexplained, prop, signed, why) and named:
        for field, offsets in named.items():
            print(f"      differs only in the {field}, bytes "
                  f"{', '.join(f'0x{at:x}' for at in offsets)}: osslsigncode rewrites it")


# ---- the release notes ----

def read_text(report, path, prop):
    """The file's text, or None after a failed PROP naming why."""
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except OSError as error:
        report.check(False, prop, path, str(error))
        return None


def check_changelog(report, path, version):
    text = read_text(report, path, "CHANGELOG version")
    if text is None:
        return
    sections = re.split(r"^## ", text, flags=re.M)[1:]
    heads = [section.split("\n", 1)[0].strip() for section in sections]
    versions = [re.match(r"\[?([0-9]+(?:\.[0-9]+)*)\]?(?:\s|$)", head) for head in heads]
    numbers = [tuple(int(p) for p in m.group(1).split(".")) if m else None for m in versions]
    report.check(heads and versions[0] and versions[0].group(1) == version, "CHANGELOG version",
                 path, f"the newest section is {heads[0]!r}, the project version is {version}"
                 if heads else "no '## <version>' section")
    unordered = [heads[i + 1] for i in range(len(numbers) - 1)
                 if None in numbers[i:i + 2] or numbers[i] <= numbers[i + 1]]
    empty = [heads[i] for i, section in enumerate(sections)
             if not re.search(r"^- \S", section, re.M)]
    report.check(heads and not unordered and not empty, "CHANGELOG sections", path,
                 "; ".join(part for part in (
                     not heads and "no sections",
                     unordered and f"not a lower version than the one above: {', '.join(unordered)}",
                     empty and f"no '- ' change listed under {', '.join(empty)}") if part))


# ---- the package ----

def check_package(report, path, version):
    want_name = f"nevik-taskmgr-{version}-win64.zip"
    report.check(os.path.basename(path) == want_name, "package name", path, f"want {want_name}")
    try:
        archive = zipfile.ZipFile(path)
    except (OSError, zipfile.BadZipFile) as error:
        report.check(False, "package entries", path, f"not a ZIP file ({error})")
        return
    with archive, tempfile.TemporaryDirectory() as scratch:
        names = archive.namelist()
        wanted = set(PACKAGE_PROGRAMS + PACKAGE_DOCUMENTS + (SUMS_NAME,))
        missing = sorted(wanted - set(names))
        extra = sorted(set(names) - wanted)
        twice = sorted({n for n in names if names.count(n) > 1})
        report.check(not missing and not extra and not twice, "package entries", path,
                     "; ".join(part for part in (
                         missing and f"missing {', '.join(missing)}",
                         extra and f"unexpected {', '.join(extra)}",
                         twice and f"twice {', '.join(twice)}") if part))
        # Only plain names are unpacked, never a path the archive makes up.
        plain = {n for n in names if n not in (".", "..") and not re.search(r"[/\\:]", n)}
        for name in plain:
            with archive.open(name) as source, open(os.path.join(scratch, name), "wb") as target:
                shutil.copyfileobj(source, target)
        if SUMS_NAME not in names:
            report.check(False, "SHA256SUMS verifies", path, f"no {SUMS_NAME}")
            return
        run = subprocess.run(["sha256sum", "--check", "--strict", SUMS_NAME], cwd=scratch,
                             capture_output=True, text=True)
        report.check(run.returncode == 0, "SHA256SUMS verifies", path,
                     "sha256sum -c: " + " | ".join(
                         line for line in (run.stdout + run.stderr).splitlines()
                         if not line.endswith(": OK")))
        with open(os.path.join(scratch, SUMS_NAME), encoding="utf-8", errors="replace") as f:
            listed = [line.split("  ", 1)[1] for line in f.read().splitlines() if "  " in line]
        unlisted = sorted(set(names) - {SUMS_NAME} - set(listed))
        report.check(not unlisted, "SHA256SUMS covers the package", path,
                     f"no checksum for {', '.join(unlisted)}")


# ---- the README ----

def check_readme(report, path, version):
    text = read_text(report, path, "README version")
    if text is None:
        return
    # Versions begin with a digit: a template such as <version> is no claim.
    named = re.findall(r"nevik-taskmgr-([0-9]\S*?)-win64\.zip", text)
    stated = re.findall(r"^Version ([0-9]\S*?)\.?$", text, re.M)
    others = sorted(set(v for v in named + stated if v != version))
    report.check(stated == [version] and version in named and not others, "README version", path,
                 (f"names version {', '.join(others)}, the project version is {version}" if others
                  else f"want one line 'Version {version}' and the package "
                       f"nevik-taskmgr-{version}-win64.zip"))


def main(argv):
    commands = {"program": check_program, "same": check_same, "package": check_package,
                "readme": check_readme, "changelog": check_changelog,
                "signature": check_signature, "unsigned": check_unsigned}
    arguments = {"signature": (2, 3)}
    if (len(argv) < 2 or argv[1] not in commands
            or len(argv) - 2 not in arguments.get(argv[1], (2,))):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    report = Report()
    commands[argv[1]](report, *argv[2:])
    return report.status()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
