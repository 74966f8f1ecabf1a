# A numpy evaluator of the ONNX operators the corpus's quantised models use: the float operators
# of their source exports (calibration) and the 8-bit ones of both quantised forms, with the
# int8 semantics ONNX and the com.microsoft domain define (integer accumulation, requantisation
# by a real multiplier, rounding half to even, saturation). It gives the reference of a quantised
# file; no other runtime is available to the corpus.
import numpy as np
import onnx
from onnx import numpy_helper


def attrs(node):
    return {a.name: onnx.helper.get_attribute_value(a) for a in node.attribute}


def quantize(x, scale, zp, axis=1):
    scale, zp = np.asarray(scale, np.float64), np.asarray(zp)
    if scale.ndim == 1 and scale.size > 1:
        shape = [1] * x.ndim
        shape[axis] = -1
        scale, zp = scale.reshape(shape), zp.reshape(shape)
    info = np.iinfo(zp.dtype)
    q = np.rint(np.asarray(x, np.float64) / scale) + zp.astype(np.float64)
    return np.clip(q, info.min, info.max).astype(zp.dtype)


def dequantize(q, scale, zp=None, axis=1):
    scale = np.asarray(scale, np.float32)
    zp = np.zeros((), np.int64) if zp is None else np.asarray(zp)
    if scale.ndim == 1 and scale.size > 1:
        shape = [1] * q.ndim
        shape[axis] = -1
        scale, zp = scale.reshape(shape), zp.reshape(shape)
    return ((q.astype(np.int64) - zp.astype(np.int64)).astype(np.float32) * scale).astype(np.float32)


def pad_hw(x, pads, value):
    t, l, b, r = pads[0], pads[1], pads[2], pads[3]
    return np.pad(x, ((0, 0), (0, 0), (t, b), (l, r)), constant_values=value)


def conv_acc(x, w, a):
    """Sum over the kernel of x * w (float64; exact for integer data)."""
    group = a.get("group", 1)
    kh, kw = w.shape[2], w.shape[3]
    sh, sw = a.get("strides", [1, 1])
    dh, dw = a.get("dilations", [1, 1])
    pads = a.get("pads", [0, 0, 0, 0])
    x = pad_hw(np.asarray(x, np.float64), pads, 0.0)
    n, c, h, wd = x.shape
    ho = (h - dh * (kh - 1) - 1) // sh + 1
    wo = (wd - dw * (kw - 1) - 1) // sw + 1
    o = w.shape[0]
    xg = x.reshape(n, group, c // group, h, wd)
    wg = np.asarray(w, np.float64).reshape(group, o // group, c // group, kh, kw)
    out = np.zeros((n, group, o // group, ho * wo))
    for i in range(kh):
        for j in range(kw):
            xs = xg[:, :, :, i * dh:i * dh + sh * (ho - 1) + 1:sh, j * dw:j * dw + sw * (wo - 1) + 1:sw]
            out += np.matmul(wg[None, :, :, :, i, j], xs.reshape(n, group, c // group, ho * wo))
    return out.reshape(n, o, ho, wo)


def pool(x, a, kind):
    kh, kw = a["kernel_shape"]
    sh, sw = a.get("strides", [1, 1])
    pads = list(a.get("pads", [0, 0, 0, 0]))
    n, c, h, w = x.shape
    ceil = a.get("ceil_mode", 0)
    rnd = np.ceil if ceil else np.floor
    ho = int(rnd((h + pads[0] + pads[2] - kh) / sh)) + 1
    wo = int(rnd((w + pads[1] + pads[3] - kw) / sw)) + 1
    eb = max(0, (ho - 1) * sh + kh - h - pads[0] - pads[2])
    er = max(0, (wo - 1) * sw + kw - w - pads[1] - pads[3])
    if kind == "max":
        low = np.iinfo(x.dtype).min if x.dtype.kind in "iu" else -np.inf
        xp = pad_hw(x, [pads[0], pads[1], pads[2] + eb, pads[3] + er], low)
        out = None
        for i in range(kh):
            for j in range(kw):
                v = xp[:, :, i:i + sh * (ho - 1) + 1:sh, j:j + sw * (wo - 1) + 1:sw]
                out = v if out is None else np.maximum(out, v)
        return out
    xp = pad_hw(np.asarray(x, np.float64), [pads[0], pads[1], pads[2] + eb, pads[3] + er], 0.0)
    ones = pad_hw(np.ones((1, 1, h, w)), [pads[0], pads[1], pads[2], pads[3]],
                  1.0 if a.get("count_include_pad", 0) else 0.0)
    ones = np.pad(ones, ((0, 0), (0, 0), (0, eb), (0, er)))
    s, cnt = 0.0, 0.0
    for i in range(kh):
        for j in range(kw):
            s = s + xp[:, :, i:i + sh * (ho - 1) + 1:sh, j:j + sw * (wo - 1) + 1:sw]
            cnt = cnt + ones[:, :, i:i + sh * (ho - 1) + 1:sh, j:j + sw * (wo - 1) + 1:sw]
    return s / cnt


def resize_nearest(x, out_hw, a):
    """Nearest resize, the asymmetric coordinates and floor rounding torch exports."""
    h, w = x.shape[2:]
    oh, ow = out_hw
    if a.get("coordinate_transformation_mode", b"half_pixel") not in (b"asymmetric",) or \
            a.get("mode", b"nearest") != b"nearest":
        raise NotImplementedError("resize form %s" % a)
    nearest = a.get("nearest_mode", b"round_prefer_floor")
    ys, xs = np.arange(oh) * (h / oh), np.arange(ow) * (w / ow)
    if nearest == b"floor":
        ys, xs = np.floor(ys), np.floor(xs)
    else:
        raise NotImplementedError("nearest mode %s" % nearest)
    return x[:, :, np.clip(ys.astype(int), 0, h - 1)][:, :, :, np.clip(xs.astype(int), 0, w - 1)]


def softmax(x, axis):
    e = np.exp(x - np.max(x, axis=axis, keepdims=True))
    return e / np.sum(e, axis=axis, keepdims=True)


def qlinear_unary(inp, f):
    """com.microsoft Q op of one input: dequantise, apply, quantise to the output's scale."""
    x, xs, xz, ys, yz = inp
    return quantize(f(dequantize(x, xs, xz)), ys, yz)


def run_node(node, inp, opset):
    op, a = node.op_type, attrs(node)
    f32 = np.float32
    if op == "Constant":
        return [numpy_helper.to_array(a["value"])]
    if op == "Identity":
        return [inp[0]]
    if op in ("Relu", "LeakyRelu", "Sigmoid", "Sqrt", "Softmax", "Tanh", "Exp"):
        x = inp[0]
        y = {"Relu": lambda: np.maximum(x, 0), "LeakyRelu": lambda: np.where(x >= 0, x, x * f32(a.get("alpha", 0.01))),
             "Sigmoid": lambda: 1 / (1 + np.exp(-x)), "Sqrt": lambda: np.sqrt(x), "Tanh": lambda: np.tanh(x),
             "Exp": lambda: np.exp(x),
             "Softmax": lambda: softmax(x, a.get("axis", -1 if opset >= 13 else 1))}[op]()
        return [np.asarray(y, x.dtype)]
    if op in ("Add", "Sub", "Mul", "Div", "Pow"):
        fn = {"Add": np.add, "Sub": np.subtract, "Mul": np.multiply, "Div": np.divide, "Pow": np.power}[op]
        if inp[0].dtype.kind in "iu" and op == "Div":  # integer division truncates
            return [np.trunc(inp[0] / inp[1]).astype(inp[0].dtype)]
        return [fn(inp[0], inp[1]).astype(inp[0].dtype)]
    if op == "Conv":
        y = conv_acc(inp[0], inp[1], a)
        if len(inp) > 2 and inp[2] is not None:
            y = y + inp[2].reshape(1, -1, 1, 1)
        return [y.astype(f32)]
    if op in ("MaxPool", "AveragePool"):
        y = pool(inp[0], a, "max" if op == "MaxPool" else "avg")
        return [y if op == "MaxPool" else y.astype(f32)]
    if op == "GlobalAveragePool":
        return [inp[0].mean(axis=(2, 3), keepdims=True, dtype=np.float64).astype(f32)]
    if op == "ReduceMean":
        axes = tuple(a["axes"]) if "axes" in a else tuple(inp[1])
        return [inp[0].mean(axis=axes, keepdims=bool(a.get("keepdims", 1)), dtype=np.float64).astype(f32)]
    if op == "Concat":
        return [np.concatenate(inp, axis=a["axis"])]
    if op == "Reshape":
        shape = [int(d) for d in inp[1]]
        shape = [inp[0].shape[i] if d == 0 else d for i, d in enumerate(shape)]
        return [inp[0].reshape(shape)]
    if op == "Flatten":
        ax = a.get("axis", 1)
        return [inp[0].reshape(int(np.prod(inp[0].shape[:ax])), -1)]
    if op == "Transpose":
        return [np.transpose(inp[0], a.get("perm"))]
    if op == "Shape":
        return [np.array(inp[0].shape, np.int64)]
    if op == "Gather":
        return [np.take(inp[0], inp[1], axis=a.get("axis", 0))]
    if op in ("Unsqueeze", "Squeeze"):
        axes = a["axes"] if "axes" in a else [int(v) for v in inp[1]]
        if op == "Squeeze":
            return [np.squeeze(inp[0], axis=tuple(axes))]
        y = inp[0]
        for ax in sorted(d % (y.ndim + len(axes)) for d in axes):
            y = np.expand_dims(y, ax)
        return [y]
    if op == "Slice":
        starts, ends = inp[1], inp[2]
        axes = inp[3] if len(inp) > 3 and inp[3] is not None else range(len(starts))
        steps = inp[4] if len(inp) > 4 and inp[4] is not None else [1] * len(starts)
        sl = [slice(None)] * inp[0].ndim
        for s, e, ax, st in zip(starts, ends, axes, steps):
            sl[int(ax)] = slice(int(s), int(min(e, 2 ** 62)) if e > -2 ** 62 else None, int(st))
        return [inp[0][tuple(sl)]]
    if op == "Cast":
        return [inp[0].astype(onnx.helper.tensor_dtype_to_np_dtype(a["to"]))]
    if op == "Gemm":
        x = inp[0].T if a.get("transA", 0) else inp[0]
        w = inp[1].T if a.get("transB", 0) else inp[1]
        y = a.get("alpha", 1.0) * (x.astype(np.float64) @ w)
        if len(inp) > 2:
            y = y + a.get("beta", 1.0) * inp[2]
        return [y.astype(f32)]
    if op == "MatMul":
        return [np.matmul(inp[0].astype(np.float64), inp[1]).astype(f32)]
    if op == "LayerNormalization":
        ax = a.get("axis", -1)
        axes = tuple(range(ax % inp[0].ndim, inp[0].ndim))
        x = inp[0].astype(np.float64)
        m = x.mean(axis=axes, keepdims=True)
        v = ((x - m) ** 2).mean(axis=axes, keepdims=True)
        y = (x - m) / np.sqrt(v + a.get("epsilon", 1e-5)) * inp[1]
        return [(y + inp[2] if len(inp) > 2 else y).astype(f32)]
    if op == "Resize":
        x = inp[0]
        sizes = inp[3] if len(inp) > 3 and inp[3] is not None and inp[3].size else None
        if sizes is None:
            scales = inp[2] if len(inp) > 2 and inp[2] is not None and inp[2].size else inp[1]
            sizes = [int(np.floor(d * s)) for d, s in zip(x.shape, scales)]
        return [resize_nearest(x, [int(sizes[2]), int(sizes[3])], a)]
    # 8-bit operators
    if op == "QuantizeLinear":
        zp = inp[2] if len(inp) > 2 else np.zeros((), np.uint8)
        return [quantize(inp[0], inp[1], zp, a.get("axis", 1))]
    if op == "DequantizeLinear":
        return [dequantize(inp[0], inp[1], inp[2] if len(inp) > 2 else None, a.get("axis", 1))]
    if op == "QLinearConv":
        x, xs, xz, w, ws, wz, ys, yz = inp[:8]
        wz = np.asarray(wz, np.int64).reshape(-1, 1, 1, 1) if np.asarray(wz).size > 1 else np.int64(wz)
        acc = conv_acc(x.astype(np.int64) - np.int64(xz), w.astype(np.int64) - wz, a)
        if len(inp) > 8 and inp[8] is not None:
            acc = acc + inp[8].astype(np.float64).reshape(1, -1, 1, 1)
        mult = (np.float64(xs) * np.asarray(ws, np.float64) / np.float64(ys)).reshape(1, -1, 1, 1)
        return [saturate(np.rint(acc * mult) + np.float64(yz), yz)]
    if op == "QLinearMatMul":
        x, xs, xz, w, ws, wz, ys, yz = inp
        acc = np.matmul((x.astype(np.int64) - np.int64(xz)).astype(np.float64),
                        (w.astype(np.int64) - np.asarray(wz, np.int64)).astype(np.float64))
        mult = np.float64(xs) * np.asarray(ws, np.float64) / np.float64(ys)
        return [saturate(np.rint(acc * mult) + np.float64(yz), yz)]
    if op in ("QLinearAdd", "QLinearMul"):
        fa, fb = dequantize(inp[0], inp[1], inp[2]), dequantize(inp[3], inp[4], inp[5])
        r = fa.astype(np.float64) + fb if op == "QLinearAdd" else fa.astype(np.float64) * fb
        return [quantize(r, inp[6], inp[7])]
    if op == "QLinearSigmoid":
        return [qlinear_unary(inp, lambda v: 1 / (1 + np.exp(-v.astype(np.float64))))]
    if op == "QLinearLeakyRelu":
        alpha = a.get("alpha", 0.01)
        return [qlinear_unary(inp, lambda v: np.where(v >= 0, v, v * np.float32(alpha)))]
    if op == "QLinearGlobalAveragePool":
        x, xs, xz, ys, yz = inp
        return [quantize(dequantize(x, xs, xz).astype(np.float64).mean(axis=(2, 3), keepdims=True), ys, yz)]
    if op == "QLinearConcat":
        ys, yz = inp[0], inp[1]
        parts = [quantize(dequantize(inp[k], inp[k + 1], inp[k + 2]), ys, yz)
                 for k in range(2, len(inp), 3)]
        return [np.concatenate(parts, axis=a["axis"])]
    raise NotImplementedError("operator %s" % op)


def saturate(v, zp):
    info = np.iinfo(np.asarray(zp).dtype)
    return np.clip(v, info.min, info.max).astype(np.asarray(zp).dtype)


def tail_dequantizers(model):
    """Outputs of the DequantizeLinear nodes from which a graph output is reached through float
    operators only (no QuantizeLinear between): the 8-bit data the float tail reads."""
    producer = {o: n for n in model.graph.node for o in n.output}
    found, seen = set(), set()
    todo = [o.name for o in model.graph.output]
    while todo:
        t = todo.pop()
        n = producer.get(t)
        if t in seen or n is None:
            continue
        seen.add(t)
        if n.op_type == "DequantizeLinear":
            found.add(t)
        elif n.op_type != "QuantizeLinear" and not n.op_type.startswith("QLinear"):
            todo += [i for i in n.input if i]
    return found


def requantised(model):
    """The 8-bit outputs of the nodes that requantise (QuantizeLinear and the QLinear operators),
    which OpenCV may round one quantum otherwise than the exact result."""
    return {n.output[0] for n in model.graph.node
            if n.op_type == "QuantizeLinear" or n.op_type.startswith("QLinear")}


def run(model, feeds, keep=False, nudge=None):
    """Runs the graph on the feeds (name -> array). Returns the graph outputs by name, or every
    tensor when keep is set (calibration). nudge: tensor name -> function of an 8-bit shape
    giving integer steps added (saturated): to the 8-bit input of a DequantizeLinear named by its
    output, before dequantising; to the 8-bit output of any other node so named."""
    opset = max(o.version for o in model.opset_import if o.domain in ("", "ai.onnx"))
    vals = {i.name: numpy_helper.to_array(i) for i in model.graph.initializer}
    vals.update(feeds)
    for node in model.graph.node:
        inp = [vals[n] if n else None for n in node.input]
        if nudge and node.op_type == "DequantizeLinear" and node.output[0] in nudge:
            info = np.iinfo(inp[0].dtype)
            moved = inp[0].astype(np.int64) + nudge[node.output[0]](inp[0].shape)
            inp[0] = np.clip(moved, info.min, info.max).astype(inp[0].dtype)
        for name, v in zip(node.output, run_node(node, inp, opset)):
            if nudge and name in nudge and node.op_type != "DequantizeLinear" and \
                    v.dtype in (np.int8, np.uint8):
                info = np.iinfo(v.dtype)
                v = np.clip(v.astype(np.int64) + nudge[name](v.shape), info.min,
                            info.max).astype(v.dtype)
            vals[name] = v
    if keep:
        return vals
    return {o.name: vals[o.name] for o in model.graph.output}
