# Networks of the export corpus that read crops: box fine-tune, rectifiers, recognizers and
# classifiers.
import math

import torch
import torch.nn as nn
import torch.nn.functional as F

from corpus_blocks import BasicBlock, InvertedResidual, cbr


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


class CoordCtcConst(CoordCtc):
    """A CTC reader with CoordConv coordinates added to zeros shaped like the input: a static
    export folds them into one constant that the input is concatenated with."""

    def forward(self, x):
        c = torch.zeros_like(x[:, :2]) + self.coords
        return F.log_softmax(self.cls(self.body(torch.cat((x, c), 1))), dim=1)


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
