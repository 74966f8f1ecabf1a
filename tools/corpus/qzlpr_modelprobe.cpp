// Developer tool: loads one ONNX model through the processor backend as an engine role would
// (the sizes it feeds, the channel count, the most images of one run; the trial helper included)
// and runs it on raw float inputs.
//
//   qzlpr_modelprobe MODEL [--size WxH]... [--channels C] [--max-batch B]
//                    [--run INPUT N C H W OUTPREFIX]...
//
// INPUT holds N*C*H*W little-endian floats (NCHW). Output k of a run is written to
// OUTPREFIX.k.f32 as raw floats. Prints "accepted", then "run <i> output <k> <d0>x<d1>..." per
// output; or "refused: <reason>" (exit 2) when the load fails, "run failed: <reason>" (exit 3).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/qzBackend.h"
#include "platform/qzException.h"
#include "platform/qzTensor.h"

namespace {

struct RunRequest {
  std::string input;
  size_t n = 0, c = 0, h = 0, w = 0;
  std::string outPrefix;
};

int usage() {
  std::cerr << "usage: qzlpr_modelprobe MODEL [--size WxH]... [--channels C] [--max-batch B] "
               "[--run INPUT N C H W OUTPREFIX]...\n";
  return 1;
}

bool readFloats(const std::string& path, std::vector<float>& values) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.read(reinterpret_cast<char*>(values.data()),
          static_cast<std::streamsize>(values.size() * sizeof(float)));
  return static_cast<size_t>(in.gcount()) == values.size() * sizeof(float);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string model = argv[1];
  qz::NetInputFeed feed;
  std::vector<RunRequest> runs;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--size" && i + 1 < argc) {
      int w = 0, h = 0;
      if (std::sscanf(argv[++i], "%dx%d", &w, &h) != 2) return usage();
      feed.sizes.push_back(qz::NetInputSize{w, h});
    } else if (arg == "--channels" && i + 1 < argc) {
      feed.channels = std::atoi(argv[++i]);
    } else if (arg == "--max-batch" && i + 1 < argc) {
      feed.maxBatch = std::atoi(argv[++i]);
    } else if (arg == "--run" && i + 6 < argc) {
      RunRequest run;
      run.input = argv[++i];
      run.n = std::strtoul(argv[++i], nullptr, 10);
      run.c = std::strtoul(argv[++i], nullptr, 10);
      run.h = std::strtoul(argv[++i], nullptr, 10);
      run.w = std::strtoul(argv[++i], nullptr, 10);
      run.outPrefix = argv[++i];
      runs.push_back(run);
    } else {
      return usage();
    }
  }

  std::unique_ptr<qz::INetBackend> net;
  try {
    net =
        qz::BackendManager::getInstance().getBackend(0)->createNetBackend(qz::DeviceType::kCPU, 0);
    net->setInputFeed(feed);
    net->load(model, {}, {}, "", "");
  } catch (const qz::Exception& e) {
    std::cout << "refused: " << e.message() << "\n";
    return 2;
  } catch (const std::exception& e) {
    std::cout << "refused: " << e.what() << "\n";
    return 2;
  }
  std::cout << "accepted\n";

  for (size_t r = 0; r < runs.size(); ++r) {
    const RunRequest& run = runs[r];
    try {
      const qz::TensorLayout layout(qz::TensorDataType::kF32, qz::TensorFormat::kNCHW,
                                    qz::TensorSize{run.n, run.c, run.h, run.w});
      qz::Tensor input(layout);
      std::vector<float> values(layout.elementCount());
      if (!readFloats(run.input, values)) {
        std::cout << "run failed: cannot read " << run.input << "\n";
        return 3;
      }
      std::copy(values.begin(), values.end(), input.data<float>());
      std::vector<qz::Tensor> outputs;
      net->run({input}, outputs);
      for (size_t k = 0; k < outputs.size(); ++k) {
        const qz::Tensor& out = outputs[k];
        std::ostringstream dims;
        for (size_t a = 0; a < out.layout().size().axisCount(); ++a)
          dims << (a ? "x" : "") << out.layout().size()[a];
        const std::string path = run.outPrefix + "." + std::to_string(k) + ".f32";
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(out.data<float>()),
                   static_cast<std::streamsize>(out.layout().elementCount() * sizeof(float)));
        std::cout << "run " << r << " output " << k << " " << dims.str() << "\n";
      }
    } catch (const qz::Exception& e) {
      std::cout << "run failed: " << e.message() << "\n";
      return 3;
    } catch (const std::exception& e) {
      std::cout << "run failed: " << e.what() << "\n";
      return 3;
    }
  }
  return 0;
}
