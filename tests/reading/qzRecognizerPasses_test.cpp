// The plate-type and multi-feature passes over the fake backend: crops, colour frames, the
// acceptance of the best entries, and the Gulf type adoption of readPlates with the real
// plate-type pass.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/qzException.h"
#include "qzReadingTestUtil.h"
#include "qzRecognizerTestUtil.h"
#include "reading/qzMultiFeaturePass.h"
#include "reading/qzPlateTypePass.h"
#include "reading/qzRecognizerBase.h"

namespace {

using qzread::candidate;
using qzrec::PairBackend;
using qzrec::recognizerProfile;
using Strings = std::vector<std::string>;

TEST(RecognizerCrops, MarginRectanglesClippedToTheImage) {
  struct Row {
    const char* name;
    QzLPCandidate c;
    float margin;
    cv::Rect expected;
  };
  const Row rows[] = {
      {"inside", candidate(100, 50, 80, 20), 0.1f, cv::Rect(92, 48, 96, 24)},
      {"left edge: narrower, right end from the unclipped x0", candidate(4, 50, 80, 20), 0.1f,
       cv::Rect(0, 48, 92, 24)},
      {"bottom right corner", candidate(600, 470, 80, 20), 0.1f, cv::Rect(592, 468, 48, 12)},
      {"no margin", candidate(10, 10, 30, 10), 0.0f, cv::Rect(10, 10, 30, 10)},
      {"outside: empty", candidate(700, 10, 30, 10), 0.0f, cv::Rect()},
      {"quarter margin inside", candidate(100, 50, 80, 20), 0.25f, cv::Rect(80, 45, 120, 30)},
      {"left edge from the unclipped -10", candidate(10, 5, 80, 20), 0.25f,
       cv::Rect(0, 0, 110, 30)},
      {"clipped right and bottom", candidate(600, 470, 80, 20), 0.25f,
       cv::Rect(580, 465, 60, 15)},
      {"single precision: 92, not 91", candidate(100, 100, 80, 20), 0.1f,
       cv::Rect(92, 98, 96, 24)},
      {"no margin, small box", candidate(3, 4, 5, 6), 0.0f, cv::Rect(3, 4, 5, 6)},
      {"outside with a margin", candidate(700, 10, 80, 20), 0.25f, cv::Rect()},
      {"zero width", candidate(100, 50, 0, 20), 0.25f, cv::Rect()},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(recognizerCropRect(r.c, r.margin, cv::Size(640, 480)), r.expected) << r.name;
  }
}

TEST(RecognizerCrops, ImageFormatToFrameFormat) {
  const std::pair<int32_t, qz::FrameFormat> rows[] = {
      {0, qz::FrameFormat::kGray8},       {1, qz::FrameFormat::kYUV2Plane8},
      {2, qz::FrameFormat::kYUV2Plane13}, {3, qz::FrameFormat::kYUV2Plane14},
      {4, qz::FrameFormat::kUnknown},     {-1, qz::FrameFormat::kUnknown}};
  for (const auto& [pixelFormat, expected] : rows) {
    EXPECT_EQ(imageFormatToFrameFormat(pixelFormat), expected) << pixelFormat;
  }
}

// Planes of a 64 x 8 frame: luma 100, chroma pairs (U, V) = (90, 200), a reddish colour.
struct Planes {
  Planes(int32_t chromaRows, uint64_t lumaStep = 64, int32_t lumaRows = 8)
      : luma(static_cast<size_t>(lumaStep * lumaRows), 100),
        chroma(static_cast<size_t>(32 * chromaRows)) {
    for (size_t i = 0; i < chroma.size(); i += 2) {
      chroma[i] = 90;
      chroma[i + 1] = 200;
    }
    lumaDesc.width = 64;
    lumaDesc.height = static_cast<int16_t>(lumaRows);
    lumaDesc.step = lumaStep;
    lumaDesc.data = luma.data();
    chromaDesc.width = 32;
    chromaDesc.height = static_cast<int16_t>(chromaRows);
    chromaDesc.step = 32;
    chromaDesc.data = chroma.data();
  }
  std::vector<uint8_t> luma;
  std::vector<uint8_t> chroma;
  QzImageDesc lumaDesc;
  QzImageDesc chromaDesc;
};

TEST(RecognizerCrops, ColourFrameReadsOnlyTheHostsPlanes) {
  // A second plane of one row (exactly allocated, so ASan sees any read past it) is clamped to.
  Planes one(1);
  const cv::Mat bgr = colourFrameImage(one.lumaDesc, one.chromaDesc, 2);
  ASSERT_EQ(bgr.size(), cv::Size(64, 8));
  ASSERT_EQ(bgr.type(), CV_8UC3);
  const cv::Vec3b first = bgr.at<cv::Vec3b>(0, 0);
  EXPECT_EQ(bgr.at<cv::Vec3b>(7, 63), first);
  EXPECT_GT(first[2], first[0]);  // red above blue

  Planes nominal(4);
  EXPECT_EQ(colourFrameImage(nominal.lumaDesc, nominal.chromaDesc, 1).at<cv::Vec3b>(5, 9), first);

  // Formats that do not convert, and a luma plane shorter than the frame, throw.
  for (const int32_t format : {0, 3, 4}) {
    EXPECT_THROW(colourFrameImage(nominal.lumaDesc, nominal.chromaDesc, format), qz::Exception)
        << format;
  }
  // A luma step below the width would read rows over one another: refused.
  Planes narrow(4, 32, 8);
  EXPECT_THROW(colourFrameImage(narrow.lumaDesc, narrow.chromaDesc, 2), qz::Exception);
}

TEST(RecognizerCrops, ColourRegionsEqualTheCropsOfTheWholeFrame) {
  // A 37 x 11 frame (a width that is no multiple of 4) whose every pixel and chroma pair differ,
  // so a region that picked the wrong pair or row would show.
  constexpr int kW = 37, kH = 11;
  std::vector<uint8_t> luma(kW * kH);
  for (size_t i = 0; i < luma.size(); ++i) luma[i] = static_cast<uint8_t>(i * 7 % 251);
  struct Row {
    const char* name;
    int32_t pixelFormat;
    int32_t chromaRows;  // as the host holds them: fewer than nominal are clamped to
  };
  const Row rows[] = {{"format 8, nominal", 1, kH / 2},
                      {"format 13, nominal", 2, kH},
                      {"format 8, one chroma row", 1, 1},
                      {"format 13, three chroma rows", 2, 3}};
  const cv::Rect regions[] = {cv::Rect(0, 0, kW, kH), cv::Rect(1, 1, 6, 3),  cv::Rect(5, 2, 9, 7),
                              cv::Rect(30, 3, 20, 20), cv::Rect(36, 10, 1, 1)};
  for (const Row& r : rows) {
    std::vector<uint8_t> chroma(static_cast<size_t>(18 * r.chromaRows));
    for (size_t i = 0; i < chroma.size(); ++i) chroma[i] = static_cast<uint8_t>(40 + i * 13 % 180);
    QzImageDesc lumaDesc;
    lumaDesc.width = kW;
    lumaDesc.height = kH;
    lumaDesc.step = kW;
    lumaDesc.data = luma.data();
    QzImageDesc chromaDesc;
    chromaDesc.width = 18;
    chromaDesc.height = static_cast<int16_t>(r.chromaRows);
    chromaDesc.step = 18;
    chromaDesc.data = chroma.data();

    const cv::Mat whole = colourFrameImage(lumaDesc, chromaDesc, r.pixelFormat);
    std::vector<cv::Rect> asked(std::begin(regions), std::end(regions));
    asked.push_back(cv::Rect(50, 0, 4, 4));  // outside: an empty image
    const std::vector<cv::Mat> parts = colourFrameRegions(lumaDesc, chromaDesc, r.pixelFormat, asked);
    ASSERT_EQ(parts.size(), asked.size()) << r.name;
    for (size_t i = 0; i + 1 < asked.size(); ++i) {
      const cv::Mat expected = whole(asked[i] & cv::Rect(0, 0, kW, kH));
      ASSERT_EQ(parts[i].size(), expected.size()) << r.name << ", region " << i;
      ASSERT_EQ(parts[i].type(), CV_8UC3) << r.name << ", region " << i;
      EXPECT_EQ(cv::norm(parts[i], expected, cv::NORM_INF), 0.0) << r.name << ", region " << i;
    }
    EXPECT_TRUE(parts.back().empty()) << r.name;

    // Without a pixel to convert, a format that does not convert still throws.
    EXPECT_NO_THROW(colourFrameRegions(lumaDesc, chromaDesc, r.pixelFormat, {}));
    EXPECT_THROW(colourFrameRegions(lumaDesc, chromaDesc, 3, {}), qz::Exception) << r.name;
    EXPECT_THROW(colourFrameRegions(lumaDesc, chromaDesc, 0, {cv::Rect(50, 0, 4, 4)}),
                 qz::Exception)
        << r.name;
  }
}

// A plate reader whose plate-type (or multi-feature) recognizer is set up for `country` on the
// fake backend 6 and answers `rows`.
struct PassFixture {
  PassFixture(bool multi, int32_t country, int32_t classes, int32_t prefix, float threshold,
              std::shared_ptr<qzrec::RecognizerRows> rows, int32_t kind = 4)
      : rectifier(qzrec::rectifierScript()),
        recognizer(qzrec::recognizerScript(prefix + classes, rows)),
        backend(6, rectifier, recognizer),
        image(480, 640, CV_8UC1, cv::Scalar(128)) {
    const QzCountryProfile profile = recognizerProfile(country, 0, 6, kind, 0.1f, threshold);
    if (multi) {
      reader.multiFeatureRecognizer = std::make_unique<QzMultiFeatureRecognizer>();
      EXPECT_EQ(reader.multiFeatureRecognizer->init("/d", "", profile, 1, 1, 1), 0);
    } else {
      reader.plateTypeRecognizer = std::make_unique<QzPlateTypeRecognizer>();
      EXPECT_EQ(reader.plateTypeRecognizer->init("/d", "", profile, 1), 0);
    }
    luma.width = 640;
    luma.height = 480;
    luma.step = 640;
    luma.data = image.data;
  }
  std::shared_ptr<qz::FakeNetScript> rectifier;
  std::shared_ptr<qz::FakeNetScript> recognizer;
  PairBackend backend;
  QzPlateReader reader;
  cv::Mat image;
  QzImageDesc luma;
};

TEST(PlateTypePass, AcceptsFromTheThresholdOnAndRoundsTheScore) {
  // Kuwait: X 48, b 21, a text part of 2 positions.
  const int32_t prefix = 1 + 2 * 21;
  struct Row {
    const char* name;
    float plateScore;
    int32_t typeClass;
    const char* label;
    int32_t typeScore;
  };
  const Row rows[] = {
      {"equal to the threshold, half rounds to even", 2.5f, 3, nullptr, 2},
      {"below the threshold", 2.49f, 3, "NA", 0},
      // A plate score that is not finite is a failed read, not the best possible one.
      {"infinite score", std::numeric_limits<float>::infinity(), 3, "NA", 0},
      {"NaN score", std::numeric_limits<float>::quiet_NaN(), 3, "NA", 0},
      // The reject class passes the threshold as "NA" and still carries its score.
      {"reject class ranked first", 9.0f, 0, "NA", 9},
  };
  for (const Row& r : rows) {
    auto scripted = std::make_shared<qzrec::RecognizerRows>();
    scripted->batches = {{qzrec::row(prefix, 48, r.plateScore, {{r.typeClass, 5.0f}})}};
    PassFixture f(false, 52, 48, prefix, 2.5f, scripted);
    QzLPCandidateVec candidates = {candidate(100, 100, 80, 20)};
    Strings labels;
    QzRankedLists lists(1);
    classifyPlateType(f.reader, f.image, f.luma, f.luma, 2, candidates, labels, lists);
    const std::string expected =
        r.label != nullptr ? r.label : QzPlateTypeRecognizer::labelName(r.typeClass, 52);
    EXPECT_EQ(labels, Strings{expected}) << r.name;
    EXPECT_EQ(candidates[0].typeScore, r.typeScore) << r.name;
  }
}

TEST(PlateTypePass, WithoutNetworksOrForOtherClassesEveryCandidateGetsNA) {
  PassFixture noNetworks(false, 35, 34, 1 + 55, 0.0f, nullptr, 0);
  QzLPCandidateVec candidates = {candidate(100, 100, 80, 20), candidate(300, 100, 80, 20, 1)};
  Strings labels = {"EARLIER"};
  QzRankedLists lists(2);
  classifyPlateType(noNetworks.reader, noNetworks.image, noNetworks.luma, noNetworks.luma, 2,
                    candidates, labels, lists);
  EXPECT_EQ(labels, (Strings{"EARLIER", "NA", "NA"}));

  auto scripted = std::make_shared<qzrec::RecognizerRows>();
  scripted->batches = {{qzrec::row(1 + 2 * 21, 48, 0.9f, {{3, 5.0f}})}};
  PassFixture f(false, 52, 48, 1 + 2 * 21, 0.0f, scripted);
  QzLPCandidateVec classes = {candidate(100, 100, 80, 20, 2), candidate(300, 100, 80, 20)};
  labels.clear();
  lists.assign(2, {});
  classifyPlateType(f.reader, f.image, f.luma, f.luma, 2, classes, labels, lists);
  EXPECT_EQ(labels, (Strings{"NA", QzPlateTypeRecognizer::labelName(3, 52)}));
  EXPECT_TRUE(lists[0].empty());
}

TEST(PlateTypePass, SaudiAndIraqCropsAreColourWhateverTheBackendKind) {
  for (const auto& [country, classes, b] : {std::tuple{35, 34, 55}, std::tuple{51, 41, 64}}) {
    PassFixture f(false, country, classes, 1 + b, 0.0f, nullptr);
    Planes planes(4);
    // A 64 x 8 frame with one plate over all of it.
    f.luma = planes.lumaDesc;
    const cv::Mat reading(8, 64, CV_8UC1, planes.luma.data());
    QzLPCandidateVec candidates = {candidate(0, 0, 64, 8)};
    Strings labels;
    QzRankedLists lists(1);
    classifyPlateType(f.reader, reading, f.luma, planes.chromaDesc, 2, candidates, labels, lists);
    ASSERT_EQ(f.recognizer->lastInputs.size(), 1u) << country;
    const qz::Tensor& input = f.recognizer->lastInputs[0];
    ASSERT_EQ(input.layout().size()[1], 3u) << country;  // N, C, H, W
    const float* v = input.data<float>();
    const size_t plane = 32 * 64;
    // Blue (channel 0) and red (channel 2) differ at the centre: the crop is in colour.
    EXPECT_LT(v[plane / 2 + 32], v[2 * plane + plane / 2 + 32]) << country;
  }
}

TEST(MultiFeaturePass, ThreeFeaturesAcceptedIndependently) {
  const int32_t prefix = 1 + 71;  // UAE: b 71, one text position
  auto scripted = std::make_shared<qzrec::RecognizerRows>();
  // Plate score 2: the best class carries 2, the threshold is 2 for all three features.
  scripted->batches = {{qzrec::row(prefix, 202, 2.0f, {{48, 9.0f}}, -1.0f)}};  // DU_PRV_0
  PassFixture f(true, 20, 202, prefix, 2.0f, scripted);
  QzLPCandidateVec candidates = {candidate(100, 100, 80, 20), candidate(300, 100, 80, 20, 2)};
  Strings regions, countries, types;
  QzRankedLists countryLists(2), regionLists(2), typeLists(2);
  classifyMultiFeature(f.reader, f.image, candidates, regions, countries, types, countryLists,
                       regionLists, typeLists);
  EXPECT_EQ(regions, (Strings{"AE_DU", "NA"}));
  EXPECT_EQ(countries, (Strings{"ARE", "NA"}));
  EXPECT_EQ(types, (Strings{"DU_PRV_0", "NA"}));
  EXPECT_EQ(candidates[0].regionScore, 2);
  EXPECT_EQ(candidates[0].countryScore, 2);
  EXPECT_EQ(candidates[0].typeScore, 2);
  EXPECT_EQ(candidates[1].typeScore, 0);

  // A country without the Gulf table: one class named "NA", three times "NA".
  PassFixture other(true, 14, 1, 1 + 40, 0.0f, nullptr);
  regions.clear();
  countries.clear();
  types.clear();
  countryLists.assign(1, {});
  regionLists.assign(1, {});
  typeLists.assign(1, {});
  QzLPCandidateVec one = {candidate(100, 100, 80, 20)};
  classifyMultiFeature(other.reader, other.image, one, regions, countries, types, countryLists,
                       regionLists, typeLists);
  EXPECT_EQ(regions, Strings{"NA"});
  EXPECT_EQ(countries, Strings{"NA"});
  EXPECT_EQ(types, Strings{"NA"});
  EXPECT_EQ(typeLists[0].size(), 1u);
}

// Passes with scripted roads and the real plate-type pass.
class RealTypePasses : public qzread::ScriptedPasses {
 public:
  void classifyPlateType(QzPlateReader& reader, const cv::Mat& image, const QzImageDesc& luma,
                         const QzImageDesc& plane2, int32_t pixelFormat, QzLPCandidateVec& c,
                         Strings& types, QzRankedLists& typeLists) override {
    ++typeCalls;
    typeBatchSizes.push_back(c.size());
    QzReadingPasses::classifyPlateType(reader, image, luma, plane2, pixelFormat, c, types,
                                       typeLists);
  }
};

// Mode (35, 7) with the real Saudi recognizer: the candidates without a road type are typed
// again, and a type is adopted only where the country ranking agrees with "SAU".
TEST(GulfAdoption, RealPlateTypePassAgreesWithTheCountryRanking) {
  const int32_t prefix = 1 + 55;
  auto scripted = std::make_shared<qzrec::RecognizerRows>();
  const std::vector<float> privatePlate = qzrec::row(prefix, 34, 0.9f, {{1, 5.0f}});  // 1_PRIVATE
  const std::vector<float> reject = qzrec::row(prefix, 34, 0.9f, {{0, 5.0f}});        // "!"
  scripted->batches = {{privatePlate, privatePlate, privatePlate, privatePlate, reject}};
  auto rectifier = qzrec::rectifierScript();
  auto recognizer = qzrec::recognizerScript(prefix + 34, scripted);
  PairBackend backend(6, rectifier, recognizer);

  qzread::ReaderFixture f(35);
  RealTypePasses passes;
  f.enterSaudiGulfMode();
  f.params.configuration.classifyType = 1;
  ASSERT_EQ(
      f.reader.plateTypeRecognizer->init("/d", "", recognizerProfile(35, 7, 6, 4, 0.1f, 0.5f), 1),
      0);
  for (int32_t i = 0; i < 5; ++i)
    f.detector->candidates.push_back(candidate(20 + 120 * i, 200, 80, 30));
  passes.multi = [](QzLPCandidateVec& c, Strings& regions, Strings& countries, Strings& types,
                    QzRankedLists& countryLists, QzRankedLists&, QzRankedLists&) {
    regions.assign(c.size(), "AE_DU");
    countries.assign(c.size(), "NA");
    types.assign(c.size(), "NA");
    countryLists = {
        {QzLabelScore{9.0f, "SAU"}},                              // first entry: adopt
        {QzLabelScore{9.0f, "ARE"}, QzLabelScore{7.01f, "SAU"}},  // gap 1.99: adopt
        {QzLabelScore{9.0f, "ARE"}, QzLabelScore{7.0f, "SAU"}},   // gap exactly 2: no
        {QzLabelScore{9.0f, "ARE"}},                              // too short: no
        {QzLabelScore{9.0f, "SAU"}},                              // new label "NA": no
    };
  };
  passes.cnn = [](QzLPCandidateVec& c, Strings& texts, Strings&, Strings&, const std::string&,
                  int32_t, std::vector<cv::Rect>& boxes, Strings& types, QzRankedLists&) {
    texts = {"AB1231", "AB1232", "AB1233", "AB1234", "AB1235"};
    for (size_t i = 0; i < c.size() && i < boxes.size(); ++i) {
      boxes[i] = candidateRect(c[i]);
      c[i].textScore = 80;
    }
    types.assign(c.size(), "");
    return 0;
  };
  ASSERT_EQ(f.readWith(passes), 0);
  EXPECT_EQ(passes.typeBatchSizes, (std::vector<size_t>{5}));
  ASSERT_EQ(f.count, 5u);
  for (size_t i = 0; i < 5; ++i) {
    const QzPlateReading& r = f.readings[i];
    const bool adopted = i < 2;
    EXPECT_STREQ(r.type, adopted ? "1_PRIVATE" : "NA") << i;
    EXPECT_STREQ(r.country, adopted ? "SAU" : "NA") << i;
    EXPECT_STREQ(r.region, adopted ? "NA" : "AE_DU") << i;
    EXPECT_EQ(r.typeScore, adopted ? 1 : 0) << i;  // 0.9 rounded
    if (adopted) {
      EXPECT_EQ(r.typeList[0].label, "1_PRIVATE") << i;
    }
  }

  // Saudi crops need a colour frame: a pixel format that does not convert fails the frame.
  f.params.video.pixelFormat = 3;
  EXPECT_EQ(f.readWith(passes), 1);
}

}  // namespace
