// The YOLO-FastestV2 anchor pairs (width, height in network-input pixels) by input-size
// index (data, written by tools/transcribe/transcribe_anchor_table.py from the anchor table).
#include "detection/qzLPDYF.h"

const std::map<int32_t, std::array<float, 12>>& yoloAnchorsBySize() {
  static const std::map<int32_t, std::array<float, 12>> anchors = {
      {0,
       {{6.02f, 4.46f, 18.39f, 9.75f, 31.98f, 19.24f, 43.43f, 33.82f, 102.93f, 29.68f, 174.2f,
         91.17f}}},
      {1,
       {{10.19f, 6.07f, 21.71f, 9.92f, 32.36f, 20.41f, 40.31f, 33.75f, 80.19f, 22.48f, 125.66f,
         40.8f}}},
      {3,
       {{6.6f, 5.16f, 18.22f, 11.21f, 36.58f, 17.34f, 49.78f, 37.0f, 83.19f, 46.04f, 193.2f,
         55.91f}}},
  };
  return anchors;
}
