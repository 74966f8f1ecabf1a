/*
 * Sets up the plate-type networks for one country and turns their output rows into ranked type
 * lists. init describes the networks in a QzRecognizerModel and leaves the loading to the shared
 * setUp, which derives the score prefix from the loaded recognizer. recognize steps through the
 * rows by that prefix and the class count, so it depends on an init that loaded networks.
 * labelName supplies the text of each ranked class.
 */
#include "reading/qzPlateTypeRecognizer.h"

#include <cstring>

#include "countries/qzCountrySizeTables.h"
#include "countries/qzModelFiles.h"
#include "labels/qzLabelTables.h"
#include "reading/qzNetRunner.h"

namespace {

// classifyPlateType tests the same two numbers to choose colour crops, so both places must change
// together or the crops no longer match the network's channels.
bool colourCountry(int32_t country) { return country == 35 || country == 51; }

// Character classes per text position of the recognizer's text part.
int32_t textClassesOf(int32_t country) {
  // The count serves only setUp's divisibility check: with 36 classes a text part of 360 values
  // passes as 10 positions, while 370 values fail with -11.
  if (country == 20) return 36;
  if (country == 32) return 27;
  return ocrAlphabetSize(country);
}

}  // namespace

QzPlateTypeRecognizer::~QzPlateTypeRecognizer() = default;

int32_t QzPlateTypeRecognizer::init(const char* dataDir, const char* extraPath,
                                    const QzCountryProfile& profile, int32_t typeFlag) {
  // Must come before typeFlag is stored, because release sets it back to 0.
  release();
  this->typeFlag = typeFlag;
  const int32_t id = profile.rules.country;
  QzRecognizerModel model;
  model.textClasses = textClassesOf(id);
  model.classCount = countrySizeOr(kPlateTypeLabelCounts, id, 1);
  model.colour = colourCountry(id);
  model.channels = model.colour ? 3 : cnnChannelCount(profile.rules.settings.backend);
  model.block = &QzProcessingParams::plateTypeClassifier;
  // With any other kind init still succeeds, but no network is loaded and recognize leaves every
  // list as it was.
  model.withNetworks = profile.plateTypeClassifierKind == 4;
  model.fileName = &textModelFileName;
  model.rectifierType = 17;
  model.recognizerType = 18;
  return setUp(dataDir, extraPath, profile, model);
}

// setUp calls release on a network failure or an exception and, the method being virtual, arrives
// here, so typeFlag is cleared then too.
void QzPlateTypeRecognizer::release() {
  QzRecognizerBase::release();
  typeFlag = 0;
}

void QzPlateTypeRecognizer::recognize(const std::vector<cv::Mat>& crops,
                                      std::vector<std::vector<QzLabelScore>>& lists,
                                      const std::vector<int32_t>& classes) {
  const size_t rowLength = static_cast<size_t>(scorePrefixLength) + classCount;
  runBatches(crops, classes, [&](const float* rows, const std::vector<size_t>& positions) {
    for (size_t k = 0; k < positions.size(); ++k) {
      std::vector<QzLabelScore> ranked;
      float plateScore = 0.0f;
      // topLabels also reports a plate score, which this pass drops.
      topLabels(rows + k * rowLength, rowLength, scorePrefixLength, classCount, country,
                &QzPlateTypeRecognizer::labelName, ranked, plateScore, nullptr);
      // Row k belongs to the crop at positions[k]: for classes 1, 0, 1 the class 1 batch has
      // positions 0 and 2, so its second row fills list 2.
      if (positions[k] < lists.size()) lists[positions[k]] = std::move(ranked);
    }
  });
}

std::string QzPlateTypeRecognizer::labelName(int32_t classIndex, int32_t countryId) {
  // Tested before the cast to size_t, which would turn a negative index into a huge one.
  if (classIndex < 0) return "NA";
  const char* label =
      findClassLabel(kPlateTypeLabelsByCountry, countryId, static_cast<size_t>(classIndex));
  // An entry "!" counts as having no label, the same as a missing one.
  if (label == nullptr || std::strcmp(label, "!") == 0) return "NA";
  return label;
}
