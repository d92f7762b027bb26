# The independent check of a cube's numbers: for every written leaf, the conditions printed on
# its path (what the viewer's drill-through sends back) are run as a record query against all
# the records, and every cell must hold exactly the sums of the records that all of its leaves'
# queries return.
import os
import re
import subprocess
from decimal import Decimal

# Sanitizer settings pass through, so that a finding fails the run.
SANITIZER_ENV = {k: v for k, v in os.environ.items() if k in ("ASAN_OPTIONS", "UBSAN_OPTIONS")}

HEX = re.compile(rb"%([0-9a-fA-F]{2})")


def url_decode(text):
    """What the CGI form decoder makes of a value that travels unencoded."""
    return HEX.sub(lambda m: bytes([int(m.group(1), 16)]), text)


def query_text(axis, path):
    """The record query of a leaf: one element per printed condition on its path."""
    conditions = [items["f0"] for _, _, items in axis.chain(path) if "f0" in items]
    return b";".join(b"e%d=" % i + url_decode(c) for i, c in enumerate(conditions))


# The locale the builds and queries of a case run under (run sets it per case) and where
# the tests' own locales are (LOCPATH).
LOCALE = "C"

# The decimal and grouping characters of the locales the cases draw.
SEPARATORS = {"C": (".", ","), "de_DE.UTF-8": (",", ".")}


def field_number(text, locale):
    """A field's number as the builder reads it under locale (its own model of the rule):
    a Decimal, or None for an empty or non-numeric text."""
    point, group = SEPARATORS[locale]
    if text == "":
        return None
    i = 1 if text.startswith("$") else 0
    negative = False
    while i < len(text) and not (text[i].isdigit() or text[i] in "+-" or text[i] == point):
        negative = negative or text[i] == "("
        i += 1
    if i == len(text) or (i > 0 and text[i - 1] in ".,"):
        return None
    m = re.compile(r"[+-]?((\d{1,3}(%s\d{3})+|\d+)(%s\d*)?|%s\d+)([eE][+-]?\d+)?"
                   % tuple(map(re.escape, (group, point, point)))).match(text, i)
    if not m:
        return None
    digits = m.group(0).replace(group, "").replace(point, ".")
    rest = text[m.end():]
    k = 0
    while k < len(rest) and (rest[k].isdigit() or rest[k] in (point, group, "-", "+", "e", "E", "d", "D")):
        if rest[k].isdigit():
            return None
        k += 1
    if k < len(rest) and k + 1 < len(rest) and rest[k + 1].isdigit():
        return None
    v = Decimal(digits)
    if negative and v > 0:
        v = -v
    return v + 0


def run_query(varkel, workdir, data, query):
    """Ids (first field) of the records that the record query accepts."""
    env = {b"REQUEST_METHOD": b"GET", b"QUERY_STRING": b"", b"LC_ALL": LOCALE.encode(),
           b"W3_dataSource": b"text:" + data.encode(), b"W3_emitAcceptedData": b"1",
           b"W3_datasourceformat": b"tsv", b"W3_firstfieldnames": b"1"}
    if query:
        env[b"W3_query"] = query
    if "LOCPATH" in os.environ:
        env[b"LOCPATH"] = os.environ["LOCPATH"].encode()
    env.update({k.encode(): v.encode() for k, v in SANITIZER_ENV.items()})
    p = subprocess.run([varkel], cwd=workdir, env=env, capture_output=True, timeout=60)
    head, _, body = p.stdout.partition(b"\n\n")
    # A whole text answer says its length.
    whole = [b"Content-type: text/plain", b"Content-Length: %d" % len(body)]
    if p.returncode != 0 or head.split(b"\n") != whole:
        raise AssertionError("record query %r ended %d: %r %r"
                             % (query[:200], p.returncode, p.stdout[:300], p.stderr[:300]))
    return {line.split(b"\t", 1)[0].decode() for line in body.split(b"\n")[1:] if line}


# Leaves that stand after a grown level in its chain are never visited by the classification:
# by design they get no records, whatever their conditions select.
# An item with an old-style function ("Old <n>", written without condition) is a computed
# item and holds no records.
OLD_STYLE = re.compile(rb"Old \d+$")


def never_given_records(axis, path):
    chain = axis.chain(path)
    _, last, items = chain[-1]
    return (any(label.startswith(b"After ") for _, label, _ in chain)
            or (OLD_STYLE.match(last) is not None and "f0" not in items))


def expected_cells(cube, case, selected):
    """{leaf paths: sums} from the queries' answers; selected[a][leaf] is a set of ids."""
    ids = [rec[0] for rec in case["records"]]
    out = {}
    for i, rid in enumerate(ids):
        combos = [()]
        for a in range(len(cube.axes)):
            hits = [leaf for leaf, got in selected[a].items() if rid in got]
            combos = [c + (leaf,) for c in combos for leaf in hits]
        for c in combos:
            sums = out.setdefault(c, [None] * len(case["values"][i]))
            for m, v in enumerate(case["values"][i]):
                if v is not None:
                    sums[m] = v if sums[m] is None else sums[m] + v
    return out


def check(cube, case, varkel, workdir, data):
    """Problems found, as lines; empty when every cell holds what its leaves select."""
    selected = []
    for axis in cube.axes:
        per = {}
        for leaf in axis.leaves:
            if never_given_records(axis, leaf):
                per[leaf] = set()
            else:
                per[leaf] = run_query(varkel, workdir, data, query_text(axis, leaf))
        selected.append(per)
    problems = overlapping_periods(cube, selected) + numeric_conditions(case, varkel, workdir, data)
    want = expected_cells(cube, case, selected)
    got = cube.cells()
    for key in sorted(set(want) | set(got)):
        if want.get(key) != got.get(key):
            shown = " x ".join(ax.shown(p) for ax, p in zip(cube.axes, key))
            problems.append("cell %s: cube %s, its records give %s"
                            % (shown, fmt(got.get(key)), fmt(want.get(key))))
    return problems


def numeric_conditions(case, varkel, workdir, data):
    """A numeric condition selects exactly the records whose field, read by this module's
    model of the field rule (no number: 0), satisfies it; a constant reads the same in every
    locale."""
    column = "n" if "n" in case["header"] else case["header"][0]
    index = case["header"].index(column)
    # A query names a column by its number in the data file, whose columns may stand in
    # another order than the case's.
    with open(os.path.join(workdir, data), "rb") as f:
        header = f.readline().rstrip(b"\n").split(b"\t")
    name = b"f%d" % header.index(column.encode())
    problems = []
    for op, test in (("X", lambda a, b: a >= b), ("W", lambda a, b: a < b)):
        for constant in ("2.5", "-0.5", "0", "10"):
            leaf = b"%02x%s=%s%02x%s" % (len(name), name, op.encode(), len(constant),
                                         constant.encode())
            got = run_query(varkel, workdir, data, b"e0=" + leaf)
            want = set()
            for rec in case["records"]:
                text = rec[index] if index < len(rec) else ""
                v = field_number(text, LOCALE)
                if test(Decimal(0) if v is None else v, Decimal(constant)):
                    want.add(rec[0])
            if got != want:
                problems.append("%s %s %s selects %s, the rule gives %s" % (
                    column, {"X": ">=", "W": "<"}[op], constant, sorted(got - want)[:5] or "",
                    sorted(want - got)[:5] or ""))
    return problems


def overlapping_periods(cube, selected):
    """Two periods of one date level (sibling leaves with keys) never share a record."""
    problems = []
    for axis, per in zip(cube.axes, selected):
        seen = {}
        for leaf in axis.leaves:
            if "key" not in axis.by_path[leaf][1]:
                continue
            parent = leaf.rsplit(".", 1)[0]
            for other in seen.setdefault(parent, []):
                common = per[leaf] & per[other]
                if common:
                    problems.append("periods %s and %s both select records %s" % (
                        axis.shown(other), axis.shown(leaf), " ".join(sorted(common)[:5])))
            seen[parent].append(leaf)
    return problems


def fmt(values):
    if values is None:
        return "no cell"
    return "(" + ", ".join("-" if v is None else str(v.normalize()) for v in values) + ")"
