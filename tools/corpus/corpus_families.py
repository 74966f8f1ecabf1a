# More detector and reader families of the export corpus: RegNet, CSPDarknet (Mish), PP-LCNet,
# EfficientNetV2 and Inception backbones; DBNet, YOLOX, NanoDet and GFL heads; SVTR and MLP-Mixer
# readers; hourglass and pyramid-pooling context branches; a detector with a second input.
import torch
import torch.nn as nn
import torch.nn.functional as F

from corpus_blocks import GridHead, GridNet, ShuffleBlock, SqueezeExcite, cbr


# --- backbones under the grid head ---

class RegNetBlock(nn.Module):
    """RegNet X/Y bottleneck: 1x1, grouped 3x3 of a fixed group width, optional SE, 1x1."""

    def __init__(self, cin, cout, s, group_width=8, se=False):
        super().__init__()
        self.a = cbr(cin, cout, 1)
        self.b = cbr(cout, cout, 3, s, groups=cout // group_width)
        self.se = SqueezeExcite(cout) if se else nn.Identity()
        self.c = cbr(cout, cout, 1, act="none")
        self.short = nn.Identity() if s == 1 and cin == cout else cbr(cin, cout, 1, s, act="none")

    def forward(self, x):
        return F.relu(self.c(self.se(self.b(self.a(x)))) + self.short(x))


def grid_regnet(se=False):
    return GridNet(nn.Sequential(cbr(3, 16, s=2), RegNetBlock(16, 16, 2, se=se),
                                 RegNetBlock(16, 24, 2, se=se), RegNetBlock(24, 24, 1, se=se),
                                 RegNetBlock(24, 32, 2, se=se)), 32)


def cbm(cin, cout, k=3, s=1):
    """Convolution, normalisation and Mish (exported as Softplus, Tanh and Mul)."""
    return nn.Sequential(nn.Conv2d(cin, cout, k, s, k // 2, bias=False), nn.BatchNorm2d(cout),
                         nn.Mish())


class CSPStage(nn.Module):
    """CSPDarknet53 stage: a strided convolution, two halves, residual blocks on one, joined."""

    def __init__(self, cin, cout, blocks=1):
        super().__init__()
        h = cout // 2
        self.down = cbm(cin, cout, 3, 2)
        self.part1 = cbm(cout, h, 1)
        self.part2 = cbm(cout, h, 1)
        self.blocks = nn.ModuleList([nn.Sequential(cbm(h, h, 1), cbm(h, h, 3))
                                     for _ in range(blocks)])
        self.fuse = cbm(2 * h, cout, 1)

    def forward(self, x):
        x = self.down(x)
        a, b = self.part1(x), self.part2(x)
        for blk in self.blocks:
            b = b + blk(b)
        return self.fuse(torch.cat((b, a), 1))


def grid_cspdarknet_mish():
    return GridNet(nn.Sequential(cbm(3, 8), CSPStage(8, 16), CSPStage(16, 16, 2),
                                 CSPStage(16, 24), CSPStage(24, 32)), 32)


class MBConv(nn.Module):
    """EfficientNetV2 blocks: fused (3x3 expansion) or depthwise with squeeze-excitation, SiLU."""

    def __init__(self, cin, cout, s, expand=2, fused=True):
        super().__init__()
        mid = cin * expand
        if fused:
            layers = [cbr(cin, mid, 3, s, act="silu")]
        else:
            layers = [cbr(cin, mid, 1, act="silu"), cbr(mid, mid, 3, s, groups=mid, act="silu"),
                      SqueezeExcite(mid)]
        self.body = nn.Sequential(*layers, cbr(mid, cout, 1, act="none"))
        self.res = s == 1 and cin == cout

    def forward(self, x):
        y = self.body(x)
        return x + y if self.res else y


def grid_efficientnetv2():
    return GridNet(nn.Sequential(cbr(3, 8, s=2, act="silu"), MBConv(8, 8, 1, 1),
                                 MBConv(8, 16, 2), MBConv(16, 16, 1), MBConv(16, 24, 2, fused=False),
                                 MBConv(24, 32, 2, fused=False)), 32)


class InceptionBlock(nn.Module):
    """Four branches joined on channels: 1x1; 1x1-3x3; 1x1-3x3-3x3; 3x3 average pool-1x1."""

    def __init__(self, cin, b):
        super().__init__()
        self.b1 = cbr(cin, b, 1)
        self.b2 = nn.Sequential(cbr(cin, b, 1), cbr(b, b, 3))
        self.b3 = nn.Sequential(cbr(cin, b, 1), cbr(b, b, 3), cbr(b, b, 3))
        self.b4 = nn.Sequential(nn.AvgPool2d(3, 1, 1, count_include_pad=False), cbr(cin, b, 1))

    def forward(self, x):
        return torch.cat((self.b1(x), self.b2(x), self.b3(x), self.b4(x)), 1)


def grid_inception():
    return GridNet(nn.Sequential(cbr(3, 8, s=2), nn.MaxPool2d(3, 2, 1), InceptionBlock(8, 4),
                                 cbr(16, 16, s=2), InceptionBlock(16, 6), cbr(24, 24, s=2)), 24)


class PPLCNet(nn.Module):
    """PP-LCNet classifier: depthwise-separable hard-swish blocks, SE in the last, a 1x1 conv
    after the pool, dropout-free head."""

    def __init__(self, classes=10):
        super().__init__()

        def dsep(cin, cout, s, k=3, se=False):
            layers = [cbr(cin, cin, k, s, groups=cin, act="hswish")]
            if se:
                layers.append(SqueezeExcite(cin, hard=True))
            return nn.Sequential(*layers, cbr(cin, cout, 1, act="hswish"))
        self.body = nn.Sequential(cbr(3, 8, s=2, act="hswish"), dsep(8, 16, 1), dsep(16, 24, 2),
                                  dsep(24, 24, 1), dsep(24, 32, 2, 5), dsep(32, 32, 1, 5, se=True))
        self.last = nn.Conv2d(32, 64, 1)
        self.fc = nn.Linear(64, classes)

    def forward(self, x):
        f = F.hardswish(self.last(F.adaptive_avg_pool2d(self.body(x), 1)))
        return F.softmax(self.fc(torch.flatten(f, 1)), dim=1)


# --- heads ---

class DBNet(nn.Module):
    """DBNet text detector: an FPN whose four levels are upsampled to stride 4 and joined, then a
    probability head of a 3x3 conv and two transposed convolutions (normalised between)."""

    def __init__(self):
        super().__init__()
        self.c2 = nn.Sequential(cbr(3, 8, s=2), cbr(8, 16, s=2))
        self.c3 = cbr(16, 16, s=2)
        self.c4 = cbr(16, 24, s=2)
        self.c5 = cbr(24, 32, s=2)
        self.ins = nn.ModuleList([nn.Conv2d(c, 16, 1, bias=False) for c in (16, 16, 24, 32)])
        self.outs = nn.ModuleList([nn.Conv2d(16, 4, 3, 1, 1, bias=False) for _ in range(4)])
        self.prob = nn.Sequential(cbr(16, 8), nn.ConvTranspose2d(8, 8, 2, 2), nn.BatchNorm2d(8),
                                  nn.ReLU(), nn.ConvTranspose2d(8, 1, 2, 2), nn.Sigmoid())

    def forward(self, x):
        c2 = self.c2(x * (1.0 / 128.0))
        c3 = self.c3(c2)
        c4 = self.c4(c3)
        c5 = self.c5(c4)
        i2, i3, i4, i5 = [m(c) for m, c in zip(self.ins, (c2, c3, c4, c5))]
        # Each level is brought to the size of the finer one (sides need not divide by 32).
        o4 = i4 + F.interpolate(i5, size=i4.shape[2:], mode="nearest")
        o3 = i3 + F.interpolate(o4, size=i3.shape[2:], mode="nearest")
        o2 = i2 + F.interpolate(o3, size=i2.shape[2:], mode="nearest")
        p = [self.outs[0](o2)]
        for k, o in enumerate((o3, o4, i5)):
            p.append(F.interpolate(self.outs[k + 1](o), size=o2.shape[2:], mode="nearest"))
        return self.prob(torch.cat(p, 1))


class YoloX(nn.Module):
    """YOLOX decoupled head over strides 16 and 32: box and objectness on one branch, classes on
    the other, each level flattened and the levels joined as N x (H*W) x (5 + C)."""

    def __init__(self, classes=2):
        super().__init__()
        self.s16 = nn.Sequential(cbr(3, 16, s=2, act="silu"), cbr(16, 16, s=2, act="silu"),
                                 cbr(16, 24, s=2, act="silu"), cbr(24, 32, s=2, act="silu"))
        self.s32 = cbr(32, 32, s=2, act="silu")
        self.stem = nn.ModuleList([cbr(32, 16, 1, act="silu") for _ in range(2)])
        self.cls = nn.ModuleList([nn.Sequential(cbr(16, 16, act="silu"), nn.Conv2d(16, classes, 1))
                                  for _ in range(2)])
        self.reg = nn.ModuleList([cbr(16, 16, act="silu") for _ in range(2)])
        self.box = nn.ModuleList([nn.Conv2d(16, 4, 1) for _ in range(2)])
        self.obj = nn.ModuleList([nn.Conv2d(16, 1, 1) for _ in range(2)])

    def forward(self, x):
        f16 = self.s16(x)
        outs = []
        for k, f in enumerate((f16, self.s32(f16))):
            s = self.stem[k](f)
            r = self.reg[k](s)
            y = torch.cat((self.box[k](r), self.obj[k](r).sigmoid(), self.cls[k](s).sigmoid()), 1)
            outs.append(y.flatten(start_dim=2))
        return torch.cat(outs, 2).permute(0, 2, 1)


class NanoDet(nn.Module):
    """NanoDet-like: ShuffleNet body, a PAN of bilinear upsampling and adds, a shared depthwise
    head giving classes and a 4 x 8 box distribution per cell, levels joined."""

    def __init__(self, classes=2, reg_max=7):
        super().__init__()
        self.s8 = nn.Sequential(cbr(3, 16, s=2), nn.MaxPool2d(3, 2, 1), cbr(16, 24, s=2),
                                ShuffleBlock(24))
        self.s16 = nn.Sequential(cbr(24, 32, s=2), ShuffleBlock(32))
        self.l8 = nn.Conv2d(24, 16, 1)
        self.l16 = nn.Conv2d(32, 16, 1)
        self.down = cbr(16, 16, 3, 2, groups=16, act="leaky")
        self.head = nn.ModuleList([nn.Sequential(cbr(16, 16, 3, groups=16, act="leaky"),
                                                 cbr(16, 16, 1, act="leaky")) for _ in range(2)])
        self.out = nn.ModuleList([nn.Conv2d(16, classes + 4 * (reg_max + 1), 1) for _ in range(2)])

    def forward(self, x):
        f8 = self.s8(x)
        f16 = self.s16(f8)
        p16 = self.l16(f16)
        p8 = self.l8(f8) + F.interpolate(p16, scale_factor=2.0, mode="bilinear", align_corners=False)
        p16 = p16 + self.down(p8)
        outs = [self.out[k](self.head[k](p)).flatten(start_dim=2) for k, p in enumerate((p8, p16))]
        return torch.cat(outs, 2).permute(0, 2, 1)


class Gfl(nn.Module):
    """GFL head: group-normalised class and box towers shared over two levels, a learnt scale per
    level, a 4 x 8 distribution of box sides; one map pair per level."""

    def __init__(self, classes=2, reg_max=7):
        super().__init__()
        self.c3 = nn.Sequential(cbr(3, 8, s=2), cbr(8, 16, s=2), cbr(16, 16, s=2))
        self.c4 = cbr(16, 24, s=2)
        self.l3 = nn.Conv2d(16, 16, 1)
        self.l4 = nn.Conv2d(24, 16, 1)

        def tower():
            return nn.Sequential(nn.Conv2d(16, 16, 3, 1, 1), nn.GroupNorm(4, 16), nn.ReLU())
        self.cls_tower, self.reg_tower = tower(), tower()
        self.cls = nn.Conv2d(16, classes, 3, 1, 1)
        self.reg = nn.Conv2d(16, 4 * (reg_max + 1), 3, 1, 1)
        self.scales = nn.ParameterList([nn.Parameter(torch.tensor(v)) for v in (1.0, 1.5)])

    def forward(self, x):
        c3 = self.c3(x * (1.0 / 128.0))
        c4 = self.c4(c3)
        p4 = self.l4(c4)
        p3 = self.l3(c3) + F.interpolate(p4, scale_factor=2.0, mode="nearest")
        outs = []
        for k, p in enumerate((p3, p4)):
            outs += [self.cls(self.cls_tower(p)).sigmoid(), self.reg(self.reg_tower(p)) * self.scales[k]]
        return tuple(outs)


class ContextBranch(nn.Module):
    """A stride-8 body with a context branch of the input size's half: a kernel-2 pool, a conv,
    a x2 upsample, added to or joined with the pool's input (hourglass, pyramid pooling)."""

    def __init__(self, join="add", mode="nearest", align=None, pool="max"):
        super().__init__()
        self.body = nn.Sequential(cbr(3, 8, s=2), cbr(8, 16, s=2), cbr(16, 16, s=2))
        self.pool = nn.MaxPool2d(2, 2) if pool == "max" else nn.AvgPool2d(2, 2)
        self.ctx = cbr(16, 16)
        self.join, self.mode, self.align = join, mode, align
        c = 32 if join == "concat" else 16
        self.fuse = cbr(c, 24, 1)
        self.head = GridHead(24)

    def forward(self, x):
        f = self.body(x * (1.0 / 128.0))
        u = F.interpolate(self.ctx(self.pool(f)), scale_factor=2.0, mode=self.mode,
                          align_corners=self.align)
        return self.head(self.fuse(f + u if self.join == "add" else torch.cat((f, u), 1)))


class ScaleFactorDetector(nn.Module):
    """A grid detector as detection toolkits export it: a second input `scale_factor` (the
    resize ratios, N x 2) divides its boxes back to the source image."""

    extra_inputs = (("scale_factor", (1, 2), 1.0),)

    def __init__(self):
        super().__init__()
        self.body = nn.Sequential(cbr(3, 8, s=2), cbr(8, 16, s=2), cbr(16, 24, s=2))
        self.head = GridHead(24)

    def forward(self, x, scale_factor):
        cov, box = self.head(self.body(x * (1.0 / 128.0)))
        s = torch.cat((scale_factor, scale_factor), 1).view(-1, 4, 1, 1)
        return cov, box / s


class TwoInputClassifier(nn.Module):
    """A classifier with a second input (the image shape) it takes in its output."""

    extra_inputs = (("im_shape", (1, 2), 32.0),)

    def __init__(self, classes=10):
        super().__init__()
        self.body = nn.Sequential(cbr(3, 16, s=2), cbr(16, 32, s=2))
        self.fc = nn.Linear(32, classes)
        self.shape_fc = nn.Linear(2, classes)

    def forward(self, x, im_shape):
        f = torch.flatten(F.adaptive_avg_pool2d(self.body(x), 1), 1)
        return F.softmax(self.fc(f) + self.shape_fc(im_shape / 32.0), dim=1)
