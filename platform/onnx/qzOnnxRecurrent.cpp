// The rules of the recurrent layers, LSTM and GRU (qzOnnxRules.h).
//
// OpenCV 4.6's importer builds its LSTM and GRU layers from the node's weights at import and fixes
// the batch from the sequence's shape at the declared input size: a run of another batch fails or
// differs, and the backend's batch fallback runs such a model image by image. Its layers compute
// only the operator's default form (gates sigmoid, tanh and tanh, no clip, the sequence first;
// for GRU the reset gate applied after the recurrent product, linear_before_reset 1); any other
// form would give other values, so it is refused.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/onnx/qzOnnxRules.h"

namespace qz {
namespace rules {

namespace {

// Input i is a constant of 32-bit floats of exactly `dims`.
std::string recurrentWeight(const NodeView& n, int i, const char* what, const Values& dims) {
  std::string e = weightRule(n, i, what);
  if (!e.empty()) return e;
  if (n.in(i) != dims)
    return damage(std::string("has ") + what + " " + inputName(n, i) + " of shape " +
                  text(n.in(i)) + ", its layer reads " + text(dims));
  return "";
}

// What LSTM and GRU share: a computed sequence of 3 axes (steps, batch, features), hidden_size of
// at least 1, the default activations, no clip, layout 0, a direction the layer follows; W, R and
// B of `gates` gate blocks per direction; sequence lengths, when given, all the sequence's (the
// layers run every step). `directions` receives the number of directions.
std::string recurrentRule(const NodeView& n, int64_t gates, bool reverseFollowed,
                          int64_t& directions) {
  std::string e;
  if (!(e = computedDataRule(n)).empty() || !(e = rankRule(n, 0, 3, 3)).empty()) return e;
  const int64_t hidden = n.intAttribute("hidden_size", 0);
  if (hidden < 1 || hidden > INT32_MAX) return damage("has no hidden_size of at least 1");
  for (const char* name : {"activations", "activation_alpha", "activation_beta", "clip"})
    if (n.attribute(name) != nullptr)
      return std::string("has ") + name + ", which its layer does not follow";
  if (n.intAttribute("layout", 0) != 0) return "has layout 1, which its layer does not follow";
  const std::string direction = n.stringAttribute("direction", "forward");
  if (direction != "forward" && direction != "bidirectional" &&
      !(reverseFollowed && direction == "reverse"))
    return "has direction '" + direction + "', which its layer does not follow";
  directions = direction == "bidirectional" ? 2 : 1;
  const Dims& x = n.in(0);
  if (!(e = recurrentWeight(n, 1, "weights", {directions, gates * hidden, x[2]})).empty() ||
      !(e = recurrentWeight(n, 2, "recurrent weights", {directions, gates * hidden, hidden}))
           .empty())
    return e;
  if (n.has(3) && !(e = recurrentWeight(n, 3, "bias", {directions, 2 * gates * hidden})).empty())
    return e;
  if (n.has(4)) {
    Values lengths;
    if (!(e = valuesRule(n, 4, "sequence lengths", lengths)).empty()) return e;
    for (const int64_t l : lengths)
      if (l != x[0])
        return "has sequence lengths other than its " + std::to_string(x[0]) + " steps";
  }
  return "";
}

// The initial state (input i), when given: a constant of directions x batch x hidden, the batch
// as the declared input gives it (OpenCV's importer reads it for that batch).
std::string initialState(const NodeView& n, int i, int64_t directions) {
  if (!n.has(i)) return "";
  const Dims& declared = n.declaredIn(0);
  if (declared.size() != 3) return "reads a sequence of another rank at the declared input";
  return recurrentWeight(n, i, "initial state",
                         {directions, declared[1], n.intAttribute("hidden_size", 0)});
}

std::string lstmRule(const NodeView& n) {
  int64_t directions = 1;
  std::string e = recurrentRule(n, 4, true, directions);
  if (!e.empty()) return e;
  if (n.intAttribute("input_forget", 0) != 0)
    return "couples its input and forget gates, which its layer does not follow";
  if (!(e = initialState(n, 5, directions)).empty() ||
      !(e = initialState(n, 6, directions)).empty())
    return e;
  if (n.has(7))
    return recurrentWeight(n, 7, "peepholes", {directions, 3 * n.intAttribute("hidden_size", 0)});
  return "";
}

// OpenCV's importer reads GRU's bias and initial state by position, and gives only its first
// output.
std::string gruRule(const NodeView& n) {
  if (!n.has(3) || !n.has(5)) return "has no bias or no initial state; its layer reads both";
  if (n.outputCount() > 1 && n.used(1)) return "gives its last state, which its layer does not";
  int64_t directions = 1;
  std::string e = recurrentRule(n, 3, false, directions);
  if (!e.empty()) return e;
  if (n.intAttribute("linear_before_reset", 0) != 1)
    return "applies its reset gate before the recurrent product (linear_before_reset 0), which "
           "its layer does not follow";
  return initialState(n, 5, directions);
}

// Each step multiplies every gate's weights by the features and the hidden state, for every
// sequence of the batch and every direction.
uint64_t recurrentWork(const NodeView& n, uint64_t gates) {
  const Dims& x = n.in(0);
  const uint64_t hidden = static_cast<uint64_t>(n.intAttribute("hidden_size", 0));
  const uint64_t directions = static_cast<uint64_t>(n.in(1)[0]);
  const uint64_t perStep =
      times(times(directions, gates * hidden), static_cast<uint64_t>(x[2]) + hidden);
  return times(times(static_cast<uint64_t>(x[0]), static_cast<uint64_t>(x[1])), perStep);
}

uint64_t lstmWork(const NodeView& n) { return recurrentWork(n, 4); }
uint64_t gruWork(const NodeView& n) { return recurrentWork(n, 3); }

}  // namespace

std::vector<OperatorRule> recurrentRules() {
  return {
      {"LSTM", lstmRule, lstmWork},
      {"GRU", gruRule, gruWork},
  };
}

}  // namespace rules
}  // namespace qz
