#!/usr/bin/python3
# A post-training quantiser of float ONNX exports, writing the two forms quantising tools write:
#   qop  QuantizeLinear at the input, QLinearConv / QLinearMatMul, MaxPool, Reshape, Flatten,
#        Transpose, Resize, Squeeze and Unsqueeze on 8-bit data (outputs '<t>_quantized'), the
#        com.microsoft QLinearAdd, QLinearMul, QLinearGlobalAveragePool, QLinearSigmoid,
#        QLinearLeakyRelu and QLinearConcat for their float operators, DequantizeLinear where a
#        float operator or an output takes the data;
#   qdq  QuantizeLinear / DequantizeLinear pairs on the tensors of those operators, which stay
#        float, and 8-bit weights behind DequantizeLinear.
# Calibration: minimum and maximum of every tensor over a few inputs, run in onnx_eval.py.
# Activations are int8 with a zero point (the range widened to hold 0), weights int8 symmetric,
# per output channel for convolutions (per tensor in the pair form below operator set 13, which
# has no axis for them), biases int32 at the input scale times the weight scale. A Relu that alone
# takes a convolution's output is folded into its range, as quantisers do.
#
#   quantise_int8.py FLOAT.onnx OUT.onnx {qop,qdq} CALIBRATION.npy...
import sys

import numpy as np
import onnx
from onnx import helper, numpy_helper, TensorProto

import onnx_eval

UNARY_MS = {"GlobalAveragePool": "QLinearGlobalAveragePool", "Sigmoid": "QLinearSigmoid",
            "LeakyRelu": "QLinearLeakyRelu"}
BINARY_MS = {"Add": "QLinearAdd", "Mul": "QLinearMul"}
DIRECT = {"MaxPool", "Reshape", "Flatten", "Transpose", "Resize", "Squeeze", "Unsqueeze"}


# Operators whose type constraints admit 8-bit data only from an operator set on (MaxPool: 12);
# below it quantisers leave them on floats, as an 8-bit one would break the format.
DIRECT_SINCE = {"MaxPool": 12}


def act_params(lo, hi):
    lo, hi = min(float(lo), 0.0), max(float(hi), 0.0)
    scale = (hi - lo) / 255.0 or 1.0
    zp = int(np.clip(np.rint(-128 - lo / scale), -128, 127))
    return np.float32(scale), np.int8(zp)


def weight_params(w, per_channel):
    m = np.abs(w).reshape(w.shape[0], -1).max(axis=1) if per_channel else np.abs(w).max()
    scale = (np.asarray(m, np.float32) / 127.0).astype(np.float32)
    scale = np.where(scale == 0, np.float32(1.0), scale).astype(np.float32)
    zp = np.zeros(scale.shape, np.int8)
    return scale, zp


class Quantiser:
    def __init__(self, model, calib, form):
        self.m, self.form = model, form
        g = model.graph
        self.opset = max(o.version for o in model.opset_import if o.domain in ("", "ai.onnx"))
        self.inits = {i.name: numpy_helper.to_array(i) for i in g.initializer}
        self.consts = dict(self.inits)
        for n in g.node:
            if n.op_type == "Constant":
                self.consts[n.output[0]] = onnx_eval.run_node(n, [], self.opset)[0]
        self.lo, self.hi, self.dtype = {}, {}, {}
        for feeds in calib:
            for k, v in onnx_eval.run(model, feeds, keep=True).items():
                self.dtype[k] = v.dtype
                if v.dtype == np.float32 and v.size:
                    self.lo[k] = min(self.lo.get(k, np.inf), float(v.min()))
                    self.hi[k] = max(self.hi.get(k, -np.inf), float(v.max()))
        self.users = {}
        for n in g.node:
            for i in n.input:
                self.users.setdefault(i, []).append(n)
        self.outputs = {o.name for o in g.output}
        self.params = {}

    def is_act(self, t):
        return t in self.lo and t not in self.consts

    def direct_on_8_bits(self, n):
        return self.opset >= DIRECT_SINCE.get(n.op_type, 0)

    def plan(self):
        """(node, kind, output tensor) of every node the quantiser turns 8-bit; the Relus folded
        into convolutions are left out of the node list."""
        plan, folded, quantised = [], set(), set()
        for n in self.m.graph.node:
            if id(n) in folded:
                continue
            kind = None
            ins = [i for i in n.input if i]
            if n.op_type == "Conv" and n.input[1] in self.consts and self.is_act(n.input[0]):
                kind = "conv"
            elif n.op_type == "MatMul" and all(self.is_act(i) or i in self.consts for i in ins) \
                    and self.is_act(ins[0]):
                kind = "matmul"
            elif n.op_type in BINARY_MS and all(self.is_act(i) or
                                               (i in self.consts and self.consts[i].dtype == np.float32)
                                               for i in ins) and any(self.is_act(i) for i in ins):
                kind = "binary"
            elif n.op_type in UNARY_MS and self.is_act(ins[0]):
                kind = "unary"
            elif n.op_type == "Concat" and all(self.is_act(i) for i in ins):
                kind = "concat"
            elif n.op_type in DIRECT and ins[0] in quantised and self.direct_on_8_bits(n):
                kind = "direct"
            if kind is None:
                continue
            out = n.output[0]
            users = self.users.get(out, [])
            if kind == "conv" and len(users) == 1 and users[0].op_type == "Relu" and \
                    out not in self.outputs:
                folded.add(id(users[0]))
                out = users[0].output[0]
            plan.append((n, kind, out))
            quantised.add(out)
            for i in ins:
                if self.is_act(i) and i not in self.params:
                    self.params[i] = act_params(self.lo[i], self.hi[i])
            self.params[out] = self.params[ins[0]] if kind == "direct" else \
                act_params(self.lo[out], self.hi[out])
        return plan, folded

    # --- emission helpers ---
    def init(self, name, value):
        if name not in self.new_inits:
            self.new_inits[name] = numpy_helper.from_array(np.asarray(value), name)
        return name

    def scale_zp(self, t):
        s, z = self.params[t]
        return self.init(t + "_scale", np.float32(s)), self.init(t + "_zero_point", np.int8(z))

    def const_q(self, t):
        """A float constant as 8-bit data: its own range, zero point included."""
        s, z = act_params(self.consts[t].min(), self.consts[t].max())
        self.params[t] = (s, z)
        q = onnx_eval.quantize(self.consts[t], s, z)
        return self.init(t + "_quantized", q)

    def write(self):
        plan, folded = self.plan()
        by_node = {id(n): (k, o) for n, k, o in plan}
        self.new_inits, nodes = {}, []
        (self.emit_qop if self.form == "qop" else self.emit_qdq)(by_node, folded, nodes)
        g = self.m.graph
        keep = [i for i in g.initializer if i.name not in self.replaced]
        graph = helper.make_graph(nodes, g.name, list(g.input), list(g.output),
                                  keep + list(self.new_inits.values()))
        opsets = [helper.make_opsetid("", self.opset)]
        if self.form == "qop":
            opsets.append(helper.make_opsetid("com.microsoft", 1))
        model = helper.make_model(graph, opset_imports=opsets, producer_name="corpus-quantiser")
        model.ir_version = self.m.ir_version
        return model

    def emit_qop(self, by_node, folded, nodes):
        have_q, have_f = set(), {i.name for i in self.m.graph.input} | set(self.consts)
        self.replaced = set()

        def q(t):
            if t in self.consts:
                return [self.const_q(t)] + list(self.scale_zp(t))
            if t not in have_q:
                nodes.append(helper.make_node("QuantizeLinear", [t, *self.scale_zp(t)],
                                              [t + "_quantized"], name=t + "_QuantizeLinear"))
                have_q.add(t)
            return [t + "_quantized"] + list(self.scale_zp(t))

        def f(t):
            if t and t not in have_f:
                nodes.append(helper.make_node("DequantizeLinear", [t + "_quantized", *self.scale_zp(t)],
                                              [t], name=t + "_DequantizeLinear"))
                have_f.add(t)
            return t

        for n in self.m.graph.node:
            if id(n) in folded:
                continue
            if id(n) not in by_node:
                nodes.append(helper.make_node(n.op_type, [f(i) for i in n.input], list(n.output),
                                              name=n.name, domain=n.domain, **onnx_eval.attrs(n)))
                have_f.update(n.output)
                continue
            kind, out = by_node[id(n)]
            oq = [out + "_quantized"]
            ys = list(self.scale_zp(out))
            a = onnx_eval.attrs(n)
            if kind == "conv":
                x = q(n.input[0])
                w = self.consts[n.input[1]]
                ws, wz = weight_params(w, True)
                ins = x + [self.init(n.input[1] + "_quantized", onnx_eval.quantize(w, ws, wz, 0)),
                           self.init(n.input[1] + "_scale", ws), self.init(n.input[1] + "_zero_point", wz)] + ys
                if len(n.input) > 2 and n.input[2]:
                    b = self.consts[n.input[2]].astype(np.float64)
                    bq = np.rint(b / (np.float64(self.params[n.input[0]][0]) * ws)).astype(np.int32)
                    ins.append(self.init(n.input[2] + "_quantized", bq))
                self.replaced.update(n.input[1:])
                nodes.append(helper.make_node("QLinearConv", ins, oq, name=n.name + "_quant", **a))
            elif kind == "matmul":
                b = n.input[1]
                if b in self.consts:
                    ws, wz = weight_params(self.consts[b], False)
                    bins = [self.init(b + "_quantized", onnx_eval.quantize(self.consts[b], ws, wz)),
                            self.init(b + "_scale", ws), self.init(b + "_zero_point", wz)]
                    self.replaced.add(b)
                else:
                    bins = q(b)
                nodes.append(helper.make_node("QLinearMatMul", q(n.input[0]) + bins + ys, oq,
                                              name=n.name + "_quant"))
            elif kind == "binary":
                nodes.append(helper.make_node(BINARY_MS[n.op_type], q(n.input[0]) + q(n.input[1]) + ys,
                                              oq, name=n.name + "_quant", domain="com.microsoft"))
            elif kind == "unary":
                extra = {"alpha": a.get("alpha", 0.01)} if n.op_type == "LeakyRelu" else \
                    {"channels_last": 0} if n.op_type == "GlobalAveragePool" else {}
                nodes.append(helper.make_node(UNARY_MS[n.op_type], q(n.input[0]) + ys, oq,
                                              name=n.name + "_quant", domain="com.microsoft", **extra))
            elif kind == "concat":
                ins = ys[:]
                for i in n.input:
                    ins += q(i)
                nodes.append(helper.make_node("QLinearConcat", ins, oq, name=n.name + "_quant",
                                              domain="com.microsoft", axis=a["axis"]))
            else:  # an operator that runs on 8-bit data as it is
                nodes.append(helper.make_node(n.op_type, [q(n.input[0])[0]] + list(n.input[1:]), oq,
                                              name=n.name, **a))
            have_q.add(out)
        for o in self.m.graph.output:
            f(o.name)

    def emit_qdq(self, by_node, folded, nodes):
        self.replaced = set()
        per_channel = self.opset >= 13
        qt = set()
        for n in self.m.graph.node:
            if id(n) in by_node:
                kind, out = by_node[id(n)]
                qt.update(i for i in n.input if self.is_act(i))
                qt.add(out)
        rename = {}

        def pair(t):
            src = t + "_QuantizeLinear_Input" if t in self.outputs else t
            dq = t if t in self.outputs else t + "_DequantizeLinear_Output"
            s, z = self.scale_zp(t)
            nodes.append(helper.make_node("QuantizeLinear", [src, s, z], [t + "_QuantizeLinear_Output"],
                                          name=t + "_QuantizeLinear"))
            nodes.append(helper.make_node("DequantizeLinear", [t + "_QuantizeLinear_Output", s, z], [dq],
                                          name=t + "_DequantizeLinear"))
            rename[t] = dq

        def const_dq(t, q, s, z, axis):
            self.init(t + "_quantized", q)
            extra = {"axis": axis} if np.asarray(s).size > 1 else {}
            ins = [t + "_quantized", self.init(t + "_scale", s)] + \
                ([self.init(t + "_zero_point", z)] if z is not None else [])
            nodes.append(helper.make_node("DequantizeLinear", ins, [t + "_DequantizeLinear_Output"],
                                          name=t + "_DequantizeLinear", **extra))
            self.replaced.add(t)
            return t + "_DequantizeLinear_Output"

        for i in self.m.graph.input:
            if i.name in qt:
                pair(i.name)
        for n in self.m.graph.node:
            ins = [rename.get(i, i) for i in n.input]
            if id(n) in by_node:
                kind, out = by_node[id(n)]
                if kind == "conv":
                    w = self.consts[n.input[1]]
                    ws, wz = weight_params(w, per_channel)
                    ins[1] = const_dq(n.input[1], onnx_eval.quantize(w, ws, wz, 0), ws, wz, 0)
                    if len(n.input) > 2 and n.input[2]:
                        bs = (np.float64(self.params[n.input[0]][0]) * ws).astype(np.float32)
                        bq = np.rint(self.consts[n.input[2]].astype(np.float64) / bs).astype(np.int32)
                        ins[2] = const_dq(n.input[2], bq, bs, None, 0)
                elif kind in ("matmul", "binary"):
                    for k, t in enumerate(n.input):
                        if t in self.consts:
                            if kind == "matmul":
                                s, z = weight_params(self.consts[t], False)
                            else:
                                s, z = act_params(self.consts[t].min(), self.consts[t].max())
                            ins[k] = const_dq(t, onnx_eval.quantize(self.consts[t], s, z), s, z, 0)
            outs = [o + "_QuantizeLinear_Input" if o in qt and o in self.outputs else o
                    for o in n.output]
            nodes.append(helper.make_node(n.op_type, ins, outs, name=n.name, domain=n.domain,
                                          **onnx_eval.attrs(n)))
            for o in n.output:
                if o in qt:
                    pair(o)


def quantise(src, dst, form, calib):
    model = onnx.load(src)
    out = Quantiser(model, calib, form).write()
    onnx.checker.check_model(out)
    onnx.save(out, dst)
    return out


if __name__ == "__main__":
    if len(sys.argv) < 5 or sys.argv[3] not in ("qop", "qdq"):
        sys.exit("usage: quantise_int8.py FLOAT.onnx OUT.onnx {qop,qdq} CALIBRATION.npy...")
    m = onnx.load(sys.argv[1])
    name = m.graph.input[0].name
    quantise(sys.argv[1], sys.argv[2], sys.argv[3], [{name: np.load(p)} for p in sys.argv[4:]])
