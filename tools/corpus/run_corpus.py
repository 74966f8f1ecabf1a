#!/usr/bin/python3
# Export corpus: builds the architectures of archs.py in PyTorch, exports each at operator sets
# 11 to 17, with and without constant folding, with a dynamic axis (batch for readers and the
# fine-tune network, height and width for detectors) and static, then runs every file
#   1. in OpenCV alone (cv2.dnn.readNetFromONNX, Debian's python3-opencv 4.6.0, the version the
#      library links) at every shape the engine feeds, against PyTorch, and
#   2. through the library's processor backend (qzlpr_modelprobe: the layer check and the trial
#      included), fed as the role feeds it,
# and reports false refusals (OpenCV right at one image at every fed size, the backend refuses)
# and misses (the backend accepts, its outputs differ from PyTorch at some fed shape).
#
# Needs Debian's python3-torch and python3-opencv; run with /usr/bin/python3. Outside CI.
#   /usr/bin/python3 tools/corpus/run_corpus.py [-j 3] [--arch REGEX] [--opset 11,13]
#          [--exports DIR] [--findings FILE] [--probe PATH]
# A value matches PyTorch when |a - b| <= 1e-3 + 1e-3 * |b| for every element (absolute and
# relative tolerance of 1e-3, as numpy.allclose).
import argparse
import collections
import io
import json
import multiprocessing
import os
import re
import subprocess
import sys
import tempfile
import time
import warnings

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

ATOL = 1e-3
RTOL = 1e-3
OPSETS = list(range(11, 18))


def fed_shapes(role, size, channels, dynamic):
    """(batch, channels, height, width) of every run the engine gives the role, and the
    probe's feed options. Readers and the fine-tune network take 1 and 16 crops."""
    import archs
    w, h = size
    if role == "grid":
        shapes = [(1, channels, hh, ww) for ww, hh in archs.GRID_SIZES]
        feed = ["--max-batch", "1", "--channels", str(channels)]
        for ww, hh in archs.GRID_SIZES:
            feed += ["--size", "%dx%d" % (ww, hh)]
    elif role == "yolo":
        sizes = list(dict.fromkeys(archs.YOLO_SIZES))
        shapes = [(1, channels, hh, ww) for ww, hh in sizes]
        feed = ["--max-batch", "1", "--channels", str(channels)]
        for ww, hh in archs.YOLO_SIZES:
            feed += ["--size", "%dx%d" % (ww, hh)]
    elif role == "fcos":
        shapes = [(1, channels, h, w)]
        feed = ["--max-batch", "1", "--channels", "3"]
    elif role == "finetune":
        shapes = [(1, channels, h, w), (16, channels, h, w)]
        feed = ["--max-batch", "16", "--channels", str(channels)]
    else:
        shapes = [(1, channels, h, w), (16, channels, h, w)]
        feed = ["--max-batch", "16", "--channels", str(channels), "--size", "%dx%d" % (w, h)]
    return shapes, feed


def make_input(role, shape, seed):
    rng = np.random.default_rng(seed)
    n, c, h, w = shape
    if role == "grid":  # pixel - 127
        x = rng.integers(0, 256, size=(n, 1, h, w)).astype(np.float32) - 127.0
    elif role == "fcos":  # grey 0..255 in every channel
        x = rng.integers(0, 256, size=(n, 1, h, w)).astype(np.float32)
    elif role == "yolo":  # grey pixel / 255 in every channel
        x = rng.integers(0, 256, size=(n, 1, h, w)).astype(np.float32) / 255.0
    else:
        x = rng.random((n, c, h, w), dtype=np.float32)
    return np.ascontiguousarray(np.repeat(x, c, axis=1) if x.shape[1] != c else x)


def export_variants(role):
    """(dynamic, static) kinds the role is exported with: the FCOS detector is fed its declared
    size only, so a symbolic size cannot be fed; it is exported static only."""
    return ["static"] if role == "fcos" else ["dynamic", "static"]


def file_name(arch, opset, fold, kind):
    return "%s_op%d_%s_%s.onnx" % (arch, opset, "fold" if fold else "nofold", kind)


def export(model, arch, role, size, channels, opset, fold, kind, path):
    import torch
    w, h = size
    dummy = torch.zeros(1, channels, h, w)
    axes = None
    if kind == "dynamic":
        axes = {"data": {2: "height", 3: "width"}} if role in ("grid", "yolo", "fcos") else \
            {"data": {0: "batch"}}
    # Models with more inputs than the image (detection toolkits' `scale_factor`) get them
    # after it, batch-dynamic with a batch-dynamic image.
    names = ["data"]
    dummies = [dummy]
    for name, shape, value in getattr(model, "extra_inputs", ()):
        names.append(name)
        dummies.append(torch.full(shape, value))
        if axes and 0 in axes["data"]:
            axes[name] = {0: "batch"}
    tmp = path + ".tmp%d" % os.getpid()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        buf = io.StringIO()
        old = sys.stderr
        sys.stderr = buf
        try:
            torch.onnx.export(model, tuple(dummies), tmp, opset_version=opset,
                              do_constant_folding=fold, input_names=names, dynamic_axes=axes)
        finally:
            sys.stderr = old
    os.replace(tmp, path)


def match_outputs(refs, outs, extra=None):
    """Greatest element-wise error over the outputs, each reference matched with the produced
    output of the same element count that is closest to it. None when something has no match.
    extra: per reference, an allowance added to the tolerance element-wise (8-bit files)."""
    worst = 0.0
    worst_ratio = 0.0
    used = set()
    for n, ref in enumerate(refs):
        allow = ATOL + RTOL * np.abs(ref.reshape(-1))
        if extra is not None:
            allow = allow + extra[n].reshape(-1)
        best = None
        for i, out in enumerate(outs):
            if i in used or out.size != ref.size:
                continue
            diff = np.abs(out.reshape(-1) - ref.reshape(-1))
            if not np.all(np.isfinite(diff)):
                ratio, err = float("inf"), float("inf")
            else:
                ratio = float(np.max(diff / allow))
                err = float(np.max(diff))
            if best is None or ratio < best[0]:
                best = (ratio, err, i)
        if best is None:
            return None, None
        used.add(best[2])
        worst_ratio = max(worst_ratio, best[0])
        worst = max(worst, best[1])
    return worst_ratio, worst


def shape_text(shape):
    return "x".join(str(d) for d in shape)


def run_arch(args):
    """Exports and runs every file of one architecture; returns one record per file."""
    arch, opsets, exports, probe, jobs = args
    import cv2
    import torch
    import archs
    torch.set_num_threads(1)
    cv2.setNumThreads(1)
    # OpenCV logs the failures it also raises; the worker's standard error is silenced.
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, 2)
    role, size, channels, _ = archs.ARCHS[arch]
    model = archs.build(arch)
    records = []
    if arch in archs.INT8:
        import corpus_int8
        return corpus_int8.run_arch(arch, model, opsets, exports, probe)
    folder = os.path.join(exports, arch)
    os.makedirs(folder, exist_ok=True)
    refs = {}
    for kind in export_variants(role):
        shapes, feed = fed_shapes(role, size, channels, kind == "dynamic")
        for shape in shapes:
            if shape not in refs:
                x = make_input(role, shape, 7 + shape[0] * 1000 + shape[2] + shape[3])
                extras = [torch.full((shape[0],) + tuple(s[1:]), v)
                          for _, s, v in getattr(model, "extra_inputs", ())]
                with torch.no_grad():
                    y = model(torch.from_numpy(x), *extras)
                y = y if isinstance(y, tuple) else (y,)
                refs[shape] = (x, [t.numpy().astype(np.float32) for t in y], None)
        for opset in opsets:
            for fold in (True, False):
                name = file_name(arch, opset, fold, kind)
                path = os.path.join(folder, name)
                rec = {"arch": arch, "role": role, "file": path, "opset": opset, "fold": fold,
                       "kind": kind}
                try:
                    if not os.path.exists(path):
                        export(model, arch, role, size, channels, opset, fold, kind, path)
                except Exception as e:  # an export PyTorch cannot make is not in the corpus
                    rec["export_error"] = str(e).splitlines()[0][:200] if str(e) else repr(e)
                    records.append(rec)
                    continue
                rec.update(check_file(path, shapes, feed, refs, probe, kind, role))
                records.append(rec)
    return records


def error_text(e):
    """The line of an exception that says what failed (OpenCV's end with a lone '>')."""
    lines = [l.strip("> ").strip() for l in str(e).splitlines() if l.strip("> ").strip()]
    for i, l in enumerate(lines):
        if "error:" in l:
            return " ".join(lines[i:i + 3])[:300]
    return (lines[-1] if lines else repr(e))[:300]


def opencv_run(net, x):
    net.setInput(x)
    names = net.getUnconnectedOutLayersNames()
    return [np.array(o, dtype=np.float32) for o in net.forward(names)]


def opencv_alone(path, shapes, refs):
    """OpenCV alone at every fed shape, in the order the role lists them, on one network as the
    engine keeps one (a detector's input-size index changes without a reload). Runs in a child
    process: OpenCV can crash on a model (a division by zero at some input size)."""
    import cv2
    rd, wr = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(rd)
        net = None
        for shape in shapes:
            x, ref, extra = refs[shape]
            key = shape_text(shape)
            try:
                if net is None:
                    net = cv2.dnn.readNetFromONNX(path)
                outs = opencv_run(net, x)
                ratio, err = match_outputs(ref, outs, extra)
                if ratio is None:
                    verdict = {"ok": False, "why": "output shapes differ: %s" % (
                        [o.shape for o in outs])}
                else:
                    verdict = {"ok": ratio <= 1.0, "err": err, "ratio": ratio}
            except Exception as e:
                verdict = {"ok": False, "why": error_text(e)}
            # Each shape's verdict is sent at once, so a crash later keeps the earlier ones.
            os.write(wr, (json.dumps([key, verdict]) + "\n").encode())
        os._exit(0)
    os.close(wr)
    data = b""
    while True:
        chunk = os.read(rd, 65536)
        if not chunk:
            break
        data += chunk
    os.close(rd)
    _, status = os.waitpid(pid, 0)
    result = {}
    for line in data.decode().splitlines():
        key, verdict = json.loads(line)
        result[key] = verdict
    for shape in shapes:
        key = shape_text(shape)
        if key not in result:
            sig = os.WTERMSIG(status) if os.WIFSIGNALED(status) else 0
            result[key] = {"ok": False, "why": "OpenCV crashed (signal %d)" % sig if sig else
                           "OpenCV exited with status %d" % os.WEXITSTATUS(status)}
            break
    for shape in shapes:
        result.setdefault(shape_text(shape), {"ok": False, "why": "not run after a crash"})
    return result


def check_file(path, shapes, feed, refs, probe, kind, role):
    rec = {"cv": opencv_alone(path, shapes, refs), "be": {}}
    # OpenCV is "right" when every one-image shape reads right: a failure at 16 images only is
    # the backend's batch fallback's to take.
    rec["cv_ok"] = all(v["ok"] for k, v in rec["cv"].items() if k.startswith("1x"))
    rec["cv_batch_ok"] = all(v["ok"] for v in rec["cv"].values())
    # Through the backend.
    with tempfile.TemporaryDirectory(prefix="qzcorpus") as tmp:
        cmd = [probe, path] + feed
        for i, shape in enumerate(shapes):
            x = refs[shape][0]
            inp = os.path.join(tmp, "in%d.f32" % i)
            x.astype(np.float32).tofile(inp)
            cmd += ["--run", inp] + [str(d) for d in shape] + [os.path.join(tmp, "out%d" % i)]
        try:
            proc = subprocess.run(cmd, capture_output=True, text=True, timeout=600)
            out = proc.stdout
        except subprocess.TimeoutExpired:
            rec["accepted"] = False
            rec["reason"] = "probe timed out"
            return rec
        lines = out.splitlines()
        if not lines or lines[0] != "accepted":
            rec["accepted"] = False
            text = out.strip() or proc.stderr.strip() or "exit %d" % proc.returncode
            rec["reason"] = text[len("refused: "):] if text.startswith("refused: ") else text
            return rec
        rec["accepted"] = True
        counts = collections.Counter()
        for line in lines[1:]:
            m = re.match(r"run (\d+) output (\d+) ", line)
            if m:
                counts[int(m.group(1))] += 1
        failed = [l for l in lines if l.startswith("run failed")]
        for i, shape in enumerate(shapes):
            key = shape_text(shape)
            _, ref, extra = refs[shape]
            if counts[i] == 0:
                rec["be"][key] = {"ok": False, "why": failed[0] if failed else "no output"}
                continue
            outs = [np.fromfile(os.path.join(tmp, "out%d.%d.f32" % (i, k)), dtype=np.float32)
                    for k in range(counts[i])]
            ratio, err = match_outputs(ref, outs, extra)
            if ratio is None:
                rec["be"][key] = {"ok": False, "why": "output sizes differ"}
            else:
                rec["be"][key] = {"ok": ratio <= 1.0, "err": err}
    return rec


def reason_group(reason):
    """The refusal reason without the file, input shape and node numbers, to group by."""
    r = re.sub(r"Model( file)? '[^']*' ", r"Model\1 ", reason)
    r = re.sub(r"at input [0-9x]+, ", "", r)
    r = re.sub(r"node \d+ ", "node N ", r)
    r = re.sub(r"'[^']*'", "'...'", r)
    r = re.sub(r"\d+x\d+x\d+x\d+", "NxCxHxW", r)
    r = re.sub(r"\[[-0-9, ]*\]", "[...]", r)
    return r


def classify(rec):
    if "export_error" in rec:
        return "export_error"
    if rec["accepted"]:
        if any("err" in v and not v["ok"] for v in rec["be"].values()):
            return "miss"  # wrong numbers at a fed shape
        if not all(v["ok"] for v in rec["be"].values()):
            return "run_failure"  # an exception (or no output) at a fed shape
        return "accepted_right"
    return "false_refusal" if rec["cv_ok"] else "right_refusal"


def describe_miss(rec):
    parts = []
    for k, v in rec["be"].items():
        parts.append("%s: %s" % (k, ("max error %.3g" % v["err"]) if "err" in v else v["why"]))
    return "; ".join(parts)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("-j", type=int, default=3, help="architectures run at once (default 3)")
    ap.add_argument("--arch", default="", help="regular expression of architecture names")
    ap.add_argument("--opset", default="", help="operator sets, e.g. 11,13 (default 11 to 17)")
    ap.add_argument("--exports", default="/work/corpus/exports", help="export cache folder")
    ap.add_argument("--findings", default="/work/corpus/findings.md", help="findings file")
    ap.add_argument("--probe", default="", help="qzlpr_modelprobe (default: build/tools/)")
    ap.add_argument("--json", default="", help="also write every record to this file")
    a = ap.parse_args()
    import archs
    repo = os.path.dirname(os.path.dirname(HERE))
    probe = a.probe or os.path.join(repo, "build", "tools", "qzlpr_modelprobe")
    if not os.access(probe, os.X_OK):
        sys.exit("probe not found: %s (build the target qzlpr_modelprobe)" % probe)
    opsets = [int(o) for o in a.opset.split(",")] if a.opset else OPSETS
    names = [n for n in archs.ARCHS if re.search(a.arch, n)]
    os.makedirs(a.exports, exist_ok=True)
    findings = open(a.findings, "w")
    findings.write("# Export corpus findings\n\nprobe %s, %d architectures, operator sets %s. "
                   "Tolerance: |a-b| <= 1e-3 + 1e-3*|b|. Forms isolated by hand, if any, are in "
                   "isolated.md next to this file.\n\n" % (probe, len(names), opsets))
    findings.flush()
    started = time.time()
    records = []
    tasks = [(n, opsets, a.exports, probe, a.j) for n in names]
    with multiprocessing.Pool(a.j, maxtasksperchild=1) as pool:
        for recs in pool.imap_unordered(run_arch, tasks):
            records += recs
            arch = recs[0]["arch"] if recs else "?"
            kinds = collections.Counter(classify(r) for r in recs)
            print("%-28s %3d files: %s (%.0f s)" % (arch, len(recs), dict(kinds),
                                                    time.time() - started), flush=True)
            findings.write("## %s (%s)\n" % (arch, recs[0]["role"] if recs else "?"))
            findings.write("%d files: OpenCV right %d, accepted %d, false refusals %d, "
                           "misses %d\n" % (len(recs), sum(1 for r in recs if r.get("cv_ok")),
                                            sum(1 for r in recs if r.get("accepted")),
                                            kinds["false_refusal"], kinds["miss"]))
            for r in recs:
                c = classify(r)
                if c == "false_refusal":
                    findings.write("- false refusal: %s\n  reason: %s\n" % (r["file"], r["reason"]))
                elif c == "miss":
                    findings.write("- miss: %s\n  %s\n" % (r["file"], describe_miss(r)))
                elif c == "run_failure":
                    findings.write("- accepted, fails at a fed shape: %s\n  %s\n" % (
                        r["file"], describe_miss(r)))
                elif c == "export_error":
                    findings.write("- not exported: %s: %s\n" % (r["file"], r["export_error"]))
            findings.write("\n")
            findings.flush()
    files = [r for r in records if "export_error" not in r]
    kinds = collections.Counter(classify(r) for r in records)
    summary = collections.OrderedDict([
        ("files", len(files)),
        ("OpenCV right (one image, every fed size)", sum(1 for r in files if r["cv_ok"])),
        ("OpenCV right at every fed shape, batches too", sum(1 for r in files if r["cv_batch_ok"])),
        ("accepted", sum(1 for r in files if r["accepted"])),
        ("accepted and right at every fed shape", kinds["accepted_right"]),
        ("false refusals", kinds["false_refusal"]),
        ("misses", kinds["miss"]),
        ("accepted, then an exception at a fed shape", kinds["run_failure"]),
        ("right refusals (OpenCV wrong at one image)", kinds["right_refusal"]),
        ("not exported by PyTorch", kinds["export_error"]),
    ])
    groups = collections.defaultdict(list)
    for r in files:
        if classify(r) == "false_refusal":
            groups[reason_group(r["reason"])].append(r)
    lines = ["", "# Summary (%.0f s)" % (time.time() - started)]
    lines += ["- %s: %d" % kv for kv in summary.items()]
    lines += ["", "## False refusals by reason"]
    for reason, rs in sorted(groups.items(), key=lambda g: -len(g[1])):
        lines.append("- %d: %s (e.g. %s; architectures %s)" % (
            len(rs), reason, os.path.basename(rs[0]["file"]),
            ", ".join(sorted(set(r["arch"] for r in rs)))))
    failures = collections.defaultdict(list)
    for r in files:
        if classify(r) == "run_failure":
            why = [v["why"] for v in r["be"].values() if not v["ok"]][0]
            failures[reason_group(why)].append(r)
    lines += ["", "## Accepted, then an exception at a fed shape, by reason"]
    for reason, rs in sorted(failures.items(), key=lambda g: -len(g[1])):
        lines.append("- %d: %s (e.g. %s; architectures %s)" % (
            len(rs), reason, os.path.basename(rs[0]["file"]),
            ", ".join(sorted(set(r["arch"] for r in rs)))))
    # 8-bit files whose numbers OpenCV gets outside the allowance of one quantum: the greatest
    # error in allowances (about a count of quanta), per shape.
    lines += ["", "## 8-bit files OpenCV runs outside one quantum (error / allowance per shape)"]
    for r in files:
        off = ["%s: %.2f" % (k, v["ratio"]) for k, v in r.get("cv", {}).items()
               if "form" in r and "ratio" in v and not v["ok"]]
        if off:
            lines.append("- %s: %s" % (os.path.basename(r["file"]), "; ".join(off)))
    for title, kind in (("Misses", "miss"), ("Accepted, then an exception", "run_failure")):
        lines += ["", "## " + title]
        for r in files:
            if classify(r) == kind:
                lines.append("- %s: %s" % (os.path.basename(r["file"]), describe_miss(r)))
    text = "\n".join(lines) + "\n"
    findings.write(text)
    findings.close()
    print(text)
    if a.json:
        with open(a.json, "w") as f:
            json.dump(records, f, indent=1)


if __name__ == "__main__":
    main()
