#!/usr/bin/env python3
"""Drops the other platform's `Mac` prefix from the names of types, files and tests.

    scripts/linux-names.py files        # step 1: git mv every file whose name carries the prefix
    scripts/linux-names.py references   # step 2: rewrite the names inside every tracked file
    scripts/linux-names.py check        # what is left (exits 1 when a name still carries it)

Strings keep their bytes: a string literal that names a type is rewritten only where it points at
code (an include or resource path, a QML snippet, the name of a QML type); every other literal
(log lines, error domains, preference keys, wire values) stays as it is, and `references` prints
the literals it kept so they can be read once.
"""
import json
import os
import re
import subprocess
import sys

ROOT = subprocess.run(["git", "rev-parse", "--show-toplevel"], capture_output=True, text=True,
                      check=True).stdout.strip()
os.chdir(ROOT)
GIT_DIR = os.path.abspath(subprocess.run(["git", "rev-parse", "--git-dir"], capture_output=True, text=True,
                                         check=True).stdout.strip())
MAP_FILE = os.path.join(GIT_DIR, "linux-names.json")

CODE_TREES = ("velor/", "platform/", "tests/", "bench/")
CODE_SUFFIXES = (".h", ".cpp", ".qml", ".js", ".in")
TEXT_SUFFIXES = CODE_SUFFIXES + (".txt", ".md", ".py", ".sh", ".cmake", ".supp")
TEXT_NAMES = {"run", "test", "fuzz", "soak", "install-deps", "fake-browser"}

# Words that start like a prefixed name but are not ours.
NOT_OURS = {"MacBook"}

# Where the short name is taken (a type of ours, a Qt Quick type a QML file would shadow) or the
# name describes the other platform's machinery: the name that says what the thing is here.
CHOSEN = {
    # design system: the shared controls and tokens carry the product's name
    "MacAppearance": "VelorAppearance",
    "MacDesign": "VelorDesign",
    "MacPalette": "VelorPalette",
    "MacSymbol": "VelorSymbol",
    "MacSymbols": "VelorSymbols",
    "MacSwitch": "VelorSwitch",
    "MacScrollView": "VelorScrollView",
    "MacMenu": "VelorMenu",
    "MacMenuItem": "VelorMenuItem",
    "MacPointingHand": "VelorPointingHand",
    # the rest by what they are
    "MacSettings": "SettingsKeys",
    "MacHistoryRow": "HistoryListRow",
    "MacLibraryRules": "LibraryPageRules",
    "MacOpusEncoder": "UploadOpusEncoder",
    "MacShortcutRow": "SettingsShortcutRow",
    "MacVoiceSurfaceWave": "HUDVoiceSurfaceWave",
    # the file already holds the namespace of that name
    "MacVoiceSessionSupport": "VoiceSessionSupport",
    # the other platform's machinery
    "VelorMacApp": "VelorApp",
    "MacObjCException": "PlatformCallException",
    "ObjCCatching": "PlatformCallGuard",
    "objcCatching": "guardPlatformCall",
    "objcRaised": "platformCallRaised",
    "objcRaisedCurrent": "platformCallRaisedCurrent",
}

TOKEN = re.compile(r"(?<![A-Za-z0-9_])(Mac[A-Z][A-Za-z0-9_]*)")
# Inside a string "\nMacX {}" the name follows an escape.
TOKEN_IN_STRING = re.compile(r"(?:(?<![A-Za-z0-9_])|(?<=\\n)|(?<=\\t))(Mac[A-Z][A-Za-z0-9_]*)")
EXTRA_TOKEN = re.compile(r"(?<![A-Za-z0-9_])(" + "|".join(
    sorted((k for k in CHOSEN if not k.startswith("Mac")), key=len, reverse=True)) + r")(?![A-Za-z0-9_])")


def tracked():
    out = subprocess.run(["git", "ls-files", "-z"], capture_output=True, check=True).stdout
    return [p for p in out.decode().split("\0") if p]


def is_text(path):
    base = os.path.basename(path)
    if "/fuzz/corpus/" in path or "/resources/strings/" in path:
        return False
    return base.endswith(TEXT_SUFFIXES) or base in TEXT_NAMES or base == "CMakeLists.txt"


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def stem(path):
    base = os.path.basename(path)
    return base.split(".", 1)[0]


def qt_qml_types():
    """Every type name Qt's own QML modules export (a QML file of that name would shadow it)."""
    names = set()
    for top in ("/usr/lib/x86_64-linux-gnu/qt6/qml",):
        for dirpath, _, files in os.walk(top):
            for name in files:
                if name.endswith(".qmltypes"):
                    text = open(os.path.join(dirpath, name), encoding="utf-8", errors="replace").read()
                    for exports in re.findall(r"exports:\s*\[([^\]]*)\]", text):
                        for item in re.findall(r'"[^"/]*/([A-Za-z_][A-Za-z0-9_]*) ', exports):
                            names.add(item)
                    for qml in re.findall(r"^\s*(\w+) \d+\.\d+ \w+\.qml", text, re.M):
                        names.add(qml)
            for name in files:
                if name.endswith(".qml"):
                    names.add(name[:-4])
    return names


def collect_tokens(files):
    tokens = set()
    for path in files:
        if path.startswith(CODE_TREES) and path.endswith(CODE_SUFFIXES):
            tokens |= set(TOKEN_IN_STRING.findall(read(path)))
        if stem(path).startswith("Mac") and TOKEN.fullmatch(stem(path)):
            tokens.add(stem(path))
    return tokens - NOT_OURS


def rename_map(files):
    tokens = collect_tokens(files)
    identifiers = set()
    for path in files:
        if path.startswith(CODE_TREES) and path.endswith(CODE_SUFFIXES):
            identifiers |= set(re.findall(r"(?<![A-Za-z0-9_])([A-Z][A-Za-z0-9_]*)", read(path)))
    stems = {stem(p) for p in files}
    qt_types = qt_qml_types()
    mapping, problems = {}, []
    for token in sorted(tokens):
        new = CHOSEN.get(token, token[3:])
        if token not in CHOSEN and (new in identifiers or new in stems or new in qt_types):
            problems.append(f"{token}: the name {new} is taken")
        mapping[token] = new
    for old, new in CHOSEN.items():
        if not old.startswith("Mac"):
            mapping[old] = new
    seen = {}
    for old, new in mapping.items():
        if new in seen:
            problems.append(f"{old} and {seen[new]} would both become {new}")
        seen[new] = old
    if problems:
        sys.exit("linux-names: choose a name in CHOSEN for:\n  " + "\n  ".join(problems))
    return mapping


def new_path(path, mapping):
    head, base = os.path.split(path)
    s = stem(path)
    if s in mapping:
        return os.path.join(head, mapping[s] + base[len(s):])
    return path


def step_files():
    files = tracked()
    mapping = rename_map(files)
    with open(MAP_FILE, "w") as f:
        json.dump(mapping, f)
    moves = [(p, new_path(p, mapping)) for p in files if new_path(p, mapping) != p]
    targets = {new for _, new in moves}
    clash = [new for new in targets if os.path.exists(new)]
    if clash or len(targets) != len(moves):
        sys.exit("linux-names: these names exist already: " + ", ".join(sorted(clash)))
    for old, new in moves:
        subprocess.run(["git", "mv", old, new], check=True)
    print(f"moved {len(moves)} files")


# --- references ---------------------------------------------------------------------------------

CPP_LEX = re.compile(r"""
    (?P<line>//[^\n]*)
  | (?P<block>/\*.*?\*/)
  | (?P<raw>R"(?P<delim>[^(\s]{0,16})\(.*?\)(?P=delim)")
  | (?P<str>"(?:[^"\\\n]|\\.)*")
  | (?P<chr>'(?:[^'\\\n]|\\.)+')
""", re.S | re.X)

QML_LEX = re.compile(r"""
    (?P<line>//[^\n]*)
  | (?P<block>/\*.*?\*/)
  | (?P<str>"(?:[^"\\\n]|\\.)*"|'(?:[^'\\\n]|\\.)*'|`(?:[^`\\]|\\.)*`)
""", re.S | re.X)


class Rewriter:
    def __init__(self, mapping, qml_types):
        self.mapping = mapping
        self.qml_types = qml_types
        self.kept = []

    def names(self, text, pattern=TOKEN):
        text = pattern.sub(lambda m: self.mapping.get(m.group(1), m.group(1)), text)
        return EXTRA_TOKEN.sub(lambda m: self.mapping[m.group(1)], text)

    def literal(self, path, lit, before):
        body = lit[1:-1]
        if not TOKEN_IN_STRING.search(body) and not EXTRA_TOKEN.search(body):
            return lit
        # A literal that points at code: a path, a QML snippet, the name of a QML type or of a
        # test class, the reason a QML type cannot be created.
        points_at_code = (
            "/" in body or re.search(r"\.(qml|h|cpp|js|png|svg|moc)\b", body)
            or body.startswith("import ") or "\\nimport " in body
            or re.search(r"(^|\\n)\s*Mac[A-Z]\w* \{", body)
            or body in self.qml_types or (body.endswith("Test") and body in self.mapping)
            or before.rstrip().endswith("QML_UNCREATABLE("))
        if points_at_code:
            return lit[0] + self.names(body, TOKEN_IN_STRING) + lit[-1]
        self.kept.append(f"{path}: {lit}")
        return lit

    def code(self, path, text, lexer):
        out, pos = [], 0
        for m in lexer.finditer(text):
            out.append(self.names(text[pos:m.start()]))
            piece = m.group(0)
            if m.group("str") is not None:
                out.append(self.literal(path, piece, text[max(0, m.start() - 24):m.start()]))
            elif m.groupdict().get("chr"):
                out.append(piece)
            else:
                out.append(self.names(piece, TOKEN_IN_STRING))
            pos = m.end()
        out.append(self.names(text[pos:]))
        return "".join(out)

    def file(self, path):
        text = read(path)
        if path.endswith((".h", ".cpp", ".in")):
            new = self.code(path, text, CPP_LEX)
        elif path.endswith((".qml", ".js")):
            new = self.code(path, text, QML_LEX)
        else:
            new = self.names(text, TOKEN_IN_STRING)
        if new != text:
            with open(path, "w", encoding="utf-8") as f:
                f.write(new)
            return True
        return False


def step_references():
    with open(MAP_FILE) as f:
        mapping = json.load(f)
    files = tracked()
    qml_types = {stem(p) for p in files if p.endswith(".qml")}
    qml_types |= {old for old in mapping if old in qml_types or mapping[old] in qml_types}
    for path in files:
        if not path.endswith(".h"):
            continue
        for name in re.findall(r"class (Mac[A-Z]\w*)[^;{]*\{[^}]*?QML_(?:ELEMENT|SINGLETON|UNCREATABLE)",
                               read(path), re.S):
            qml_types.add(name)
    rewriter = Rewriter(mapping, qml_types)
    changed = sum(rewriter.file(p) for p in files if is_text(p) and p != "scripts/linux-names.py")
    print(f"rewrote {changed} files")
    if rewriter.kept:
        print("string literals kept as they are:")
        for line in sorted(set(rewriter.kept)):
            print("  " + line)


def step_check():
    files = tracked()
    left = [p for p in files if re.search(r"/Mac[A-Z]", p)]
    for path in files:
        if path.startswith(CODE_TREES) and path.endswith(CODE_SUFFIXES):
            text = read(path)
            lexer = CPP_LEX if path.endswith((".h", ".cpp", ".in")) else QML_LEX
            code = lexer.sub(lambda m: m.group(0) if m.group("str") is None else '""', text)
            for name in sorted(set(TOKEN.findall(code)) - NOT_OURS):
                left.append(f"{path}: {name}")
    print("\n".join(left) if left else "no prefixed names left")
    sys.exit(1 if left else 0)


if __name__ == "__main__":
    step = sys.argv[1] if len(sys.argv) > 1 else ""
    {"files": step_files, "references": step_references, "check": step_check}.get(
        step, lambda: sys.exit(__doc__))()
