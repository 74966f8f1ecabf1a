# Detectors of the export corpus: grid (coverage and box maps), YOLO-FastestV2 and FCOS heads.
import math

import torch
import torch.nn as nn
import torch.nn.functional as F

from corpus_blocks import (BasicBlock, GridHead, GridNet, InvertedResidual,
                           ShuffleBlock, SqueezeExcite, cbr)


def grid_plain(cin=3, act="relu"):
    return GridNet(nn.Sequential(cbr(cin, 8, s=2, act=act), cbr(8, 16, s=2, act=act),
                                 cbr(16, 16, s=2, act=act), cbr(16, 24, s=2, act=act),
                                 cbr(24, 24, act=act)), 24)


def grid_mobilenetv2():
    return GridNet(nn.Sequential(cbr(3, 8, s=2, act="relu6"), InvertedResidual(8, 8, 1),
                                 InvertedResidual(8, 16, 2), InvertedResidual(16, 16, 1),
                                 InvertedResidual(16, 24, 2), InvertedResidual(24, 24, 2)), 24)


def grid_mobilenetv2_relu():
    return GridNet(nn.Sequential(cbr(3, 8, s=2), InvertedResidual(8, 8, 1, act="relu"),
                                 InvertedResidual(8, 16, 2, act="relu"),
                                 InvertedResidual(16, 16, 1, act="relu"),
                                 InvertedResidual(16, 24, 2, act="relu"),
                                 InvertedResidual(24, 24, 2, act="relu")), 24)


def grid_mobilenetv3():
    return GridNet(nn.Sequential(cbr(3, 8, s=2, act="hswish"),
                                 InvertedResidual(8, 16, 2, act="hswish", se=True),
                                 InvertedResidual(16, 16, 1, act="hswish", se=True),
                                 InvertedResidual(16, 24, 2, act="hswish"),
                                 InvertedResidual(24, 24, 2, act="hswish")), 24)


def grid_resnet():
    return GridNet(nn.Sequential(cbr(3, 8, 7, 2), nn.MaxPool2d(3, 2, 1), BasicBlock(8, 8, 1),
                                 BasicBlock(8, 16, 2), BasicBlock(16, 24, 2)), 24)


def grid_shufflenet():
    return GridNet(nn.Sequential(cbr(3, 16, s=2), nn.MaxPool2d(3, 2, 1), ShuffleBlock(16),
                                 cbr(16, 24, s=2), ShuffleBlock(24), cbr(24, 24, s=2)), 24)


class DeconvNet(nn.Module):
    """CenterNet-like: a stride-32 body brought back to stride 8 by transposed convolutions."""

    def __init__(self, bn=True):
        super().__init__()
        self.body = nn.Sequential(cbr(3, 8, s=2), cbr(8, 16, s=2), cbr(16, 16, s=2),
                                  cbr(16, 24, s=2), cbr(24, 24, s=2))
        ups = []
        for cin, cout in ((24, 16), (16, 16)):
            ups += [nn.ConvTranspose2d(cin, cout, 4, 2, 1, bias=not bn)]
            ups += [nn.BatchNorm2d(cout)] if bn else []
            ups += [nn.ReLU()]
        self.up = nn.Sequential(*ups)
        self.head = GridHead(16)

    def forward(self, x):
        return self.head(self.up(self.body(x * (1.0 / 128.0))))


class UNet(nn.Module):
    def __init__(self, up="deconv"):
        super().__init__()
        self.e1 = cbr(3, 8, s=2)
        self.e2 = cbr(8, 16, s=2)
        self.e3 = cbr(16, 24, s=2)
        self.e4 = cbr(24, 32, s=2)
        self.mode = up
        if up == "deconv":
            self.u4 = nn.ConvTranspose2d(32, 24, 2, 2)
        else:
            self.u4 = nn.Conv2d(32, 24, 1)
        self.d3 = cbr(48, 24)
        self.head = GridHead(24)

    def forward(self, x):
        x = x * (1.0 / 128.0)
        e3 = self.e3(self.e2(self.e1(x)))
        e4 = self.e4(e3)
        if self.mode == "deconv":
            u = self.u4(e4)
        else:
            u = F.interpolate(self.u4(e4), scale_factor=2.0, mode="nearest")
        return self.head(self.d3(torch.cat((u, e3), 1)))


class FpnBilinear(nn.Module):
    def __init__(self):
        super().__init__()
        self.c3 = nn.Sequential(cbr(3, 8, s=2), cbr(8, 16, s=2), cbr(16, 16, s=2))
        self.c4 = cbr(16, 24, s=2)
        self.l3 = nn.Conv2d(16, 16, 1)
        self.l4 = nn.Conv2d(24, 16, 1)
        self.head = GridHead(16)

    def forward(self, x):
        c3 = self.c3(x * (1.0 / 128.0))
        c4 = self.c4(c3)
        p = self.l3(c3) + F.interpolate(self.l4(c4), size=c3.shape[2:], mode="bilinear",
                                        align_corners=False)
        return self.head(p)


class Focus(nn.Module):
    def __init__(self, cin, cout):
        super().__init__()
        self.conv = cbr(cin * 4, cout, act="silu")

    def forward(self, x):
        return self.conv(torch.cat((x[..., ::2, ::2], x[..., 1::2, ::2], x[..., ::2, 1::2],
                                    x[..., 1::2, 1::2]), 1))


class CSPBlock(nn.Module):
    def __init__(self, c):
        super().__init__()
        h = c // 2
        self.a = cbr(c, h, 1, act="silu")
        self.b = nn.Sequential(cbr(c, h, 1, act="silu"), cbr(h, h, 3, act="silu"))
        self.out = cbr(c, c, 1, act="silu")

    def forward(self, x):
        return self.out(torch.cat((self.a(x), self.b(x)), 1))


def grid_focus():
    return GridNet(nn.Sequential(Focus(3, 16), cbr(16, 16, s=2, act="silu"), CSPBlock(16),
                                 cbr(16, 24, s=2, act="silu"), CSPBlock(24),
                                 cbr(24, 24, s=2, act="silu")), 24)


class SPPF(nn.Module):
    def __init__(self, c):
        super().__init__()
        self.pool = nn.MaxPool2d(5, 1, 2)
        self.out = cbr(c * 4, c, 1, act="silu")

    def forward(self, x):
        a = self.pool(x)
        b = self.pool(a)
        return self.out(torch.cat((x, a, b, self.pool(b)), 1))


def grid_csp_sppf():
    return GridNet(nn.Sequential(cbr(3, 16, 6, 2, 2, act="silu"), cbr(16, 16, s=2, act="silu"),
                                 CSPBlock(16), cbr(16, 24, s=2, act="silu"), CSPBlock(24),
                                 cbr(24, 24, s=2, act="silu"), SPPF(24)), 24)


class CoordConv(nn.Module):
    """Two coordinate channels (-1..1 across width and height) appended before a convolution."""

    def __init__(self, cin, cout, s=1):
        super().__init__()
        self.conv = cbr(cin + 2, cout, s=s)

    def forward(self, x):
        b, _, h, w = x.shape
        xs = torch.linspace(-1.0, 1.0, w).view(1, 1, 1, w).expand(b, 1, h, w)
        ys = torch.linspace(-1.0, 1.0, h).view(1, 1, h, 1).expand(b, 1, h, w)
        return self.conv(torch.cat((x, xs, ys), 1))


def grid_coordconv():
    return GridNet(nn.Sequential(cbr(3, 8, s=2), cbr(8, 16, s=2), cbr(16, 16, s=2),
                                 CoordConv(16, 24, s=2), cbr(24, 24)), 24)


class PadNet(nn.Module):
    """Convolutions without padding of their own, after an explicit pad of the given kind."""

    def __init__(self, kind):
        super().__init__()
        self.kind = kind
        self.convs = nn.ModuleList([cbr(3, 8, s=2, p=0), cbr(8, 16, s=2, p=0),
                                    cbr(16, 16, s=2, p=0), cbr(16, 24, s=2, p=0)])
        self.pads = nn.ModuleList()
        for _ in self.convs:
            if kind == "reflect":
                self.pads.append(nn.ReflectionPad2d(1))
            elif kind == "replicate":
                self.pads.append(nn.ReplicationPad2d(1))
            elif kind == "zero_asym":
                self.pads.append(nn.ZeroPad2d((0, 1, 0, 1)))
            else:
                self.pads.append(nn.Identity())
        self.head = GridHead(24)

    def forward(self, x):
        x = x * (1.0 / 128.0)
        for pad, conv in zip(self.pads, self.convs):
            if self.kind == "fpad_const":
                x = F.pad(x, (1, 0, 1, 0), value=0.5)
            elif self.kind == "fpad_reflect_asym":
                x = F.pad(x, (1, 0, 1, 0), mode="reflect")
            else:
                x = pad(x)
            x = conv(x)
        return self.head(x)


class DilatedNet(nn.Module):
    def __init__(self):
        super().__init__()
        self.body = nn.Sequential(cbr(3, 8, s=2), cbr(8, 16, s=2), cbr(16, 16, s=2))
        self.branches = nn.ModuleList([cbr(16, 8, 1), cbr(16, 8, dilation=2), cbr(16, 8, dilation=4)])
        self.fuse = cbr(24, 24, 1)
        self.head = GridHead(24)

    def forward(self, x):
        f = self.body(x * (1.0 / 128.0))
        return self.head(self.fuse(torch.cat([b(f) for b in self.branches], 1)))


class PixelShuffleNet(nn.Module):
    def __init__(self):
        super().__init__()
        self.body = nn.Sequential(cbr(3, 8, s=2), cbr(8, 16, s=2), cbr(16, 16, s=2),
                                  cbr(16, 32, s=2))
        self.up = nn.PixelShuffle(2)
        self.head = GridHead(8)

    def forward(self, x):
        return self.head(self.up(self.body(x * (1.0 / 128.0))))


def grid_groupnorm():
    def gn(cin, cout, s):
        return nn.Sequential(nn.Conv2d(cin, cout, 3, s, 1), nn.GroupNorm(4, cout), nn.ReLU())
    return GridNet(nn.Sequential(gn(3, 8, 2), gn(8, 16, 2), gn(16, 16, 2), gn(16, 24, 2)), 24)


def grid_avgpool_ceil():
    return GridNet(nn.Sequential(cbr(3, 8), nn.AvgPool2d(3, 2, 1, ceil_mode=True), cbr(8, 16),
                                 nn.AvgPool2d(2, 2, ceil_mode=True), cbr(16, 16),
                                 nn.MaxPool2d(2, 2, ceil_mode=True), cbr(16, 24),
                                 nn.AvgPool2d(3, 2, 1, count_include_pad=False)), 24)


def grid_pool_ceil_incpad():
    return GridNet(nn.Sequential(cbr(3, 8), nn.AvgPool2d(3, 2, 1, ceil_mode=True), cbr(8, 16),
                                 nn.AvgPool2d(2, 2, ceil_mode=True), cbr(16, 16),
                                 nn.MaxPool2d(2, 2, ceil_mode=True), cbr(16, 24),
                                 nn.AvgPool2d(3, 2, 1)), 24)


def grid_se():
    return GridNet(nn.Sequential(cbr(3, 8, s=2), cbr(8, 16, s=2), SqueezeExcite(16, pool="mean"),
                                 cbr(16, 24, s=2), SqueezeExcite(24), cbr(24, 24, s=2)), 24)


# --- YOLO-FastestV2-like detectors: box 12, objectness 3, classes C at strides 16 and 32 ---

class YoloFastest(nn.Module):
    def __init__(self, kind="shuffle", classes=2):
        super().__init__()
        if kind == "shuffle":
            self.s16 = nn.Sequential(cbr(3, 16, s=2), nn.MaxPool2d(3, 2, 1), cbr(16, 24, s=2),
                                     ShuffleBlock(24), cbr(24, 32, s=2), ShuffleBlock(32))
        else:
            self.s16 = nn.Sequential(cbr(3, 16, s=2, act="relu6"), InvertedResidual(16, 24, 2),
                                     InvertedResidual(24, 24, 2), InvertedResidual(24, 32, 2))
        self.s32 = nn.Sequential(cbr(32, 48, s=2), cbr(48, 48, 1))
        self.lat = nn.Conv2d(48, 32, 1)
        self.p16 = cbr(64, 32, 1)
        self.p32 = cbr(48, 32, 1)
        self.heads = nn.ModuleList([nn.Conv2d(32, n, 1) for n in (12, 3, classes) * 2])

    def forward(self, x):
        f16 = self.s16(x)
        f32 = self.s32(f16)
        up = F.interpolate(self.lat(f32), scale_factor=2.0, mode="nearest")
        # A crop keeps the upsampled map to the stride-16 grid when the side is odd.
        up = up[:, :, :f16.shape[2], :f16.shape[3]]
        a = self.p16(torch.cat((f16, up), 1))
        b = self.p32(f32)
        return tuple(h(a) for h in self.heads[:3]) + tuple(h(b) for h in self.heads[3:])


# --- FCOS-like detectors: L class maps, L box maps, L centre-ness maps ---

class Fcos(nn.Module):
    def __init__(self, shared=True, exp_box=True):
        super().__init__()
        self.c3 = nn.Sequential(cbr(3, 8, s=2), cbr(8, 16, s=2), cbr(16, 16, s=2))
        self.c4 = BasicBlock(16, 24, 2)
        self.c5 = BasicBlock(24, 32, 2)
        self.l = nn.ModuleList([nn.Conv2d(c, 16, 1) for c in (16, 24, 32)])
        self.shared = shared
        self.exp_box = exp_box
        n = 1 if shared else 3
        self.tower = nn.ModuleList([cbr(16, 16) for _ in range(n)])
        self.cls = nn.ModuleList([nn.Conv2d(16, 2, 3, 1, 1) for _ in range(n)])
        self.box = nn.ModuleList([nn.Conv2d(16, 4, 3, 1, 1) for _ in range(n)])
        self.ctr = nn.ModuleList([nn.Conv2d(16, 1, 3, 1, 1) for _ in range(n)])
        self.scales = nn.Parameter(torch.tensor([1.0, 1.5, 2.0]))

    def forward(self, x):
        x = (x - 127.5) / 64.0
        c3 = self.c3(x)
        c4 = self.c4(c3)
        c5 = self.c5(c4)
        p5 = self.l[2](c5)
        p4 = self.l[1](c4) + F.interpolate(p5, scale_factor=2.0, mode="nearest")
        p3 = self.l[0](c3) + F.interpolate(p4, scale_factor=2.0, mode="nearest")
        cls, box, ctr = [], [], []
        for i, p in enumerate((p3, p4, p5)):
            j = 0 if self.shared else i
            t = self.tower[j](p)
            cls.append(self.cls[j](t))
            b = self.box[j](t) * self.scales[i]
            box.append(torch.exp(b) if self.exp_box else F.relu(b) * 8.0)
            ctr.append(self.ctr[j](t))
        return tuple(cls + box + ctr)


# --- more detectors: CoordConv, plain YOLO, transposed-convolution and bilinear variants ---

class CoordFcos(Fcos):
    """An FCOS detector of a fixed input size with CoordConv coordinates at stride 8."""

    def __init__(self):
        super().__init__(True, True)
        self.mix = nn.Conv2d(18, 16, 1)

    def forward(self, x):
        x = (x - 127.5) / 64.0
        c3 = self.c3(x)
        b, _, h, w = c3.shape
        xs = torch.linspace(-1.0, 1.0, w).view(1, 1, 1, w).expand(b, 1, h, w)
        ys = torch.linspace(-1.0, 1.0, h).view(1, 1, h, 1).expand(b, 1, h, w)
        c3 = self.mix(torch.cat((c3, xs, ys), 1))
        c4 = self.c4(c3)
        c5 = self.c5(c4)
        p5 = self.l[2](c5)
        p4 = self.l[1](c4) + F.interpolate(p5, scale_factor=2.0, mode="nearest")
        p3 = self.l[0](c3) + F.interpolate(p4, scale_factor=2.0, mode="nearest")
        t = [self.tower[0](p) for p in (p3, p4, p5)]
        return tuple([self.cls[0](v) for v in t] +
                     [torch.exp(self.box[0](v) * self.scales[i]) for i, v in enumerate(t)] +
                     [self.ctr[0](v) for v in t])


class YoloPlain(YoloFastest):
    """YOLO-FastestV2 heads on a plain ReLU backbone, the upsampled map used as it comes."""

    def __init__(self, classes=2):
        super().__init__("shuffle", classes)
        self.s16 = nn.Sequential(cbr(3, 16, s=2), cbr(16, 16, groups=16), cbr(16, 24, s=2),
                                 cbr(24, 24, s=2), BasicBlock(24, 32, 2))

    def forward(self, x):
        f16 = self.s16(x)
        f32 = self.s32(f16)
        up = F.interpolate(self.lat(f32), scale_factor=2.0, mode="nearest")
        a = self.p16(torch.cat((f16, up), 1))
        b = self.p32(f32)
        return tuple(h(a) for h in self.heads[:3]) + tuple(h(b) for h in self.heads[3:])


class DeconvVariants(nn.Module):
    """Stride-32 body brought to stride 8: depthwise transposed convolutions with normalisation,
    or a transposed convolution from stride 16 summed with a lateral map of stride 8."""

    def __init__(self, kind):
        super().__init__()
        self.kind = kind
        self.s8 = nn.Sequential(cbr(3, 8, s=2), cbr(8, 16, s=2), cbr(16, 16, s=2))
        self.s32 = nn.Sequential(cbr(16, 16, s=2), cbr(16, 16, s=2))
        if kind == "depthwise":
            self.up = nn.Sequential(nn.ConvTranspose2d(16, 16, 4, 2, 1, groups=16, bias=False),
                                    nn.BatchNorm2d(16), nn.ReLU(),
                                    nn.ConvTranspose2d(16, 16, 4, 2, 1, groups=16, bias=False),
                                    nn.BatchNorm2d(16), nn.ReLU())
        else:
            self.s16 = cbr(16, 16, s=2)
            self.up2 = nn.ConvTranspose2d(16, 16, 2, 2)
            self.lat = nn.Conv2d(16, 16, 1)
        self.head = GridHead(16)

    def forward(self, x):
        s8 = self.s8(x * (1.0 / 128.0))
        if self.kind == "depthwise":
            return self.head(self.up(self.s32(s8)))
        return self.head(F.relu(self.up2(self.s16(s8)) + self.lat(s8)))


class BilinearAlignNet(nn.Module):
    """Features upsampled by 4 with bilinear interpolation, corners aligned, before the head."""

    def __init__(self):
        super().__init__()
        self.body = nn.Sequential(cbr(3, 8, s=2), cbr(8, 16, s=2), cbr(16, 16, s=2),
                                  cbr(16, 24, s=2), cbr(24, 24, s=2))
        self.head = GridHead(24)

    def forward(self, x):
        f = self.body(x * (1.0 / 128.0))
        return self.head(F.interpolate(f, scale_factor=4.0, mode="bilinear", align_corners=True))
