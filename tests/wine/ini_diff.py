#!/usr/bin/env python3
"""Difference test of the settings reader: every file of a table, then a batch
of generated files, is read by Windows' own reader (ini_probe.exe under Wine,
GetPrivateProfileStringA and GetPrivateProfileStringW) and by the program's
reader (ini_dump); the values must be the same bytes. Where Wine's reader
differs from that of Windows 10 and 11, the program follows Windows: those
files are left out of the comparison and checked against Windows' known
answers instead (WINDOWS_ONLY).

  ini_diff.py --probe ini_probe.exe --dump ini_dump [--fuzz N] [--seed S]

Wine must run with code page 1252 (LANG=pt_BR.UTF-8). Ends with
"N passed, N failed"; a failing generated file is kept and named with its
seed."""
import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

# Where the program decides against Wine's answer: case -> (own value, why).
DECIDED = {
    "utf16-odd-last-byte": (b"ab", "Wine reads a byte past the end of its buffer; the half unit is dropped"),
    "over-16MiB": ("refused", "a file over 16 MiB is refused with a message rather than read"),
}

# Files that Windows 10 and 11 read otherwise than Wine, with Windows'
# answers: (name, content, [(section, key, value)], why Wine differs).
WINDOWS_ONLY = []


def windows_only(name, content, answers, why):
    WINDOWS_ONLY.append((name, content, answers, why))


DESK = ("[ip]\ndatabase=farmácia\nlocal=192.168.0.10\nsenha=1030D0779A\n"
        "[FilialMatriz]\nCodLogica=01\n")
DESK_KEYS = [("ip", "database"), ("ip", "local"), ("ip", "senha"), ("FilialMatriz", "CodLogica"),
             ("IP", "DATABASE"), ("filialmatriz", "codlogica")]
ENCODINGS = {
    "utf16le-bom": lambda t: b"\xff\xfe" + t.encode("utf-16-le"),
    "utf8": lambda t: t.encode("utf-8"),
    "cp1252": lambda t: t.encode("cp1252"),
}
# Marks that Wine understands and Windows does not: to Windows they are ANSI
# text of the first line, so that the desk's first section, [ip], is lost.
MISREAD = {
    "utf16be-bom": lambda t: b"\xfe\xff" + t.encode("utf-16-be"),
    "utf8-bom": lambda t: b"\xef\xbb\xbf" + t.encode("utf-8"),
}
WHY_MARK = "Wine understands this mark; Windows reads the file as ANSI, mark and all"
WHY_SECTION = "Windows ends a section name at its first ']' and opens one without ']'; Wine does neither"
WHY_COMMENT = "Windows takes a ';' line for a comment; Wine for a key"
for enc, encode in MISREAD.items():
    for eol_name, eol in (("crlf", "\r\n"), ("lf", "\n"), ("cr", "\r")):
        text = DESK.replace("\n", eol)
        kept = "01" if enc == "utf8-bom" else ""
        windows_only(f"desk-{enc}-{eol_name}", encode(text),
                     [(s, k, kept.encode() if s.lower() == "filialmatriz" else b"") for s, k in DESK_KEYS],
                     WHY_MARK)
windows_only("utf8-bom-own-line", b"\xef\xbb\xbf\n[s]\nk=" + "farmácia ā €".encode("utf-8") + b"\nj=\xc0\x80|\n",
             [("s", "k", "farmácia ā €".encode("utf-8")), ("s", "j", b"\xc0\x80|")], WHY_MARK)
windows_only("utf8-bom-glued-key", b"\xef\xbb\xbfk=v\n[s]\nk=w\n",
             [("", "\xef\xbb\xbfk", b"v"), ("s", "k", b"w")], WHY_MARK)
windows_only("section-first-bracket", b"[a]b] x\nk=2\n", [("a", "k", b"2"), ("a]b", "k", b"")], WHY_SECTION)
windows_only("section-without-bracket", b"[s]\nk=1\n[ inc \t\nk=3\n[x=1\nk=4\n",
             [("s", "k", b"1"), ("inc", "k", b"3"), ("x=1", "k", b"4"), ("s", "[x", b"")], WHY_SECTION)
windows_only("comment-lines", b"[s]\n;k=c\n  ;j=c\nk=a ; b\n",
             [("s", ";k", b""), ("s", ";j", b""), ("s", "k", b"a ; b")], WHY_COMMENT)


def table():
    cases = []

    def case(name, content, *keys):
        cases.append((name, content, list(keys)))

    for enc, encode in ENCODINGS.items():
        for eol_name, eol in (("crlf", "\r\n"), ("lf", "\n"), ("cr", "\r")):
            text = DESK.replace("\n", eol)
            case(f"desk-{enc}-{eol_name}", encode(text), *DESK_KEYS)
            case(f"desk-{enc}-{eol_name}-ctrlz", encode(text + "\x1a"), *DESK_KEYS)
            case(f"desk-{enc}-{eol_name}-ctrlz-value", encode(text.rstrip(eol) + "\x1a"), *DESK_KEYS)
    S = ("s", "k")
    case("no-final-newline", b"[s]\r\nk=v", S)
    case("ctrlz-inside", b"[s]\nk=v\x1aw\n\x1aj=2\n", S, ("s", "j"))
    case("blanks-tabs", b"[s]\n \t k \t=\t v  v \t\x0b\x0c\n", S)
    case("nbsp-is-text", b"[s]\n\xa0k\xa0=\xa0v\xa0\nk=x\n", S, ("s", "\xa0k\xa0"))
    case("quotes", b"[s]\na=\"x\"\nb='y'\nc=\"z'\nd=\" q \"\ne=\"\nf=\"\"\ng=\"a\" b\nh=''\n",
         *[("s", c) for c in "abcdefgh"])
    case("comments", b"[s]\n;k=c\n  ;j=c\n#h=c\nk=a ; b\n", S, ("s", "j"), ("s", "#h"))
    case("repeats", b"[s]\nk=1\nK=2\n[t]\nj=5\n[S]\nk=3\nj=4\n", S, ("s", "j"), ("t", "j"))
    case("names-other-case", b"[iP]\nDataBase=d\n[\xc7]\n\xe1=1\n", ("IP", "database"), ("ip", "DATABASE"),
         ("\xe7", "\xe1"), ("\xc7", "\xc1"), ("\xc7", "\xe1"))
    case("section-forms", b"[ s ]  \nk=1\n[t] x\nk=2\n", S, ("t", "k"))
    case("before-any-section", b"k=0\n[s]\nk=1\n[]\nk=2\n", ("", "k"), S)
    case("lines-without-equals", b"[s]\nsem igual\n=sem chave\nk\n", ("s", "sem igual"), ("s", ""), S)
    case("lookup-blanks", b"[s]\nk=v\n", (" s ", "\tk "))
    for n in (2046, 2047, 2048, 3000):
        case(f"value-{n}", b"[s]\nk=" + b"a" * (n - 1) + b"z\n", S)
    for n in (2045, 2046, 2047, 2048):
        case(f"quoted-{n}", b"[s]\nk=\"" + b"a" * (n - 1) + b"z\"\n", S)
    case("value-3000-utf16", b"\xff\xfe" + ("[s]\nk=" + "é" * 3000 + "\n").encode("utf-16-le"), S)
    case("nul-in-value", b"[s]\nk=a\x00b\nj=a \x00b\nq=\"a\x00\"\n", S, ("s", "j"), ("s", "q"))
    case("nul-in-names", b"[s\x00x]\nk\x00y=1\n\x00z=2\n", S, ("s", ""))
    case("nul-utf16", b"\xff\xfe" + "[s]\nk=a\x00b\n".encode("utf-16-le"), S)
    case("utf16-best-fit", b"\xff\xfe" + "[s]\nk=ā ć Ł ώ € ﬁ 😀 \ufffd\n".encode("utf-16-le"), S)
    case("utf16-no-bom", "[s]\r\nk=v\r\n".encode("utf-16-le"), S)
    case("utf16-odd-last-byte", b"\xff\xfe" + "[s]\nk=ab".encode("utf-16-le") + b"c", S)
    case("bom-only", b"\xef\xbb\xbf", S)
    case("second-bom", b"\xef\xbb\xbf\xef\xbb\xbf[s]\nk=v\n[t]\nk=w\n", S, ("t", "k"))
    case("undefined-1252-bytes", b"[s]\nk=\x81\x8d\x8f\x90\x9d\x80\xff\n", S)
    case("empty-file", b"", S)
    big_head, big_tail = b"[ip]\nlocal=inicio\n;", b"\n[fim]\nk=alem\n"
    pad = 16 * 1024 * 1024 - len(big_head) - len(big_tail)
    case("exactly-16MiB", big_head + b"x" * pad + big_tail, ("ip", "local"), ("fim", "k"))
    case("over-16MiB", big_head + b"x" * (pad + 1) + big_tail, ("ip", "local"), ("fim", "k"))
    return cases


def agreed(text):
    """`text` with every line that Wine and Windows read apart made a plain
    key: a ';' line (a comment only to Windows), and a '[' line without
    exactly one ']' (Windows ends the name at the first, Wine at the last;
    without one Windows opens a section, Wine reads a key)."""
    out = []
    for part in re.split(r"([\r\n])", text):
        line = part.strip("\t\n\x0b\x0c\r \x1a")
        if line.startswith(";") or (line.startswith("[") and line.count("]") != 1):
            part = "x" + part
        out.append(part)
    return "".join(out)


def generated(seed, count):
    rng = random.Random(seed)
    sections = ["ip", "IP", " Ip ", "s", "FilialMatriz", "", "\u00c7"]
    keys = ["local", "LOCAL", "database", "senha", "k", "CodLogica", "", "\u00e9"]
    blanks = [" ", "\t", "\x0b", "\x0c", "\x1a", "\xa0", ""]
    chars = list("abcXYZ019 =;[]\"'#\t") + ["\x00", "\x1a", "é", "ç", "€", "ā", "ώ", "\U0001F600", "\ufffd",
                                              "\u0081", "\r", "\n"]

    def blank():
        return "".join(rng.choice(blanks) for _ in range(rng.randrange(3)))

    def value():
        if rng.random() < 0.05:
            return rng.choice(["\"", "'", ""]) + "v" * rng.randrange(2040, 2056) + rng.choice(["\"", "'", ""])
        text = "".join(rng.choice(chars) for _ in range(rng.randrange(8)))
        if rng.random() < 0.3:
            q = rng.choice("\"'")
            text = q + text + rng.choice([q, ""])
        return text

    for _ in range(count):
        lines = []
        for _ in range(rng.randrange(1, 14)):
            r = rng.random()
            if r < 0.25:
                lines.append(blank() + "[" + blank() + rng.choice(sections) + blank() +
                             rng.choice(["]", "]", "] x"]) + blank())
            elif r < 0.9:
                lines.append(blank() + rng.choice(keys) + blank() + rng.choice(["=", "=", "=", " = ", ""]) +
                             blank() + value() + blank())
            else:
                lines.append(value())
        eol = rng.choice(["\r\n", "\n", "\r", "mixed"])
        text = ""
        for line in lines:
            text += line + (rng.choice(["\r\n", "\n", "\r", "\n\r"]) if eol == "mixed" else eol)
        if rng.random() < 0.3:
            text = text.rstrip("\r\n")
        text = agreed(text)
        enc = rng.choice(["cp1252"] * 4 + ["utf16le-bom", "utf16le-bom", "utf8"])
        if enc == "cp1252":
            content = text.encode("cp1252", errors="replace")
        else:
            content = ENCODINGS[enc](text.encode("utf-16", "surrogatepass").decode("utf-16"))
        lookups = [(s.strip() if rng.random() < 0.5 else s, k) for s in sections for k in keys]
        yield content, [(s.encode("cp1252").decode("latin-1"), k.encode("cp1252").decode("latin-1"))
                        for s, k in lookups]


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def run(probe, dump, work, cases):
    """Writes the files, asks both readers, returns per case the lists of
    (section, key, wineA, wineW, own)."""
    probe_lines, dump_lines, index = [], [], []
    for i, (name, content, keys) in enumerate(cases):
        path = os.path.join(work, f"{i:05d}.ini")
        with open(path, "wb") as f:
            f.write(content)
        for section, key in keys:
            s, k = section.encode("latin-1").hex(), key.encode("latin-1").hex()
            probe_lines.append(f"{windows_path(path)}\t{s}\t{k}\n")
            dump_lines.append(f"{path}\t{s}\t{k}\n")
            index.append((i, section, key))
    wine = subprocess.run(["wine", probe, "-"], input="".join(probe_lines).encode(), capture_output=True)
    own = subprocess.run([dump, "-"], input="".join(dump_lines).encode(), capture_output=True)
    wine_out = wine.stdout.decode().replace("\r", "").splitlines()
    own_out = own.stdout.decode().splitlines()
    if len(wine_out) != len(index) or len(own_out) != len(index):
        sys.exit(f"ini_diff: the readers answered {len(wine_out)} and {len(own_out)} of {len(index)} "
                 f"questions\n{wine.stderr.decode()[-2000:]}\n{own.stderr.decode()[-2000:]}")
    results = [[] for _ in cases]
    for (i, section, key), w, o in zip(index, wine_out, own_out):
        parts = w.split(" ")
        a, wv = bytes.fromhex(parts[1]), bytes.fromhex(parts[3])
        results[i].append((section, key, a, wv, "refused" if o == "refused" else bytes.fromhex(o)))
    return results


def show(v):
    if isinstance(v, str):
        return v
    return repr(v[:40]) + (f"...({len(v)} bytes)" if len(v) > 40 else "")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--probe", required=True)
    ap.add_argument("--dump", required=True)
    ap.add_argument("--fuzz", type=int, default=300)
    ap.add_argument("--seed", type=int, default=None)
    ap.add_argument("--keep", default=None, help="folder for failing generated files")
    args = ap.parse_args()
    passed = failed = 0
    work = tempfile.mkdtemp(prefix="ini-diff.")
    try:
        cases = table()
        for (name, _, _), answers in zip(cases, run(args.probe, args.dump, work, cases)):
            bad = []
            for section, key, a, w, own in answers:
                if name in DECIDED:
                    want = DECIDED[name][0]
                    if own != want:
                        bad.append(f"[{section}]{key}: own {show(own)}, decided {show(want)}")
                elif not (a == w == own):
                    bad.append(f"[{section}]{key}: Windows A {show(a)} W {show(w)}, own {show(own)}")
            if bad:
                failed += 1
                print(f"FAIL {name}: " + "; ".join(bad))
            else:
                passed += 1
        # Windows' answers where Wine's differ: the program's reader alone is held to them.
        questions = [(name, content, [(sec, key) for sec, key, _ in answers])
                     for name, content, answers, _ in WINDOWS_ONLY]
        for (name, _, answers, why), got in zip(WINDOWS_ONLY, run(args.probe, args.dump, work, questions)):
            bad = [f"[{sec}]{key}: own {show(own)}, Windows {show(want)} (Wine {show(w)})"
                   for (sec, key, want), (_, _, _, w, own) in zip(answers, got) if own != want]
            if bad:
                failed += 1
                print(f"FAIL {name} (Windows only: {why}): " + "; ".join(bad))
            else:
                passed += 1
        # On Linux the program's folder is bytes: a Latin-1 name from an old
        # copy is no UTF-8, and the settings beside the program are read all the same.
        folder = os.path.join(work.encode(), b"farm\xe1cia \xc7")
        os.makedirs(folder)
        shutil.copy(args.dump, os.path.join(folder, b"ini_dump"))
        with open(os.path.join(folder, b"sistema_kuv.ini"), "wb") as f:
            f.write(DESK.encode("cp1252"))
        got = subprocess.run([os.path.join(folder, b"ini_dump"), "--settings"], capture_output=True)
        want = "".join(v.encode("cp1252").hex() + "\n" for v in ("farmácia", "192.168.0.10", "1030D0779A", "01"))
        if got.stdout.decode() == want:
            passed += 1
        else:
            failed += 1
            print(f"FAIL settings beside a program in a Latin-1 folder: {got.stdout!r} {got.stderr[-500:]!r}")
        for name, (_, why) in DECIDED.items():
            print(f"decided against Wine: {name}: {why}")
        for why in sorted({why for _, _, _, why in WINDOWS_ONLY}):
            names = ", ".join(name for name, _, _, w in WINDOWS_ONLY if w == why)
            print(f"Windows, not Wine: {names}: {why}")

        if args.fuzz > 0:
            seed = args.seed if args.seed is not None else random.SystemRandom().randrange(1 << 32)
            files = [(f"gen{i}", c, k) for i, (c, k) in enumerate(generated(seed, args.fuzz))]
            mismatches = 0
            for (name, content, _), answers in zip(files, run(args.probe, args.dump, work, files)):
                bad = [(s, k, a, w, o) for s, k, a, w, o in answers if not (a == w == o)]
                if bad:
                    mismatches += 1
                    if mismatches <= 3:
                        s, k, a, w, o = bad[0]
                        print(f"FAIL generated file {name} of seed {seed}: [{s!r}]{k!r}: Windows A {show(a)} "
                              f"W {show(w)}, own {show(o)}; file {content[:200]!r}")
                    if args.keep:
                        os.makedirs(args.keep, exist_ok=True)
                        with open(os.path.join(args.keep, f"{seed}-{name}.ini"), "wb") as f:
                            f.write(content)
            if mismatches:
                failed += 1
                print(f"FAIL generated files: {mismatches} of {args.fuzz} differ (--seed {seed} repeats them)")
            else:
                passed += 1
                print(f"generated files: {args.fuzz} alike (seed {seed})")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
