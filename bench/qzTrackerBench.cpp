// One tracking update with 500 live tracks and 32 records per frame: 500 plates parked on a grid
// of a 1280 x 720 frame, 40 ms per frame, each frame seeing the next 32 of them in turn, so every
// plate is seen again within about 625 ms and every track stays alive (most of them lost, found
// again by overlap). Texts are seeded random 7-character plates.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/qzUtilities.h"
#include "qzTrackerTestUtil.h"
#include "tracking/qzTrackerLP.h"

namespace {

constexpr int32_t kPlates = 500;
constexpr int32_t kPerFrame = 32;

struct World {
  World() {
    std::mt19937 rnd(7);
    const char kSymbols[] = "ABCDEFGHJKLMNPRSTUVWXYZ0123456789";
    for (int32_t p = 0; p < kPlates; ++p) {
      std::string text;
      for (int i = 0; i < 7; ++i) text += kSymbols[rnd() % (sizeof(kSymbols) - 1)];
      texts.push_back(text);
      boxes.push_back({(p % 25) * 51, (p / 25) * 36, 40, 12});
    }
  }
  // The input of frame f: plates 32f .. 32f + 31, modulo 500.
  void fill(int64_t f, QZ_LPR_LPInfoExSet& in, QzLPScores* scores, QZ_LPR_Frame& frame) const {
    frame.time = trackStamp(40 * f);
    in.count = kPerFrame;
    for (int32_t i = 0; i < kPerFrame; ++i) {
      const int32_t p = static_cast<int32_t>((f * kPerFrame + i) % kPlates);
      QZ_LPR_LPInfoEx& r = in.records[i];
      std::memset(&r, 0, sizeof(r));
      r.box = boxes[p];
      copyTextField(r.text, sizeof(r.text), texts[p]);
      copyTextField(r.country, sizeof(r.country), "EUR");
      r.firstTime = r.lastTime = frame.time;
      scores[i] = QzLPScores{0, 90, 80, 0, 0, 60, 30, 20, 0, 0};
    }
  }
  std::vector<std::string> texts;
  std::vector<QZ_LPR_Rect> boxes;
};

void BM_TrackerUpdate(benchmark::State& state) {
  const World world;
  const int32_t profile = static_cast<int32_t>(state.range(0));
  const int32_t flags[3] = {1, 1, 1};
  QZ_LPR_TrackerLP tracker;
  auto in = std::make_unique<QZ_LPR_LPInfoExSet>();
  auto out = std::make_unique<QZ_LPR_LPInfoExSet>();
  QzLPScores scores[kPerFrame];
  QZ_LPR_Frame frame{};
  frame.width = 1280;
  frame.height = 720;
  int64_t f = 0;
  for (; f < 40; ++f) {  // every plate has a track
    world.fill(f, *in, scores, frame);
    tracker.update(*in, *out, 1, frame, scores, profile, flags);
  }
  if (tracker.tracks.size() != kPlates) state.SkipWithError("the warm-up did not reach 500 tracks");
  for (auto _ : state) {
    state.PauseTiming();
    world.fill(f++, *in, scores, frame);
    state.ResumeTiming();
    tracker.update(*in, *out, 1, frame, scores, profile, flags);
    benchmark::DoNotOptimize(out->count);
  }
  size_t live = 0;
  for (const QzLPTrack& t : tracker.tracks) live += t.state != QzLPTrack::kDead;
  state.counters["live_tracks"] = static_cast<double>(live);
  state.counters["reported"] = out->count;
}
BENCHMARK(BM_TrackerUpdate)->Arg(0)->Arg(6)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
