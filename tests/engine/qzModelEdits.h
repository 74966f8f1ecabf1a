// Edits of network files for the model-file fuzz target (qzModelFiles_fuzz.cpp): damage to the
// form of a model (short data, undefined names, lost op types) and to its meaning (odd dims,
// attributes and constant values, swapped operators, rewired and repeated inputs, inserted
// constants, other graph input shapes), each picked by a generator, so that the same seed gives
// the same edit.
#pragma once

#include <onnx/onnx_pb.h>

#include <random>
#include <string>

namespace qztest {

// One edit of a parsed model.
void editModel(onnx::ModelProto& model, std::mt19937& rng);

// One edit of bytes: a flipped byte, a cut, an inserted byte or a run of 0xFF.
void editBytes(std::string& bytes, std::mt19937& rng);

// `edits` edits of the model in a network file: a plain ONNX model, or the entry "" of a model
// container (qzContainer.h), written back in the same form. False, and `file` unchanged, when
// the file does not parse.
bool editModelFile(std::string& file, int edits, std::mt19937& rng);

}  // namespace qztest
