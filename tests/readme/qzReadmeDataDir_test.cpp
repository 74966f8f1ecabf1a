// The data-directory section of README.md against the code: each model file pattern of its table
// against the functions that build the names, the box tag groups against countryBoxTag for every
// country, the profiles of each country against engine creation, and each engine.config key with
// its listed values and default against the parser.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "countries/qzModelFiles.h"
#include "engine/qzDefaultParams.h"
#include "engine/qzEngineConfig.h"
#include "engine/qzLPREngine.h"
#include "qz_lpr.h"
#include "reading/qzGlyphClassifier.h"

namespace {

using Row = std::vector<std::string>;  // the cells of one table row, trimmed

std::string trim(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The tables of the README section that starts with `heading`, keyed by their first header cell;
// the rows exclude the header and the rule below it.
std::map<std::string, std::vector<Row>> sectionTables(const std::string& heading) {
  std::ifstream in(QZ_README_PATH);
  EXPECT_TRUE(in) << QZ_README_PATH;
  std::map<std::string, std::vector<Row>> tables;
  bool inSection = false;
  std::string table;  // the table being read; empty between tables
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("## ", 0) == 0) inSection = line == heading;
    if (!inSection || line.empty() || line[0] != '|') {
      table.clear();
      continue;
    }
    Row cells;
    std::stringstream split(line.substr(1));
    for (std::string cell; std::getline(split, cell, '|');) cells.push_back(trim(cell));
    if (table.empty()) {
      table = cells.at(0);
      tables[table];
    } else if (cells.at(0).rfind("---", 0) != 0) {
      tables[table].push_back(cells);
    }
  }
  return tables;
}

// The text between the first pair of backquotes.
std::string quoted(const std::string& cell) {
  const size_t open = cell.find('`'), close = cell.find('`', open + 1);
  return open == std::string::npos || close == std::string::npos
             ? std::string()
             : cell.substr(open + 1, close - open - 1);
}

std::string substituted(std::string pattern, int32_t country, int32_t backend) {
  const std::pair<const char*, std::string> fields[] = {{"<country>", std::to_string(country)},
                                                        {"<backend>", std::to_string(backend)},
                                                        {"<box tag>", countryBoxTag(country)}};
  for (const auto& field : fields) {
    for (size_t at; (at = pattern.find(field.first)) != std::string::npos;) {
      pattern.replace(at, std::strlen(field.first), field.second);
    }
  }
  return pattern;
}

TEST(ReadmeDataDirectory, ModelFilePatternsAreTheNamesTheEngineBuilds) {
  using Name = std::function<std::string(int32_t country, int32_t backend)>;
  // A name function of the naming functions taking (country, backend, type), for one type code
  // as the readers pass it.
  const auto typed = [](std::string (*name)(int32_t, int32_t, int32_t), int32_t type) -> Name {
    return [name, type](int32_t c, int32_t b) { return name(c, b, type); };
  };
  // The README's model names and the calls that name their files.
  const std::map<std::string, Name> names = {
      {"plate detector", [](int32_t c, int32_t b) { return detectorModelFileName(c, b, 8); }},
      {"box fine-tune network",
       [](int32_t c, int32_t b) {
         QzLPDConfig config;
         QzEngineSettings settings;
         settings.backend = b;
         return makeLPDConfig(config, QzProcessingParams{}, settings, c, 0).boxModelFile;
       }},
      {"glyph classifier weights", [](int32_t, int32_t) { return kGlyphWeightFileName + 1; }},
      {"OCR rectifier", typed(&ocrModelFileName, 2)},
      {"OCR recognizer", typed(&ocrModelFileName, 3)},
      {"OCR rectifier of two-line plates", typed(&ocrModelFileName, 4)},
      {"OCR recognizer of two-line plates", typed(&ocrModelFileName, 5)},
      {"OCR rectifier, profile 9", typed(&ocrModelFileName, 6)},
      {"OCR recognizer, profile 9", typed(&ocrModelFileName, 7)},
      {"OCR rectifier of two-line plates, profile 9", typed(&ocrModelFileName, 8)},
      {"OCR recognizer of two-line plates, profile 9", typed(&ocrModelFileName, 9)},
      {"OCR rectifier, profile 7", typed(&ocrModelFileName, 21)},
      {"OCR recognizer, profile 7", typed(&ocrModelFileName, 22)},
      {"OCR rectifier of two-line plates, profile 7", typed(&ocrModelFileName, 23)},
      {"OCR recognizer of two-line plates, profile 7", typed(&ocrModelFileName, 24)},
      {"country classifier rectifier", typed(&classifierModelFileName, 11)},
      {"country classifier", typed(&classifierModelFileName, 12)},
      {"region classifier rectifier", typed(&classifierModelFileName, 13)},
      {"region classifier", typed(&classifierModelFileName, 14)},
      {"country and region classifier rectifier", typed(&classifierModelFileName, 15)},
      {"country and region classifier", typed(&classifierModelFileName, 16)},
      {"plate-type recognizer rectifier", typed(&textModelFileName, 2)},
      {"plate-type recognizer", typed(&textModelFileName, 3)},
      {"multi-feature recognizer rectifier", typed(&textClassModelFileName, 2)},
      {"multi-feature recognizer", typed(&textClassModelFileName, 3)},
  };
  const std::vector<Row> rows = sectionTables("## Data directory")["model"];
  std::set<std::string> documented;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.at(0));
    ASSERT_EQ(row.size(), 3u);
    documented.insert(row[0]);
    const auto name = names.find(row[0]);
    ASSERT_NE(name, names.end()) << "a README model the engine does not read";
    const std::string pattern = quoted(row[1]);
    for (const auto& [country, backend] : {std::pair{0, 0}, {2, 6}, {28, 3}, {32, 0}, {58, 19}}) {
      EXPECT_EQ(substituted(pattern, country, backend), name->second(country, backend))
          << "country " << country << ", back end " << backend;
    }
  }
  for (const auto& name : names) EXPECT_EQ(documented.count(name.first), 1u) << name.first;
}

TEST(ReadmeDataDirectory, BoxTagGroupsAreTheEngines) {
  const std::vector<Row> rows = sectionTables("## Data directory")["box tag"];
  ASSERT_FALSE(rows.empty());
  std::map<int32_t, std::string> listed;
  std::string others;
  for (const Row& row : rows) {
    ASSERT_EQ(row.size(), 2u);
    if (row[1] == "every other country") {
      others = row[0];
      continue;
    }
    std::stringstream ids(row[1]);
    for (std::string id; std::getline(ids, id, ',');) {
      EXPECT_TRUE(listed.emplace(std::stoi(id), row[0]).second) << "listed twice: " << id;
    }
  }
  for (int32_t country = 0; country <= 59; ++country) {
    const auto tag = listed.find(country);
    EXPECT_EQ(tag != listed.end() ? tag->second : others, countryBoxTag(country))
        << "country " << country;
  }
}

// The ids of a cell such as "3, 10, 16", or of "0"; none for "none".
std::vector<int32_t> numbersOf(const std::string& cell) {
  std::vector<int32_t> numbers;
  if (cell == "none") return numbers;
  std::stringstream items(cell);
  for (std::string item; std::getline(items, item, ',');) numbers.push_back(std::stoi(item));
  return numbers;
}

// Each country's listed profiles are the ones creation accepts on back end 0 with the other
// settings at their defaults: in an empty data directory an accepted profile gets past the rules
// to the plate detector, whose missing file stops it with the detector's status, and a refused
// one stops with -2. The capability query lists the same profiles, but for 7.
TEST(ReadmeDataDirectory, ProfilesPerCountryAreTheOnesCreationAccepts) {
  const std::vector<Row> rows = sectionTables("## Data directory")["profiles"];
  ASSERT_FALSE(rows.empty());
  std::map<int32_t, std::vector<int32_t>> listed;
  std::vector<int32_t> others;
  bool haveOthers = false;
  for (const Row& row : rows) {
    ASSERT_EQ(row.size(), 2u);
    if (row[1] == "every other country") {
      others = numbersOf(row[0]);
      haveOthers = true;
      continue;
    }
    for (const int32_t country : numbersOf(row[1])) {
      EXPECT_TRUE(listed.emplace(country, numbersOf(row[0])).second) << "listed twice: " << country;
    }
  }
  EXPECT_TRUE(haveOthers);

  struct EmptyDir {
    std::string path = (std::filesystem::temp_directory_path() / "qzreadmeXXXXXX").string();
    EmptyDir() {
      if (mkdtemp(path.data()) == nullptr) path.clear();
    }
    ~EmptyDir() {
      std::error_code ignored;
      if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
  } emptyDir;
  ASSERT_FALSE(emptyDir.path.empty());
  const QZ_LPR_PerformanceParams defaults{-1, 0, 0, 0, 0, 1, 0};
  // The capability query reads only an engine's rules: an engine with nothing applied serves.
  QzLPREngine* created = nullptr;
  ASSERT_EQ(createEngineImpl(&created), QZ_LPR_OK);
  const std::unique_ptr<QzLPREngine, int32_t (*)(QzLPREngine*)> rulesOnly(
      created, [](QzLPREngine* engine) { return releaseEngineImpl(&engine); });
  for (int32_t country = 0; country <= 58; ++country) {
    const auto row = listed.find(country);
    const std::vector<int32_t>& expected = row != listed.end() ? row->second : others;
    std::vector<int32_t> offered;
    for (const int32_t profile : {0, 6, 7, 9}) {
      const bool accepted = std::find(expected.begin(), expected.end(), profile) != expected.end();
      if (accepted && profile != 7) offered.push_back(profile);
      QZ_LPR_Configuration config{};
      config.country = country;
      config.Profile = profile;
      QZ_LPR_Engine* engine = nullptr;
      const int32_t status =
          QZ_LPR_CreateEngineExt(&engine, &config, &defaults, emptyDir.path.c_str(), nullptr);
      QZ_LPR_ReleaseEngine(&engine);
      EXPECT_EQ(status, accepted ? -(50000000 + 10000 * country) : QZ_LPR_ERR_INVALID_ARG)
          << "country " << country << ", profile " << profile;
    }
    int32_t profiles[4] = {};
    uint32_t count = 0;
    ASSERT_EQ(QZ_LPR_GetSupportedProfiles(reinterpret_cast<QZ_LPR_Engine*>(rulesOnly.get()),
                                          country, 0, 4, profiles, &count),
              QZ_LPR_OK);
    EXPECT_EQ(std::vector<int32_t>(profiles, profiles + count), offered) << "country " << country;
  }
}

// Every key's listed values are accepted, its default is accepted and leaves the default block
// as it is, and the keys together are every key the parser reads.
TEST(ReadmeDataDirectory, EngineConfigKeysValuesAndDefaults) {
  auto defaults = std::make_unique<QZ_LPR_EngineParams>();
  ASSERT_EQ(getDefaultParams(defaults.get()), QZ_LPR_OK);
  const std::vector<Row> rows = sectionTables("## Data directory")["key"];
  ASSERT_FALSE(rows.empty());
  const std::regex value("\"([^\"]*)\"");
  uint32_t allKeys = 0;
  for (const Row& row : rows) {
    ASSERT_EQ(row.size(), 3u);
    const std::string key = quoted(row[0]);
    SCOPED_TRACE(key);
    // A one-member file; Classify takes an array of its words.
    const auto file = [&](const std::string& v) {
      return key == "Classify" ? "{\"Classify\":[\"" + v + "\"]}"
                               : "{\"" + key + "\":\"" + v + "\"}";
    };
    const auto parse = [&](const std::string& text, QZ_LPR_Configuration& config,
                           QZ_LPR_PerformanceParams& perf, uint32_t& presence) {
      config = defaults->configuration;
      perf = defaults->performance;
      return parseEngineConfigText(text.data(), text.size(), config, perf, presence);
    };
    QZ_LPR_Configuration config{};
    QZ_LPR_PerformanceParams perf{};
    uint32_t presence = 0, keyBit = 0;
    size_t values = 0;
    for (std::sregex_iterator it(row[1].begin(), row[1].end(), value), end; it != end; ++it) {
      const std::string v = (*it)[1];
      EXPECT_EQ(parse(file(v), config, perf, presence), QZ_LPR_OK) << v;
      EXPECT_EQ(presence & (presence - 1), 0u) << v << ": one key, one bit";
      EXPECT_TRUE(keyBit == 0 || keyBit == presence) << v;
      keyBit = presence;
      ++values;
    }
    EXPECT_GT(values, 0u);
    EXPECT_NE(keyBit, 0u);
    allKeys |= keyBit;

    std::smatch fallback;
    if (!std::regex_search(row[2], fallback, value)) continue;  // "none"
    ASSERT_EQ(parse(file(fallback[1]), config, perf, presence), QZ_LPR_OK);
    EXPECT_EQ(presence, keyBit);
    EXPECT_EQ(std::memcmp(&config, &defaults->configuration, sizeof(config)), 0) << row[2];
    EXPECT_EQ(std::memcmp(&perf, &defaults->performance, sizeof(perf)), 0) << row[2];
  }
  // Every key the parser knows: a file of them all sets every presence bit.
  const std::string all =
      "{\"SpeedTradeoff\":\"0\",\"NumCores\":\"1\",\"Country\":\"GEN\",\"Profile\":\"0\","
      "\"ProcMode\":\"0\",\"DeviceId\":\"0\",\"Reserved1\":\"0\",\"Backend\":\"0\","
      "\"OptLevel\":\"0\",\"FinetuneLPBBox\":\"0\",\"Classify\":[\"Type\"]}";
  QZ_LPR_Configuration config{};
  QZ_LPR_PerformanceParams perf{};
  uint32_t presence = 0;
  ASSERT_EQ(parseEngineConfigText(all.data(), all.size(), config, perf, presence), QZ_LPR_OK);
  EXPECT_EQ(allKeys, presence) << "keys the parser reads and the README does not list";
}

// The reading of each value, by the examples of the README's table: each example with each key of
// its row, the number read in the key's field or the refusal (-8); and the text's statements on a
// key given twice, an engine.config that is a folder, and the two files on country 2.
TEST(ReadmeDataDirectory, EngineConfigValuesAreReadAsTheExamplesSay) {
  auto defaults = std::make_unique<QZ_LPR_EngineParams>();
  ASSERT_EQ(getDefaultParams(defaults.get()), QZ_LPR_OK);
  const std::map<std::string, std::function<int32_t(const QZ_LPR_Configuration&,
                                                    const QZ_LPR_PerformanceParams&)>>
      fields = {
          {"NumCores", [](auto&, auto& p) { return p.NumCores; }},
          {"SpeedTradeoff", [](auto&, auto& p) { return p.SpeedTradeoff; }},
          {"DeviceId", [](auto&, auto& p) { return p.DeviceId; }},
          {"Reserved1", [](auto& c, auto&) { return c.Reserved1; }},
          {"OptLevel", [](auto&, auto& p) { return p.OptLevel; }},
      };
  const auto parse = [&](const std::string& text, QZ_LPR_Configuration& config,
                         QZ_LPR_PerformanceParams& perf) {
    config = defaults->configuration;
    perf = defaults->performance;
    uint32_t presence = 0;
    return parseEngineConfigText(text.data(), text.size(), config, perf, presence);
  };
  const std::vector<Row> rows = sectionTables("## Data directory")["keys"];
  ASSERT_FALSE(rows.empty());
  const std::regex example("`\"([^\"]*)\"` (as (-?[0-9]+)|refused)");
  const std::regex key("`([A-Za-z0-9]+)`");
  size_t checked = 0;
  for (const Row& row : rows) {
    ASSERT_EQ(row.size(), 3u);
    for (std::sregex_iterator k(row[0].begin(), row[0].end(), key), end; k != end; ++k) {
      const std::string name = (*k)[1];
      for (std::sregex_iterator e(row[2].begin(), row[2].end(), example); e != end; ++e) {
        const std::string value = (*e)[1];
        SCOPED_TRACE(name + " \"" + value + "\"");
        QZ_LPR_Configuration config{};
        QZ_LPR_PerformanceParams perf{};
        const int32_t status = parse("{\"" + name + "\":\"" + value + "\"}", config, perf);
        ++checked;
        if ((*e)[3].matched) {
          ASSERT_EQ(status, QZ_LPR_OK);
          ASSERT_EQ(fields.count(name), 1u) << "a number for a key read exactly";
          EXPECT_EQ(fields.at(name)(config, perf), std::stoi((*e)[3]));
        } else {
          EXPECT_EQ(status, QZ_LPR_ERR_BAD_CONFIG);
        }
      }
    }
  }
  EXPECT_GE(checked, 20u);

  QZ_LPR_Configuration config{};
  QZ_LPR_PerformanceParams perf{};
  ASSERT_EQ(parse("{\"NumCores\":\"2\",\"NumCores\":\"3\"}", config, perf), QZ_LPR_OK);
  EXPECT_EQ(perf.NumCores, 2) << "a key given twice counts with its first value";

  // Creation in a fresh folder: past engine.config the missing detector file stops it.
  const std::string dir =
      (std::filesystem::temp_directory_path() / ("qzreadmeconfig" + std::to_string(getpid())))
          .string();
  const struct {
    const char* name;
    std::function<void(const std::string&)> make;
    int32_t status;
  } files[] = {
      {"a folder", [](const std::string& path) { std::filesystem::create_directory(path); },
       -50000000},
      {"USA", [](const std::string& path) { std::ofstream(path) << "{\"Country\":\"USA\"}"; },
       QZ_LPR_ERR_BAD_CONFIG},
      {"USA, profile 6",
       [](const std::string& path) {
         std::ofstream(path) << "{\"Country\":\"USA\",\"Profile\":\"6\"}";
       },
       -50020000},
  };
  for (const auto& file : files) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    file.make(dir + "/engine.config");
    QZ_LPR_Engine* engine = nullptr;
    EXPECT_EQ(QZ_LPR_CreateEngine(&engine, dir.c_str()), file.status) << file.name;
    QZ_LPR_ReleaseEngine(&engine);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
