// Paths, model containers and the scriptable fake backend.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "onnx_builder.h"
#include "platform/qzContainer.h"
#include "platform/qzException.h"
#include "platform/qzFakeNetBackend.h"
#include "platform/qzPaths.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// Slashes that meet at a joint collapse into one, while an empty part adds neither text nor a
// separator: "/data//" and "//net0_0.qzr" give "/data/net0_0.qzr", but "dir/" with an empty part
// keeps its slash, and an empty first part leaves "file" relative.
TEST(Paths, JoinUsesExactlyOneSeparator) {
  struct Row {
    std::vector<std::string> parts;
    std::string want;
  };
  const Row rows[] = {
      {{"/data", "/net0_0.qzr"}, "/data/net0_0.qzr"},
      {{"/data/", "/net0_0.qzr"}, "/data/net0_0.qzr"},
      {{"/data//", "//net0_0.qzr"}, "/data/net0_0.qzr"},
      {{"/data", "net3_0.qzd", "", "", ""}, "/data/net3_0.qzd"},
      {{"data", "sub", "file"}, "data/sub/file"},
      {{"", "file"}, "file"},
      {{"/", "file"}, "/file"},
      {{"/", "/file"}, "/file"},
      {{"dir/", ""}, "dir/"},
      {{"", ""}, ""},
  };
  for (const Row& r : rows) {
    std::vector<std::string> p = r.parts;
    // The call below passes five parts, so shorter rows are padded with empty strings, which must
    // not change the result. The copy is needed because the row is const.
    p.resize(5);
    EXPECT_EQ(qz::joinPaths(p[0], p[1], p[2], p[3], p[4]), r.want) << p[0] << " + " << p[1];
  }
}

TEST(Paths, DirNameExistsAndExecutable) {
  struct Row {
    const char* path;
    const char* want;
  };
  // A trailing slash does not start a new component, so "/a/b/" gives "/a". A run of slashes
  // counts as one separator, a path without a slash gives ".", and the root is its own parent.
  const Row rows[] = {{"/a/b/c", "/a/b"}, {"/a/b/", "/a"}, {"/c", "/"}, {"c", "."},
                      {"", "."},          {"a//b", "a"},   {"/", "/"}};
  for (const Row& r : rows) EXPECT_EQ(qz::dirName(r.path), r.want) << r.path;

  qztest::TempDir dir;
  qztest::writeFile(dir.file("x"), "1");
  EXPECT_TRUE(qz::exists(dir.file("x")));
  EXPECT_TRUE(qz::exists(dir.path()));
  EXPECT_FALSE(qz::exists(dir.file("y")));
  EXPECT_FALSE(qz::exists(""));

  const std::string exe = qz::processExePath();
  EXPECT_EQ(exe.front(), '/');
  EXPECT_TRUE(qz::exists(exe));
  // Ties the test to the name of its binary: renaming the build target means changing this text
  // too.
  EXPECT_THAT(exe, HasSubstr("qz_platform_tests"));
  const int64_t t0 = qz::getMonotonicTimeMs();
  // Equality is allowed because both calls may fall into the same millisecond.
  EXPECT_LE(t0, qz::getMonotonicTimeMs());
}

// Shifts the value out lowest byte first, so the expected bytes do not depend on the host's byte
// order: 1025, or 0x401, becomes 01 04 00 00.
std::string le32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}
std::string le64(uint64_t v) {
  return le32(static_cast<uint32_t>(v)) + le32(static_cast<uint32_t>(v >> 32));
}

TEST(Container, RoundTripAndPlainModels) {
  qz::Container c;
  c.add("st0_opt1", "model-a");
  c.add("", "model-b");
  // The explicit length keeps the leading NUL; built from the bare literal, the string would end
  // there and be empty.
  c.add("3", std::string("\0\1\2", 3));
  // A duplicate key is refused and leaves the container as it was: the header below still counts
  // three entries.
  EXPECT_THROW(c.add("3", "again"), qz::Exception);
  const std::string bytes = qz::serializeNetContainer(c);
  // The header takes 12 bytes: four of magic, then the version and the entry count as 32-bit
  // little-endian numbers.
  EXPECT_EQ(bytes.substr(0, 12), std::string("QZNC") + le32(1) + le32(3));
  // The first entry follows at offset 12 as key length (4 bytes), key (8), data length (8, since
  // it is 64 bits wide) and data (7).
  EXPECT_EQ(bytes.substr(12, 4 + 8 + 8 + 7), le32(8) + "st0_opt1" + le64(7) + "model-a");

  const qz::Container back = qz::parseNetContainer(bytes);
  // Keys come back in the order they were added; sorting would have put the empty key first.
  EXPECT_THAT(back.getKeys(), ElementsAre("st0_opt1", "", "3"));
  EXPECT_EQ(back.get("3"), std::string("\0\1\2", 3));
  EXPECT_EQ(back.select("st0_opt1"), "model-a");
  EXPECT_EQ(back.select("st9_opt9"), "model-b");  // falls back to ""

  // Anything without the magic is one model under the key "".
  const qz::Container plain = qz::parseNetContainer("\x08\x07onnx-bytes");
  EXPECT_THAT(plain.getKeys(), ElementsAre(""));
  EXPECT_EQ(plain.select("st1_opt0"), "\x08\x07onnx-bytes");

  qz::Container keyed;
  keyed.add("0", "m");
  // Without an entry under the empty key there is nothing to fall back to, so select throws.
  EXPECT_THROW(keyed.select("1"), qz::Exception);
  EXPECT_THROW(keyed.get(""), qz::Exception);
}

TEST(Container, MalformedContainersAreRejected) {
  const std::string head = "QZNC" + le32(1);
  // A well-formed entry of 15 bytes; most rows pair it with a header that contradicts it, or
  // damage one of its fields.
  const std::string entry = le32(1) + "k" + le64(2) + "ab";
  struct Row {
    const char* what;
    std::string bytes;
  };
  // The 5000-byte key is present in full, so only a limit on key length can refuse it. The length
  // of ~0 would wrap if it were added to an offset, so it has to be compared with the bytes that
  // remain.
  const Row rows[] = {
      {"empty file", ""},
      {"magic only", "QZNC"},
      {"wrong version", "QZNC" + le32(2) + le32(1) + entry},
      {"no entries", head + le32(0)},
      {"too many entries", head + le32(1025) + entry},
      {"count above entries", head + le32(2) + entry},
      {"key length past the end", head + le32(1) + le32(100) + "k"},
      {"key too long", head + le32(1) + le32(5000) + std::string(5000, 'k') + le64(0)},
      {"data length past the end", head + le32(1) + le32(1) + "k" + le64(3) + "ab"},
      {"huge data length", head + le32(1) + le32(1) + "k" + le64(~0ull) + "ab"},
      {"truncated data length", head + le32(1) + le32(1) + "k" + le32(2)},
      {"trailing bytes", head + le32(1) + entry + "x"},
      {"duplicate key", head + le32(2) + entry + entry},
      {"NUL in key", head + le32(1) + le32(2) + std::string("a\0", 2) + le64(0)},
  };
  for (const Row& r : rows) {
    try {
      qz::parseNetContainer(r.bytes, "m.qzd");
      ADD_FAILURE() << r.what << ": accepted";
    } catch (const qz::Exception& e) {
      EXPECT_EQ(e.status(), qz::kStatusBadModel) << r.what;
      EXPECT_THAT(e.message(), HasSubstr("m.qzd")) << r.what;
    }
  }
  // The undamaged entry parses, which shows that the rows above fail because of their defects and
  // not because of the shared pieces.
  EXPECT_NO_THROW(qz::parseNetContainer(head + le32(1) + entry));
}

TEST(Container, LoadFromFiles) {
  qztest::TempDir dir;
  // Each failure names the file and the reason it cannot be read.
  const std::pair<std::string, std::string> unreadable[] = {
      {dir.file("missing.qzd"), "' not found."}, {dir.path(), "' is not a regular file."}};
  for (const auto& [path, reason] : unreadable) {
    try {
      qz::loadNetContainer(path);
      ADD_FAILURE() << path << ": no exception";
    } catch (const qz::Exception& e) {
      EXPECT_EQ(e.status(), qz::kStatusNotFound) << path;
      // The reason starts with the closing quote, so this also checks that the path stands
      // directly before it in the message.
      EXPECT_THAT(e.message(), HasSubstr(path + reason)) << path;
    }
  }
  qz::Container c;
  c.add("st2_opt1", "x");
  qz::saveNetContainer(c, dir.file("c.qzd"));
  EXPECT_THAT(qz::loadNetContainer(dir.file("c.qzd")).getKeys(), ElementsAre("st2_opt1"));
  // Saving does not create missing directories; it throws.
  EXPECT_THROW(qz::saveNetContainer(c, dir.file("no/such/dir/c.qzd")), qz::Exception);
}

TEST(Container, LoadNetModelReadsOnlyTheChosenModel) {
  qztest::TempDir dir;
  qz::Container c;
  c.add("", "default model");
  c.add("st1_opt1", "variant");
  qz::saveNetContainer(c, dir.file("c.qzd"));
  qztest::writeFile(dir.file("plain.qzd"), "plain model");
  struct Row {
    std::string file, variant;
    uint64_t maxBytes;
    std::string model;    // the bytes given back
    std::string refusal;  // or a part of the message of kStatusBadModel / kStatusNotFound
  };
  // The limit is inclusive and applies to the chosen model, not to the file: "variant" has 7 bytes
  // and passes with a limit of 7 although c.qzd is 64 bytes long, and fails with 6. A plain file
  // counts as a whole, here 11 bytes.
  const Row rows[] = {
      {"c.qzd", "st1_opt1", 100, "variant", ""},
      {"c.qzd", "st2_opt1", 100, "default model", ""},
      {"plain.qzd", "st1_opt1", 100, "plain model", ""},
      {"c.qzd", "st1_opt1", 7, "variant", ""},
      {"c.qzd", "st1_opt1", 6, "", "c.qzd' holds a model of 7 bytes, more than 6."},
      {"plain.qzd", "", 10, "", "plain.qzd' holds a model of 11 bytes, more than 10."},
  };
  for (const Row& r : rows) {
    const std::string name = r.file + " " + r.variant + " " + std::to_string(r.maxBytes);
    try {
      EXPECT_EQ(qz::loadNetModel(dir.file(r.file), r.variant, r.maxBytes), r.model) << name;
      EXPECT_EQ(r.refusal, "") << name << ": not refused";
    } catch (const qz::Exception& e) {
      EXPECT_EQ(e.status(), qz::kStatusBadModel) << name;
      EXPECT_THAT(e.message(), HasSubstr(r.refusal)) << name;
      // An empty refusal is a substring of any message, so the check above cannot notice an
      // unexpected exception; this one does.
      EXPECT_NE(r.refusal, "") << name << ": refused";
    }
  }
  qz::Container keyed;
  keyed.add("0", "x");
  qz::saveNetContainer(keyed, dir.file("keyed.qzd"));
  EXPECT_THROW(qz::loadNetModel(dir.file("keyed.qzd"), "1", 100), qz::Exception);
}

TEST(FakeBackend, FollowsItsScriptAndLogsTheCalls) {
  // The test keeps its own reference to the script, so it can read the log and change the
  // behaviour after the backend has been registered.
  auto script = std::make_shared<qz::FakeNetScript>();
  script->inputNames = {"data"};
  script->outputNames = {"coverage", "bboxes"};
  script->inputLayouts = {
      qz::TensorLayout(qz::TensorDataType::kU8, qz::TensorFormat::kNHWC, {1, 8, 8, 1})};
  script->outputLayouts = {
      qz::TensorLayout(qz::TensorDataType::kF32, qz::TensorFormat::kNHWC, {1, 1, 1, 2}),
      qz::TensorLayout(qz::TensorDataType::kF32, qz::TensorFormat::kNHWC, {1, 1, 1, 4})};
  script->inputFormat = 1;
  qz::ScopedBackend scoped(12, script);
  {
    auto net = qz::BackendManager::getInstance().getBackend(12)->createNetBackend(2, 1);
    ASSERT_NE(net, nullptr);
    EXPECT_EQ(script->liveNetworks, 1);
    net->setOption(2, 0);
    // The names passed here do not replace the scripted ones: getInputNames still answers "data".
    net->load("/d/net1_2.qzd", {"in"}, {}, "st0_opt1", "/x");
    EXPECT_THAT(net->getInputNames(), ElementsAre("data"));
    EXPECT_EQ(net->query(qz::kQueryInputFormat), 1);
    // The batch of 3 differs from the scripted 1 on purpose, so that the output shape shows which
    // of the two was used.
    qz::Tensor in(qz::TensorLayout(qz::TensorDataType::kU8, qz::TensorFormat::kNHWC, {3, 8, 8, 1}));
    in.data()[5] = 9;
    std::vector<qz::Tensor> out;
    net->run({in}, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].layout().size(), qz::TensorSize({3, 1, 1, 4}));  // batch of the input
    ASSERT_EQ(script->lastInputs.size(), 1u);
    EXPECT_EQ(script->lastInputs[0].data()[5], 9);
    EXPECT_NE(script->lastInputs[0].data(), in.data());  // a copy, not the caller's buffer
  }
  // Leaving the block destroyed the network, which lowers the live count and logs "destroy".
  EXPECT_EQ(script->liveNetworks, 0);
  // The match is exact, so getInputNames and query leave no entry. "run 1 3" stands for one input
  // tensor with a batch of 3.
  EXPECT_THAT(script->log, ElementsAre("create 2 1", "setOption 2 0",
                                       "load /d/net1_2.qzd|st0_opt1|/x", "run 1 3", "destroy"));

  script->log.clear();
  script->failLoad = "Model is broken.";
  script->onRun = [](const std::vector<qz::Tensor>&, std::vector<qz::Tensor>& out) { out.clear(); };
  auto net = qz::BackendManager::getInstance().getBackend(12)->createNetBackend(0, 0);
  try {
    net->load("m", {}, {}, "", "");
    ADD_FAILURE() << "load did not fail";
  } catch (const qz::Exception& e) {
    EXPECT_EQ(e.message(), "Model is broken.");
  }
  // Starts with two tensors so that an empty result proves the onRun hook ran. The earlier load
  // failure does not block run.
  std::vector<qz::Tensor> out(2);
  net->run({}, out);
  EXPECT_TRUE(out.empty());
  script->failRun = "Run failed.";
  // The existing network obeys a failure set after its creation, so the script is consulted at
  // each run.
  EXPECT_THROW(net->run({}, out), qz::Exception);
  script->failCreate = true;
  // A scripted creation failure is reported as a null pointer, not as an exception.
  EXPECT_EQ(qz::BackendManager::getInstance().getBackend(12)->createNetBackend(0, 0), nullptr);
}

}  // namespace
