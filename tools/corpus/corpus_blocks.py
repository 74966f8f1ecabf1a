# Building blocks of the export corpus's architectures, and the draw of weights that look
# trained.
import math

import torch
import torch.nn as nn
import torch.nn.functional as F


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


class BasicBlock(nn.Module):
    def __init__(self, cin, cout, s):
        super().__init__()
        self.a = cbr(cin, cout, 3, s)
        self.b = cbr(cout, cout, 3, act="none")
        self.short = nn.Identity() if s == 1 and cin == cout else cbr(cin, cout, 1, s, act="none")

    def forward(self, x):
        return F.relu(self.b(self.a(x)) + self.short(x))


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
