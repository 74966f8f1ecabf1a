// The glyph text road with a real glyph classifier: the fixture network, trained at build time on
// OpenCV's Hershey faces, reads plates drawn in the DejaVu faces through readTextLegacy; and the
// road's failures and limits.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "qzDejaVuPlate.h"
#include "reading/qzGlyphClassifier.h"
#include "reading/qzGlyphTextRoad.h"
#include "reading/qzPlateReader.h"
#include "reading/qzReadingState.h"
#include "reading/qzTextLegacyRoad.h"

namespace {

// A reader whose first OCR holds the trained glyph weights.
QzPlateReader trainedReader() {
  QzPlateReader reader;
  auto ocr = std::make_shared<QzNewOCR>();
  // A nonzero return means the weights did not load. The exception fails the calling test there,
  // before a reader without weights could turn every expected text into a confusing mismatch.
  if (loadGlyphWeights(QZ_GLYPH_FIXTURE_DIR, ocr->mlpLayers) != 0) {
    throw std::runtime_error("the trained glyph fixture is missing");
  }
  reader.ocrs.push_back(ocr);
  return reader;
}

QzLPCandidate candidateAt(const cv::Rect& box) {
  QzLPCandidate c;
  c.x = box.x;
  c.y = box.y;
  c.w = box.width;
  c.h = box.height;
  return c;
}

// What readTextLegacy gives for the candidates of one frame.
struct RoadRun {
  int32_t result = 0;
  // The road overwrites the box of a candidate it reads with the enlarged region, so this holds
  // output as well as input.
  QzLPCandidateVec candidates;
  // Starts empty and grows by one text per finished candidate, so its size shows how far a failing
  // run got. The three vectors below have one slot per candidate from the start.
  std::vector<std::string> texts;
  std::vector<std::vector<QzCharBox>> charBoxes;
  // True for dark text on a light plate; a candidate that is not read also ends up true.
  std::vector<bool> flags;
  std::vector<cv::Rect> textBoxes;
};

// Runs the road over one frame with one slot per box in each output vector. An empty status list
// stands for "all accepted"; otherwise it needs one status per box.
RoadRun runRoad(QzPlateReader& reader, const cv::Mat& frame, const std::vector<cv::Rect>& boxes,
                std::vector<int32_t> statuses = {}) {
  RoadRun run;
  for (const cv::Rect& b : boxes) run.candidates.push_back(candidateAt(b));
  const size_t n = boxes.size();
  run.charBoxes.assign(n, {});
  run.flags.assign(n, false);
  run.textBoxes.assign(n, cv::Rect());
  if (statuses.empty()) statuses.assign(n, kPlateAccepted);
  QzImageDesc luma{};
  run.result = readTextLegacy(reader, run.candidates, run.texts, frame, luma, run.charBoxes,
                              run.flags, run.textBoxes, statuses);
  return run;
}

// Checks the whole path from drawn plate to text, then ties the three kinds of geometry together:
// the region in the frame, the glyph boxes in the 96-row plate image, and the text box in the
// frame.
TEST(GlyphTextRoadTrained, ReadsDejaVuPlatesInBothPolaritiesAndTilts) {
  QzPlateReader reader = trainedReader();
  struct Row {
    const char* text;
    bool darkText;
    double angle;
    const char* face;
  };
  // Together the rows use all 36 characters.
  const Row rows[] = {
      {"ABC1234", true, 0.0, "DejaVuSans.ttf"},
      {"DEF5678", false, 3.0, "DejaVuSans-Bold.ttf"},
      {"GHI90JK", true, -3.0, "DejaVuSansMono.ttf"},
      {"LMNOP12", false, -2.0, "DejaVuSans-Bold.ttf"},
      {"QRSTU34", true, 2.0, "DejaVuSans.ttf"},
      {"VWXYZ56", false, 1.0, "DejaVuSans.ttf"},
  };
  uint64_t seed = 7;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    qztest::DejaVuPlate plate;
    plate.lines = {row.text};
    plate.darkText = row.darkText;
    plate.angle = row.angle;
    plate.face = row.face;
    // Every row gets its own fixed seed, 7 to 12, so the drawings are repeatable.
    plate.seed = seed++;
    const cv::Mat frame = qztest::drawDejaVuPlate(plate);
    const RoadRun run = runRoad(reader, frame, {plate.plate});
    ASSERT_EQ(run.result, 0);
    ASSERT_EQ(run.texts.size(), 1u);
    EXPECT_EQ(run.texts[0], row.text);
    EXPECT_EQ(run.flags[0], row.darkText);

    // The candidate became the region that was read; the glyphs lie in it left to right.
    const QzLPCandidate& c = run.candidates[0];
    const cv::Rect region(c.x, c.y, c.w, c.h);
    // The read region adds a fifth of the width on the left and right and a tenth of the height
    // above and below. A box of 520 x 110 at (140, 95) gives x = 140 - 104 = 36, y = 95 - 11 = 84,
    // width 728 and height 132.
    EXPECT_EQ(region, cv::Rect(36, 84, 728, 132));
    // Glyph boxes are in the coordinates of the plate image, which is 96 rows high. Here s = 132 /
    // 96 = 1.375 takes them back to frame pixels.
    const float s = region.height / 96.0f;
    const std::vector<QzCharBox>& glyphs = run.charBoxes[0];
    // A wrong count is reported without leaving the test, so the remaining rows still run, and the
    // loop below never indexes past the row's text.
    if (glyphs.size() != std::string(row.text).size()) {
      ADD_FAILURE() << glyphs.size() << " glyphs";
      continue;
    }
    const cv::Rect& box = run.textBoxes[0];
    for (size_t i = 0; i < glyphs.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(glyphs[i].utf8[0], row.text[i]);
      // 200 is the lowest confidence the glyph filter lets through, so a smaller value would mean
      // that the filter was bypassed.
      EXPECT_GE(glyphs[i].confidence, 200);
      EXPECT_LE(glyphs[i].confidence, 1000);
      if (i > 0) {
        EXPECT_GT(glyphs[i].x, glyphs[i - 1].x);
      }
      // Each glyph inside the text box (truncation may cost a pixel).
      const cv::Rect g(region.x + static_cast<int>(glyphs[i].x * s),
                       region.y + static_cast<int>(glyphs[i].y * s),
                       static_cast<int>(glyphs[i].width * s),
                       static_cast<int>(glyphs[i].height * s));
      // The intersection equals g only if g lies wholly inside. Adding a size to a rectangle
      // extends it to the right and downwards and leaves its corner in place, which covers the
      // truncated products above.
      EXPECT_EQ((g & (box + cv::Size(2, 2))), g);
    }
    // The text box lies on the plate.
    EXPECT_EQ(box & cv::Rect(120, 75, 560, 150), box);
    // Containment alone would also hold for a tiny box, so the box must span more than half of the
    // plate too.
    EXPECT_GT(box.width, plate.plate.width / 2);
  }
}

// Finding no text is a normal outcome and not a failure: the result stays 0 and an empty text is
// still appended, which keeps texts aligned with the candidates.
TEST(GlyphTextRoadTrained, RegionsWithoutOneLineOfTextGiveNoText) {
  QzPlateReader reader = trainedReader();
  qztest::DejaVuPlate flat;
  flat.lines = {};
  flat.noiseSigma = 0.0;
  qztest::DejaVuPlate noise = flat;
  noise.noiseSigma = 8.0;
  qztest::DejaVuPlate twoLines;
  twoLines.lines = {"AB12", "CD34"};
  struct Row {
    const char* name;
    cv::Mat frame;
    cv::Rect box;
  };
  const Row rows[] = {
      {"flat", qztest::drawDejaVuPlate(flat), flat.plate},
      {"noise only", qztest::drawDejaVuPlate(noise), noise.plate},
      {"two lines", qztest::drawDejaVuPlate(twoLines), twoLines.plate},
      // 42 x 120 pixels read: W' = 33.
      {"too narrow", qztest::drawDejaVuPlate(twoLines), cv::Rect(300, 120, 30, 100)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const RoadRun run = runRoad(reader, row.frame, {row.box});
    EXPECT_EQ(run.result, 0);
    ASSERT_EQ(run.texts.size(), 1u);
    EXPECT_EQ(run.texts[0], "");
    EXPECT_EQ(run.textBoxes[0].size(), cv::Size(0, 0));
    // The empty box is not at (0, 0): it is shifted by the corner of the read region, which by now
    // is stored in the candidate.
    EXPECT_EQ(run.textBoxes[0].tl(), cv::Point(run.candidates[0].x, run.candidates[0].y));
  }
}

TEST(GlyphTextRoadTrained, CandidatesOfAnotherStatusKeepTheirBoxAndGetNoText) {
  QzPlateReader reader = trainedReader();
  qztest::DejaVuPlate plate;
  plate.lines = {"ABC1234"};
  // Both candidates have the same box and differ only in status, 3 against 5, so the status alone
  // decides that the second is read and the first is not.
  const RoadRun run =
      runRoad(reader, qztest::drawDejaVuPlate(plate), {plate.plate, plate.plate}, {3, 5});
  ASSERT_EQ(run.result, 0);
  ASSERT_EQ(run.texts.size(), 2u);
  EXPECT_EQ(run.texts[0], "");
  EXPECT_EQ(run.textBoxes[0], plate.plate);
  EXPECT_EQ(run.candidates[0].x, plate.plate.x);
  EXPECT_TRUE(run.charBoxes[0].empty());
  // runRoad sets the flags to false beforehand, so true shows that the road writes this slot even
  // for a candidate it skips.
  EXPECT_TRUE(run.flags[0]);
  EXPECT_EQ(run.texts[1], "ABC1234");
}

// In each row the first candidate has status 3 and passes without a reading, and the second one
// fails. The run stops with -5 and keeps the one text already appended.
TEST(GlyphTextRoadTrained, FailuresGiveTheirStatusAndKeepWhatWasAppended) {
  qztest::DejaVuPlate plate;
  plate.lines = {"ABC1234"};
  const cv::Mat frame = qztest::drawDejaVuPlate(plate);
  QzPlateReader noOcr;
  noOcr.ocrs.push_back(nullptr);
  QzPlateReader noWeights;
  noWeights.ocrs.push_back(std::make_shared<QzNewOCR>());
  QzPlateReader trained = trainedReader();
  struct Row {
    const char* name;
    // A pointer, because runRoad takes the reader by non-const reference and the table is const.
    QzPlateReader* reader;
    cv::Rect second;
    int32_t result;
  };
  const Row rows[] = {
      {"no OCR", &noOcr, plate.plate, -5},
      {"no glyph weights", &noWeights, plate.plate, -5},
      // Height 0 after clamping: the region is empty.
      {"empty region", &trained, cv::Rect(100, 100, 200, 0), -5},
      {"region right of the image", &trained, cv::Rect(900, 100, 200, 50), -5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The first candidate is not read; its empty text stays appended.
    const RoadRun run = runRoad(*row.reader, frame, {plate.plate, row.second}, {3, 5});
    EXPECT_EQ(run.result, row.result);
    EXPECT_EQ(run.texts.size(), 1u);
  }
}

// Calls the candidate loop directly with a throwing classifier, so no reader or weights are
// involved. Both forms of memory exhaustion, std::bad_alloc and OpenCV's StsNoMem, map to -1; the
// other exceptions map to -5.
TEST(GlyphTextRoadTrained, OutOfMemoryInTheClassifierGivesMinusOne) {
  qztest::DejaVuPlate plate;
  // The plate needs real text: without a component that passes the shape filters, the classifier
  // would not be called and nothing would throw.
  plate.lines = {"ABC1234"};
  const cv::Mat frame = qztest::drawDejaVuPlate(plate);
  struct Row {
    const char* name;
    QzGlyphClassifierFn classify;
    int32_t result;
  };
  const Row rows[] = {
      {"bad_alloc", [](const cv::Mat&, int32_t&, int32_t&) { throw std::bad_alloc(); }, -1},
      {"StsNoMem",
       [](const cv::Mat&, int32_t&, int32_t&) {
         throw cv::Exception(cv::Error::StsNoMem, "no memory", "classify", __FILE__, __LINE__);
       },
       -1},
      {"other OpenCV error",
       [](const cv::Mat&, int32_t&, int32_t&) {
         throw cv::Exception(cv::Error::StsBadArg, "bad", "classify", __FILE__, __LINE__);
       },
       -5},
      {"runtime_error",
       [](const cv::Mat&, int32_t&, int32_t&) { throw std::runtime_error("broken"); }, -5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QzLPCandidateVec candidates = {candidateAt(plate.plate), candidateAt(plate.plate)};
    std::vector<std::string> texts;
    std::vector<std::vector<QzCharBox>> charBoxes(2);
    std::vector<bool> flags(2, false);
    std::vector<cv::Rect> boxes(2);
    const std::vector<int32_t> statuses = {2, kPlateAccepted};
    EXPECT_EQ(readTextLegacyCandidates(row.classify, candidates, texts, frame, charBoxes, flags,
                                       boxes, statuses),
              row.result);
    // The single empty text belongs to the first candidate, whose status 2 is not read. The
    // candidate that failed added nothing.
    EXPECT_EQ(texts, std::vector<std::string>{""});
  }
}

TEST(GlyphTextRoadTrained, AFlatWideRegionIsNotRead) {
  // 2 rows of 3,000 columns would be a plate image of 96 x 144,000: no text, nothing classified.
  const cv::Mat frame(40, 4000, CV_8U, cv::Scalar(128));
  int calls = 0;
  const QzGlyphClassifierFn count = [&calls](const cv::Mat&, int32_t& l, int32_t& c) {
    ++calls;
    l = 0;
    c = 1;
  };
  std::string text;
  // The box and the dark flag start with values that differ from the expected ones, so the checks
  // prove that both are reset on this early exit.
  cv::Rect box(1, 2, 3, 4);
  std::vector<QzCharBox> glyphs;
  int32_t dark = 0;
  segmentPlateLegacy(count, frame(cv::Rect(10, 10, 3000, 2)), text, box, glyphs, dark);
  EXPECT_EQ(text, "");
  EXPECT_EQ(box, cv::Rect());
  EXPECT_EQ(dark, 1);
  EXPECT_EQ(calls, 0);
}

}  // namespace
