# Token-mixing readers of the export corpus: SVTR (convolutional patch embedding, local
# convolutional and global attention mixing, a merging convolution) and MLP-Mixer (token and
# channel MLPs). Both give classes per column, batch first.
import torch
import torch.nn as nn
import torch.nn.functional as F

from corpus_blocks import cbr


def trained_norms(model, seed):
    """Layer normalisations with weights of their own (trained ones differ; equal ones would be
    shared by the export as one constant)."""
    g = torch.Generator().manual_seed(seed)
    with torch.no_grad():
        for m in model.modules():
            if isinstance(m, nn.LayerNorm):
                m.weight.copy_(0.6 + 0.8 * torch.rand(m.weight.shape, generator=g))
                m.bias.copy_(torch.randn(m.bias.shape, generator=g) * 0.1)
    return model


class Mlp(nn.Module):
    def __init__(self, c, hidden):
        super().__init__()
        self.fc1 = nn.Linear(c, hidden)
        self.fc2 = nn.Linear(hidden, c)

    def forward(self, x):
        return self.fc2(F.gelu(self.fc1(x)))


class GlobalMixer(nn.Module):
    """Pre-norm multi-head self-attention over the tokens, then an MLP."""

    def __init__(self, c, heads=2):
        super().__init__()
        self.heads, self.d = heads, c // heads
        self.norm1 = nn.LayerNorm(c)
        self.qkv = nn.Linear(c, 3 * c)
        self.proj = nn.Linear(c, c)
        self.norm2 = nn.LayerNorm(c)
        self.mlp = Mlp(c, 2 * c)

    def forward(self, x):  # N x T x C
        n, t, c = x.shape
        qkv = self.qkv(self.norm1(x)).reshape(n, t, 3, self.heads, self.d).permute(2, 0, 3, 1, 4)
        q, k, v = qkv[0], qkv[1], qkv[2]
        a = torch.softmax(torch.matmul(q, k.transpose(-2, -1)) * (self.d ** -0.5), dim=-1)
        y = torch.matmul(a, v).transpose(1, 2).reshape(n, t, c)
        x = x + self.proj(y)
        return x + self.mlp(self.norm2(x))


class LocalMixer(nn.Module):
    """A depthwise convolution over the token map (the local mixing of SVTR's convolutional
    variant), then an MLP; tokens in and out."""

    def __init__(self, c, h, w):
        super().__init__()
        self.h, self.w = h, w
        self.norm1 = nn.LayerNorm(c)
        self.mix = nn.Conv2d(c, c, 3, 1, 1, groups=c)
        self.norm2 = nn.LayerNorm(c)
        self.mlp = Mlp(c, 2 * c)

    def forward(self, x):
        n, t, c = x.shape
        m = self.norm1(x).transpose(1, 2).reshape(n, c, self.h, self.w)
        x = x + self.mix(m).flatten(2).transpose(1, 2)
        return x + self.mlp(self.norm2(x))


class Svtr(nn.Module):
    def __init__(self, classes=37, c=32):
        super().__init__()
        self.embed = nn.Sequential(cbr(3, c // 2, s=2, act="none"), nn.GELU(),
                                   cbr(c // 2, c, s=2, act="none"), nn.GELU())  # 8 x 32 tokens
        self.stage1 = nn.ModuleList([LocalMixer(c, 8, 32), GlobalMixer(c)])
        self.merge = nn.Conv2d(c, c, 3, (2, 1), 1)  # 4 x 32
        self.norm = nn.LayerNorm(c)
        self.stage2 = GlobalMixer(c)
        self.last = nn.Conv2d(c, 48, 1)
        self.fc = nn.Linear(48, classes)
        trained_norms(self, 5)

    def forward(self, x):
        f = self.embed(x)
        n, c, h, w = f.shape
        t = f.flatten(2).transpose(1, 2)
        for blk in self.stage1:
            t = blk(t)
        f = self.merge(t.transpose(1, 2).reshape(n, c, h, w))
        t = self.stage2(self.norm(f.flatten(2).transpose(1, 2)))
        f = t.transpose(1, 2).reshape(n, c, h // 2, w)
        f = F.hardswish(self.last(f.mean(2, keepdim=True)))  # N x 48 x 1 x W
        return F.softmax(self.fc(f.squeeze(2).permute(0, 2, 1)), dim=2)  # N x W x classes


class MixerBlock(nn.Module):
    def __init__(self, tokens, c):
        super().__init__()
        self.norm1 = nn.LayerNorm(c)
        self.token = Mlp(tokens, 64)
        self.norm2 = nn.LayerNorm(c)
        self.channel = Mlp(c, 2 * c)

    def forward(self, x):  # N x T x C
        x = x + self.token(self.norm1(x).transpose(1, 2)).transpose(1, 2)
        return x + self.channel(self.norm2(x))


class MlpMixer(nn.Module):
    def __init__(self, classes=37, c=32):
        super().__init__()
        self.embed = nn.Conv2d(3, c, 4, 4)  # 8 x 32 patches
        self.blocks = nn.Sequential(MixerBlock(256, c), MixerBlock(256, c))
        self.norm = nn.LayerNorm(c)
        self.fc = nn.Linear(c, classes)
        trained_norms(self, 6)

    def forward(self, x):
        f = self.embed(x)
        n, c, h, w = f.shape
        t = self.norm(self.blocks(f.flatten(2).transpose(1, 2)))
        cols = t.reshape(n, h, w, c).mean(1)  # N x W x C
        return F.log_softmax(self.fc(cols), dim=2)
