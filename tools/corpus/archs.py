# Architectures of the export corpus: small PyTorch networks of the kinds practitioners deploy in
# the engine's network roles. Each entry gives the role (which fixes the sizes the engine feeds),
# the export size, the channel count and a constructor. Weights are drawn from fixed seeds and
# made to look trained (see look_trained).
import math

import torch
import torch.nn as nn
import torch.nn.functional as F

# Roles and what the engine feeds them:
#   grid     grid detector: four input sizes (W x H) of its input-size index, one image, f32 pixel-127
#   yolo     YOLO-FastestV2 head detector: 352, 320, 352, 512 squares, one image, pixel/255
#   fcos     FCOS head detector: its declared size only, one image, grey in three channels 0..255
#   finetune box fine-tune network: its declared size, 1 to 16 crops
#   reader   rectifiers, recognizers, classifiers: their crop size, 1 to 16 crops
GRID_SIZES = [(384, 288), (320, 240), (256, 192), (768, 576)]
YOLO_SIZES = [(352, 352), (320, 320), (352, 352), (512, 512)]


def look_trained(model, seed):
    """Scaled random weights and non-trivial normalisation statistics, from a fixed seed."""
    g = torch.Generator().manual_seed(seed)
    with torch.no_grad():
        for m in model.modules():
            if isinstance(m, (nn.Conv2d, nn.ConvTranspose2d, nn.Linear)):
                fan_in = m.weight[0].numel() if not isinstance(m, nn.ConvTranspose2d) else \
                    m.weight.shape[0] * m.weight[0, 0].numel() / max(1, m.groups)
                m.weight.copy_(torch.randn(m.weight.shape, generator=g) * (1.2 / math.sqrt(fan_in)))
                if m.bias is not None:
                    m.bias.copy_(torch.randn(m.bias.shape, generator=g) * 0.1)
            elif isinstance(m, (nn.BatchNorm2d, nn.BatchNorm1d)):
                n = m.num_features
                m.weight.copy_(0.6 + 0.8 * torch.rand(n, generator=g))
                m.bias.copy_(torch.randn(n, generator=g) * 0.1)
                m.running_mean.copy_(torch.randn(n, generator=g) * 0.2)
                m.running_var.copy_(0.5 + 1.5 * torch.rand(n, generator=g))
            elif isinstance(m, (nn.LSTM, nn.GRU, nn.GRUCell, nn.LSTMCell)):
                for name, p in m.named_parameters():
                    p.copy_(torch.randn(p.shape, generator=g) * 0.25)
            elif isinstance(m, nn.PReLU):
                m.weight.copy_(0.05 + 0.3 * torch.rand(m.weight.shape, generator=g))
            elif isinstance(m, nn.GroupNorm):
                m.weight.copy_(0.6 + 0.8 * torch.rand(m.weight.shape, generator=g))
                m.bias.copy_(torch.randn(m.bias.shape, generator=g) * 0.1)
    return model.eval()


def cbr(cin, cout, k=3, s=1, p=None, groups=1, act="relu", dilation=1):
    p = (k // 2) * dilation if p is None else p
    acts = {"relu": nn.ReLU(), "relu6": nn.ReLU6(), "leaky": nn.LeakyReLU(0.1), "silu": nn.SiLU(),
            "hswish": nn.Hardswish(), "prelu": nn.PReLU(cout), "none": nn.Identity()}
    return nn.Sequential(nn.Conv2d(cin, cout, k, s, p, groups=groups, bias=False, dilation=dilation),
                         nn.BatchNorm2d(cout), acts[act])


class GridHead(nn.Module):
    """Coverage (sigmoid) and box maps over a feature map."""

    def __init__(self, c):
        super().__init__()
        self.cov = nn.Conv2d(c, 1, 1)
        self.box = nn.Conv2d(c, 4, 1)

    def forward(self, f):
        return torch.sigmoid(self.cov(f)), self.box(f)


class GridNet(nn.Module):
    """A grid detector: the input scaled from pixel-127 into about -1..1, a body, the two maps."""

    def __init__(self, body, c):
        super().__init__()
        self.body = body
        self.head = GridHead(c)

    def forward(self, x):
        return self.head(self.body(x * (1.0 / 128.0)))


def grid_plain(cin=3, act="relu"):
    return GridNet(nn.Sequential(cbr(cin, 8, s=2, act=act), cbr(8, 16, s=2, act=act),
                                 cbr(16, 16, s=2, act=act), cbr(16, 24, s=2, act=act),
                                 cbr(24, 24, act=act)), 24)


class InvertedResidual(nn.Module):
    def __init__(self, cin, cout, s, expand=2, act="relu6", se=False):
        super().__init__()
        mid = cin * expand
        self.use_res = s == 1 and cin == cout
        layers = [cbr(cin, mid, 1, act=act), cbr(mid, mid, 3, s, groups=mid, act=act)]
        if se:
            layers.append(SqueezeExcite(mid, hard=True))
        layers.append(cbr(mid, cout, 1, act="none"))
        self.conv = nn.Sequential(*layers)

    def forward(self, x):
        y = self.conv(x)
        return x + y if self.use_res else y


class SqueezeExcite(nn.Module):
    def __init__(self, c, hard=False, pool="adaptive"):
        super().__init__()
        self.fc1 = nn.Conv2d(c, max(4, c // 4), 1)
        self.fc2 = nn.Conv2d(max(4, c // 4), c, 1)
        self.gate = nn.Hardsigmoid() if hard else nn.Sigmoid()
        self.pool = pool

    def forward(self, x):
        s = F.adaptive_avg_pool2d(x, 1) if self.pool == "adaptive" else x.mean((2, 3), keepdim=True)
        return x * self.gate(self.fc2(F.relu(self.fc1(s))))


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


class BasicBlock(nn.Module):
    def __init__(self, cin, cout, s):
        super().__init__()
        self.a = cbr(cin, cout, 3, s)
        self.b = cbr(cout, cout, 3, act="none")
        self.short = nn.Identity() if s == 1 and cin == cout else cbr(cin, cout, 1, s, act="none")

    def forward(self, x):
        return F.relu(self.b(self.a(x)) + self.short(x))


def grid_resnet():
    return GridNet(nn.Sequential(cbr(3, 8, 7, 2), nn.MaxPool2d(3, 2, 1), BasicBlock(8, 8, 1),
                                 BasicBlock(8, 16, 2), BasicBlock(16, 24, 2)), 24)


def channel_shuffle(x, groups):
    b, c, h, w = x.shape
    x = x.view(b, groups, c // groups, h, w).transpose(1, 2).contiguous()
    return x.view(b, c, h, w)


class ShuffleBlock(nn.Module):
    def __init__(self, c):
        super().__init__()
        h = c // 2
        self.branch = nn.Sequential(cbr(h, h, 1), cbr(h, h, 3, groups=h, act="none"), cbr(h, h, 1))

    def forward(self, x):
        a, b = x.chunk(2, dim=1)
        return channel_shuffle(torch.cat((a, self.branch(b)), 1), 2)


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


# --- box fine-tune networks: a crop in, four box offsets out ---

class FineTune(nn.Module):
    def __init__(self, kind="plain"):
        super().__init__()
        if kind == "plain":
            self.body = nn.Sequential(cbr(3, 16, s=2), cbr(16, 24, s=2), cbr(24, 32, s=2))
        else:
            self.body = nn.Sequential(cbr(3, 16, s=2, act="relu6"), InvertedResidual(16, 24, 2),
                                      InvertedResidual(24, 32, 2), InvertedResidual(32, 32, 1))
        self.fc = nn.Linear(32, 4)

    def forward(self, x):
        return self.fc(torch.flatten(F.adaptive_avg_pool2d(self.body(x), 1), 1))


class FineTuneFlatten(nn.Module):
    """A fine-tune network whose regressor reads the whole last map (a view of the batch)."""

    def __init__(self):
        super().__init__()
        self.body = nn.Sequential(cbr(3, 8, s=2), cbr(8, 16, s=2), cbr(16, 16, s=2),
                                  nn.MaxPool2d(2, 2))
        self.fc1 = nn.Linear(16 * 3 * 6, 32)
        self.fc2 = nn.Linear(32, 4)

    def forward(self, x):
        f = self.body(x)
        return self.fc2(F.relu(self.fc1(f.view(f.size(0), -1))))


# --- rectifiers: six affine numbers per crop (spatial-transformer localisation) ---

class StnLoc(nn.Module):
    def __init__(self, kind="plain"):
        super().__init__()
        self.kind = kind
        self.body = nn.Sequential(cbr(3, 8), nn.MaxPool2d(2, 2), cbr(8, 16), nn.MaxPool2d(2, 2),
                                  cbr(16, 16), nn.MaxPool2d(2, 2))
        self.fc1 = nn.Linear(16 * 4 * 16 if kind == "flatten" else 16, 32)
        self.fc2 = nn.Linear(32, 6 if kind != "tps" else 20)

    def forward(self, x):
        f = self.body(x)
        if self.kind == "flatten":
            f = f.reshape(f.shape[0], -1)
        else:
            f = f.mean((2, 3))
        y = self.fc2(F.relu(self.fc1(f)))
        if self.kind == "tps":
            return torch.tanh(y).view(-1, 10, 2)
        identity = torch.tensor([1.0, 0.0, 0.0, 0.0, 1.0, 0.0])
        return y * 0.1 + identity


# --- recognizers ---

class CtcConv(nn.Module):
    """Fully convolutional CTC reader: the height collapsed by pooling, classes per column."""

    def __init__(self, classes=37, out="nct", dw=False, cin=3):
        super().__init__()
        if dw:
            body = [cbr(cin, 16), InvertedResidual(16, 24, 1), nn.MaxPool2d(2, 2),
                    InvertedResidual(24, 32, 1), nn.MaxPool2d((2, 1), (2, 1)),
                    InvertedResidual(32, 32, 1), nn.MaxPool2d((2, 1), (2, 1)),
                    nn.MaxPool2d((2, 1), (2, 1))]
        else:
            body = [cbr(cin, 16), nn.MaxPool2d(2, 2), cbr(16, 32), nn.MaxPool2d(2, 2),
                    BasicBlock(32, 32, 1), nn.MaxPool2d((2, 1), (2, 1)), cbr(32, 48),
                    nn.MaxPool2d((2, 1), (2, 1))]
        self.body = nn.Sequential(*body)
        self.out = out
        self.cls = nn.Conv2d(48 if not dw else 32, classes, (2, 1))

    def forward(self, x):
        y = self.cls(self.body(x))  # N x classes x 1 x T
        if self.out == "nct":
            return F.log_softmax(y, dim=1)
        y = y.squeeze(2).permute(0, 2, 1)  # N x T x classes
        return F.softmax(y, dim=2)


class Crnn(nn.Module):
    def __init__(self, cell="lstm", bidirectional=True, layers=1, h0=False, classes=37, cin=3,
                 collapse="squeeze"):
        super().__init__()
        self.body = nn.Sequential(cbr(cin, 16), nn.MaxPool2d(2, 2), cbr(16, 32), nn.MaxPool2d(2, 2),
                                  cbr(32, 48), nn.MaxPool2d((2, 1), (2, 1)), cbr(48, 48),
                                  nn.MaxPool2d((4, 1), (4, 1)))
        rnn = nn.LSTM if cell == "lstm" else nn.GRU
        self.hidden = 32
        self.rnn = rnn(48, self.hidden, num_layers=layers, bidirectional=bidirectional)
        self.cell, self.layers, self.dirs, self.h0 = cell, layers, 2 if bidirectional else 1, h0
        self.collapse = collapse
        self.fc = nn.Linear(self.hidden * self.dirs, classes)

    def forward(self, x):
        f = self.body(x)
        # The height (1 by then) goes by a squeeze or by a mean over it.
        f = (f.squeeze(2) if self.collapse == "squeeze" else f.mean(2)).permute(2, 0, 1)  # T x N x C
        if self.h0:
            z = torch.zeros(self.layers * self.dirs, f.shape[1], self.hidden)
            y, _ = self.rnn(f, (z, z) if self.cell == "lstm" else z)
        else:
            y, _ = self.rnn(f)
        return F.softmax(self.fc(y), dim=2)  # T x N x classes


class AttentionReader(nn.Module):
    """Convolutional encoder, additive attention and a GRU cell decoder unrolled for fixed steps;
    the next step is fed the previous step's class probabilities (soft feedback)."""

    def __init__(self, steps=8, classes=37):
        super().__init__()
        self.body = nn.Sequential(cbr(3, 16), nn.MaxPool2d(2, 2), cbr(16, 32), nn.MaxPool2d(2, 2),
                                  cbr(32, 32), nn.MaxPool2d((8, 1), (8, 1)))
        self.steps, self.classes, self.hidden = steps, classes, 32
        self.key = nn.Linear(32, 32)
        self.query = nn.Linear(32, 32)
        self.score = nn.Linear(32, 1)
        self.cell = nn.GRUCell(32 + classes, 32)
        self.out = nn.Linear(32, classes)

    def forward(self, x):
        f = self.body(x).flatten(2).permute(0, 2, 1)  # N x T x 32
        keys = self.key(f)
        h = torch.zeros(f.shape[0], self.hidden)
        prev = torch.zeros(f.shape[0], self.classes)
        outs = []
        for _ in range(self.steps):
            e = self.score(torch.tanh(keys + self.query(h).unsqueeze(1)))  # N x T x 1
            a = torch.softmax(e, dim=1)
            ctx = (a * f).sum(1)
            h = self.cell(torch.cat((ctx, prev), 1), h)
            prev = torch.softmax(self.out(h), dim=1)
            outs.append(prev.unsqueeze(1))
        return torch.cat(outs, 1)  # N x steps x classes


class SelfAttentionReader(nn.Module):
    """Convolutional encoder and one self-attention layer over the columns, classes per column."""

    def __init__(self, classes=37):
        super().__init__()
        self.body = nn.Sequential(cbr(3, 16), nn.MaxPool2d(2, 2), cbr(16, 32), nn.MaxPool2d(2, 2),
                                  cbr(32, 32), nn.MaxPool2d((8, 1), (8, 1)))
        self.qkv = nn.Linear(32, 96)
        self.proj = nn.Linear(32, 32)
        self.norm = nn.LayerNorm(32)
        self.out = nn.Linear(32, classes)

    def forward(self, x):
        f = self.body(x).flatten(2).transpose(1, 2)  # N x T x 32
        q, k, v = self.qkv(f).chunk(3, dim=2)
        a = torch.softmax(torch.matmul(q, k.transpose(1, 2)) / math.sqrt(32.0), dim=2)
        f = self.norm(f + self.proj(torch.matmul(a, v)))
        return self.out(f)


class CoordCtc(nn.Module):
    """A CTC reader whose first layer is a CoordConv over the crop (coordinates of the crop size,
    expanded over the batch)."""

    def __init__(self, classes=37, h=32, w=128):
        super().__init__()
        self.register_buffer("coords", torch.stack(torch.meshgrid(
            torch.linspace(-1.0, 1.0, h), torch.linspace(-1.0, 1.0, w), indexing="ij"))[None])
        self.body = nn.Sequential(cbr(5, 16), nn.MaxPool2d(2, 2), cbr(16, 32), nn.MaxPool2d(2, 2),
                                  cbr(32, 48), nn.MaxPool2d((8, 1), (8, 1)))
        self.cls = nn.Conv2d(48, classes, 1)

    def forward(self, x):
        c = self.coords.expand(x.shape[0], -1, -1, -1)
        return F.log_softmax(self.cls(self.body(torch.cat((x, c), 1))), dim=1)


class CoordCtcConst(nn.Module):
    """A CTC reader with CoordConv coordinates added to zeros shaped like the input: a static
    export folds them into one constant that the input is concatenated with."""

    def __init__(self, classes=37, h=32, w=128):
        super().__init__()
        self.register_buffer("coords", torch.stack(torch.meshgrid(
            torch.linspace(-1.0, 1.0, h), torch.linspace(-1.0, 1.0, w), indexing="ij"))[None])
        self.body = nn.Sequential(cbr(5, 16), nn.MaxPool2d(2, 2), cbr(16, 32), nn.MaxPool2d(2, 2),
                                  cbr(32, 48), nn.MaxPool2d((8, 1), (8, 1)))
        self.cls = nn.Conv2d(48, classes, 1)

    def forward(self, x):
        c = torch.zeros_like(x[:, :2]) + self.coords
        return F.log_softmax(self.cls(self.body(torch.cat((x, c), 1))), dim=1)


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


class CrnnBatchFirst(nn.Module):
    """A recurrent reader with a batch-first LSTM and a batch-first output (N x T x classes)."""

    def __init__(self, classes=37):
        super().__init__()
        self.body = nn.Sequential(cbr(3, 16), nn.MaxPool2d(2, 2), cbr(16, 32), nn.MaxPool2d(2, 2),
                                  cbr(32, 48), nn.MaxPool2d((8, 1), (8, 1)))
        self.rnn = nn.LSTM(48, 32, bidirectional=True, batch_first=True)
        self.fc = nn.Linear(64, classes)

    def forward(self, x):
        f = self.body(x).mean(2).permute(0, 2, 1)  # N x T x C
        y, _ = self.rnn(f)
        return F.log_softmax(self.fc(y), dim=2)


class CtcGeluInstanceNorm(nn.Module):
    """A CTC reader with instance normalisation and GELU activations."""

    def __init__(self, classes=37):
        super().__init__()

        def block(cin, cout):
            return nn.Sequential(nn.Conv2d(cin, cout, 3, 1, 1), nn.InstanceNorm2d(cout, affine=True),
                                 nn.GELU())
        self.body = nn.Sequential(block(3, 16), nn.MaxPool2d(2, 2), block(16, 32),
                                  nn.MaxPool2d(2, 2), block(32, 32), nn.MaxPool2d((8, 1), (8, 1)))
        self.cls = nn.Conv2d(32, classes, 1)

    def forward(self, x):
        return F.log_softmax(self.cls(self.body(x)), dim=1)


# --- classifiers ---

class Classifier(nn.Module):
    def __init__(self, kind="plain", classes=10):
        super().__init__()
        self.kind = kind
        if kind == "plain":
            self.body = nn.Sequential(cbr(3, 16, s=2), cbr(16, 32, s=2), cbr(32, 32, s=2))
        elif kind == "resnet":
            self.body = nn.Sequential(cbr(3, 16, s=2), BasicBlock(16, 16, 1), BasicBlock(16, 32, 2),
                                      BasicBlock(32, 32, 2))
        elif kind == "mobile_se":
            self.body = nn.Sequential(cbr(3, 16, s=2, act="hswish"),
                                      InvertedResidual(16, 24, 2, act="hswish", se=True),
                                      InvertedResidual(24, 32, 2, act="hswish", se=True))
        else:  # flatten: the whole last map into the classifier
            self.body = nn.Sequential(cbr(3, 16, s=2), cbr(16, 32, s=2), cbr(32, 8, s=2))
        self.fc = nn.Linear(8 * 4 * 8 if kind == "flatten" else 32, classes)

    def forward(self, x):
        f = self.body(x)
        if self.kind == "flatten":
            f = f.view(f.size(0), -1)
        elif self.kind == "plain":
            f = torch.flatten(F.adaptive_avg_pool2d(f, 1), 1)
        else:
            f = f.mean((2, 3))
        return F.softmax(self.fc(f), dim=1)


# name -> (role, (width, height) of the export, channels, constructor)
ARCHS = {
    "grid_plain": ("grid", (384, 288), 3, grid_plain),
    "grid_plain_gray": ("grid", (384, 288), 1, lambda: grid_plain(cin=1)),
    "grid_leaky": ("grid", (384, 288), 3, lambda: grid_plain(act="leaky")),
    "grid_prelu": ("grid", (384, 288), 3, lambda: grid_plain(act="prelu")),
    "grid_mobilenetv2": ("grid", (384, 288), 3, grid_mobilenetv2),
    "grid_mobilenetv3_se": ("grid", (384, 288), 3, grid_mobilenetv3),
    "grid_resnet": ("grid", (384, 288), 3, grid_resnet),
    "grid_shufflenet": ("grid", (384, 288), 3, grid_shufflenet),
    "grid_centernet_deconv_bn": ("grid", (384, 288), 3, lambda: DeconvNet(bn=True)),
    "grid_centernet_deconv_relu": ("grid", (384, 288), 3, lambda: DeconvNet(bn=False)),
    "grid_unet_deconv": ("grid", (384, 288), 3, lambda: UNet("deconv")),
    "grid_unet_nearest": ("grid", (384, 288), 3, lambda: UNet("nearest")),
    "grid_fpn_bilinear": ("grid", (384, 288), 3, FpnBilinear),
    "grid_focus_csp": ("grid", (384, 288), 3, grid_focus),
    "grid_csp_sppf": ("grid", (384, 288), 3, grid_csp_sppf),
    "grid_coordconv": ("grid", (384, 288), 3, grid_coordconv),
    "grid_pad_reflect": ("grid", (384, 288), 3, lambda: PadNet("reflect")),
    "grid_pad_replicate": ("grid", (384, 288), 3, lambda: PadNet("replicate")),
    "grid_pad_zero_asym": ("grid", (384, 288), 3, lambda: PadNet("zero_asym")),
    "grid_pad_const_asym": ("grid", (384, 288), 3, lambda: PadNet("fpad_const")),
    "grid_pad_reflect_asym": ("grid", (384, 288), 3, lambda: PadNet("fpad_reflect_asym")),
    "grid_dilated_aspp": ("grid", (384, 288), 3, DilatedNet),
    "grid_pixelshuffle": ("grid", (384, 288), 3, PixelShuffleNet),
    "grid_groupnorm": ("grid", (384, 288), 3, grid_groupnorm),
    "grid_pool_ceil": ("grid", (384, 288), 3, grid_avgpool_ceil),
    "grid_squeeze_excite": ("grid", (384, 288), 3, grid_se),
    "yolo_fastest_shuffle": ("yolo", (352, 352), 3, lambda: YoloFastest("shuffle")),
    "yolo_fastest_mobile": ("yolo", (352, 352), 3, lambda: YoloFastest("mobile")),
    "fcos_shared_exp": ("fcos", (320, 256), 3, lambda: Fcos(True, True)),
    "fcos_split_relu": ("fcos", (320, 256), 3, lambda: Fcos(False, False)),
    "finetune_plain": ("finetune", (96, 48), 3, lambda: FineTune("plain")),
    "finetune_mobile": ("finetune", (96, 48), 3, lambda: FineTune("mobile")),
    "finetune_flatten": ("finetune", (96, 48), 3, FineTuneFlatten),
    "stn_loc_mean": ("reader", (128, 32), 3, lambda: StnLoc("plain")),
    "stn_loc_flatten": ("reader", (128, 32), 3, lambda: StnLoc("flatten")),
    "stn_tps_points": ("reader", (128, 32), 3, lambda: StnLoc("tps")),
    "ctc_conv": ("reader", (128, 32), 3, lambda: CtcConv(out="nct")),
    "ctc_conv_gray": ("reader", (128, 32), 1, lambda: CtcConv(out="nct", cin=1)),
    "ctc_conv_permute": ("reader", (128, 32), 3, lambda: CtcConv(out="ntc")),
    "ctc_depthwise": ("reader", (128, 32), 3, lambda: CtcConv(out="ntc", dw=True)),
    "crnn_lstm_uni1": ("reader", (128, 32), 3, lambda: Crnn("lstm", False, 1)),
    "crnn_lstm_uni2": ("reader", (128, 32), 3, lambda: Crnn("lstm", False, 2)),
    "crnn_lstm_bi1": ("reader", (128, 32), 3, lambda: Crnn("lstm", True, 1)),
    "crnn_lstm_bi2": ("reader", (128, 32), 3, lambda: Crnn("lstm", True, 2)),
    "crnn_lstm_bi1_h0": ("reader", (128, 32), 3, lambda: Crnn("lstm", True, 1, h0=True)),
    "crnn_lstm_gray": ("reader", (128, 32), 1, lambda: Crnn("lstm", True, 1, cin=1)),
    "crnn_gru_uni1": ("reader", (128, 32), 3, lambda: Crnn("gru", False, 1)),
    "crnn_gru_bi1": ("reader", (128, 32), 3, lambda: Crnn("gru", True, 1)),
    "crnn_gru_bi2": ("reader", (128, 32), 3, lambda: Crnn("gru", True, 2)),
    "crnn_gru_uni2_h0": ("reader", (128, 32), 3, lambda: Crnn("gru", False, 2, h0=True)),
    "attention_gru_reader": ("reader", (128, 32), 3, AttentionReader),
    "selfattention_reader": ("reader", (128, 32), 3, SelfAttentionReader),
    "crnn_lstm_bi1_mean": ("reader", (128, 32), 3, lambda: Crnn("lstm", True, 1, collapse="mean")),
    "crnn_lstm_uni1_mean_h0": ("reader", (128, 32), 3,
                               lambda: Crnn("lstm", False, 1, h0=True, collapse="mean")),
    "crnn_lstm_bi2_mean": ("reader", (128, 32), 3, lambda: Crnn("lstm", True, 2, collapse="mean")),
    "crnn_gru_bi1_mean": ("reader", (128, 32), 3, lambda: Crnn("gru", True, 1, collapse="mean")),
    "crnn_gru_uni2_mean": ("reader", (128, 32), 3, lambda: Crnn("gru", False, 2, collapse="mean")),
    "ctc_coordconv": ("reader", (128, 32), 3, CoordCtc),
    "ctc_coordconv_const": ("reader", (128, 32), 3, CoordCtcConst),
    "fcos_coordconv": ("fcos", (320, 256), 3, CoordFcos),
    "yolo_plain": ("yolo", (352, 352), 3, YoloPlain),
    "grid_mobilenetv2_relu": ("grid", (384, 288), 3, grid_mobilenetv2_relu),
    "grid_pool_ceil_incpad": ("grid", (384, 288), 3, grid_pool_ceil_incpad),
    "grid_deconv_depthwise_bn": ("grid", (384, 288), 3, lambda: DeconvVariants("depthwise")),
    "grid_deconv_lateral_add": ("grid", (384, 288), 3, lambda: DeconvVariants("lateral")),
    "grid_bilinear_align_corners": ("grid", (384, 288), 3, BilinearAlignNet),
    "crnn_lstm_batch_first": ("reader", (128, 32), 3, CrnnBatchFirst),
    "ctc_gelu_instancenorm": ("reader", (128, 32), 3, CtcGeluInstanceNorm),
    "cls_plain": ("reader", (64, 32), 3, lambda: Classifier("plain")),
    "cls_resnet": ("reader", (64, 32), 3, lambda: Classifier("resnet")),
    "cls_mobile_se": ("reader", (64, 32), 3, lambda: Classifier("mobile_se")),
    "cls_flatten": ("reader", (64, 32), 3, lambda: Classifier("flatten")),
}


def build(name):
    role, size, channels, ctor = ARCHS[name]
    torch.manual_seed(1234)
    model = ctor()
    seed = sum(ord(c) * (i + 1) for i, c in enumerate(name))
    return look_trained(model, seed)
