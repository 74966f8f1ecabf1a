# The corpus's 8-bit files: the float export of a source architecture (folded constants, as
# quantisers are run on), quantised by quantise_int8.py, and their references, computed with the
# exact int8 semantics of onnx_eval.py.
#
# Reference and tolerance: the quantised graph itself run in numpy. OpenCV's requantisation may
# round one step differently from the exact result at every layer that requantises, and a step
# of an inner layer carries on through the layers after it; so an output may differ from the
# reference by what one quantum of the 8-bit data it is computed from makes: for an output that
# is a DequantizeLinear, one output quantum; beyond that, the greatest change of the output when
# the 8-bit output of every requantising layer, and the 8-bit data entering the float operators
# after the last DequantizeLinear (Gemm, Softmax), move by one quantum (all up, all down, and each
# element a seeded random way). The float tolerance of the corpus is added to it.
import os

import numpy as np
import onnx

import onnx_eval
import quantise_int8

CALIBRATION_SEEDS = (101, 102, 103)


def quantised_name(arch, opset, kind):
    return "%s_op%d_%s.onnx" % (arch, opset, kind)


def make_quantised(src_path, path, form, calib):
    if not os.path.exists(path):
        tmp = path + ".tmp%d" % os.getpid()
        quantise_int8.quantise(src_path, tmp, form, calib)
        os.replace(tmp, path)
    return onnx.load(path)


def reference(model, x):
    """Outputs of the quantised model at x, and the tolerance on each that a quantum of rounding
    at every requantising layer and of the 8-bit data entering its float tail makes."""
    # One image at a time: a static export's graph holds a batch of one, and per image is what
    # a model of any batch computes.
    name = model.graph.input[0].name
    moved_at = onnx_eval.tail_dequantizers(model) | onnx_eval.requantised(model)
    rng = np.random.default_rng(11)
    nudges = [lambda shape: 1, lambda shape: -1,
              lambda shape: rng.choice(np.array([-1, 1]), size=shape)]
    bases, extras = [], []
    for i in range(x.shape[0]):
        feeds = {name: x[i:i + 1]}
        base = [v.astype(np.float32) for v in onnx_eval.run(model, feeds).values()]
        extra = [np.zeros_like(b) for b in base]
        for nudge in nudges if moved_at else ():
            moved = onnx_eval.run(model, feeds, nudge={t: nudge for t in moved_at}).values()
            for k, v in enumerate(moved):
                extra[k] = np.maximum(extra[k], np.abs(v.astype(np.float32) - base[k]))
        bases.append(base)
        extras.append(extra)
    join = lambda parts: [np.concatenate([p[k] for p in parts], 0) for k in range(len(parts[0]))]
    return join(bases), join(extras)


def int8_files(arch, form, role, size, channels, opsets, kinds, exports, export_src):
    """Yields (record, path, refs by shape, shapes, feed) of every 8-bit file of the
    architecture. export_src(opset, kind) gives the source's float export (folded)."""
    import run_corpus
    w, h = size
    calib = [{"data": run_corpus.make_input(role, (1, channels, h, w), s)}
             for s in CALIBRATION_SEEDS]
    folder = os.path.join(exports, arch)
    os.makedirs(folder, exist_ok=True)
    for kind in kinds:
        shapes, feed = run_corpus.fed_shapes(role, size, channels, kind == "dynamic")
        for opset in opsets:
            path = os.path.join(folder, quantised_name(arch, opset, kind))
            rec = {"arch": arch, "role": role, "file": path, "opset": opset, "fold": True,
                   "kind": kind, "form": form}
            try:
                model = make_quantised(export_src(opset, kind), path, form, calib)
            except Exception as e:  # a float export PyTorch cannot make, or not quantisable
                rec["export_error"] = (str(e).splitlines() or [repr(e)])[0][:200]
                yield rec, None, None, shapes, feed
                continue
            refs = {}
            for shape in shapes:
                x = run_corpus.make_input(role, shape, 7 + shape[0] * 1000 + shape[2] + shape[3])
                outs, extra = reference(model, x)
                refs[shape] = (x, outs, extra)
            yield rec, path, refs, shapes, feed


def run_arch(arch, model, opsets, exports, probe):
    """Every 8-bit file of an architecture, from its source's folded float exports, checked as
    run_corpus checks a float export; one record per file."""
    import archs
    import run_corpus as rc
    src, form = archs.INT8[arch]
    role, size, channels, _ = archs.ARCHS[src]

    def export_src(opset, kind):
        path = os.path.join(exports, src, rc.file_name(src, opset, True, kind))
        if not os.path.exists(path):
            os.makedirs(os.path.dirname(path), exist_ok=True)
            rc.export(model, src, role, size, channels, opset, True, kind, path)
        return path

    records = []
    for rec, path, refs, shapes, feed in int8_files(arch, form, role, size, channels, opsets,
                                                    rc.export_variants(role), exports, export_src):
        if path is not None:
            rec.update(rc.check_file(path, shapes, feed, refs, probe, rec["kind"], role))
        records.append(rec)
    return records
