#!/usr/bin/env python3
"""Checks the include layering of the tree.

Every folder of src/ is a subsystem whose face is <folder>/<name>_public.h. Code in another folder
includes only that face; tests/<folder>/ may also include the internals of src/<folder>. The layers
below say who may include whom: a folder includes faces of its own or a lower layer, never a higher
one, and a folder listed in ONLY includes nothing but the folders named there.

Usage: check_layers.py [ROOT]   (exit status 1 and one line per fault when the layering is broken)
       check_layers.py --self-test  (runs the check on small scratch trees, good and bad)
"""
import os
import re
import sys

# Lowest first. A folder not listed (a new subsystem) sits in the subsystems' floor.
LAYERS = [
    ["platform/*"],
    ["universal", "sys"],
    ["*"],  # the subsystems: they may call each other
    ["host"],
    [""],  # src/main.cpp, the process entry
]
# The ground floor is stricter than its layer: the core sees only the system layer's face, and the
# system layer only the core's face and the platform stand-ins.
ONLY = {
    "universal": ["sys"],
    "sys": ["universal", "platform/*"],
}
# Roots searched for a quoted include after the including file's own folder, as the build does.
INCLUDE_ROOTS = ["src", "tools", "tests"]
# Folders whose headers anyone may include (the shared test fixtures, the build-time tools).
OPEN_ROOTS = ["tests/fixtures", "tools"]
# White-box users of another folder's internals that are known and not yet given a face: each pair
# (including file, included file) with the reason. Nothing else may join this list silently.
KNOWN_EXCEPTIONS = {
    ("tests/fixtures/db_fixture.h", "src/database/db_internal.h"): "loads a fast file on the calling thread",
    ("tests/fixtures/fs_fixture.cpp", "src/database/fs_local.h"): "resets the file system between tests",
    ("tests/game/script/gscr_builtins_test.cpp", "tests/script/scr_asm.h"): "assembles byte code",
    ("tests/game/script/gscr_builtins_test.cpp", "src/script/scr_local.h"): "runs built-ins in the VM",
    ("tests/game/script/gscr_precache_test.cpp", "tests/script/interp_fixture.h"): "runs lookups from built-ins",
    ("tests/game/script/gscr_tables_test.cpp", "tests/script/interp_fixture.h"): "runs built-ins in the VM",
    ("tests/game/g_game_start_test.cpp", "src/script/scr_local.h"): "reads the last script error",
    ("tests/fixtures/game_start_fixture.cpp", "src/script/scr_local.h"): "starts the server instance afresh",
    ("tests/fixtures/game_start_fixture.cpp", "src/server/server.h"): "empties the configstring table",
    ("tests/game/g_cmds_test.cpp", "src/server/server.h"): "sets up the server's client slots",
    ("tests/game/g_weapon_test.cpp", "src/server/server.h"): "sets up the server's client slots",
    ("tests/game/g_weapon_test.cpp", "src/server/sv_snapshot.h"): "archives the frames a shot rewinds players to",
    ("tests/fixtures/level_flow_fixture.cpp", "src/server/server.h"): "reads a client's reliable commands",
    ("tests/fixtures/periphery_fixture.cpp", "src/server/server.h"): "sets up the server's client slots",
    ("bench/database.cpp", "src/database/db_internal.h"): "measures the stream loader",
    ("bench/sv_snapshot_bytes.cpp", "src/server/server.h"): "reads the frames and rings the snapshots came from",
    ("bench/players_in_play.h", "src/server/server.h"): "drives the server's client slots through whole steps",
    ("bench/sv_frame.cpp", "src/server/server.h"): "drives the server's client slots through whole steps",
    ("bench/g_antilag.cpp", "src/game/g_combat_local.h"): "measures the bullets of one shot",
    ("bench/g_antilag.cpp", "src/game/g_dvars.h"): "switches lag compensation",
    ("bench/g_antilag.cpp", "src/server/server.h"): "sets up the server's client slots",
    ("bench/g_antilag.cpp", "src/server/sv_snapshot.h"): "fills the snapshot archive",
    ("bench/fs_archive.cpp", "src/database/fs_local.h"): "measures archive lookups",
    ("bench/script_compile.cpp", "src/script/scr_compile_services.h"): "measures the compiler",
    ("bench/script_compile.cpp", "src/script/scr_compiler.h"): "measures the compiler",
    ("bench/script_compile.cpp", "src/script/scr_local.h"): "measures the compiler",
    ("bench/script_runtime.cpp", "src/script/scr_local.h"): "measures the runtime",
    ("bench/script_vm.cpp", "src/script/scr_compiler.h"): "compiles its programs from source",
    ("bench/script_vm.cpp", "tests/script/scr_shared.h"): "sets up a fresh instance",
    ("bench/script_vm.cpp", "src/script/scr_local.h"): "measures the interpreter",
    ("bench/script_waits.cpp", "tests/script/scr_asm.h"): "assembles byte code",
    ("bench/script_waits.cpp", "tests/script/scr_shared.h"): "assembles byte code",
    ("bench/script_waits.cpp", "src/script/scr_local.h"): "measures waits and notifications",
    ("bench/script_waits.cpp", "src/script/scr_threads.h"): "measures waits and notifications",
    ("tests/client/cl_cinematic_test.cpp", "src/gfx/r_cinematic.h"): "sets the player's clock and reads its state",
    ("bench/cinema_decode.cpp", "src/gfx/r_cinematic.h"): "measures decode and upload of the playback",
    ("bench/cinema_decode.cpp", "src/gfx/r_image.h"): "uploads the planes through the image system",
    ("bench/image_decode.cpp", "src/gfx/r_image.h"): "measures texture loading",
    ("bench/image_decode.cpp", "src/gfx/r_image_file.h"): "measures the image decoders",
    ("bench/image_decode.cpp", "src/gfx/r_water.h"): "measures the water update",
}
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c")
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def match(pattern, folder):
    if pattern.endswith("/*"):
        return folder.startswith(pattern[:-1])
    return pattern == "*" or pattern == folder


def layer_of(folder):
    best = None
    for index, group in enumerate(LAYERS):
        for pattern in group:
            if pattern == folder or (pattern != "*" and match(pattern, folder)):
                return index
            if pattern == "*":
                best = index
    return best


def is_face(folder, name):
    parts = folder.split("/")
    return name in (parts[-1] + "_public.h", "_".join(parts) + "_public.h")


def resolve(root, including, target):
    candidates = [os.path.join(os.path.dirname(including), target)]
    candidates += [os.path.join(root, r, target) for r in INCLUDE_ROOTS]
    for path in candidates:
        if os.path.isfile(path):
            return os.path.relpath(os.path.normpath(path), root)
    return None  # a system or generated header


def src_folder(rel):
    """The src/ subsystem a path belongs to, or None."""
    if not rel.startswith("src/"):
        return None
    return os.path.dirname(rel)[len("src/"):]


def tested_folder(root, rel):
    """The src/ folder whose tests a file under tests/ is: the longest folder of src/ that its own
    folder (fuzz targets under tests/fuzz/ alike) names, or None."""
    parts = os.path.dirname(rel).split("/")[1:]
    if parts[:1] == ["fuzz"]:
        parts = parts[1:]
    while parts:
        folder = "/".join(parts)
        if os.path.isdir(os.path.join(root, "src", folder)):
            return folder
        parts = parts[:-1]
    return None


def check_include(root, src, dst):
    """Returns the fault of src including dst, or None."""
    dst_folder = src_folder(dst)
    tested = tested_folder(root, src) if src.startswith("tests/") else None
    if dst_folder is None:
        if dst.startswith("tests/") and not any(dst.startswith(r + "/") for r in OPEN_ROOTS):
            # The helpers of one subsystem's tests serve only that subsystem's tests.
            if tested is None or tested_folder(root, dst) != tested:
                return "includes another test folder's header"
        return None
    if src.startswith("src/"):
        folder = src_folder(src)
        if folder == dst_folder:
            return None
        if not is_face(dst_folder, os.path.basename(dst)):
            return "includes an internal header of " + dst_folder
        if folder in ONLY and not any(match(p, dst_folder) for p in ONLY[folder]):
            return folder + " may not include " + dst_folder
        if layer_of(dst_folder) > layer_of(folder):
            return "includes the higher layer " + dst_folder
        return None
    if tested == dst_folder:
        return None  # a subsystem's tests may see its internals
    if not is_face(dst_folder, os.path.basename(dst)):
        return "includes an internal header of " + dst_folder
    return None


def main(argv):
    root = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    faults = []
    for top in ("src", "tests", "bench", "tools"):
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
            dirnames.sort()
            for name in sorted(filenames):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE_RE.match(line)
                        if not m:
                            continue
                        dst = resolve(root, path, m.group(1))
                        fault = dst and (rel, dst) not in KNOWN_EXCEPTIONS and check_include(root, rel, dst)
                        if fault:
                            faults.append(f"{rel}:{number}: {fault} ({m.group(1)})")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} layering fault(s)", file=sys.stderr)
    return 1 if faults else 0


# Scratch trees for the self-test: the files every case starts from (a clean tree), then per case the
# file added and whether the check must fail.
SCRATCH_BASE = {
    "src/universal/universal_public.h": '#include "universal/q_shared.h"\n',
    "src/universal/q_shared.h": "",
    "src/universal/cmd.cpp": '#include "sys/sys_public.h"\n#include "universal/q_shared.h"\n',
    "src/sys/sys_public.h": '#include "universal/universal_public.h"\n',
    "src/sys/sys_net.h": "",
    "src/platform/pad/pad_public.h": "",
    "src/client/client_public.h": "",
    "src/client/cl_local.h": "",
    "src/server/server_public.h": '#include "client/client_public.h"\n',
    "src/host/host_public.h": "",
    "src/host/com_frame.cpp": '#include "server/server_public.h"\n#include "sys/sys_public.h"\n',
    "src/main.cpp": '#include "host/host_public.h"\n',
    "tests/client/cl_test.cpp": '#include "client/cl_local.h"\n',
    "tests/fixtures/net_fixture.h": '#include "sys/sys_public.h"\n',
}
SCRATCH_CASES = [
    ("a clean tree", None, None, False),
    ("a subsystem includes another's internal header", "src/server/sv_main.cpp", '#include "client/cl_local.h"\n', True),
    ("the core includes a subsystem", "src/universal/cmd_exec.cpp", '#include "client/client_public.h"\n', True),
    ("the core includes a platform stand-in", "src/universal/input.cpp", '#include "platform/pad/pad_public.h"\n', True),
    ("the system layer includes the client", "src/sys/sys_input.cpp", '#include "client/client_public.h"\n', True),
    ("the system layer includes a platform stand-in", "src/sys/sys_pad.cpp", '#include "platform/pad/pad_public.h"\n', False),
    ("a subsystem includes the host", "src/client/cl_main.cpp", '#include "host/host_public.h"\n', True),
    ("the host includes the system layer's internals", "src/host/com_net.cpp", '#include "sys/sys_net.h"\n', True),
    ("a test of another folder sees internals", "tests/server/sv_test.cpp", '#include "client/cl_local.h"\n', True),
    ("a benchmark includes a test folder's header", "bench/cl_bench.cpp", '#include "../tests/client/cl_util.h"\n', True),
    ("a benchmark includes a shared fixture", "bench/net_bench.cpp", '#include "fixtures/net_fixture.h"\n', False),
    ("a tool includes an internal header", "tools/writer/writer.cpp", '#include "client/cl_local.h"\n', True),
]


def self_test():
    import contextlib
    import io
    import tempfile

    failures = 0
    for name, path, text, must_fail in SCRATCH_CASES:
        with tempfile.TemporaryDirectory() as root:
            files = dict(SCRATCH_BASE)
            files["tests/client/cl_util.h"] = ""
            if path:
                files[path] = text
            for rel, body in files.items():
                os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
                with open(os.path.join(root, rel), "w", encoding="utf-8") as f:
                    f.write(body)
            out = io.StringIO()
            with contextlib.redirect_stdout(out), contextlib.redirect_stderr(io.StringIO()):
                failed = main(["check_layers.py", root]) != 0
            if failed != must_fail:
                failures += 1
                print(f"FAIL: {name}: the check {'passed' if not failed else 'failed'}\n{out.getvalue()}")
            else:
                print(f"ok: {name}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(self_test() if sys.argv[1:] == ["--self-test"] else main(sys.argv))
