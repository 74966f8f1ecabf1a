# Architectures of the export corpus: small PyTorch networks of the kinds practitioners deploy in
# the engine's network roles. Each entry gives the role (which fixes the sizes the engine feeds),
# the export size, the channel count and a constructor. Weights are drawn from fixed seeds and
# made to look trained (see look_trained).
from corpus_blocks import look_trained  # noqa: F401 (used by callers too)
from corpus_detectors import *  # noqa: F401,F403
from corpus_readers import *  # noqa: F401,F403
from corpus_families import *  # noqa: F401,F403
from corpus_mixers import *  # noqa: F401,F403

# Roles and what the engine feeds them:
#   grid     grid detector: four input sizes (W x H) of its input-size index, one image, f32 pixel-127
#   yolo     YOLO-FastestV2 head detector: 352, 320, 352, 512 squares, one image, pixel/255
#   fcos     FCOS head detector: its declared size only, one image, grey in three channels 0..255
#   finetune box fine-tune network: its declared size, 1 to 16 crops
#   reader   rectifiers, recognizers, classifiers: their crop size, 1 to 16 crops
GRID_SIZES = [(384, 288), (320, 240), (256, 192), (768, 576)]
YOLO_SIZES = [(352, 352), (320, 320), (352, 352), (512, 512)]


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
    "grid_regnetx": ("grid", (384, 288), 3, grid_regnet),
    "grid_regnety_se": ("grid", (384, 288), 3, lambda: grid_regnet(se=True)),
    "grid_cspdarknet_mish": ("grid", (384, 288), 3, grid_cspdarknet_mish),
    "grid_efficientnetv2": ("grid", (384, 288), 3, grid_efficientnetv2),
    "grid_inception": ("grid", (384, 288), 3, grid_inception),
    "cls_pplcnet": ("reader", (64, 32), 3, PPLCNet),
    "grid_dbnet_640x480": ("grid", (640, 480), 3, DBNet),
    "grid_gfl_640x480": ("grid", (640, 480), 3, Gfl),
    "yolo_yolox_416": ("yolo", (416, 416), 3, YoloX),
    "yolo_nanodet_416": ("yolo", (416, 416), 3, NanoDet),
    "reader_svtr": ("reader", (128, 32), 3, Svtr),
    "reader_mlpmixer": ("reader", (128, 32), 3, MlpMixer),
    "grid_plain_640x480": ("grid", (640, 480), 3, grid_plain),
    "yolo_plain_416": ("yolo", (416, 416), 3, YoloPlain),
    "grid_hourglass_add": ("grid", (384, 288), 3, ContextBranch),
    "grid_hourglass_add_aligned": ("grid", (384, 288), 3,
                                   lambda: ContextBranch("add", "bilinear", True)),
    "grid_ppm_concat_bilinear": ("grid", (384, 288), 3,
                                 lambda: ContextBranch("concat", "bilinear", False, "avg")),
    "grid_scale_factor_input": ("grid", (384, 288), 3, ScaleFactorDetector),
    "cls_two_inputs": ("reader", (64, 32), 3, TwoInputClassifier),
}

# 8-bit models as post-training quantisers write them (quantise_int8.py), from the float
# export of a source architecture: name -> (source, form). "qop": QuantizeLinear, QLinearConv /
# QLinearMatMul, 8-bit pools, reshapes and resizes, com.microsoft QLinear* for Add, Mul, global
# pools, Sigmoid, LeakyRelu and Concat, DequantizeLinear at the end. "qdq": QuantizeLinear /
# DequantizeLinear pairs around float operators.
INT8 = {}
for _src in ("cls_plain", "finetune_flatten", "yolo_plain", "grid_leaky", "grid_squeeze_excite",
             "grid_resnet", "selfattention_reader"):
    for _form in ("qop", "qdq"):
        INT8["int8_%s_%s" % (_src, _form)] = (_src, _form)
        ARCHS["int8_%s_%s" % (_src, _form)] = ARCHS[_src]


def build(name):
    name = INT8[name][0] if name in INT8 else name
    role, size, channels, ctor = ARCHS[name]
    torch.manual_seed(1234)
    model = ctor()
    seed = sum(ord(c) * (i + 1) for i, c in enumerate(name))
    return look_trained(model, seed)
