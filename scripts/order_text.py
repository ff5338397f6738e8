#!/usr/bin/env python3
"""Writes the hot-text linker scripts, src/order/kvmc.ld and kvmtool.ld.

  scripts/order_text.py [BUILD_DIR]     default build/release, built already

A short run of a static program faults its code in 64 KiB at a time, and the
code one compile runs (start-up, the compile, malloc, the output) lies all
over the binary. The scripts gather that code at the front of the text.

This runs kvmc and `kvmtool check` on a seeded set of songs of every kind
(bench/generate.py) under valgrind's lackey, which reports each block of code
run; then a few songs natively under gdb, with a breakpoint on every function
lackey did not see run: valgrind hides the vDSO, whose set-up the C library
runs at start. Each address is mapped to the input section that holds it
through the link map the build writes (src/kvmc.map, src/kvmtool.map), and the
sections are listed the ones most runs need first, then in the order first run.
Needs valgrind and gdb. Rebuild after it; the link depends on the scripts.

A list gone stale only costs speed: a pattern that matches nothing is no error,
and a section not listed stays in .text.
"""
import bisect
import os
import re
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SONGS = 200  # traced under lackey
NATIVE_SONGS = 8  # of those, also traced natively
PROGRAMS = {  # program: its arguments for one song, relative to the songs' folder
    "kvmc": lambda song: [song, "out.bin"],  # relative: kvmc reads "/x" as a switch
    "kvmtool": lambda song: ["check", song],
}
# One input section as the map writes it, its name on the same line or the one before.
SECTION = re.compile(r"^ (\S+)?\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")
MEMBER = re.compile(r"^(.*/)?([^/]+\.a)\((.+)\)$")
PLAIN_NAME = re.compile(r"^[A-Za-z0-9_.$+-]+$")  # what a script may hold unquoted

# Run by gdb: stops once at each address in BREAKS_IN, writes those reached to HITS_OUT.
GDB_SCRIPT = """
import gdb, os
gdb.execute("set confirm off")
gdb.execute("set breakpoint always-inserted on")
for line in open(os.environ["BREAKS_IN"]):
    gdb.Breakpoint("*" + line.strip(), internal=True, temporary=True).silent = True
hits = []
gdb.events.stop.connect(lambda event: hits.append(int(gdb.parse_and_eval("$pc"))))
gdb.execute("run", to_string=True)
while gdb.selected_inferior().pid:
    gdb.execute("continue", to_string=True)
with open(os.environ["HITS_OUT"], "w") as out:
    out.writelines("%d\\n" % hit for hit in hits)
"""


def text_sections(map_path):
    """The input sections placed in the program's text: (start, size, name, file)."""
    sections = []
    output = None
    pending = None
    with open(map_path) as lines:
        for line in lines:
            if line.startswith("."):  # an output section
                output = line.split()[0]
                pending = None
                continue
            if output not in (".text", ".text.hot"):
                continue
            match = SECTION.match(line)
            if match:
                name = match.group(1) or pending
                start, size = int(match.group(2), 16), int(match.group(3), 16)
                if name and size:
                    sections.append((start, size, name, match.group(4).strip()))
                pending = None
            elif line.startswith(" ") and not line.startswith("  ") and len(line.split()) == 1:
                pending = line.split()[0]
    sections.sort()
    return sections


def pattern(name, file, unique):
    """The script's pattern for one input section, or None where it cannot be named."""
    if not PLAIN_NAME.match(name) or not (name == ".text" or name.startswith(".text.")):
        return None  # .fini's two pieces stay together, last in the script
    member = MEMBER.match(file)
    if member:
        if not PLAIN_NAME.match(member.group(2) + member.group(3)):
            return None
        return f"*/{member.group(2)}:{member.group(3)}({name})"
    if "ltrans" in file:  # link-time code: a temporary file, named by its section alone
        return f"*({name})" if unique else None
    base = os.path.basename(file)
    return f"*/{base}({name})" if PLAIN_NAME.match(base) else None


def lackey(program, args, folder):
    """The addresses of the code blocks one run executes, in the order first run."""
    handle, log = tempfile.mkstemp(dir=folder)
    os.close(handle)
    # Unchased, each block starts a superblock of its own: one reached by a call
    # or a jump is reported too.
    subprocess.run(["valgrind", "--tool=lackey", "--trace-superblocks=yes", "--vex-guest-chase=no",
                    f"--log-file={log}", program, *args], cwd=folder,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    seen = {}
    with open(log) as lines:
        for line in lines:
            if line.startswith("SB "):
                seen.setdefault(int(line[3:], 16), None)
    return list(seen)


def native(program, args, folder, breaks):
    """Which of the addresses breaks one run reaches natively, in the order reached."""
    handle, breaks_in = tempfile.mkstemp(dir=folder)
    with os.fdopen(handle, "w") as out:
        out.writelines(f"{address}\n" for address in breaks)
    hits_out = breaks_in + ".hits"
    script = os.path.join(folder, "trace.gdb.py")
    subprocess.run(["gdb", "-q", "-batch", "-nx", "-x", script, "--args", program, *args],
                   cwd=folder, env=dict(os.environ, BREAKS_IN=breaks_in, HITS_OUT=hits_out),
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   check=True)
    with open(hits_out) as lines:
        return [int(line) for line in lines]


def functions(binary):
    """The addresses of the binary's functions."""
    listing = subprocess.run(["nm", "--defined-only", binary], capture_output=True, text=True,
                             check=True).stdout
    return sorted({int(fields[0], 16) for fields in map(str.split, listing.splitlines())
                   if len(fields) == 3 and fields[1] in "tTwWi"})


def hot_patterns(binary, songs, folder):
    sections = text_sections(binary + ".map")
    starts = [section[0] for section in sections]

    def section_of(address):
        at = bisect.bisect_right(starts, address) - 1
        return at if at >= 0 and address < starts[at] + sections[at][1] else None

    runs_of = {}  # section index: how many runs executed it
    first = {}  # section index: when it was first executed, over all runs in turn

    def count(runs, weight):
        for run in runs:
            used = set()
            for at in map(section_of, run):
                if at is not None and at not in used:
                    used.add(at)
                    first.setdefault(at, len(first))
            for at in used:
                runs_of[at] = runs_of.get(at, 0) + weight

    make_args = PROGRAMS[os.path.basename(binary)]
    with ThreadPoolExecutor(max_workers=os.cpu_count()) as pool:
        count(pool.map(lambda song: lackey(binary, make_args(song), folder), songs), 1)
        breaks = [address for address in functions(binary)
                  if section_of(address) is not None and section_of(address) not in runs_of]
        natives = songs[:: max(1, len(songs) // NATIVE_SONGS)][:NATIVE_SONGS]
        count(pool.map(lambda song: native(binary, make_args(song), folder, breaks), natives),
              len(songs) / len(natives))

    names = {}
    for _, _, name, _ in sections:
        names[name] = names.get(name, 0) + 1
    patterns, size, unnamed = [], 0, 0
    for at in sorted(runs_of, key=lambda at: (-runs_of[at], first[at])):
        _, length, name, file = sections[at]
        text = pattern(name, file, names[name] == 1)
        if text is None:
            unnamed += 1
        elif text not in patterns:
            patterns.append(text)
            size += length
    return patterns, size, unnamed


def write_script(path, program, patterns):
    with open(path, "w") as out:
        out.write(f"/* Generated by scripts/order_text.py: the code that {program} runs on\n"
                  "   typical songs, gathered before the rest of the text so that a run\n"
                  "   faults in fewer pages. A stale list only costs speed. */\n")
        out.write("SECTIONS\n{\n  .text.hot :\n  {\n")
        for text in patterns:
            out.write(f"    {text}\n")
        # The exit's code, moved here from its section at the far end of the text.
        out.write("    KEEP (*(SORT_NONE(.fini)))\n")
        out.write("  }\n}\nINSERT BEFORE .text;\n")


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build/release"))
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([sys.executable, os.path.join(ROOT, "bench/generate.py"), "songs",
                        str(SONGS), os.path.join(folder, "songs")], check=True)
        shutil.copy(os.path.join(ROOT, "examples/little-waltz.mml"), folder)
        songs = ["little-waltz.mml"]
        songs += sorted(os.path.join("songs", name) for name in os.listdir(os.path.join(folder, "songs")))
        with open(os.path.join(folder, "trace.gdb.py"), "w") as out:
            out.write(GDB_SCRIPT)
        for program in PROGRAMS:
            patterns, size, unnamed = hot_patterns(os.path.join(build, "src", program), songs, folder)
            path = os.path.join(ROOT, "src/order", program + ".ld")
            write_script(path, program, patterns)
            print(f"{os.path.relpath(path, ROOT)}: {len(patterns)} sections, {size} bytes"
                  f" ({unnamed} more run but not nameable)")


if __name__ == "__main__":
    main()
