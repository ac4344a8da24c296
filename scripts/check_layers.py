#!/usr/bin/env python3
"""Checks the include layering of the tree.

Every folder of src/ is a subsystem whose face is <folder>/<name>_public.h. Code in another folder
includes only that face; tests/<folder>/ may also include the internals of src/<folder>. The floors
below say who may include whom: a folder includes faces of its own floor or a lower one, never a
higher one; on the wings' floor the server side and the client side include each other only where
CROSSINGS names the file, and a folder listed in ONLY includes nothing but the folders named there.
The include graph between the folders of src/ has no circle, so even folders that share a floor
include each other one way only.

Usage: check_layers.py [ROOT]       (exit status 1 and one line per fault when the layering is broken)
       check_layers.py --floors     (prints the floors, the wings and the allowed crossings)
       check_layers.py --self-test  (runs the check on small scratch trees, good and bad)
"""
import os
import re
import sys

# The two wings: the server side and the client side, side by side on one floor. Folders that do not
# exist yet are placed here too, so that their first files start inside the rule. On the server side
# the game includes the server's face and the server reaches the game through the table the host
# fills (the search for circles keeps it one way).
WINGS = {
    "server side": ["game", "game/script", "game/vehicles", "game/ai", "server"],
    "client side": ["client", "cgame", "cgame/hud", "ui"],
}
# Lowest first, each with its name. A folder of src/ that no floor lists takes its parent folder's
# place (gfx/device sits with gfx); a folder with neither is a fault until it is placed.
FLOORS = [
    ("platform stand-ins", ["platform/*"]),
    ("core and system layer", ["universal", "sys"]),
    ("files and assets", ["database"]),
    ("services: sound, effects, online, renderer", ["sound", "effects", "online", "gfx"]),
    ("script runtime, collision world", ["script", "collision"]),
    ("physics, world objects", ["physics", "worldobjects"]),
    ("animated models", ["xanim"]),
    ("shared rules, delta coding", ["bgame", "delta"]),
    ("the wings", WINGS["server side"] + WINGS["client side"]),
    ("host", ["host"]),
    ("process entry", [""]),  # src/main.cpp
]
# The ground floor is stricter than its floor: the core sees only the system layer's face, and the
# system layer only the core's face and the platform stand-ins.
ONLY = {
    "universal": ["sys"],
    "sys": ["universal", "platform/*"],
}
# Folders that include each other and count as one in the search for circles, with the reason. A
# folder's subfolders count as that folder too (the game's script library, vehicles and AI are nested
# in the game and call it as it calls them).
UNITS = {
    ("universal", "sys"): "the engine core and its system layer are one subsystem in two folders",
}
# The calls between the wings: control and shared utilities only. Each pair (including file, included
# face) with its reason; any other include from one wing into the other is a fault.
CROSSINGS = {
    ("src/cgame/cg_vehicle_defs.cpp", "src/game/vehicles/game_vehicles_public.h"): "reads the client vehicle definitions with the vehicles' field table",
    ("src/client/cl_connection.cpp", "src/server/server_public.h"): "the connect command stops a running local server",
    ("src/game/g_debug.cpp", "src/client/client_public.h"): "fills the shared debug-line and debug-string lists",
    ("src/game/g_debug.cpp", "src/cgame/cgame_public.h"): "draws its debug boxes with the client game's box corners",
    ("src/game/g_entinfo.cpp", "src/cgame/cgame_public.h"): "faces the entity-info debug texts to the local client's view",
    ("src/game/g_mount.cpp", "src/cgame/cgame_public.h"): "draws the mount's debug lines with the client game's debug drawing",
    ("src/game/script/gscr_print.cpp", "src/client/client_public.h"): "fills the shared debug-line and debug-string lists",
    ("src/server/sv_game.cpp", "src/client/client_public.h"): "fills the shared debug-line list",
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
    ("tests/fixtures/core_setup.h", "src/xanim/xanim_ik.h"): "forgets the IK settings' handles with the emptied registry",
    ("tests/fixtures/core_setup.h", "src/game/g_dvars.h"): "forgets the game's dvar handles with the emptied registry",
    ("tests/fixtures/cl_snapshot_fixture.cpp", "src/client/client.h"): "fills the client's game state and snapshot rings as its parser does",
    ("tests/cgame/cg_servercmds_test.cpp", "src/client/client.h"): "reads the console and game message windows the chat lines reach",
    ("tests/cgame/hud/cg_hud_texts_test.cpp", "src/cgame/cg_servercmds.h"): "fills the chat ring and the timed-effect records the HUD's texts draw and end",
    ("tests/cgame/hud/cg_hud_texts_test.cpp", "src/cgame/cg_frame.h"): "reads the screen fades the ends of the timed effects start",
    ("tests/cgame/hud_texts_e2e/cg_hud_texts_e2e_test.cpp", "src/cgame/hud/cg_hud_local.h"): "reads the centre print the kill's obituary shows",
    ("tests/cgame/hud_texts_e2e/cg_hud_texts_e2e_test.cpp", "src/client/client.h"): "sets the menu services a windowless client does not start",
    ("tests/cgame/bullets/cg_bullet_agreement_test.cpp", "src/game/g_combat_local.h"): "fires the server's bullets on the map the client's own bullets are traced on",
    ("tests/cgame/bullets/cg_bullet_agreement_test.cpp", "src/gfx/r_cull.h"): "sets the camera plane the impacts far outside the view are cut off by",
    ("tests/cgame/cg_compass_callers_test.cpp", "src/cgame/hud/cg_compass.h"): "reads the compass records the client game's shots and entities fill",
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
    ("tools/zonewriter/zone_writer_world_describe.h", "src/gfx/gfx_world.h"): "describes the renderer's world a map file gave for a zone",
    ("tools/zonewriter/zone_writer_world_describe.cpp", "src/gfx/r_image.h"): "writes the world's lightmaps with their texels",
    ("tools/zonewriter/zone_writer_world_describe.cpp", "src/gfx/r_world_zone.h"): "places the world's fields at their record offsets",
    ("tools/zonewriter/demozone_main.cpp", "src/gfx/gfx_world.h"): "loads the demo map's renderer world to write it into its zone",
    ("tools/zonewriter/demozone_main.cpp", "src/gfx/r_image.h"): "records the world's and built-ins' pictures on a texture device",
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
    ("tests/client/server_steps.cpp", "src/server/server.h"): "the server's own game state, commands and packet reader for the client's tests",
    ("tests/client/server_steps.cpp", "src/server/sv_snapshot.h"): "the server's own snapshot writer for the client's tests",
    ("bench/cinema_decode.cpp", "src/gfx/r_cinematic.h"): "measures decode and upload of the playback",
    ("bench/cinema_decode.cpp", "src/gfx/r_image.h"): "uploads the planes through the image system",
    ("bench/image_decode.cpp", "src/gfx/r_image.h"): "measures texture loading",
    ("bench/image_decode.cpp", "src/gfx/r_image_file.h"): "measures the image decoders",
    ("bench/image_decode.cpp", "src/gfx/r_water.h"): "measures the water update",
    ("tests/client/cl_screen_test.cpp", "src/gfx/gfx_device.h"): "gives the cube-map shot and the frame query a null device",
    ("bench/cg_predict.cpp", "src/cgame/cg_frame.h"): "replays commands through the prediction",
    ("bench/cg_predict.cpp", "src/client/client.h"): "fills the client's user commands as its input does",
    ("tests/client/cl_support_test.cpp", "src/universal/threads.h"): "starts the render thread the menus' remote screen updates need",
    ("bench/models.cpp", "src/gfx/gfx_device.h"): "sets up the renderer's settings, platform and null device",
    ("bench/models.cpp", "src/gfx/gfx_world.h"): "loads and attaches the generated world",
    ("bench/models.cpp", "src/gfx/r_cull.h"): "tests the plain form's boxes against the view's frustum",
    ("bench/models.cpp", "src/gfx/r_entity_vis.h"): "sets up the scene's entity visibility",
    ("bench/models.cpp", "src/gfx/r_material.h"): "gives the world's materials their sort keys",
    ("bench/models.cpp", "src/gfx/r_scene.h"): "measures the scene's per-view work",
    ("bench/models.cpp", "src/gfx/r_visibility.h"): "sets up the view frusta",
    ("bench/models.cpp", "src/gfx/r_warnings.h"): "starts the warnings' frame",
    ("bench/models.cpp", "src/gfx/r_workers.h"): "runs the cell commands on the caller or on four workers",
    ("bench/models.cpp", "src/gfx/r_world_load.h"): "hands the world load its materials and models",
    ("bench/models.cpp", "src/gfx/r_drawsurf.h"): "writes the plain form's keys and one-surface records",
    ("bench/models.cpp", "src/gfx/r_image.h"): "gives the null device the built-in images",
    ("bench/models.cpp", "src/gfx/r_light_grid.h"): "starts the model lighting the model techniques read",
    ("bench/models.cpp", "src/gfx/rb_tess.h"): "counts the walks' draws",
}
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c")
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def match(pattern, folder):
    if pattern.endswith("/*"):
        return folder.startswith(pattern[:-1])
    return pattern == folder


def placed(folder, groups):
    """The key of the group that lists the folder (or, failing that, its nearest listed parent)."""
    while True:
        for key, patterns in groups:
            if any(match(p, folder) for p in patterns):
                return key
        if not folder:
            return None
        folder = os.path.dirname(folder)
        if not folder:
            return None


def floor_of(folder):
    return placed(folder, [(index, group) for index, (_, group) in enumerate(FLOORS)])


def wing_of(folder):
    return placed(folder, list(WINGS.items())) if folder else None


def unit_of(folder):
    folder = folder.split("/")[0]
    for unit in UNITS:
        if folder in unit:
            return unit[0]
    return folder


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
        if floor_of(folder) is None or floor_of(dst_folder) is None:
            return None  # reported once per folder
        if floor_of(dst_folder) > floor_of(folder):
            return f"includes {dst_folder} on the higher floor \"{FLOORS[floor_of(dst_folder)][0]}\""
        wing, dst_wing = wing_of(folder), wing_of(dst_folder)
        if wing and dst_wing and wing != dst_wing and (src, dst) not in CROSSINGS:
            return f"the {wing} includes {dst_folder} of the {dst_wing} (not a listed crossing)"
        return None
    if tested == dst_folder:
        return None  # a subsystem's tests may see its internals
    if not is_face(dst_folder, os.path.basename(dst)):
        return "includes an internal header of " + dst_folder
    return None


def circles(edges):
    """The circles of the folder graph: each strongly connected set of two or more units, as one
    path around it with the include that makes each step."""
    graph = {}
    for (a, b), where in sorted(edges.items()):
        graph.setdefault(a, {})[b] = where
        graph.setdefault(b, {})
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def connect(node):  # Tarjan's search; the graph is small, so recursion is fine
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for nxt in graph[node]:
            if nxt not in index:
                connect(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            members = []
            while True:
                top = stack.pop()
                on_stack.discard(top)
                members.append(top)
                if top == node:
                    break
            if len(members) > 1:
                found.append(sorted(members))

    for node in sorted(graph):
        if node not in index:
            connect(node)
    paths = []
    for members in found:
        # The shortest way from the first member back to itself, breadth first inside the set.
        start, inside = members[0], set(members)
        previous, queue, last = {start: None}, [start], None
        while last is None:
            node = queue.pop(0)
            if start in graph[node]:
                last = node
            for nxt in graph[node]:
                if nxt in inside and nxt not in previous:
                    previous[nxt] = node
                    queue.append(nxt)
        path = [last]
        while previous[path[-1]] is not None:
            path.append(previous[path[-1]])
        path.reverse()
        path.append(start)
        steps = [f"{a} -> {b} ({graph[a][b]})" for a, b in zip(path, path[1:])]
        paths.append(f"a circle between {', '.join(members)}: " + "; ".join(steps))
    return paths


def main(argv):
    root = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    faults = []
    edges = {}  # (unit, unit) -> the first include that joins them; crossings are not counted
    seen = set()  # (including file, included file) of every resolved include
    for top in ("src", "tests", "bench", "tools"):
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
            dirnames.sort()
            rel_dir = os.path.relpath(dirpath, root)
            folder = src_folder(rel_dir + "/x")
            if folder and floor_of(folder) is None and any(n.endswith(SOURCE_SUFFIXES) for n in filenames):
                faults.append(f"{rel_dir}: is on no floor (place it in FLOORS)")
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
                        if not dst:
                            continue
                        seen.add((rel, dst))
                        fault = (rel, dst) not in KNOWN_EXCEPTIONS and check_include(root, rel, dst)
                        if fault:
                            faults.append(f"{rel}:{number}: {fault} ({m.group(1)})")
                        a, b = src_folder(rel), src_folder(dst)
                        crossing = (rel, dst) in CROSSINGS
                        if a is not None and b is not None and unit_of(a) != unit_of(b) and not crossing:
                            edges.setdefault((unit_of(a), unit_of(b)), f"{rel}:{number}")
    faults += circles(edges)
    # A listed include that its file no longer makes keeps the lists honest only if it goes.
    for listing, entries in (("CROSSINGS", CROSSINGS), ("KNOWN_EXCEPTIONS", KNOWN_EXCEPTIONS)):
        for src, dst in sorted(entries):
            if os.path.isfile(os.path.join(root, src)) and (src, dst) not in seen:
                faults.append(f"{src}: no longer includes {dst} (remove it from {listing})")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} layering fault(s)", file=sys.stderr)
    return 1 if faults else 0


def show_floors():
    print("Floors, highest first (a folder includes faces of its own floor or a lower one):")
    for name, group in reversed(FLOORS):
        if group is FLOORS[-3][1]:
            print(f"  {name}:")
            for wing, folders in WINGS.items():
                print(f"      {wing}: {', '.join(folders)}")
        else:
            print(f"  {name}: {', '.join(f or 'src/main.cpp' for f in group)}")
    print("Folders that count as one in the search for circles:")
    for unit, reason in UNITS.items():
        print(f"  {' + '.join(unit)}: {reason}")
    print("Allowed crossings between the wings:")
    for (src, dst), reason in sorted(CROSSINGS.items()):
        print(f"  {src} -> {dst}: {reason}")
    return 0


# Scratch trees for the self-test: the files every case starts from (a clean tree), then per case the
# file added and whether the check must fail.
SCRATCH_BASE = {
    "src/universal/universal_public.h": '#include "universal/q_shared.h"\n',
    "src/universal/q_shared.h": "",
    "src/universal/cmd.cpp": '#include "sys/sys_public.h"\n#include "universal/q_shared.h"\n',
    "src/sys/sys_public.h": '#include "universal/universal_public.h"\n',
    "src/sys/sys_net.h": "",
    "src/platform/pad/pad_public.h": "",
    "src/database/database_public.h": '#include "universal/universal_public.h"\n',
    "src/database/db_load.cpp": '#include "database/database_public.h"\n',
    "src/sound/sound_public.h": '#include "database/database_public.h"\n',
    "src/effects/effects_public.h": "",
    "src/gfx/gfx_public.h": '#include "sound/sound_public.h"\n',
    "src/collision/collision_public.h": '#include "database/database_public.h"\n',
    "src/xanim/xanim_public.h": '#include "collision/collision_public.h"\n#include "gfx/gfx_public.h"\n',
    "src/bgame/bgame_public.h": '#include "xanim/xanim_public.h"\n',
    "src/bgame/bg_pmove.cpp": '#include "bgame/bgame_public.h"\n',
    "src/client/client_public.h": '#include "gfx/gfx_public.h"\n',
    "src/client/cl_local.h": "",
    "src/cgame/cgame_public.h": '#include "client/client_public.h"\n#include "bgame/bgame_public.h"\n',
    "src/game/game_public.h": '#include "server/server_public.h"\n',
    "src/server/server_public.h": '#include "bgame/bgame_public.h"\n',
    "src/host/host_public.h": "",
    "src/host/com_frame.cpp": '#include "server/server_public.h"\n#include "client/client_public.h"\n',
    "src/main.cpp": '#include "host/host_public.h"\n',
    "tests/client/cl_test.cpp": '#include "client/cl_local.h"\n',
    "tests/fixtures/net_fixture.h": '#include "sys/sys_public.h"\n',
}
# One file of the tree that CROSSINGS lists whose included face the scratch tree has, with the
# includes it lists for it.
SCRATCH_CROSSING = next((c for c in sorted(CROSSINGS) if c[1] in SCRATCH_BASE), None)
SCRATCH_CROSSING_TEXT = SCRATCH_CROSSING and "".join(
    f'#include "{dst[len("src/"):]}"\n' for src, dst in sorted(CROSSINGS)
    if src == SCRATCH_CROSSING[0] and dst in SCRATCH_BASE)
SCRATCH_CASES = [
    ("a clean tree", None, None, False),
    ("a subsystem includes another's internal header", "src/server/sv_main.cpp", '#include "client/cl_local.h"\n', True),
    ("the core includes a subsystem", "src/universal/cmd_exec.cpp", '#include "client/client_public.h"\n', True),
    ("the core includes a platform stand-in", "src/universal/input.cpp", '#include "platform/pad/pad_public.h"\n', True),
    ("the system layer includes the client", "src/sys/sys_input.cpp", '#include "client/client_public.h"\n', True),
    ("the system layer includes a platform stand-in", "src/sys/sys_pad.cpp", '#include "platform/pad/pad_public.h"\n', False),
    ("a subsystem includes the host", "src/client/cl_main.cpp", '#include "host/host_public.h"\n', True),
    ("the host includes the system layer's internals", "src/host/com_net.cpp", '#include "sys/sys_net.h"\n', True),
    ("a server file includes a client face", "src/server/sv_main.cpp", '#include "client/client_public.h"\n', True),
    ("the server includes the game above it", "src/server/sv_init.cpp", '#include "game/game_public.h"\n', True),
    ("a subfolder of the game includes the server", "src/game/script/gscr_main.cpp", '#include "server/server_public.h"\n', False),
    ("a client file includes a server face", "src/client/cl_parse.cpp", '#include "server/server_public.h"\n', True),
    ("a listed crossing that its file no longer makes",
     SCRATCH_CROSSING and SCRATCH_CROSSING[0], SCRATCH_CROSSING and "// nothing included\n", True),
    ("a listed crossing between the wings",
     SCRATCH_CROSSING and SCRATCH_CROSSING[0],
     SCRATCH_CROSSING_TEXT, False),
    ("a shared-rules file includes the game", "src/bgame/bg_rules.cpp", '#include "game/game_public.h"\n', True),
    ("the asset database includes the renderer's face", "src/database/db_asset_load.cpp", '#include "gfx/gfx_public.h"\n', True),
    ("a lower floor's face includes a higher one", "src/collision/collision_public.h", '#include "xanim/xanim_public.h"\n', True),
    ("a folder includes one of its own floor", "src/gfx/r_sound.cpp", '#include "effects/effects_public.h"\n', False),
    ("two folders of one floor include each other", "src/sound/snd_fx.cpp", '#include "gfx/gfx_public.h"\n', True),
    ("a folder on no floor", "src/newthing/newthing_public.h", "", True),
    ("a subfolder sits on its parent's floor", "src/gfx/device/r_device.cpp", '#include "database/database_public.h"\n', False),
    ("a subfolder of a wing includes the other wing", "src/cgame/hud/cg_hud.cpp", '#include "game/game_public.h"\n', True),
    ("a folder yet to come is placed", "src/ui/ui_main.cpp", '#include "client/client_public.h"\n', False),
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
                files[path] = files.get(path, "") + text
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
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        show_floors()
    missing = [name for name, _ in FLOORS if name not in out.getvalue()]
    missing += [src for src, _ in CROSSINGS if src not in out.getvalue()]
    if missing:
        failures += 1
        print(f"FAIL: --floors leaves out {', '.join(missing)}")
    else:
        print("ok: --floors shows every floor and crossing")
    return 1 if failures else 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--self-test"]:
        sys.exit(self_test())
    if sys.argv[1:] == ["--floors"]:
        sys.exit(show_floors())
    sys.exit(main(sys.argv))
